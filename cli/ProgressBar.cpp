/*
 * Draws a one-line progress display on a terminal from a thread of its own, while the scan only
 * advances a byte counter. RenderProgress builds the text and needs no terminal; ProgressBar
 * repaints it at each interval. One mutex covers the drawing, the clearing and the stop flag, so
 * other output can call Clear first and find an empty line.
 */
#include "cli/ProgressBar.h"

#include "cli/Terminal.h"

#include <algorithm>
#include <cmath>

// Units are powers of 1000, not 1024: 1536 bytes show as "1.5 kB".
std::string FormatBytes(std::uint64_t bytes) {
    char text[32];
    const double value = static_cast<double>(bytes);
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1000ull * 1000) {
        std::snprintf(text, sizeof text, "%.1f kB", value / 1e3);
    } else if (bytes < 1000ull * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", value / 1e9);
    }
    return text;
}

namespace {

std::string FormatDuration(double seconds) {
    // Written as a negated comparison so that NaN is caught along with negative values; 359999
    // seconds is 99:59:59, the longest time shown.
    if (!(seconds >= 0) || seconds > 359999) return "--:--";
    const auto whole = static_cast<long long>(std::llround(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

std::string RenderProgress(std::uint64_t done, std::uint64_t total, double seconds, int width) {
    // The bytes read can pass the total: the chunk overlap is read twice and files may grow.
    const std::uint64_t shown = std::min(done, total);
    // An empty total counts as complete, which also avoids dividing by zero.
    const double fraction = total == 0 ? 1.0 : static_cast<double>(shown) / static_cast<double>(total);
    const int percent = static_cast<int>(fraction * 100.0);

    std::string tail;
    char number[16];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    tail += "  ";
    tail += number;
    tail += "  " + FormatBytes(shown) + " of " + FormatBytes(total);
    // No rate exists before the first byte or at time zero. Example: 2,000,000 of 6,000,000 bytes
    // after 4 s give "500.0 kB/s" and, for the 4,000,000 left, "0:08 left".
    if (seconds > 0.0 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        tail += "  " + FormatBytes(static_cast<std::uint64_t>(rate)) + "/s";
        const double left = rate > 0 ? static_cast<double>(total - shown) / rate : -1;
        tail += "  " + FormatDuration(left) + " left";
    }

    // A bar of fixed width, so that it does not jitter as the numbers change; dropped when
    // the terminal is too narrow for it.
    constexpr int barWidth = 20;
    std::string line;
    // The 2 is for the brackets. Without the bar, the two spaces that separate it from the text
    // are dropped as well.
    if (width - static_cast<int>(tail.size()) - 2 >= barWidth) {
        const int filled = static_cast<int>(fraction * barWidth);
        line += '[';
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(barWidth - filled), '-');
        line += ']';
        line += tail;
    } else {
        line = tail.substr(2);
    }
    if (width > 0 && line.size() > static_cast<std::size_t>(width))
        line.resize(static_cast<std::size_t>(width));
    return line;
}

ProgressBar::ProgressBar(std::FILE* terminal, std::uint64_t total, std::chrono::milliseconds interval)
    : terminal_(terminal), total_(total), interval_(interval) {}

ProgressBar::~ProgressBar() { Stop(); }

void ProgressBar::Start() {
    start_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] { Loop(); });
}

void ProgressBar::Loop() {
    // The lock is released only while waiting, so Draw always runs with mutex_ held and cannot mix
    // with Clear.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, interval_, [this] { return stopping_; });
        if (!stopping_) Draw();
    }
}

void ProgressBar::Draw() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // One column short of the terminal's width, so that the line never wraps.
    int width = 79;
    if (const int columns = TerminalColumns(terminal_); columns > 1) width = columns - 1;
    const std::string line = RenderProgress(done_.load(std::memory_order_relaxed), total_, seconds, width);
    // The carriage return goes back to the first column and the escape sequence erases what a
    // longer earlier line left behind.
    std::fprintf(terminal_, "\r%s\033[K", line.c_str());
    std::fflush(terminal_);
    drawn_ = true;
}

// Wipes the line only if one is showing; while the thread runs, the bar comes back at its next
// interval.
void ProgressBar::Clear() {
    std::lock_guard lock(mutex_);
    if (drawn_) {
        std::fputs("\r\033[K", terminal_);
        std::fflush(terminal_);
        drawn_ = false;
    }
}

// May be called again, as the destructor does after an explicit Stop. The lock must be given up
// before the join, since Loop needs it to wake and leave; the last Clear follows the join so that
// nothing is drawn after it.
void ProgressBar::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    Clear();
}
