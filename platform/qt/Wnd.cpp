// CWnd handles and the common part of every window core.
#include "platform/ui/Wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QWindow>

#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/UiThread.h"
#include "platform/qt/QtAccess.h"
#include "platform/qt/WndCore.h"

// ---- WndCore ----

WndCore::~WndCore() = default;

// Requires a core owned by a shared_ptr, since shared_from_this is used off the UI thread. Callers
// must release mu first: on the UI thread the sync runs inside this call and takes mu itself. On a
// worker the core is only queued, so many changes in a row end in one sync with the latest values.
void WndCore::Changed() {
    if (IsUiThread()) {
        SyncToWidget();
    } else {
        ScheduleRefresh(shared_from_this());
    }
}

// Pushes the mirror fields into the widget, and must run on the UI thread. A widget that is
// already gone leaves the mirror untouched.
void WndCore::SyncToWidget() {
    QWidget* w = widget.data();
    if (w == nullptr) return;
    std::string t;
    bool en, vis;
    int chk;
    {
        // Copy under the lock and touch the widget only after releasing it: Qt setters emit
        // signals at once, and a slot that reads this core would need mu again.
        std::lock_guard lock(mu);
        t = text;
        en = enabled;
        vis = visible;
        chk = checked;
    }
    const QString qt = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // Each setter runs only on a real difference, so an unchanged value emits no signal and
        // triggers no repaint.
        if (button->text() != qt) button->setText(qt);
        if (button->isCheckable() && button->isChecked() != (chk != 0)) {
            // An exclusive group refuses to uncheck its checked button; allow it for the moment.
            QButtonGroup* group = button->group();
            const bool exclusive = group != nullptr && group->exclusive();
            if (exclusive && chk == 0) group->setExclusive(false);
            button->setChecked(chk != 0);
            if (exclusive && chk == 0) group->setExclusive(true);
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // QLineEdit::setText moves the cursor to the end and drops the selection, so equal text
        // must not be set again while the user is editing.
        if (edit->text() != qt) edit->setText(qt);
    } else if (kind == CoreKind::Static || kind == CoreKind::GroupBox) {
        // Setting by property name works without knowing the widget's concrete class.
        w->setProperty("text", qt);
        if (kind == CoreKind::GroupBox) w->setProperty("title", qt);
    }
    if (w->isEnabled() != en) w->setEnabled(en);
    // isVisibleTo the parent gives the control's own show state even while the dialog itself is
    // hidden; isVisible would then be false for every child. Top-level windows are left out
    // because CWnd::ShowWindow drives them directly.
    if (!w->isWindow() && w->isVisibleTo(w->parentWidget()) != vis) w->setVisible(vis);
}

