// The stop flag and the signal that set it, the same on every host; the host's handlers
// (Interrupt.cpp, win32/Interrupt.cpp) set them through NoteStopSignal.
#include "cli/Interrupt.h"

#include <atomic>

namespace {

// Lock-free atomics are safe to write from a signal handler.
std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

}  // namespace

void NoteStopSignal(int signal) {
    g_signal.store(signal, std::memory_order_relaxed);
    g_stop.store(true, std::memory_order_release);
}

bool Interrupted() { return g_stop.load(std::memory_order_acquire); }

int StopSignal() { return g_signal.load(std::memory_order_relaxed); }

void RequestStop() { g_stop.store(true, std::memory_order_release); }

void StopForSignal(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    g_stop.store(true, std::memory_order_release);
}
