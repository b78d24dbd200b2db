// ProgressBar: the one-line progress display of a command-line scan on a terminal:
// bytes done of the total, the rate and the time left, redrawn a few times a second by its
// own thread from an atomic byte count that the scanning threads add to.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// The text of one progress line (no line end), `width` columns at most:
// "[#########-----------]  45%  12.0 MB of 26.7 MB  8.1 MB/s  0:02 left".
std::string RenderProgress(std::uint64_t done, std::uint64_t total, double seconds, int width);

// "512 B", "1.5 kB", "12.0 MB", "3.25 GB" (decimal units).
std::string FormatBytes(std::uint64_t bytes);

class ProgressBar {
public:
    // Draws on `terminal` (stderr) every `interval`; nothing is drawn before Start.
    ProgressBar(std::FILE* terminal, std::uint64_t total,
                std::chrono::milliseconds interval = std::chrono::milliseconds(200));
    ~ProgressBar();  // Stop
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Start();
    void Add(std::uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
    // Ends the thread and wipes the line, so that what follows starts on a clean line.
    void Stop();
    // Wipes the line now (before printing a result line); the next tick redraws it.
    void Clear();

private:
    void Draw();
    void Loop();

    std::FILE* terminal_;
    std::uint64_t total_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<std::uint64_t> done_{0};
    std::mutex mutex_;  // guards the terminal line and the stop flag
    std::condition_variable wake_;
    bool stopping_ = false;
    bool drawn_ = false;
    std::thread thread_;
};
