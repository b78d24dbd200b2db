/*
 * Builds the signature listing and the load and chunk-size warnings as strings, leaving the output
 * to the caller. The warning functions return an empty string when there is nothing to tell, so
 * their result can be written without a test.
 */
#include "cli/SignatureListing.h"

#include "platform/NameEscape.h"
#include "scan/ChunkReader.h"
#include "scan/Matcher.h"

std::string FormatSignatureList(const SignatureList& list) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const SignatureRecord* record : list.Records()) {
        text += OneLineText(record->name);  // a name may hold escape sequences, never white space
        text += ' ';
        text += std::to_string(record->byteCount);
        // A record without bytes still gets its line, with the name and count alone.
        for (int32_t i = 0; i < record->byteCount && record->bytes != nullptr; ++i) {
            const unsigned char b = record->bytes[i];
            text += ' ';
            // High half first: 0xE9 gives kHex[14] and kHex[9], "E9". The unsigned type keeps both
            // indexes within 0 to 15.
            text += kHex[b >> 4];
            text += kHex[b & 0x0F];
        }
        text += '\n';
    }
    return text;
}

std::string FormatLoadWarning(const std::string& file, const LoadReport& report) {
    if (report.complete) return {};
    std::string text = "vomarel-scan: warning: " + file;
    // A line number of 0 or less is left out of the message.
    if (report.line > 0) text += " line " + std::to_string(report.line);
    text += ": " + (report.fault.empty() ? std::string("malformed record") : report.fault);
    text += "; loaded " + std::to_string(report.loaded) + " of " + std::to_string(report.announced) +
            " signatures\n";
    return text;
}

std::string FormatUnfindableWarnings(const SignatureMatcher& matcher, std::int32_t chunkSize) {
    std::string text;
    for (const int32_t index : UnfindableSignatures(matcher, chunkSize)) {
        const SignatureRecord* record = matcher.Record(index);
        // The matcher's index starts at 0, the printed number at 1.
        text += "vomarel-scan: warning: signature " + std::to_string(index + 1) + " (" +
                OneLineText(record->name) + ", " + std::to_string(record->byteCount) +
                " bytes) is not shorter than the " + std::to_string(chunkSize) +
                "-byte chunk and can be missed\n";
    }
    return text;
}
