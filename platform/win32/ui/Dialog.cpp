// CDialog over Win32: a dialog built by the platform from an in-memory extended template
// (dialog units converted to pixels by the template's font), its control handles, the
// message-map dispatch of the messages the dialog procedure receives, the system menu, the
// message box and painting.
#include "platform/ui/Dialog.h"

#include "platform/File.h"
#include "platform/ui/Button.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/Thread.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/backend/WindowDefaults.h"
#include "platform/win32/ui/Native.h"
#include "platform/win32/ui/Private.h"
#include "platform/win32/ui/WndCore.h"

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Yields null for a null `wnd`, for one with no record attached, and for a record whose window
// does not exist yet or is gone, so a caller needs just one null test.
void* HwndOf(const CWnd* wnd) { return wnd != nullptr && wnd->Core() ? wnd->Core()->hwnd.load() : nullptr; }

// The record's concrete type is fixed here from the template, and later downcasts rely on it:
// Dispatch casts a child to ComboCore once its kind is Combo.
std::shared_ptr<WndCore> CoreFor(const DialogItemTemplate& item) {
    switch (item.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
        case ControlKind::RadioButton:
        case ControlKind::CheckBox:
            return std::make_shared<WndCore>(CoreKind::Button, item.id);
        case ControlKind::GroupBox:
            return std::make_shared<WndCore>(CoreKind::GroupBox, item.id);
        case ControlKind::Edit:
            return std::make_shared<WndCore>(CoreKind::Edit, item.id);
        case ControlKind::Static:
            return std::make_shared<WndCore>(CoreKind::Static, item.id);
        case ControlKind::Icon:
            return std::make_shared<WndCore>(CoreKind::Icon, item.id);
        case ControlKind::ComboBox:
            return std::make_shared<ComboCore>(item.id);
        case ControlKind::TreeView:
            return std::make_shared<TreeCore>(item.id);
        case ControlKind::ListView:
            return std::make_shared<ListCore>(item.id);
        case ControlKind::Progress:
            return std::make_shared<ProgressCore>(item.id);
    }
    // Reached only by a kind outside the cases above; it gets a plain static record, so the result
    // is never null.
    return std::make_shared<WndCore>(CoreKind::Static, item.id);
}

// Runs the map entry or the layer's default handling. `fromPlatform`: the dialog procedure
// asks, and a message with no handler here is left to the platform's default handling
// (`handled` false); otherwise the layer's defaults run it.
LRESULT DispatchInternal(CWnd& window, const Message& msg, bool fromPlatform, bool& handled) {
    handled = true;
    try {
        const MessageMap* map = window.GetMessageMap();
        // The map is searched first, so an entry for the OK or Cancel button replaces the OnOK or
        // OnCancel call below.
        if (const MessageMapEntry* entry = map != nullptr ? map->Find(msg) : nullptr)
            return entry->handler(window, msg);
        auto* core = window.Core().get();
        // The kind test is what makes the cast to DialogCore valid. Only a click counts: another
        // notification from control 1 or 2 falls through to the default handling.
        if (msg.message == WM_COMMAND && msg.code == BN_CLICKED && core != nullptr &&
            core->kind == CoreKind::Window) {
            CDialog* dialog = static_cast<DialogCore*>(core)->dialog;
            if (dialog != nullptr && msg.id == kIdOk) {
                dialog->OnOK();
                return 0;
            }
            if (dialog != nullptr && msg.id == kIdCancel) {
                dialog->OnCancel();
                return 0;
            }
        }
        if (fromPlatform) {
            handled = false;
            return 0;
        }
        return DefaultWindowHandling(window, msg);
    } catch (const CFileException& e) {
        // The exception stops here instead of unwinding through the platform's dialog procedure.
        // The user sees its text, and the message counts as handled with answer 0.
        AfxMessageBox(e.GetErrorMessage(), MB_OK | MB_ICONSTOP);
        handled = true;
        return 0;
    }
}

void ShowComboTip(ComboCore& combo) {
    void* hwnd = combo.hwnd.load();
    if (hwnd == nullptr) return;
    const int index = nat::ComboGetSel(hwnd);
    std::string tip;
    {
        // The lock covers just the copy of the tip and is released before the window call. With no
        // selection the index is negative and the tip stays empty.
        std::lock_guard lock(combo.mu);
        if (index >= 0 && static_cast<std::size_t>(index) < combo.tips.size())
            tip = combo.tips[static_cast<std::size_t>(index)];
    }
    // An empty tip still goes through once a tooltip exists, because the text of the previous
    // selection must be replaced. Without one, an empty tip creates nothing.
    if (!tip.empty() || combo.tooltip != nullptr) nat::ComboSetTip(hwnd, combo.tooltip, tip);
}

}  // namespace

