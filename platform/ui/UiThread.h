// UiThread: running work on the user-interface thread from any thread.
//
// RunOnUiThread blocks like a sent message: it runs `fn` on the user-interface thread and
// waits until it has run. It never deadlocks where the user-interface thread could be
// waiting: once that thread has ended its main dialog or is shutting down, pending and new
// calls return false without running. On the user-interface thread itself `fn` runs at once.
// PostToUiThread queues `fn` and returns at once; false when it will not run.
#pragma once

#include <functional>

bool IsUiThread();
bool RunOnUiThread(std::function<void()> fn);
bool PostToUiThread(std::function<void()> fn);

// The user-interface thread stops taking calls (pending blocking calls return without
// running) / takes them again. The layer calls these when the main window's run ends and
// starts; exposed for tests.
void EndUiThreadCalls();
void ResumeUiThreadCalls();
bool UiThreadTakesCalls();

// Runs every refresh of widgets from mirrored state that is due, at once (user-interface
// thread). The coalesced refresh does this by itself a few tens of milliseconds after a
// change from another thread; tests call it to read widgets back without waiting.
void FlushWidgetRefresh();
