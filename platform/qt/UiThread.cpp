// Calls onto the user-interface thread, and the coalesced refresh of widgets from mirrors.
#include "platform/qt/UiThread.h"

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

std::mutex g_callMutex;
std::condition_variable g_callDone;
std::list<std::shared_ptr<PendingCall>> g_pending;
bool g_takingCalls = true;

void RunPendingCall(const std::shared_ptr<PendingCall>& call) {
    {
        std::lock_guard lock(g_callMutex);
        if (call->state != CallState::Pending) return;
        call->state = CallState::Running;
        g_pending.remove(call);
    }
    try {
        call->fn();
    } catch (...) {
        // A sent message has no way to carry an exception back; the call counts as run.
    }
    {
        std::lock_guard lock(g_callMutex);
        call->state = CallState::Done;
    }
    g_callDone.notify_all();
}

// The coalesced refresh.
std::mutex g_refreshMutex;
std::vector<std::weak_ptr<WndCore>> g_dirty;
std::atomic<bool> g_refreshPosted{false};
constexpr int kRefreshDelayMs = 25;

void RunRefresh() {
    g_refreshPosted.store(false);
    std::vector<std::weak_ptr<WndCore>> due;
    {
        std::lock_guard lock(g_refreshMutex);
        due.swap(g_dirty);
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
    std::unique_lock lock(g_callMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!g_takingCalls || app == nullptr) return false;
    g_pending.push_back(call);
    QMetaObject::invokeMethod(app, [call] { RunPendingCall(call); }, Qt::QueuedConnection);
    g_callDone.wait(lock, [&] {
        return call->state == CallState::Done || call->state == CallState::Cancelled;
    });
    return call->state == CallState::Done;
}

bool PostToUiThread(std::function<void()> fn) {
    if (!fn) return false;
    std::lock_guard lock(g_callMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!g_takingCalls || app == nullptr) return false;
    QMetaObject::invokeMethod(
        app,
        [f = std::move(fn)] {
            {
                std::lock_guard inner(g_callMutex);
                if (!g_takingCalls) return;
            }
            f();
        },
        Qt::QueuedConnection);
    return true;
}

void EndUiThreadCalls() {
    {
        std::lock_guard lock(g_callMutex);
        g_takingCalls = false;
        for (auto& call : g_pending) call->state = CallState::Cancelled;
        g_pending.clear();
    }
    g_callDone.notify_all();
}

void ResumeUiThreadCalls() {
    std::lock_guard lock(g_callMutex);
    g_takingCalls = true;
}

bool UiThreadTakesCalls() {
    std::lock_guard lock(g_callMutex);
    return g_takingCalls;
}

void FlushWidgetRefresh() {
    if (IsUiThread()) RunRefresh();
}

void ScheduleRefresh(const std::shared_ptr<WndCore>& core) {
    // Already queued: the common case for a worker stepping the same control many times.
    if (core->dirty.load(std::memory_order_relaxed) || core->dirty.exchange(true)) return;
    {
        std::lock_guard lock(g_refreshMutex);
        g_dirty.push_back(core);
    }
    if (g_refreshPosted.exchange(true)) return;
    const bool posted = PostToUiThread([] { QTimer::singleShot(kRefreshDelayMs, [] { RunRefresh(); }); });
    if (!posted) {
        // Nothing will refresh now; forget the queue so later changes can queue again.
        std::lock_guard lock(g_refreshMutex);
        for (auto& weak : g_dirty)
            if (auto c = weak.lock()) c->dirty.store(false);
        g_dirty.clear();
        g_refreshPosted.store(false);
    }
}
