// The user's cache folder on POSIX systems: $XDG_CACHE_HOME/vomarel when that is an absolute
// path, else ~/.cache/vomarel.
#include <cstdlib>
#include <string>

#include "cli/MatcherCache.h"
#include "cli/ScanRoots.h"
#include "platform/FolderPath.h"

std::string DefaultMatcherCacheFolder() {
    // A relative or empty value is ignored and the home folder is used instead.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/vomarel";
    const std::string home = UserHomeFolder();
    if (home.empty()) return {};
    return home + "/.cache/vomarel";
}

std::optional<std::string> MatcherCacheFolder() {
    const char* named = std::getenv("VOMAREL_CACHE_DIR");
    if (named != nullptr) {
        // Set but empty switches the cache off, while unset selects the default folder.
        if (*named == '\0') return std::nullopt;
        return AbsoluteHostPath(named);
    }
    std::string folder = DefaultMatcherCacheFolder();
    // Without a home folder there is no default, and the caller compiles the matcher without a
    // cache.
    if (folder.empty()) return std::nullopt;
    return folder;
}
