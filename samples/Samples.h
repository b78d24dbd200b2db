// Samples: harmless sample "infections" for every cure category, built from clean hosts that
// are made here too, laid out exactly as the repairs expect, each carrying the bytes of one
// bundled demonstration signature so that a scan finds it. Beside each infection: the bytes
// that Heal must leave (worked out from the clean host, not by running a repair).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SampleFile {
    std::string name;  // a file name, no folder
    std::vector<std::uint8_t> bytes;
};

struct Sample {
    std::string category;              // the signature name a scan reports for `infected[0]`
    std::vector<SampleFile> infected;  // the infected file first (Companion: then its host)
    std::vector<SampleFile> healed;    // what the folder holds after Heal (empty: nothing is curable)
};

// WIN9X.EXE (a PE32 image with three sections), PARASIT.EXE (a DOS EXE whose header records
// B = 400, C = 20), BORROW.EXE (a DOS EXE whose last page holds fewer than 303 bytes),
// HOST.COM (a 1000-byte COM file), RUN.EXE with its host RUN.ovl (Companion), OVER1.COM and
// OVER2.EXE (overwritten). The same bytes every time.
const std::vector<Sample>& Samples();

// Writes every infected file into `folder` and every healed file into `folder`/expected;
// false with `error` set when a file cannot be written.
bool WriteSamples(const std::string& folder, std::string& error);