// Leaving handled false makes CWnd::SendMessage fall through to the message map.
LRESULT WndCore::Send(unsigned, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

// Dispatches a control's notification through the message map of the dialog that owns it, on the
// calling thread. Without an owner or its dialog object the answer is 0.
LRESULT WndCore::Notify(unsigned message, int code, NMHDR* nmhdr, LRESULT* result) {
    if (owner == nullptr || owner->dialog == nullptr) return 0;
    Message msg;
    msg.message = message;
    msg.code = code;
    msg.id = id;
    msg.nmhdr = nmhdr;
    msg.result = result;
    return DispatchWindowMessage(*owner->dialog, msg);
}

// ---- CWnd ----

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

void CWnd::Attach(std::shared_ptr<WndCore> core) { core_ = std::move(core); }

bool CWnd::IsAttached() const { return core_ != nullptr; }

int CWnd::GetDlgCtrlID() const { return core_ ? core_->id : 0; }

// The kind check is what makes the downcast to DialogCore valid. The returned handle stays owned
// by the dialog's map, so callers must not delete it; an unknown id gives null.
CWnd* CWnd::GetDlgItem(int id) const {
    if (!core_ || core_->kind != CoreKind::Window) return nullptr;
    auto* dialog = static_cast<DialogCore*>(core_.get());
    auto it = dialog->handles.find(id);
    return it == dialog->handles.end() ? nullptr : it->second.get();
}

// Reads the mirror, not the widget, so a worker gets its own last SetWindowText back at once, even
// while the widget still waits for its refresh.
std::string CWnd::GetWindowText() const {
    if (!core_) return {};
    std::lock_guard lock(core_->mu);
    return core_->text;
}

void CWnd::GetWindowText(std::string& text) const { text = GetWindowText(); }

void CWnd::SetWindowText(std::string_view text) {
    if (!core_) return;
    {
        std::lock_guard lock(core_->mu);
        // Equal text returns before Changed, so repeated writes of one value queue no refresh.
        if (core_->text == text) return;
        core_->text.assign(text);
    }
    core_->Changed();
}

void CWnd::EnableWindow(bool enable) {
    if (!core_) return;
    {
        std::lock_guard lock(core_->mu);
        if (core_->enabled == enable) return;
        core_->enabled = enable;
    }
    core_->Changed();
}

bool CWnd::IsWindowEnabled() const {
    if (!core_) return false;
    std::lock_guard lock(core_->mu);
    return core_->enabled;
}

void CWnd::ShowWindow(int showCommand) {
    if (!core_) return;
    // Windows are shown on the UI thread before this returns, because SyncToWidget skips their
    // visibility. Controls only update the mirror and take the normal refresh path.
    if (core_->kind == CoreKind::Window) {
        auto core = core_;
        RunOnUiThread([core, showCommand] {
            QWidget* w = core->widget.data();
            if (w == nullptr) return;
            switch (showCommand) {
                case SW_HIDE:
                    w->hide();
                    break;
                case SW_MINIMIZE:
                    w->showMinimized();
                    break;
                case SW_RESTORE:
                    w->showNormal();
                    break;
                default:
                    w->show();
                    break;
            }
            // Locked only after the widget calls, which can deliver events inline to handlers that
            // take mu. A minimized window still counts as visible.
            std::lock_guard lock(core->mu);
            core->visible = showCommand != SW_HIDE;
        });
        return;
    }
    {
        std::lock_guard lock(core_->mu);
        core_->visible = showCommand != SW_HIDE;
    }
    core_->Changed();
}

bool CWnd::IsWindowVisible() const {
    if (!core_) return false;
    std::lock_guard lock(core_->mu);
    return core_->visible;
}

bool CWnd::IsIconic() const {
    if (!core_ || core_->kind != CoreKind::Window) return false;
    auto* dialog = static_cast<DialogCore*>(core_.get());
    std::lock_guard lock(core_->mu);
    return dialog->iconic;
}

void CWnd::SetFocus() {
    if (!core_) return;
    auto core = core_;
    RunOnUiThread([core] {
        if (QWidget* w = core->widget.data()) w->setFocus(Qt::OtherFocusReason);
    });
}

// On the UI thread the live widget answers. Elsewhere a window answers from its stored rectangle
// without waiting, while a control has to ask the UI thread.
CRect CWnd::GetWindowRect() const {
    if (!core_) return {};
    if (IsUiThread()) {
        if (QWidget* w = core_->widget.data()) {
            if (w->isWindow()) {
                const QRect r = w->frameGeometry();
                // Right and bottom are exclusive: left 100 with width 300 gives 400, whereas
                // QRect::right() would give 399.
                return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
            }
            const QPoint p = w->mapToGlobal(QPoint(0, 0));
            return {p.x(), p.y(), p.x() + w->width(), p.y() + w->height()};
        }
    }
    if (core_->kind == CoreKind::Window) {
        auto* dialog = static_cast<DialogCore*>(core_.get());
        std::lock_guard lock(core_->mu);
        return {dialog->rectLeft, dialog->rectTop, dialog->rectRight, dialog->rectBottom};
    }
    CRect r;
    auto core = core_;
    // Capturing r by reference works because RunOnUiThread returns only once the call has run or
    // been cancelled, and a cancelled call never executes its function. In that case r keeps its
    // initial value.
    RunOnUiThread([core, &r] {
        if (QWidget* w = core->widget.data()) {
            const QPoint p = w->mapToGlobal(QPoint(0, 0));
            r = {p.x(), p.y(), p.x() + w->width(), p.y() + w->height()};
        }
    });
    return r;
}

CRect CWnd::GetClientRect() const {
    if (!core_) return {};
    CRect r;
    auto core = core_;
    RunOnUiThread([core, &r] {
        if (QWidget* w = core->widget.data()) r = {0, 0, w->width(), w->height()};
    });
    return r;
}

void CWnd::SetOuterSize(int width, int height) {
    if (!core_ || core_->kind != CoreKind::Window) return;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    RunOnUiThread([core, width, height] {
        core->outerWidth = width;
        core->outerHeight = height;
        core->ApplyOuterSize();
    });
}

bool CWnd::IsDlgButtonChecked(int id) const {
    CWnd* item = GetDlgItem(id);
    if (item == nullptr || !item->core_) return false;
    std::lock_guard lock(item->core_->mu);
    return item->core_->checked != 0;
}

void CWnd::CheckDlgButton(int id, bool check) {
    CWnd* item = GetDlgItem(id);
    if (item == nullptr || !item->core_) return;
    {
        std::lock_guard lock(item->core_->mu);
        // Compares as true or false, so any nonzero checked value already counts as checked and is
        // left as it is.
        if ((item->core_->checked != 0) == check) return;
        item->core_->checked = check ? 1 : 0;
    }
    item->core_->Changed();
}

void CWnd::CheckRadioButton(int first, int last, int id) {
    if (!core_ || core_->kind != CoreKind::Window) return;
    auto* dialog = static_cast<DialogCore*>(core_.get());
    // Uncheck the others first, so an exclusive group never sees two checked buttons.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& child : dialog->children) {
            if (child->kind != CoreKind::Button || child->id < first || child->id > last) continue;
            const bool check = child->id == id;
            // Pass 0 takes the buttons to uncheck, pass 1 the one to check. With first 10, last 12
            // and id 11, pass 0 clears 10 and 12, then pass 1 sets 11. An id outside the range
            // just clears them all.
            if (check != (pass == 1)) continue;
            {
                std::lock_guard lock(child->mu);
                if ((child->checked != 0) == check) continue;
                child->checked = check ? 1 : 0;
            }
            child->Changed();
        }
    }
}

