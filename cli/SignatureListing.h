// SignatureListing: the text of --list-signatures and the warnings about a signature file
// that loaded only in part or holds signatures that the chunked scan can miss.
#pragma once

#include <cstdint>
#include <string>

#include "signatures/SignatureList.h"

class SignatureMatcher;

// One line per loaded record, in file order: the name, the byte count and the bytes as
// upper-case hex pairs separated by spaces ("COM 4 E9 12 34 56"), so that the listing reads
// like the records of a signature file.
std::string FormatSignatureList(const SignatureList& list);

// "warning: FILE line N: FAULT; loaded X of Y signatures\n" for an incomplete load, else "".
std::string FormatLoadWarning(const std::string& file, const LoadReport& report);

// One warning line per signature not shorter than the chunk: it can be missed wherever it stands.
std::string FormatUnfindableWarnings(const SignatureMatcher& matcher, std::int32_t chunkSize);
