// Threads and the application object: the worker-thread start, the main-window query and
// CWinApp, the base of the program's one application object.
#pragma once

#include <atomic>

class CWnd;

inline constexpr int THREAD_PRIORITY_NORMAL = 0;

// The thread object; it deletes itself when the thread ends, so nobody keeps it.
class CWinThread {
public:
    unsigned m_nThreadID = 0;
};

// Starts `proc(param)` on a new detached thread at normal priority; null when no thread could
// be started. The object answered is gone once the thread ends.
CWinThread* AfxBeginThread(unsigned (*proc)(void*), void* param, int priority = THREAD_PRIORITY_NORMAL,
                           unsigned stackSize = 0, unsigned createFlags = 0, void* security = nullptr);

// The application's main window, on any thread; null when there is none.
CWnd* AfxGetMainWnd();

class CWinApp {
public:
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The application's start; false ends the program (there is no message loop of its own).
    virtual bool InitInstance();

    // The main window slot: assigning it changes what AfxGetMainWnd answers, on every thread.
    class MainWndSlot {
    public:
        MainWndSlot& operator=(CWnd* wnd);
        operator CWnd*() const;
        CWnd* operator->() const;
    };
    MainWndSlot m_pMainWnd;
    const char* m_pszAppName;
};

// The application object, null when the program has none.
CWinApp* AfxGetApp();
// The application's name ("Vomarel" when there is no application object).
const char* AfxGetAppName();
// Turns on three-dimensional controls; the widgets here always draw so.
bool Enable3dControlsStatic();
