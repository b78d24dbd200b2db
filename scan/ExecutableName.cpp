/*
 * Compares a path's ending as text alone.
 */
#include "scan/ExecutableName.h"

bool IsExecutableName(std::string_view path) {
    // Unguarded, size() - 3 would wrap below three bytes.
    const std::string_view tail = path.size() > 3 ? path.substr(path.size() - 3) : path;
    return tail == "exe" || tail == "com" || tail == "EXE" || tail == "COM";
}
