// Window timers by number: a Qt timer per number on the window, each tick a WM_TIMER.
#include <QTimer>

#include <memory>

#include "platform/qt/WndCore.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/Wnd.h"

// Gives a window numbered timers, each a QTimer owned by the widget and listed in the core. Ticks
// are dispatched as WM_TIMER to the dialog. The map is touched on the user-interface thread only:
// starting from another thread is posted, so its result says just that the request was accepted,
// while stopping and asking wait for the answer.
unsigned CWnd::SetTimer(unsigned id, unsigned elapseMs) {
    if (!core_ || core_->kind != CoreKind::Window) return 0;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    auto start = [core, id, elapseMs] {
        QWidget* w = core->widget.data();
        if (w == nullptr) return;
        // A new number creates a null entry, filled below; a known one reuses its timer.
        QTimer*& timer = core->timers[id];
        if (timer == nullptr) {
            timer = new QTimer(w);
            // Held weakly, so that a timer does not keep the core alive.
            std::weak_ptr<DialogCore> weak = core;
            QObject::connect(timer, &QTimer::timeout, w, [weak, id] {
                auto c = weak.lock();
                if (!c || c->dialog == nullptr) return;
                Message msg;
                msg.message = WM_TIMER;
                msg.wParam = id;
                DispatchWindowMessage(*c->dialog, msg);
            });
        }
        timer->start(static_cast<int>(elapseMs));  // a running timer starts its period anew
    };
    if (IsUiThread()) {
        if (core->widget.isNull()) return 0;
        start();
        return id;
    }
    return PostToUiThread(start) ? id : 0;
}

bool CWnd::KillTimer(unsigned id) {
    if (!core_ || core_->kind != CoreKind::Window) return false;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    bool killed = false;
    auto kill = [core, id, &killed] {
        auto it = core->timers.find(id);
        if (it == core->timers.end()) return;
        // The result tells whether the timer was still running, not merely known.
        killed = it->second->isActive();
        delete it->second;
        core->timers.erase(it);
    };
    if (IsUiThread()) {
        kill();
        return killed;
    }
    // The lambda writes to a local by reference, so this must finish before the method returns.
    RunOnUiThread(kill);
    return killed;
}

bool CWnd::IsTimerRunning(unsigned id) const {
    if (!core_ || core_->kind != CoreKind::Window) return false;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    bool running = false;
    RunOnUiThread([core, id, &running] {
        auto it = core->timers.find(id);
        running = it != core->timers.end() && it->second->isActive();
    });
    return running;
}