// ---- what the dialog procedure calls ----

namespace bridge {

bool InitDialog(DialogCore* core, nat::Hwnd hwnd) {
    // Stored before anything else, since OnInitDialog below already works through this handle.
    core->hwnd.store(hwnd);
    // The children exist in template order; each gets its record and, if numbered, a handle.
    const std::vector<nat::Hwnd> windows = nat::ChildWindows(hwnd);
    std::size_t next = 0;
    for (const DialogItemTemplate& item : core->tmpl->items) {
        std::shared_ptr<WndCore> child = CoreFor(item);
        child->owner = core;
        // Windows are paired with items by position, and `next` advances even when the number then
        // disagrees and the window is looked up by its number instead. An item numbered -1 cannot
        // be looked up, so it keeps the window at its position.
        nat::Hwnd window = next < windows.size() ? windows[next++] : nullptr;
        if (item.id != -1 && nat::ControlId(window) != item.id) window = nat::DlgItem(hwnd, item.id);
        child->hwnd.store(window);
        core->children.push_back(child);
        // If two items share a number, the first one gets the handle; the second still gets its
        // record in `children`. Items numbered -1 have a record only.
        if (item.id != -1 && core->handles.find(item.id) == core->handles.end()) {
            auto handle = HandleFor(child->kind);
            handle->Attach(child);
            core->handles.emplace(item.id, std::move(handle));
        }
    }
    if (core->dialog == nullptr) return true;
    try {
        return core->dialog->OnInitDialog();
    } catch (const CFileException& e) {
        AfxMessageBox(e.GetErrorMessage(), MB_OK | MB_ICONSTOP);
        return true;
    }
}

// Translates the native message into the layer's form, runs it through DispatchInternal and hands
// back the answer. With no dialog attached it returns false and leaves `result` untouched.
bool Dispatch(DialogCore* core, const NativeMessage& native, std::intptr_t& result) {
    CDialog* dialog = core->dialog;
    if (dialog == nullptr) return false;
    Message msg;
    msg.message = native.message;
    msg.code = native.code;
    msg.id = native.id;
    msg.wParam = native.wParam;
    msg.lParam = native.lParam;
    // `msg` points at these two locals, so a handler may use the notification record only until it
    // returns.
    NMTVKEYDOWN record;
    LRESULT slot = 0;
    if (native.message == WM_NOTIFY) {
        // The sender is what GetDlgItem gives for the control number, the layer's own handle and
        // not the native window.
        record.hdr.hwndFrom = dialog->GetDlgItem(native.id);
        record.hdr.idFrom = native.id;
        record.hdr.code = native.code;
        record.wVKey = native.vkey;
        record.flags = native.keyFlags;
        msg.nmhdr = &record.hdr;
        msg.result = &slot;
    }
    // Done before the map runs, so the tooltip follows the selection whether or not the dialog
    // handles the change.
    if (native.message == WM_COMMAND && native.code == CBN_SELCHANGE) {
        if (WndCore* child = core->Child(native.id); child != nullptr && child->kind == CoreKind::Combo)
            ShowComboTip(*static_cast<ComboCore*>(child));
    }
    bool handled = false;
    LRESULT answer = DispatchInternal(*dialog, msg, true, handled);
    // A handler answers with the layer's icon, while the platform expects a native one, hence the
    // conversion.
    if (handled && native.message == WM_QUERYDRAGICON)
        answer = reinterpret_cast<LRESULT>(IconHandle(reinterpret_cast<HICON>(answer)));
    result = static_cast<std::intptr_t>(answer);
    return handled;
}

// The records outlive the window: clearing the handles makes later calls through HwndOf see null
// instead of a destroyed window.
void WindowGone(DialogCore* core) {
    core->hwnd.store(nullptr);
    for (const auto& child : core->children) child->hwnd.store(nullptr);
    core->timers.clear();
    core->sysMenu.reset();
}

}  // namespace bridge

// ---- CDialog ----

