#include "cli/Interrupt.h"

#include <atomic>
#include <csignal>

namespace {

// Lock-free atomics are safe to write from a signal handler.
std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    g_signal.store(signal, std::memory_order_relaxed);
    g_stop.store(true, std::memory_order_release);
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second signal takes the default action: the user insists
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The terminal went away: stop as for SIGTERM. Under nohup, which starts the program with
    // SIGHUP ignored, it stays ignored, as the user asked.
    struct sigaction hangup {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return g_stop.load(std::memory_order_acquire); }

int StopSignal() { return g_signal.load(std::memory_order_relaxed); }

void RequestStop() { g_stop.store(true, std::memory_order_release); }

void StopForSignal(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    g_stop.store(true, std::memory_order_release);
}
