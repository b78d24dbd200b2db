/*
 * Draws a fixed table of named byte strings from a seeded generator once, on first use, and
 * renders that same list as the text of a signature file, so the bytes in memory and in the text
 * agree.
 */
#include "samples/DemoSignatures.h"

#include <cstdio>
#include <random>
#include <utility>

namespace {

// "Voma": the seed every demonstration signature is drawn from.
constexpr std::uint32_t kSignatureSeed = 0x566F6D61;

std::vector<DemoSignature> Draw() {
    // One generator feeds the records in turn, so changing a size or inserting a record changes
    // the bytes of those after it; the two Parasitic entries are told apart only by order and
    // size.
    const std::pair<const char*, int> records[] = {
        {"COM", 24},       {"Companion", 32},  {"Overwrite1", 20}, {"Overwrite2", 28},
        {"Parasitic", 36}, {"Windows_9x", 40}, {"Parasitic", 18},
    };
    std::mt19937 random(kSignatureSeed);
    std::vector<DemoSignature> out;
    for (const auto& [name, size] : records) {
        DemoSignature signature{name, {}};
        for (int i = 0; i < size; ++i) signature.bytes.push_back(static_cast<std::uint8_t>(random() >> 24));
        out.push_back(std::move(signature));
    }
    return out;
}

}  // namespace

const std::vector<DemoSignature>& DemoSignatures() {
    static const std::vector<DemoSignature> signatures = Draw();
    return signatures;
}

std::string DemoSignatureFileText() {
    const auto& signatures = DemoSignatures();
    std::string text = std::to_string(signatures.size()) + "/n\n";
    for (const DemoSignature& signature : signatures) {
        text += signature.name + " " + std::to_string(signature.bytes.size());
        for (std::uint8_t byte : signature.bytes) {
            // Room for a space, two digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            text += hex;
        }
        text += " /n\n";
    }
    return text;
}
