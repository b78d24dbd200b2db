// The loader's two ways of taking records, for the tests, the fuzzer and the benchmark that
// compare them. LoadSignatureFile and LoadSignatureText (SignatureList.h) take each record
// of the usual form ("NAME COUNT HH HH ... HH /n", held whole by the buffer) in one piece and
// every other one token by token; LoadPath::tokenByToken takes every record token by token.
// Both give the same list, the same report and the same reads on every input.
#pragma once

#include <string_view>

#include "signatures/SignatureList.h"

enum class LoadPath { usual, tokenByToken };

int LoadSignatureFile(const char* hostPath, SignatureList& into, LoadReport* report, LoadPath path);
void LoadSignatureText(std::string_view text, SignatureList& into, LoadReport* report, LoadPath path);
