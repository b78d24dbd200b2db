// The quarantine's host on Windows: the store under the user's local application data folder.
#include "cure/QuarantineHost.h"

#include "platform/FolderPath.h"

std::string DefaultStoreFolder() {
    const std::string base = LocalAppDataFolder();
    if (base.empty()) return {};
    return base + "\\vomarel\\quarantine";
}
