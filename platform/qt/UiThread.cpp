// Calls onto the user-interface thread, and the coalesced refresh of widgets from mirrors.
#include "platform/ui/UiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "platform/qt/WndCore.h"

namespace {

std::atomic<std::thread::id> g_uiThread{};

enum class CallState { Pending, Running, Done, Cancelled };

struct PendingCall {
    std::function<void()> fn;
    CallState state = CallState::Pending;
};

// The call state lives as long as the process and is never destroyed: a worker may still
// wait on it while the process exits (which does not wait for workers).
struct CallRegistry {
    std::mutex mutex;
    std::condition_variable done;
    std::list<std::shared_ptr<PendingCall>> pending;
    bool takingCalls = true;
};
CallRegistry& Registry() {
    static auto* registry = new CallRegistry();
    return *registry;
}

void RunPendingCall(const std::shared_ptr<PendingCall>& call) {
    {
        std::lock_guard lock(Registry().mutex);
        if (call->state != CallState::Pending) return;
        call->state = CallState::Running;
        Registry().pending.remove(call);
    }
    try {
        call->fn();
    } catch (...) {
        // A sent message has no way to carry an exception back; the call counts as run.
    }
    {
        std::lock_guard lock(Registry().mutex);
        call->state = CallState::Done;
    }
    Registry().done.notify_all();
}

// The coalesced refresh.
struct RefreshQueue {
    std::mutex mutex;
    std::vector<std::weak_ptr<WndCore>> dirty;
};
RefreshQueue& Refresh() {
    static auto* queue = new RefreshQueue();  // never destroyed, as the call registry
    return *queue;
}
std::atomic<bool> g_refreshPosted{false};
constexpr int kRefreshDelayMs = 25;

void RunRefresh() {
    g_refreshPosted.store(false);
    std::vector<std::weak_ptr<WndCore>> due;
    {
        std::lock_guard lock(Refresh().mutex);
        due.swap(Refresh().dirty);
    }
    for (auto& weak : due) {
        if (auto core = weak.lock()) {
            core->dirty.store(false);
            core->SyncToWidget();
        }
    }
}

}  // namespace

bool IsUiThread() {
    const std::thread::id known = g_uiThread.load(std::memory_order_relaxed);
    const std::thread::id self = std::this_thread::get_id();
    if (known != std::thread::id()) return known == self;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    // Before the first answer only the application's own thread may ask cheaply; another
    // thread is told "no" without touching Qt's thread data.
    if (app->thread() == QThread::currentThread()) {
        g_uiThread.store(self);
        return true;
    }
    return false;
}

bool RunOnUiThread(std::function<void()> fn) {
    if (!fn) return false;
    if (IsUiThread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<PendingCall>();
    call->fn = std::move(fn);
    std::unique_lock lock(Registry().mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!Registry().takingCalls || app == nullptr) return false;
    Registry().pending.push_back(call);
    QMetaObject::invokeMethod(
        app, [call] { RunPendingCall(call); }, Qt::QueuedConnection);
    Registry().done.wait(
        lock, [&] { return call->state == CallState::Done || call->state == CallState::Cancelled; });
    return call->state == CallState::Done;
}

bool PostToUiThread(std::function<void()> fn) {
    if (!fn) return false;
    std::lock_guard lock(Registry().mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!Registry().takingCalls || app == nullptr) return false;
    QMetaObject::invokeMethod(
        app,
        [f = std::move(fn)] {
            {
                std::lock_guard inner(Registry().mutex);
                if (!Registry().takingCalls) return;
            }
            f();
        },
        Qt::QueuedConnection);
    return true;
}

void EndUiThreadCalls() {
    {
        std::lock_guard lock(Registry().mutex);
        Registry().takingCalls = false;
        for (auto& call : Registry().pending) call->state = CallState::Cancelled;
        Registry().pending.clear();
    }
    Registry().done.notify_all();
}

void ResumeUiThreadCalls() {
    std::lock_guard lock(Registry().mutex);
    Registry().takingCalls = true;
}

bool UiThreadTakesCalls() {
    std::lock_guard lock(Registry().mutex);
    return Registry().takingCalls;
}

void FlushWidgetRefresh() {
    if (IsUiThread()) RunRefresh();
}

void ScheduleRefresh(const std::shared_ptr<WndCore>& core) {
    // Already queued: the common case for a worker stepping the same control many times.
    if (core->dirty.load(std::memory_order_relaxed) || core->dirty.exchange(true)) return;
    {
        std::lock_guard lock(Refresh().mutex);
        Refresh().dirty.push_back(core);
    }
    if (g_refreshPosted.exchange(true)) return;
    const bool posted = PostToUiThread([] { QTimer::singleShot(kRefreshDelayMs, [] { RunRefresh(); }); });
    if (!posted) {
        // Nothing will refresh now; forget the queue so later changes can queue again.
        std::lock_guard lock(Refresh().mutex);
        for (auto& weak : Refresh().dirty)
            if (auto c = weak.lock()) c->dirty.store(false);
        Refresh().dirty.clear();
        g_refreshPosted.store(false);
    }
}
