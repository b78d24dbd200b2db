// CWnd handles over Win32 windows: text, state, rectangles, timers, buttons by number, sent
// messages, icons and the system menu. Every call goes to the real window; from a thread
// other than the window's, the platform sends the message and waits for the answer.
#include "platform/ui/Wnd.h"

#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/UiThread.h"
#include "platform/win32/ui/Native.h"
#include "platform/win32/ui/Private.h"
#include "platform/win32/ui/WndCore.h"

// ---- cores ----

WndCore::~WndCore() = default;
// The kind Window given here is what AsDialog tests before it downcasts; a dialog has no control
// number, so its id is 0.
DialogCore::DialogCore() : WndCore(CoreKind::Window, 0) {}
DialogCore::~DialogCore() = default;

// A linear search in template order, so when several controls share a number, as captions numbered
// -1 do, the first one is returned.
WndCore* DialogCore::Child(int controlId) const {
    for (const auto& child : children)
        if (child->id == controlId) return child.get();
    return nullptr;
}

namespace {

// Reads the handle afresh on each use; the result is null both for an unattached CWnd and for a
// record whose window is not there.
void* HwndOf(const std::shared_ptr<WndCore>& core) { return core ? core->hwnd.load() : nullptr; }

// The static_cast holds only while DialogCore is the one record built with CoreKind::Window; a new
// record type must use a kind of its own.
DialogCore* AsDialog(const std::shared_ptr<WndCore>& core) {
    return core && core->kind == CoreKind::Window ? static_cast<DialogCore*>(core.get()) : nullptr;
}

}  // namespace

// ---- CWnd ----

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

void CWnd::Attach(std::shared_ptr<WndCore> core) { core_ = std::move(core); }

bool CWnd::IsAttached() const { return core_ != nullptr; }

int CWnd::GetDlgCtrlID() const { return core_ ? core_->id : 0; }

// The dialog's map owns the returned CWnd, so callers must not delete it or keep it past the
// dialog's window. Null comes back for an unknown number and also when this handle is a control.
CWnd* CWnd::GetDlgItem(int id) const {
    DialogCore* dialog = AsDialog(core_);
    if (dialog == nullptr) return nullptr;
    auto it = dialog->handles.find(id);
    return it == dialog->handles.end() ? nullptr : it->second.get();
}

std::string CWnd::GetWindowText() const { return nat::GetText(HwndOf(core_)); }

void CWnd::GetWindowText(std::string& text) const { text = GetWindowText(); }

void CWnd::SetWindowText(std::string_view text) { nat::SetText(HwndOf(core_), text); }

void CWnd::EnableWindow(bool enable) { nat::Enable(HwndOf(core_), enable); }

bool CWnd::IsWindowEnabled() const { return nat::IsEnabled(HwndOf(core_)); }

void CWnd::ShowWindow(int showCommand) { nat::Show(HwndOf(core_), showCommand); }

bool CWnd::IsWindowVisible() const { return nat::IsVisible(HwndOf(core_)); }

bool CWnd::IsIconic() const { return AsDialog(core_) != nullptr && nat::IsIconic(HwndOf(core_)); }

void CWnd::SetFocus() {
    void* hwnd = HwndOf(core_);
    // The handle is read before the hop, so the lambda carries just its value and depends on
    // neither this CWnd nor its record.
    if (hwnd == nullptr) return;
    // The focus belongs to the window's thread.
    RunOnUiThread([hwnd] { nat::SetFocus(hwnd); });
}

CRect CWnd::GetWindowRect() const {
    const nat::Rect r = nat::WindowRect(HwndOf(core_));
    return {r.left, r.top, r.right, r.bottom};
}

CRect CWnd::GetClientRect() const {
    const nat::Rect r = nat::ClientRect(HwndOf(core_));
    return {r.left, r.top, r.right, r.bottom};
}

void CWnd::SetOuterSize(int width, int height) {
    if (AsDialog(core_) == nullptr) return;
    nat::SetOuterSize(HwndOf(core_), width, height);
}

// Window timers belong to the window's thread: from another thread the call is carried out
// there.
unsigned CWnd::SetTimer(unsigned id, unsigned elapseMs) {
    // The id set can be changed without a lock because it is touched only inside calls run on the
    // user-interface thread. Capturing ok by reference works because RunOnUiThread returns after
    // the call has run; if the call is refused, ok stays false and the result is 0.
    DialogCore* dialog = AsDialog(core_);
    if (dialog == nullptr) return 0;
    // This copy shares ownership of the record, which keeps the raw dialog pointer valid while the
    // lambda runs.
    auto core = core_;
    bool ok = false;
    RunOnUiThread([core, dialog, id, elapseMs, &ok] {
        ok = nat::SetTimer(core->hwnd.load(), id, elapseMs);
        if (ok) dialog->timers.insert(id);
    });
    return ok ? id : 0;
}

bool CWnd::KillTimer(unsigned id) {
    DialogCore* dialog = AsDialog(core_);
    if (dialog == nullptr) return false;
    auto core = core_;
    bool killed = false;
    RunOnUiThread([core, dialog, id, &killed] {
        killed = nat::KillTimer(core->hwnd.load(), id);
        // The number is dropped whether or not the platform found the timer, so IsTimerRunning
        // reports false afterwards.
        dialog->timers.erase(id);
    });
    return killed;
}

