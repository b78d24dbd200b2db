/*
 * POSIX answers about the standard streams, plus the step that fills closed descriptors 0 to 2,
 * which must run before anything else is opened.
 */
#include "cli/Terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

bool OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // EBADF alone means closed; after any other result the descriptor is left as it is.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR | O_NOCTTY);  // the lowest free number: fd
        if (opened != fd) {
            if (opened >= 0) close(opened);
            return false;
        }
    }
    return true;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns(std::FILE* terminal) {
    winsize size{};
    if (ioctl(fileno(terminal), TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

void UseBinaryOutput(std::FILE*) {}
