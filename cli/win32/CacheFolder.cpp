// The user's cache folder on Windows: %LOCALAPPDATA%\Vomarel\cache.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "cli/MatcherCache.h"
#include "cli/ScanRoots.h"
#include "platform/FolderPath.h"

namespace {

// An environment variable as UTF-8; nullopt when it is not set.
std::optional<std::string> Variable(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr) return std::nullopt;
    const std::wstring wide(value);
    // The length is passed explicitly, so n counts no terminating null and the string gets exactly
    // n bytes. A variable set to nothing gives n = 0 and an empty string, which stays distinct
    // from nullopt.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

}  // namespace

std::string DefaultMatcherCacheFolder() {
    const std::string base = LocalAppDataFolder();
    // Without this check an unknown base would give "\Vomarel\cache", a path from the root of the
    // current drive.
    if (base.empty()) return {};
    return base + "\\Vomarel\\cache";
}

std::optional<std::string> MatcherCacheFolder() {
    if (const std::optional<std::string> named = Variable(L"VOMAREL_CACHE_DIR")) {
        // Set but empty means no cache folder at all; only an unset variable falls through to the
        // default.
        if (named->empty()) return std::nullopt;
        return AbsoluteHostPath(*named);
    }
    std::string folder = DefaultMatcherCacheFolder();
    if (folder.empty()) return std::nullopt;
    return folder;
}
