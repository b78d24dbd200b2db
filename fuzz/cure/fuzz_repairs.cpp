// libFuzzer target: each Heal recipe on arbitrary file contents. The first byte picks the
// recipe (Windows_9x, Parasitic, COM, Companion), the rest is the file (for Companion, the
// host). The plan never writes outside the file and matches what the file repair installs;
// a refused file, in memory and on disk, is left exactly as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cure/ByteSource.h"
#include "cure/Recipes.h"
#include "cure/Repairs.h"
#include "platform/DriveTable.h"
#include "platform/File.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"
#include "tests/support/DriveTree.h"
#include "tests/support/Signatures.h"

namespace {

using support::Bytes;

// Drive c:, under the run's temporary folder (TMPDIR), which scripts/fuzz.sh removes
// afterwards: the fuzzer ends by its time limit without unwinding. Never destroyed.
const support::DriveTree& Tree() {
    static const support::DriveTree* tree = new support::DriveTree(support::TempTree::Access::owner);
    return *tree;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned which = data[0] % 4;
    const Bytes file(data + 1, data + size);
    const Category categories[] = {Category::windows9x, Category::parasitic, Category::com,
                                   Category::companion};
    const Category category = categories[which];

    // In memory: every write of the plan lies inside the original file.
    BufferSource source(file);
    const RecipeResult result =
        category == Category::companion ? PlanCompanionHost(source) : *PlanInPlace(category, source);
    Bytes expected = file;
    if (!result.Refused()) {
        const RepairPlan& plan = *result.plan;
        Check(plan.length <= file.size());
        for (const Patch& patch : plan.patches) Check(patch.offset + patch.bytes.size() <= file.size());
        expected = ApplyPlan(plan, file);
        Check(expected.size() == plan.length);
        if (category == Category::com) {
            Check(expected[expected.size() - 733] == 0xFF);
            for (std::size_t i = expected.size() - 732; i < expected.size(); ++i) Check(expected[i] == 0);
        }
        if (category == Category::parasitic) {
            for (std::size_t i = expected.size() - 815; i < expected.size(); ++i)
                Check(expected[i] == 0 || i < 6);
        }
        if (category == Category::companion) {
            for (std::size_t i = 0; i < 10; ++i) Check(expected[i] == static_cast<std::uint8_t>(~file[i]));
        }
    }

    // On disk, small files only: the same bytes installed, or nothing changed at all.
    if (file.size() > 65536) return 0;
    const support::DriveTree& tree = Tree();
    const std::string& folder = tree.Root();
    const Bytes virus{'v', 'i', 'r', 'u', 's'};
    if (category == Category::companion) {
        tree.Write("T.EXE", virus);
        tree.Write("T.ovl", file);
    } else {
        tree.Write("T.EXE", file);
    }
    FileStatus status;
    Check(CFile::GetStatus("c:\\T.EXE", status, false));
    // The cure reads the file again before healing it: a matcher that finds the category in
    // the infected file's first bytes.
    const Bytes& infected = category == Category::companion ? virus : file;
    if (infected.empty()) {
        std::filesystem::remove(folder + "/T.EXE");
        std::filesystem::remove(folder + "/T.ovl");
        return 0;
    }
    Bytes signature(infected.begin(), infected.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min<std::size_t>(16, infected.size())));
    const support::SignatureSet set({{std::string(CategoryName(category)), signature}});
    const SignatureMatcher matcher(set.First(), set.Count());
    const CureOutcome outcome = HealFile(category, ScannedFile{"c:\\T.EXE", status.id, status.size}, matcher);
    Check(outcome.kind == (result.Refused() ? CureOutcome::notTreated : CureOutcome::healed));
    Check(tree.ReadBytes("T.EXE") == (outcome.kind == CureOutcome::healed ? expected
                                      : category == Category::companion   ? virus
                                                                          : file));
    std::size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    const bool hostLeft = category == Category::companion && outcome.kind != CureOutcome::healed;
    Check(entries == (hostLeft ? 2u : 1u));
    if (hostLeft) Check(tree.ReadBytes("T.ovl") == file);
    std::filesystem::remove(folder + "/T.EXE");
    std::filesystem::remove(folder + "/T.ovl");
    return 0;
}
