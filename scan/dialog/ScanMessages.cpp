/*
 * Passes scan messages to one process-wide handler and holds back repeats of the folder message
 * within a run.
 */
#include "scan/dialog/ScanMessages.h"

#include <atomic>
#include <mutex>

namespace {

struct Registry {
    std::mutex lock;
    ScanMessageHandler handler;
    std::atomic<bool> folderErrorShown{false};
};

Registry& TheRegistry() {
    // Never freed: the scan thread may still report while the process ends.
    static auto* registry = new Registry;
    return *registry;
}

}  // namespace

void SetScanMessageHandler(ScanMessageHandler handler) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    r.handler = std::move(handler);
}

void ShowScanMessage(const std::string& message) {
    ScanMessageHandler handler;
    {
        Registry& r = TheRegistry();
        std::lock_guard guard(r.lock);
        // Copied under the lock but called after its release, so a handler may itself call
        // SetScanMessageHandler without deadlock.
        handler = r.handler;
    }
    if (handler) handler(message);
}

void BeginScanRunMessages() { TheRegistry().folderErrorShown.store(false); }

void ShowFolderErrorMessage() {
    // The exchange reads and sets the flag in one step: of two threads arriving together, only one
    // gets false and shows the message.
    if (!TheRegistry().folderErrorShown.exchange(true)) ShowScanMessage(kFolderErrorMessage);
}
