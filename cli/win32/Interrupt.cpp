// The stop request on Windows: Ctrl-C and Ctrl-Break reach the console control handler,
// which only sets the flag, as SIGINT's handler does on Linux (the exit status is then
// 128 + SIGINT, as there). Closing the console window, logging off or shutting down stop as
// SIGHUP and SIGTERM do; the handler then waits, so that the scan can end and the log be
// closed before the system ends the process. A second Ctrl-C while stopping ends the process
// at once (the system's own handler runs).
#include "cli/Interrupt.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};

constexpr int kHangup = 1;    // SIGHUP and SIGTERM, which this C run-time does not name
constexpr int kTerminate = 15;

BOOL WINAPI OnControl(DWORD event) {
    const bool again = g_stop.load(std::memory_order_acquire);
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (again) return FALSE;
            g_signal.store(SIGINT, std::memory_order_relaxed);
            g_stop.store(true, std::memory_order_release);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (!again) {
                g_signal.store(event == CTRL_CLOSE_EVENT ? kHangup : kTerminate, std::memory_order_relaxed);
                g_stop.store(true, std::memory_order_release);
            }
            Sleep(INFINITE);   // the process ends when the scan has ended, or when the system ends it
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void InstallInterruptHandlers() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool Interrupted() { return g_stop.load(std::memory_order_acquire); }

int StopSignal() { return g_signal.load(std::memory_order_relaxed); }

void RequestStop() { g_stop.store(true, std::memory_order_release); }

void StopForSignal(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    g_stop.store(true, std::memory_order_release);
}
