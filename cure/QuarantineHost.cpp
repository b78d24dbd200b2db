/*
 * Tries root's fixed path, then the environment, then the home folder; the first usable one wins.
 */
#include "cure/QuarantineHost.h"

#include <cstdlib>

#include "platform/FolderPath.h"

std::string DefaultStoreFolder() {
    if (RunningAsRoot()) return std::string("/var/lib/vomarel/quarantine");
    // An empty or relative value counts as unset.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return std::string(state) + "/vomarel/quarantine";
    const std::string home = UserHomeFolder();
    if (home.empty()) return std::string();
    return home + "/.local/state/vomarel/quarantine";
}
