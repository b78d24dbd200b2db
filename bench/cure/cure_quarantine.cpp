// cure_quarantine: what keeping every original costs a cure, measured in one run.
//
//   cure_quarantine [--files N] [--mb M] [--rounds R] [--dir DIR]
//
// Two workloads, each cured without a quarantine and with one, alternately, R rounds (default
// 5), the best round of each taken, on the same disk (DIR, default the temporary folder):
//   - the demo samples (every category: Heal for the curable ones, Kill for the others),
//     written afresh 20 times per round;
//   - N (default 1,000) infected files of M MB (default 1): COM files healed in place (the
//     heal writes a whole repaired copy), and Overwrite1 files killed (a delete alone).
// Only the cure calls are timed; writing the files before each round is not. Prints the
// seconds of each and the ratio with / without.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cure/Quarantine.h"
#include "cure/Repairs.h"
#include "platform/DriveTable.h"
#include "samples/DemoSignatures.h"
#include "samples/Samples.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"
#include "tests/support/Demo.h"
#include "tests/support/TempTree.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using support::SampleOf;

struct Job {
    std::string name;
    Category category;
    CureAction action;
    std::string categoryName;
};

// Cures every job in `folder` (drive c:), with `quarantine` or none; false when one was not
// treated.
bool Cure(const std::vector<Job>& jobs, Quarantine* quarantine) {
    bool all = true;
    for (const Job& j : jobs) {
        ScannedFile file("c:\\" + j.name);
        file.category = j.categoryName;
        const CureOutcome outcome = CureFile(j.category, j.action, file, support::DemoMatcher(), quarantine);
        if (!outcome.Treated()) {
            std::fprintf(stderr, "%s not treated: %s\n", j.name.c_str(), outcome.reason.c_str());
            all = false;
        }
    }
    return all;
}

// A COM file of `size` bytes whose virus body (the last 733 bytes, holding its signature and
// the host's first three bytes) follows filler: the COM recipe heals it.
std::vector<std::uint8_t> BigCom(std::size_t size) {
    const auto& small = SampleOf("COM").infected[0].bytes;
    std::vector<std::uint8_t> bytes(small.begin(), small.end() - 733);
    for (std::size_t i = bytes.size(); bytes.size() < size - 733; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 131));
    bytes.insert(bytes.end(), small.end() - 733, small.end());
    return bytes;
}

std::vector<std::uint8_t> BigOverwrite(std::size_t size) {
    std::vector<std::uint8_t> bytes = SampleOf("Overwrite1").infected[0].bytes;
    for (std::size_t i = bytes.size(); bytes.size() < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 131));
    return bytes;
}

struct Workload {
    std::string title;
    std::function<std::vector<Job>(const fs::path&)> prepare;  // writes the files, gives the jobs
};

// `files` files "F<i>.COM" of the same bytes, each cured with `action` as `category`.
Workload SameFiles(std::string title, std::vector<std::uint8_t> bytes, int files, Category category,
                   CureAction action) {
    return {std::move(title), [bytes = std::move(bytes), files, category, action](const fs::path& folder) {
                std::vector<Job> jobs;
                for (int i = 0; i < files; ++i) {
                    const std::string name = "F" + std::to_string(i) + ".COM";
                    support::WriteFile(folder / name, bytes);
                    jobs.push_back({name, category, action, std::string(CategoryName(category))});
                }
                return jobs;
            }};
}

void Measure(const Workload& w, const fs::path& root, int rounds) {
    double best[2] = {1e30, 1e30};
    for (int round = 0; round < rounds; ++round) {
        for (int with = 0; with < 2; ++with) {
            const fs::path folder = root / "tree";
            const fs::path store = root / "store";
            fs::remove_all(folder);
            fs::remove_all(store);
            fs::create_directories(folder);
            DriveTable::Get().Replace({Drive{'c', folder.string()}});
            const std::vector<Job> jobs = w.prepare(folder);
            ::sync();
            std::unique_ptr<Quarantine> quarantine = with ? Quarantine::Open(store.string()) : nullptr;
            if (quarantine && !quarantine->Ok()) {
                std::fprintf(stderr, "quarantine: %s\n", quarantine->Error().c_str());
                std::exit(2);
            }
            const auto start = Clock::now();
            if (!Cure(jobs, quarantine.get())) std::exit(2);
            best[with] = std::min(best[with], std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    std::printf("%-44s without %9.4f s   with %9.4f s   ratio %6.2f\n", w.title.c_str(), best[0], best[1],
                best[1] / best[0]);
}

}  // namespace

int main(int argc, char** argv) {
    int files = 1000;
    int mb = 1;
    int rounds = 5;
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--files")
            files = std::atoi(argv[i + 1]);
        else if (a == "--mb")
            mb = std::atoi(argv[i + 1]);
        else if (a == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (a == "--dir")
            dir = argv[i + 1];
    }
    // The work folder is a temporary tree, in DIR when one is named (the temporary folder is
    // looked up there), removed at the end.
    if (!dir.empty() && ::setenv("TMPDIR", dir.c_str(), 1) != 0) return 2;
    const support::TempTree work;
    const fs::path root = work.Root();

    const Workload demo{
        "demo samples x 20 (heal + kill)", [](const fs::path& folder) {
            std::vector<Job> jobs;
            for (int copy = 0; copy < 20; ++copy) {
                const fs::path sub = folder / ("s" + std::to_string(copy));
                fs::create_directories(sub);
                for (const Sample& s : Samples()) {
                    for (const SampleFile& f : s.infected) support::WriteFile(sub / f.name, f.bytes);
                    const Category c = *CategoryFromName(s.category);
                    jobs.push_back({"s" + std::to_string(copy) + "\\" + s.infected[0].name, c,
                                    IsCurable(c) ? CureAction::heal : CureAction::kill, s.category});
                }
            }
            return jobs;
        }};
    const std::size_t size = static_cast<std::size_t>(mb) << 20;
    const Workload heal =
        SameFiles(std::to_string(files) + " COM files of " + std::to_string(mb) + " MB healed", BigCom(size),
                  files, Category::com, CureAction::heal);
    const Workload kill =
        SameFiles(std::to_string(files) + " Overwrite1 files of " + std::to_string(mb) + " MB killed",
                  BigOverwrite(size), files, Category::overwrite1, CureAction::kill);
    std::printf("cure with the quarantine / without, best of %d rounds, in %s\n", rounds, root.c_str());
    Measure(demo, root, rounds);
    Measure(heal, root, rounds);
    Measure(kill, root, rounds);
    return 0;
}