bool CDialog::CreateWindowFromTemplate() {
    // Creates only the record, despite the name; the window itself comes from the CreateModeless
    // or RunModal call that follows. Fails without a template or off the user-interface thread.
    if (template_ == nullptr || !IsUiThread()) return false;
    nat::CreateCallWindow();
    auto core = std::make_shared<DialogCore>();
    core->dialog = this;
    core->tmpl = template_;
    // With no parent given, a dialog other than the main window belongs to the main window
    // (modal over it, centred on it).
    CWnd* owner = parent_;
    if (owner == nullptr && AfxGetMainWnd() != this) owner = AfxGetMainWnd();
    // Stays null when the owner has no window yet, and the dialog is then created without a
    // parent.
    core->parentHwnd = HwndOf(owner);
    Attach(core);
    return true;
}

bool CDialog::Create() { return CreateAndShow(false); }

bool CDialog::CreateAndShow(bool modal) {
    // A modal request creates nothing here and just reports whether the window exists. A second
    // Create on a live window likewise returns true without building another.
    if (modal || HwndOf(this) != nullptr) return HwndOf(this) != nullptr;
    if (!CreateWindowFromTemplate()) return false;
    auto* core = static_cast<DialogCore*>(core_.get());
    if (AfxGetMainWnd() == this) ResumeUiThreadCalls();
    return nat::CreateModeless(*template_, core->parentHwnd, core, Want3dControls()) != nullptr;
}

int CDialog::DoModal() {
    if (!CreateWindowFromTemplate()) return -1;
    // This shared copy keeps the record alive for the whole modal loop, which holds only a raw
    // pointer to it.
    auto core = std::static_pointer_cast<DialogCore>(core_);
    const bool mainWindow = AfxGetMainWnd() == this;
    if (mainWindow) ResumeUiThreadCalls();
    // Set before the loop starts because OnInitDialog runs inside it and may already call
    // EndDialog, which reads this flag.
    core->modal = true;
    const std::intptr_t result = nat::RunModal(*template_, core->parentHwnd, core.get(), Want3dControls());
    core->modal = false;
    if (mainWindow) EndUiThreadCalls();
    return result == -1 ? -1 : static_cast<int>(result);
}

void CDialog::DestroyWindow() {
    void* hwnd = HwndOf(this);
    if (hwnd == nullptr) return;
    // Windows can be destroyed only by the thread that created them, so the call is moved there.
    RunOnUiThread([hwnd] { nat::Destroy(hwnd); });
}

void CDialog::EndDialog(int result) {
    if (!core_ || core_->kind != CoreKind::Window) return;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    // The lambda shares ownership of the record, so it stays valid until the work has run. A
    // modeless dialog is only hidden and keeps its window until DestroyWindow.
    RunOnUiThread([core, result] {
        core->ended = true;
        core->endResult = result;
        if (core->modal)
            nat::EndModal(core->hwnd.load(), result);
        else
            nat::Show(core->hwnd.load(), SW_HIDE);
    });
}

bool CDialog::IsEnded() const {
    return core_ && core_->kind == CoreKind::Window && static_cast<DialogCore*>(core_.get())->ended.load();
}

int CDialog::GetEndResult() const {
    if (!core_ || core_->kind != CoreKind::Window) return 0;
    return static_cast<DialogCore*>(core_.get())->endResult.load();
}

bool CDialog::OnInitDialog() {
    // The template's initial entries of its combo boxes, then the data exchange.
    if (template_ != nullptr)
        for (const auto& [id, text] : template_->comboEntries)
            if (CWnd* combo = GetDlgItem(id)) nat::AddComboEntry(HwndOf(combo), text);
    // Comes after the entries are added, so that a data exchange selecting a combo entry can find
    // it. An override that skips this base method loses both steps.
    UpdateData(false);
    return true;
}

// ---- message maps ----

LRESULT DispatchWindowMessage(CWnd& window, const Message& msg) {
    bool handled = false;
    return DispatchInternal(window, msg, false, handled);
}

// ---- the system menu: the window's own, from the platform ----

struct MenuData {
    CWnd* owner = nullptr;
    // Asked for afresh on each use and not cached, since ResetToStandard makes the platform
    // discard the current menu.
    void* Menu() const { return nat::SystemMenu(HwndOf(owner), false); }
};

CMenu::CMenu(CWnd* owner) : data_(std::make_unique<MenuData>()) { data_->owner = owner; }

CMenu::~CMenu() = default;

void CMenu::ResetToStandard() { nat::SystemMenu(HwndOf(data_->owner), true); }