bool CWnd::IsTimerRunning(unsigned id) const {
    DialogCore* dialog = AsDialog(core_);
    if (dialog == nullptr) return false;
    bool running = false;
    // Answers from the dialog's own set of ids rather than from the platform; a refused call
    // leaves the answer false.
    RunOnUiThread([dialog, id, &running] { running = dialog->timers.count(id) != 0; });
    return running;
}

bool CWnd::IsDlgButtonChecked(int id) const {
    CWnd* item = GetDlgItem(id);
    return item != nullptr && nat::GetCheck(HwndOf(item->core_)) != 0;
}

void CWnd::CheckDlgButton(int id, bool check) {
    if (CWnd* item = GetDlgItem(id)) nat::SetCheck(HwndOf(item->core_), check ? 1 : 0);
}

// Walks the records instead of the handle map because it needs each one's kind. With first 1048,
// last 1050 and id 1049, button 1049 is checked and 1048 and 1050 are cleared; an id outside the
// range clears them all.
void CWnd::CheckRadioButton(int first, int last, int id) {
    DialogCore* dialog = AsDialog(core_);
    if (dialog == nullptr) return;
    for (const auto& child : dialog->children) {
        if (child->kind != CoreKind::Button || child->id < first || child->id > last) continue;
        nat::SetCheck(child->hwnd.load(), child->id == id ? 1 : 0);
    }
}

int CWnd::GetCheckedRadioButton(int first, int last) const {
    DialogCore* dialog = AsDialog(core_);
    if (dialog == nullptr) return 0;
    // The first checked button in template order wins, and 0 means that none in the range is
    // checked.
    for (const auto& child : dialog->children) {
        if (child->kind != CoreKind::Button || child->id < first || child->id > last) continue;
        if (nat::GetCheck(child->hwnd.load()) != 0) return child->id;
    }
    return 0;
}

std::string CWnd::GetDlgItemText(int id) const {
    CWnd* item = GetDlgItem(id);
    return item != nullptr ? item->GetWindowText() : std::string();
}

void CWnd::SetDlgItemText(int id, std::string_view text) {
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

LRESULT CWnd::SendMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
    if (!core_) return 0;
    // Range and position messages must not go straight to the control, which holds only scaled
    // 32-bit values. The cast relies on a progress record being attached to a CProgressCtrl and to
    // no other handle class.
    if (core_->kind == CoreKind::Progress) {
        // The bar's 64-bit range and position are the layer's; see CProgressCtrl.
        auto* bar = static_cast<CProgressCtrl*>(this);
        switch (message) {
            case PBM_SETRANGE32:
                bar->SetRange64(static_cast<std::int64_t>(wParam), lParam);
                return 0;
            // Both limits are packed into lParam, the lower in the low word and the upper in the
            // next 16 bits: 0x00640000 gives 0 to 100.
            case PBM_SETRANGE:
                bar->SetRange64(static_cast<std::int64_t>(lParam & 0xFFFF), (lParam >> 16) & 0xFFFF);
                return 0;
            case PBM_SETPOS:
                return bar->SetPos(static_cast<std::int64_t>(wParam));
            case PBM_DELTAPOS:
                return bar->DeltaPos(static_cast<std::int64_t>(wParam));
            case PBM_GETPOS:
                return bar->GetPos();
            // Other messages to a bar fall through to the real control below.
            default:
                break;
        }
    }
    return nat::Send(HwndOf(core_), message, static_cast<std::uintptr_t>(wParam),
                     static_cast<std::intptr_t>(lParam));
}

// The layer's handle is kept in the record because the window is given just the Win32 icon behind
// it, and GetIcon must return the handle that was set.
void CWnd::SetIcon(HICON icon, bool big) {
    DialogCore* dialog = AsDialog(core_);
    if (dialog == nullptr) return;
    (big ? dialog->bigIcon : dialog->smallIcon).store(icon);
    nat::SetIcon(HwndOf(core_), IconHandle(icon), big);
}

HICON CWnd::GetIcon(bool big) const {
    DialogCore* dialog = AsDialog(core_);
    if (dialog == nullptr) return nullptr;
    return (big ? dialog->bigIcon : dialog->smallIcon).load();
}

CMenu* CWnd::GetSystemMenu(bool revert) {
    DialogCore* dialog = AsDialog(core_);
    if (dialog == nullptr || HwndOf(core_) == nullptr) return nullptr;
    // Restoring the default menu returns null, as the Win32 call does, so callers ask again with
    // revert false to get a menu.
    if (revert) {
        nat::SystemMenu(HwndOf(core_), true);
        return nullptr;
    }
    // The menu object is made on the first request and owned by the dialog record, so later calls
    // return the same pointer. A window without a system menu gets null, and nothing is cached.
    if (!dialog->sysMenu) {
        if (nat::SystemMenu(HwndOf(core_), false) == nullptr) return nullptr;
        dialog->sysMenu = std::make_unique<CMenu>(this);
    }
    return dialog->sysMenu.get();
}

// The base class has no handlers of its own to list.
const MessageMap* CWnd::GetMessageMap() const { return nullptr; }

// Hands the command to the platform's default handling; an override that does not pass on the
// commands it leaves alone loses their usual effect, such as moving or closing.
void CWnd::OnSysCommand(unsigned id, LPARAM lParam) {
    if (AsDialog(core_) == nullptr) return;
    nat::DefaultSysCommand(HwndOf(core_), id, static_cast<std::intptr_t>(lParam));
}

void CWnd::OnPaint() {
    if (AsDialog(core_) == nullptr) return;
    nat::DefaultPaint(HwndOf(core_));
}

void CWnd::OnTimer(unsigned) {}
