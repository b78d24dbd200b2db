// The stop request on Windows: Ctrl-C and Ctrl-Break reach the console control handler,
// which only sets the flag, as SIGINT's handler does on Linux (the exit status is then
// 128 + SIGINT, as there). Closing the console window, logging off or shutting down stop as
// SIGHUP and SIGTERM do; the handler then waits, so that the scan can end and the log be
// closed before the system ends the process. A second Ctrl-C while stopping ends the process
// at once (the system's own handler runs).
#include "cli/Interrupt.h"

#include <windows.h>

#include <csignal>

namespace {

constexpr int kHangup = 1;  // SIGHUP and SIGTERM, which this C run-time does not name
constexpr int kTerminate = 15;

BOOL WINAPI OnControl(DWORD event) {
    const bool again = Interrupted();
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (again) return FALSE;
            NoteStopSignal(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (!again) NoteStopSignal(event == CTRL_CLOSE_EVENT ? kHangup : kTerminate);
            Sleep(INFINITE);  // the process ends when the scan has ended, or when the system ends it
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void InstallInterruptHandlers() { SetConsoleCtrlHandler(OnControl, TRUE); }
