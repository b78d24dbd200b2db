// What opening a folder chain does the same on every host: taking the path apart.
#include "platform/FolderPath.h"

// The components of the path below the drive, as spelt; false for a path that is not
// "x:\..." with plain names.
bool FolderPathComponents(std::string_view path, std::vector<std::string_view>& out) {
    if (path.size() < 4 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
    std::size_t i = 3;
    while (i <= path.size()) {
        std::size_t j = path.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view comp = path.substr(i, j - i);
        if (comp == "." || comp == "..") return false;
        if (!comp.empty()) out.push_back(comp);
        i = j + 1;
    }
    return !out.empty() && path.back() != '\\' && path.back() != '/';
}