bool CMenu::AppendMenu(unsigned flags, unsigned id, std::string_view text) {
    void* menu = data_->Menu();
    return menu != nullptr && nat::MenuAppend(menu, flags, id, text);
}

int CMenu::GetMenuItemCount() const {
    void* menu = data_->Menu();
    return menu != nullptr ? nat::MenuCount(menu) : 0;
}

unsigned CMenu::GetMenuItemID(int pos) const {
    // Without a window or menu the count is 0, so each position is refused here, with all bits set
    // as the failure value.
    if (pos < 0 || pos >= GetMenuItemCount()) return ~0u;
    return nat::MenuItemId(data_->Menu(), pos);
}

std::string CMenu::GetMenuString(int pos) const {
    if (pos < 0 || pos >= GetMenuItemCount()) return {};
    return nat::MenuString(data_->Menu(), pos);
}

unsigned CMenu::GetMenuState(int pos) const {
    if (pos < 0 || pos >= GetMenuItemCount()) return ~0u;
    // A separator is only that (the platform may also report it greyed).
    const unsigned state = nat::MenuState(data_->Menu(), pos);
    // A greyed separator gives MF_SEPARATOR alone, a greyed item gives MF_GRAYED, and an item that
    // is merely checked gives 0.
    return (state & MF_SEPARATOR) != 0 ? MF_SEPARATOR : state & MF_GRAYED;
}

bool CMenu::Choose(int pos) {
    // Must precede the state test, although GetMenuState would also refuse the position. True
    // means the command was sent, not that a handler acted on it.
    if (pos < 0 || pos >= GetMenuItemCount()) return false;
    const unsigned state = GetMenuState(pos);
    if ((state & (MF_SEPARATOR | MF_GRAYED)) != 0) return false;
    // A chosen item reaches the window as the platform delivers it: WM_SYSCOMMAND.
    nat::Send(HwndOf(data_->owner), WM_SYSCOMMAND, GetMenuItemID(pos), 0);
    return true;
}

void CMenu::Popup() { nat::OpenSystemMenu(HwndOf(data_->owner)); }

void CMenu::Popup(int screenX, int screenY) {
    void* hwnd = HwndOf(data_->owner);
    void* menu = data_->Menu();
    if (hwnd == nullptr || menu == nullptr) return;
    RunOnUiThread([menu, hwnd, screenX, screenY] { nat::PopupMenu(menu, hwnd, screenX, screenY); });
}

// ---- the message box ----

int AfxMessageBox(std::string_view text, unsigned type) {
    int answer = 0;
    const std::string copy(text);
    // The lambda refers to locals of this function, so it depends on RunOnUiThread finishing the
    // work before it returns.
    RunOnUiThread([&answer, &copy, type] {
        CWnd* main = AfxGetMainWnd();
        // Any answer but OK becomes 0, so a Yes in a Yes/No box cannot be told from a No.
        answer =
            nat::ShowMessageBox(HwndOf(main), copy, AfxGetAppName(), type) == IDOK_ANSWER ? IDOK_ANSWER : 0;
    });
    return answer;
}

// ---- painting ----

struct PaintDCData {
    void* hwnd = nullptr;
    nat::Paint paint;
};

CPaintDC::CPaintDC(CWnd* wnd) : data_(std::make_unique<PaintDCData>()) {
    data_->hwnd = HwndOf(wnd);
    // The same `paint` must reach EndPaint in the destructor, as it holds the platform's paint
    // state. Without a window both calls are skipped and `hdc` stays null, which turns the drawing
    // methods into no-ops.
    if (data_->hwnd != nullptr) nat::BeginPaint(data_->hwnd, data_->paint);
}

CPaintDC::~CPaintDC() {
    if (data_->hwnd != nullptr) nat::EndPaint(data_->hwnd, data_->paint);
}

void CPaintDC::EraseIconBackground() {
    if (data_->paint.hdc != nullptr) nat::EraseIconBackground(data_->hwnd, data_->paint.hdc);
}

bool CPaintDC::DrawIcon(int x, int y, HICON icon) {
    if (data_->paint.hdc == nullptr || icon == nullptr) return false;
    // The layer's icon is converted to the native handle first; the result is the platform's own
    // success or failure.
    return nat::DrawIcon(data_->paint.hdc, x, y, IconHandle(icon));
}

int GetSystemMetrics(int index) { return nat::SystemMetric(index); }