// Returns the first checked button in child order, or 0 when none in the range is checked.
int CWnd::GetCheckedRadioButton(int first, int last) const {
    if (!core_ || core_->kind != CoreKind::Window) return 0;
    auto* dialog = static_cast<DialogCore*>(core_.get());
    for (auto& child : dialog->children) {
        if (child->kind != CoreKind::Button || child->id < first || child->id > last) continue;
        std::lock_guard lock(child->mu);
        if (child->checked != 0) return child->id;
    }
    return 0;
}

std::string CWnd::GetDlgItemText(int id) const {
    CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText() : std::string();
}

void CWnd::SetDlgItemText(int id, std::string_view text) {
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

// The core gets the message first, on the caller's thread. Only if it leaves handled false does
// the message map run, on the UI thread, with the caller blocked until it answers; if the call is
// refused, the result is 0.
LRESULT CWnd::SendMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
    if (!core_) return 0;
    bool handled = false;
    const LRESULT answer = core_->Send(message, wParam, lParam, handled);
    if (handled) return answer;
    Message msg;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    if (message == WM_COMMAND) {
        // The low 16 bits carry the control id and the next 16 the notification code: wParam
        // 0x00010005 gives id 5 and code 1.
        msg.id = static_cast<int>(wParam & 0xFFFF);
        msg.code = static_cast<int>((wParam >> 16) & 0xFFFF);
    }
    LRESULT result = 0;
    RunOnUiThread([this, &msg, &result] { result = DispatchWindowMessage(*this, msg); });
    return result;
}

void CWnd::SetIcon(HICON icon, bool big) {
    if (!core_ || core_->kind != CoreKind::Window) return;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    // Icons are written and read only on the UI thread here, which is why neither SetIcon nor
    // GetIcon takes mu.
    RunOnUiThread([core, icon, big] {
        if (big)
            core->bigIcon = icon;
        else
            core->smallIcon = icon;
        core->SyncToWidget();
    });
}

HICON CWnd::GetIcon(bool big) const {
    if (!core_ || core_->kind != CoreKind::Window) return nullptr;
    auto* dialog = static_cast<DialogCore*>(core_.get());
    HICON icon = nullptr;
    RunOnUiThread([dialog, big, &icon] { icon = big ? dialog->bigIcon : dialog->smallIcon; });
    return icon;
}

// The dialog owns the returned menu. With revert set the menu is reset and null is returned, so a
// null answer does not by itself mean there is no menu.
CMenu* CWnd::GetSystemMenu(bool revert) {
    if (!core_ || core_->kind != CoreKind::Window) return nullptr;
    auto* dialog = static_cast<DialogCore*>(core_.get());
    if (!dialog->sysMenu) return nullptr;
    if (revert) {
        dialog->sysMenu->ResetToStandard();
        return nullptr;
    }
    return dialog->sysMenu.get();
}

const MessageMap* CWnd::GetMessageMap() const { return nullptr; }

void CWnd::OnSysCommand(unsigned id, LPARAM) {
    if (!core_ || core_->kind != CoreKind::Window) return;
    auto* dialog = static_cast<DialogCore*>(core_.get());
    // The low four bits are not part of the command: 0xF023 is compared as 0xF020.
    switch (id & 0xFFF0) {
        case SC_MINIMIZE:
            ShowWindow(SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(SW_RESTORE);
            break;
        case SC_CLOSE:
            // Closing is turned into a click on command 2, so the close command and the Cancel
            // button reach the same handler, which decides what happens.
            if (dialog->dialog != nullptr) {
                Message msg;
                msg.message = WM_COMMAND;
                msg.code = BN_CLICKED;
                msg.id = 2;  // the Cancel command
                DispatchWindowMessage(*dialog->dialog, msg);
            }
            break;
        default:
            break;
    }
}

void CWnd::OnPaint() {}

void CWnd::OnTimer(unsigned) {}

// Null when the handle has no core or the widget is gone. Qt widgets belong to the UI thread, so
// use the result only there.
QWidget* WidgetOf(const CWnd& wnd) { return wnd.Core() ? wnd.Core()->widget.data() : nullptr; }

QWidget* WidgetOf(const CWnd* wnd) { return wnd ? WidgetOf(*wnd) : nullptr; }
