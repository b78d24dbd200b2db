// What the engine's process benchmarks (startup_bench, jobs_bench) share: the usable cores and
// pinning to the first of them, the clock, vomarel-scan run in a child pinned to some cores
// (its peak memory asked of /usr/bin/time), and the best of a figure's rounds.
#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The cores this process may run on, in order; core 0 where that cannot be told.
inline std::vector<int> UsableCpus() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    }
    if (cpus.empty()) cpus.push_back(0);
    return cpus;
}

// This thread (and what it starts later) on the first `count` of `cpus`.
inline void PinTo(const std::vector<int>& cpus, std::size_t count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < count && i < cpus.size(); ++i) CPU_SET(cpus[i], &set);
    sched_setaffinity(0, sizeof set, &set);
}

struct Run {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// The child's own peak is asked of /usr/bin/time: the maximum resident set that wait4 reports
// for a child counts the pages it shared with this process between fork and exec.
inline const char* const kTime = "/usr/bin/time";

// vomarel-scan with `args`, pinned to the first `cores` of `cpus`, its output thrown away. Its
// peak through /usr/bin/time into `peakFile` (empty: not asked, the child's own maximum
// resident set as wait4 gives it); its matcher cache in `cache` (empty: none; nullopt: as the
// environment names it).
inline Run RunScanIn(const std::vector<std::string>& args, const std::vector<int>& cpus, std::size_t cores,
                     const std::filesystem::path& peakFile, const std::optional<std::string>& cache) {
    const bool timed = !peakFile.empty() && access(kTime, X_OK) == 0;
    const auto start = Clock::now();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        PinTo(cpus, cores);
        if (cache) setenv("VOMAREL_CACHE_DIR", cache->c_str(), 1);
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(126);
        std::vector<std::string> store = args;
        // VOMAREL_BENCH_SCAN names another build of vomarel-scan to measure (an older one, say).
        const char* other = std::getenv("VOMAREL_BENCH_SCAN");
        store.insert(store.begin(), other != nullptr && *other != '\0' ? other : VOMAREL_SCAN_BINARY);
        if (timed) store.insert(store.begin(), {kTime, "-f", "%M", "-o", peakFile.string()});
        std::vector<char*> argv;
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Run run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = Since(start);
    run.peakKb = usage.ru_maxrss;
    if (timed) {
        // The last line (a status other than 0 is told on a line before it).
        std::ifstream in(peakFile);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                run.peakKb = std::stol(line);
        }
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The best of a figure's rounds: the shortest time, the largest peak.
struct Best {
    double seconds = 1e30;
    long peakKb = 0;
    void Add(double s) { seconds = std::min(seconds, s); }
    void Add(const Run& r) {
        seconds = std::min(seconds, r.seconds);
        peakKb = std::max(peakKb, r.peakKb);
    }
};
