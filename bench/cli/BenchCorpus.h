// The corpus, the signature file and the runs of vomarel-scan that the command-line
// benchmarks share.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/Signatures.h"

namespace bench_cli {

namespace fs = std::filesystem;

inline bool IsElf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && std::memcmp(magic,
                             "\x7F"
                             "ELF",
                             4) == 0;
}

inline std::vector<std::string> BuildCorpus(const fs::path& dir, std::uint64_t wantBytes,
                                            std::uint64_t& total) {
    std::vector<fs::path> sources;
    for (const char* root : {"/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/libexec", "/usr/sbin"}) {
        std::error_code ec;
        for (auto it =
                 fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
            const auto size = it->file_size(ec);
            if (ec || size < 16 * 1024 || size > 16 * 1024 * 1024) continue;
            sources.push_back(it->path());
        }
    }
    std::sort(sources.begin(), sources.end());
    std::vector<std::string> files;
    total = 0;
    std::size_t n = 0;
    std::vector<fs::path> elves;
    for (const auto& src : sources)
        if (IsElf(src)) elves.push_back(src);
    // The machine's executables over and over until the corpus has its size.
    for (std::size_t k = 0; total < wantBytes && !elves.empty(); ++k) {
        const fs::path& src = elves[k % elves.size()];
        char name[64];
        std::snprintf(name, sizeof name, "d%02zu/f%05zu.exe", n % 16, n);
        const fs::path target = dir / name;
        fs::create_directories(target.parent_path());
        std::error_code ec;
        fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
        if (ec) continue;
        total += fs::file_size(target);
        files.push_back(target.string());
        ++n;
    }
    return files;
}

inline void WriteSignatures(const fs::path& file, int count, const std::vector<std::string>& corpus) {
    std::mt19937_64 random(20261222);
    std::vector<support::Signature> list;
    auto put = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
        list.push_back({name, bytes});
    };
    const char* categories[] = {"COM", "Companion", "Parasitic", "Windows_9x", "Overwrite1", "Overwrite2"};

    // A few signatures cut from the middle of corpus files: those files are "infected".
    const std::size_t cuts = std::min<std::size_t>(20, corpus.size());
    for (std::size_t i = 0; i < cuts; ++i) {
        std::ifstream in(corpus[i * corpus.size() / cuts], std::ios::binary);
        std::vector<unsigned char> all((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
        // From the middle on, the first 24 bytes with at least 16 distinct values: a run of
        // padding would be found in nearly every file.
        std::size_t at = all.size() / 2;
        for (; at + 24 <= all.size(); ++at) {
            bool seen[256] = {};
            int distinct = 0;
            for (std::size_t k = at; k < at + 24; ++k)
                distinct += seen[all[k]] ? 0 : (seen[all[k]] = true, 1);
            if (distinct >= 16) break;
        }
        if (at + 24 > all.size()) continue;
        put(categories[i % 6], std::vector<unsigned char>(all.begin() + static_cast<long>(at),
                                                          all.begin() + static_cast<long>(at + 24)));
    }
    // The rest: random byte strings of 8 to 40 bytes, found nowhere.
    while (static_cast<int>(list.size()) < count) {
        std::vector<unsigned char> bytes(8 + random() % 33);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        put(categories[list.size() % 6], bytes);
    }
    support::WriteSignatureFile(file, list);
}

// Runs vomarel-scan with `args` in `cwd`, its output thrown away; the exit status (-1 when
// it did not exit), and its peak memory in KB in `maxRssKb` when given.
inline int RunCli(const std::vector<std::string>& args, const std::string& cwd, long* maxRssKb = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        std::vector<char*> argv;
        std::vector<std::string> store = args;
        // VOMAREL_BENCH_SCAN names another build of vomarel-scan to measure (an older one, say).
        const char* other = std::getenv("VOMAREL_BENCH_SCAN");
        store.insert(store.begin(), other != nullptr && *other != '\0' ? other : VOMAREL_SCAN_BINARY);
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (maxRssKb != nullptr) *maxRssKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench_cli
