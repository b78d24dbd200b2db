// The dialog's Qt window (DialogHost) and the dialog core's own window state: caption and
// icons onto the window, the outer size, the rectangle mirror.
#include "platform/qt/DialogHost.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

#include "platform/qt/ControlWidgets.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageMap.h"

namespace {

void SendCommandTo(DialogCore* core, int id) {
    if (core == nullptr || core->dialog == nullptr) return;
    Message msg;
    msg.message = WM_COMMAND;
    msg.code = BN_CLICKED;
    msg.id = id;
    DispatchWindowMessage(*core->dialog, msg);
}

}  // namespace

void DialogHost::Centre() {
    const QSize outer = frameGeometry().size();
    QRect area;
    if (parentWidget() != nullptr && parentWidget()->isVisible()) {
        area = parentWidget()->window()->frameGeometry();
    } else {
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr) return;
        area = screen->availableGeometry();
    }
    move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

void DialogHost::FrameMayHaveChanged() {
    QWindow* handle = windowHandle();
    if (refusing && handle != nullptr) {
        // The window manager is putting the window back; its frame of a maximised window
        // is no frame to size the window by. Done once the window has its old frame again.
        if (handle->frameMargins() != core->appliedMargins || windowState() != Qt::WindowNoState) return;
        refusing = false;
    }
    if (handle != nullptr && handle->frameMargins() != core->appliedMargins) {
        if (core->outerWidth > 0) core->ApplyOuterSize();
        core->appliedMargins = handle->frameMargins();
        if (recentreOnFrame) Centre();
    }
    core->UpdateRectMirror();
}

void DialogHost::keyPressEvent(QKeyEvent* e) {
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                auto* button = qobject_cast<QPushButton*>(focusWidget());
                if (button != nullptr && button->isEnabled()) {
                    button->click();
                } else {
                    SendCommandTo(core, kIdOk);
                }
                return;
            }
            case Qt::Key_Escape:
                SendCommandTo(core, kIdCancel);
                return;
            default:
                break;
        }
    }
    e->ignore();
}

// The window's close command goes through the system command; the window counts as
// closed only when that ended the dialog (the application's quit then goes on too).
void DialogHost::closeEvent(QCloseEvent* e) {
    e->ignore();
    if (core->dialog == nullptr) return;
    Message msg;
    msg.message = WM_SYSCOMMAND;
    msg.wParam = SC_CLOSE;
    DispatchWindowMessage(*core->dialog, msg);
    if (core->ended) e->accept();
}

void DialogHost::contextMenuEvent(QContextMenuEvent* e) {
    QWidget* under = childAt(e->pos());
    if (under == nullptr && core->sysMenu) {
        core->sysMenu->Popup(e->globalPos().x(), e->globalPos().y());
        e->accept();
        return;
    }
    e->ignore();
}

void DialogHost::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FrameMayHaveChanged();
    // A window manager tells the frame's size some time after the window is mapped and
    // not always with a move or resize: look again for a little while.
    auto* watch = new QTimer(this);
    auto looks = std::make_shared<int>(0);
    QObject::connect(watch, &QTimer::timeout, this, [this, watch, looks] {
        FrameMayHaveChanged();
        if (++*looks >= 40) {
            recentreOnFrame = false;  // from here on the window stays where the user puts it
            watch->deleteLater();
        }
    });
    watch->start(50);
}

void DialogHost::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    FrameMayHaveChanged();
}

void DialogHost::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    FrameMayHaveChanged();
}

// The window states that the template does not offer: without a maximize box, neither
// maximised nor full screen.
Qt::WindowStates DialogHost::RefusedStates() const {
    if (core->tmpl != nullptr && (core->tmpl->styles & ws::MaximizeBox) != 0) return {};
    return Qt::WindowMaximized | Qt::WindowFullScreen;
}

void DialogHost::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        // Some window managers (openbox) offer Maximize for every resizable window,
        // whatever the window's hints say; a window without a maximize box turns the
        // request down and keeps its place and size.
        const Qt::WindowStates refused = windowState() & RefusedStates();
        if (refused != Qt::WindowStates()) {
            refusing = true;
            setWindowState(windowState() & ~refused);
            // Should the window manager not put the frame back, the window is sized anew.
            QTimer::singleShot(1000, this, [this] {
                refusing = false;
                FrameMayHaveChanged();
            });
        }
        std::lock_guard lock(core->mu);
        core->iconic = (windowState() & Qt::WindowMinimized) != 0;
    }
}

void DialogHost::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    if (core->dialog == nullptr) return;
    QWidget* before = CurrentlyPainting();
    SetCurrentlyPainting(this);
    Message msg;
    msg.message = WM_PAINT;
    DispatchWindowMessage(*core->dialog, msg);
    SetCurrentlyPainting(before);
}

// Qt's own ways to end a dialog go through the OK and Cancel commands.
void DialogHost::accept() { SendCommandTo(core, kIdOk); }

void DialogHost::reject() { SendCommandTo(core, kIdCancel); }

void ApplyWindowTitle(QWidget* w, const QString& caption) {
    if (w->windowTitle() != caption) w->setWindowTitle(caption);
    QWindow* handle = w->windowHandle();
    if (handle == nullptr) return;
    const QString shown = caption.isEmpty() ? QStringLiteral(" ") : caption;
    if (handle->title() != shown) handle->setTitle(shown);
}

// ---- DialogCore ----

DialogCore::~DialogCore() = default;

void DialogCore::ApplyOuterSize() {
    QWidget* w = widget.data();
    if (w == nullptr || outerWidth <= 0 || outerHeight <= 0) return;
    QMargins m;
    if (QWindow* handle = w->windowHandle()) m = handle->frameMargins();
    appliedMargins = m;
    w->resize(std::max(1, outerWidth - m.left() - m.right()),
              std::max(1, outerHeight - m.top() - m.bottom()));
    UpdateRectMirror();
}

void DialogCore::UpdateRectMirror() {
    QWidget* w = widget.data();
    if (w == nullptr) return;
    const QRect r = w->frameGeometry();
    std::lock_guard lock(mu);
    rectLeft = r.left();
    rectTop = r.top();
    rectRight = r.left() + r.width();
    rectBottom = r.top() + r.height();
}

void DialogCore::SyncToWidget() {
    QWidget* w = widget.data();
    if (w == nullptr) return;
    std::string t;
    bool en;
    {
        std::lock_guard lock(mu);
        t = text;
        en = enabled;
    }
    const QString title = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    ApplyWindowTitle(w, title);
    if (w->isEnabled() != en) w->setEnabled(en);
    HICON icon = bigIcon ? bigIcon : smallIcon;
    if (icon != nullptr) {
        QIcon q = QIconOf(bigIcon);
        if (smallIcon != nullptr && smallIcon != bigIcon)
            for (const QSize& s : QIconOf(smallIcon).availableSizes())
                q.addPixmap(QIconOf(smallIcon).pixmap(s));
        w->setWindowIcon(q);
    }
}
