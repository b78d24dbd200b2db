// Worker threads, the main-window query and the application object, the same for every
// backend (std::thread and atomics; nothing here draws).
#include "platform/ui/Thread.h"

#include <atomic>
#include <thread>

#include "platform/ui/backend/Handles.h"

namespace {
std::atomic<CWnd*> g_mainWnd{nullptr};
std::atomic<CWinApp*> g_app{nullptr};
std::atomic<unsigned> g_nextThreadId{1};
}  // namespace

// The priority, stack size, creation flags and security arguments are accepted but ignored.
CWinThread* AfxBeginThread(unsigned (*proc)(void*), void* param, int, unsigned, unsigned, void*) {
    if (proc == nullptr) return nullptr;
    auto* thread = new CWinThread();
    // The number is set before the thread starts, because the lambda deletes the object once proc
    // returns, which can happen before this function does.
    thread->m_nThreadID = g_nextThreadId.fetch_add(1);
    try {
        std::thread([proc, param, thread] {
            proc(param);
            delete thread;
        }).detach();
    } catch (...) {
        // When std::thread throws, the lambda never ran, so the object must be deleted here.
        delete thread;
        return nullptr;
    }
    return thread;
}

CWnd* AfxGetMainWnd() { return g_mainWnd.load(std::memory_order_acquire); }

void ForgetMainWnd(CWnd* wnd) {
    CWnd* expected = wnd;
    // Clears the slot only while it still holds wnd; if another window was assigned since, that
    // one stays.
    g_mainWnd.compare_exchange_strong(expected, nullptr);
}

CWinApp::MainWndSlot& CWinApp::MainWndSlot::operator=(CWnd* wnd) {
    // The release store pairs with the acquire load in AfxGetMainWnd: a thread that sees the
    // pointer also sees what was written before the assignment.
    g_mainWnd.store(wnd, std::memory_order_release);
    return *this;
}

CWinApp::MainWndSlot::operator CWnd*() const { return AfxGetMainWnd(); }
CWnd* CWinApp::MainWndSlot::operator->() const { return AfxGetMainWnd(); }

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName != nullptr ? appName : "Vomarel") {
    g_app.store(this);
}

CWinApp::~CWinApp() {
    CWinApp* expected = this;
    g_app.compare_exchange_strong(expected, nullptr);
}

bool CWinApp::InitInstance() { return false; }

CWinApp* AfxGetApp() { return g_app.load(); }

const char* AfxGetAppName() {
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->m_pszAppName : "Vomarel";
}
