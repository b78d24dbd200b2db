// The command line's terminal on Windows: the console, when standard error is one and it
// takes the escape sequences the progress bar draws with (virtual terminal processing, which
// is turned on); standard descriptors the C run-time opens itself; binary output where the
// bytes must be those of every platform.
#include "cli/Terminal.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

bool OpenStandardDescriptors() { return true; }

bool StandardErrorIsTerminal() {
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns(std::FILE* terminal) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(terminal)));
    if (!GetConsoleScreenBufferInfo(h, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void UseBinaryOutput(std::FILE* stream) {
    std::fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
}
