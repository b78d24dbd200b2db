// CureStep: after a command-line scan, treats every infected file once, in walk order, with
// the repair routines the dialog's cure pass uses and their refusals, as --curable and
// --incurable choose. Categories outside the six known ones are never treated.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "cli/Printers.h"
#include "cli/ScanRoots.h"
#include "scan/ScanSink.h"

class Quarantine;
class SignatureMatcher;

enum class CategoryGroup { curable, incurable, unknown };

// "COM", "Companion", "Parasitic", "Windows_9x" are curable; "Overwrite1", "Overwrite2"
// incurable; anything else (compared whole and case-sensitively) unknown.
CategoryGroup GroupOf(std::string_view category);

struct CureStepResult {
    std::uint64_t healed = 0;
    std::uint64_t deleted = 0;
    std::uint64_t notTreated = 0;  // refused, failed, or of no known category
};

// Files whose group's action is none are left alone and reported nothing; every other
// infected file gets one Treated event, once per path even when it was listed twice, under
// the path its root shows (`roots[file.entry]`, the roots the scan was given). Each
// file is read again with `matcher` (the scan's) before it is treated. With a `quarantine`
// every original is kept there before it is changed or removed (one that cannot be kept is
// not treated: "the quarantine could not keep a copy").
CureStepResult RunCureStep(const std::vector<ScanRecord>& infected, const std::vector<ScanRoot>& roots,
                           const CliOptions& options, const SignatureMatcher& matcher, Printer& sink,
                           Quarantine* quarantine = nullptr);
