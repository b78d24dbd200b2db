// Calls onto the user-interface thread as sent and posted window messages, and the refresh
// of progress bars changed from other threads.
#include "platform/ui/UiThread.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/win32/ui/Native.h"
#include "platform/win32/ui/WndCore.h"

namespace {

// The thread that runs static initialisation is the program's main thread, which runs the
// dialogs.
const unsigned long g_uiThreadId = nat::CurrentThreadId();

std::atomic<bool> g_takingCalls{true};

std::mutex g_refreshMutex;
std::vector<std::weak_ptr<ProgressCore>>& DueRefreshes() {
    static auto* due = new std::vector<std::weak_ptr<ProgressCore>>();  // outlives every worker
    return *due;
}

}  // namespace

bool IsUiThread() { return nat::CurrentThreadId() == g_uiThreadId; }

bool RunOnUiThread(std::function<void()> fn) {
    if (!fn) return false;
    if (IsUiThread()) {
        nat::CreateCallWindow();
        fn();
        return true;
    }
    if (!g_takingCalls.load()) return false;
    // A sent message: the platform runs it on the user-interface thread while that thread
    // takes messages (its modal loop, a message box, a menu) and the sender waits.
    return nat::SendRun(&fn);
}

bool PostToUiThread(std::function<void()> fn) {
    if (!fn || !g_takingCalls.load()) return false;
    if (IsUiThread()) nat::CreateCallWindow();
    auto* call = new std::function<void()>(std::move(fn));
    if (nat::PostRun(call)) return true;
    delete call;
    return false;
}

void EndUiThreadCalls() { g_takingCalls.store(false); }
void ResumeUiThreadCalls() { g_takingCalls.store(true); }
bool UiThreadTakesCalls() { return g_takingCalls.load(); }

namespace {

// Progress bars changed from other threads are shown at most this often: a scan steps the bar
// once per chunk, and each showing costs the user-interface thread two messages to the bar.
constexpr unsigned long long kRefreshPeriodMs = 25;
unsigned long long g_lastRefresh = 0;  // user-interface thread

void ShowDue() {
    std::vector<std::weak_ptr<ProgressCore>> due;
    {
        std::lock_guard lock(g_refreshMutex);
        due.swap(DueRefreshes());
    }
    for (const auto& weak : due) {
        if (auto core = weak.lock()) {
            core->refreshPending.store(false);
            ApplyProgress(*core);
        }
    }
    g_lastRefresh = nat::Milliseconds();
}

}  // namespace

void FlushWidgetRefresh() {
    if (IsUiThread()) ShowDue();
}

void ScheduleProgressRefresh(const std::shared_ptr<ProgressCore>& core) {
    if (core->refreshPending.exchange(true)) return;  // the posted refresh will show it
    bool first;
    {
        std::lock_guard lock(g_refreshMutex);
        first = DueRefreshes().empty();
        DueRefreshes().push_back(core);
    }
    // One posted message brings every refresh due; the worker never waits for it.
    if (first) nat::PostRun(nullptr);
}

namespace bridge {

bool RunCall(void* call) {
    if (!g_takingCalls.load()) return false;
    auto* fn = static_cast<std::function<void()>*>(call);
    try {
        (*fn)();
    } catch (...) {
        // A sent message has no way to carry an exception back; the call counts as run.
    }
    return true;
}

void RunPosted(void* call) {
    auto* fn = static_cast<std::function<void()>*>(call);
    if (g_takingCalls.load()) {
        try {
            (*fn)();
        } catch (...) {}
    }
    delete fn;
}

void RunRefresh() {
    // One showing per period: a refresh that comes sooner is put off to the period's end,
    // and the changes that come meanwhile wait for it (their bars stay marked as pending).
    const unsigned long long since = nat::Milliseconds() - g_lastRefresh;
    if (since < kRefreshPeriodMs) {
        nat::RefreshLater(static_cast<unsigned>(kRefreshPeriodMs - since));
        return;
    }
    ShowDue();
}

}  // namespace bridge
