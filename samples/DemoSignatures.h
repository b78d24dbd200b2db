// DemoSignatures: the bundled demonstration signatures (demo/sign.dat). They are made up:
// random byte strings drawn from a fixed seed, one or more per cure category, 16 to 40 bytes
// long. The sample generator plants them in its sample infections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DemoSignature {
    std::string name;  // the cure category
    std::vector<std::uint8_t> bytes;
};

// The records of demo/sign.dat, in file order.
const std::vector<DemoSignature>& DemoSignatures();

// The text of demo/sign.dat: the count, then one "NAME COUNT XX XX ... /n" line per record,
// with upper-case hexadecimal bytes.
std::string DemoSignatureFileText();
