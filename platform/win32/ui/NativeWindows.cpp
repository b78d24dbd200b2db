// Windows and dialogs over Win32: window text, state and rectangles, the in-memory dialog
// template, the dialog procedure that hands messages to the layer's message maps, the
// message pump, and the hidden window through which other threads reach the
// user-interface thread.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>

#include "platform/ui/DialogTemplate.h"
#include "platform/win32/ui/Native.h"
#include "platform/win32/ui/WndCore.h"

namespace nat {

namespace {

// Carries calls and messages between Win32 and the layer's bridge functions. A dialog starts as a
// DialogTemplate, is serialised into memory by BuildDialogTemplate and created by RunModal or
// CreateModeless; from then on DialogProc finds its DialogCore in the window's user slot and
// passes selected messages to bridge::Dispatch. Other threads reach the user-interface thread
// through one hidden window held in g_callWindow, so CreateCallWindow must run on that thread
// before SendRun, PostRun or RefreshLater can have any effect. PumpMessages and WaitForMessage are
// the pieces of a message loop that the caller drives.
HWND H(Hwnd h) { return static_cast<HWND>(h); }

constexpr UINT kRunMessage = WM_APP + 1;      // lParam: the call; sent, answers its result
constexpr UINT kPostedMessage = WM_APP + 2;   // lParam: the call; posted
constexpr UINT kRefreshMessage = WM_APP + 3;  // posted: refresh what is due
constexpr UINT_PTR kRefreshTimer = 1;         // a refresh put off until its time

// Made on the user-interface thread, read by every thread that calls onto it.
std::atomic<HWND> g_callWindow{nullptr};

// Runs on the thread that created the window, whichever thread sent or posted the message. That is
// how SendRun and PostRun move work over.
LRESULT CALLBACK CallWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kRunMessage:
            // The 1 or 0 becomes the return value of SendMessageW in SendRun.
            return bridge::RunCall(reinterpret_cast<void*>(lParam)) ? 1 : 0;
        case kPostedMessage:
            bridge::RunPosted(reinterpret_cast<void*>(lParam));
            return 0;
        case kRefreshMessage:
            bridge::RunRefresh();
            return 0;
        case WM_TIMER:
            if (wParam == kRefreshTimer) {
                ::KillTimer(hwnd, kRefreshTimer);
                // A Win32 timer repeats until it is killed. It is stopped before the refresh runs,
                // so the refresh can call RefreshLater and its new timer survives.
                bridge::RunRefresh();
                return 0;
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// ---- windows ----

std::string GetText(Hwnd hwnd) {
    if (hwnd == nullptr) return {};
    // One WM_GETTEXT for a caption that fits (the scan's stop check reads the Go button's
    // caption before every chunk, from the worker: a sent message each time).
    wchar_t buffer[256];
    const LRESULT n = SendMessageW(H(hwnd), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer));
    // The control copies at most 255 characters into 256 places, so a count of 255 may mean a cut
    // text. Up to 254 characters are complete and return here; anything else takes the longer way
    // below.
    if (n >= 0 && n < 255) return Narrow(std::wstring_view(buffer, static_cast<std::size_t>(n)));
    const int length = GetWindowTextLengthW(H(hwnd));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(H(hwnd), text.data(), length + 1);
    // The text can change between the two calls, so the string is trimmed to what was really
    // copied, and to nothing after a failure.
    text.resize(static_cast<std::size_t>(std::max(0, got)));
    return Narrow(text);
}

void SetText(Hwnd hwnd, std::string_view text) {
    if (hwnd == nullptr) return;
    SetWindowTextW(H(hwnd), Widen(text).c_str());
}

void Enable(Hwnd hwnd, bool enable) {
    if (hwnd != nullptr) EnableWindow(H(hwnd), enable ? TRUE : FALSE);
}

bool IsEnabled(Hwnd hwnd) { return hwnd != nullptr && IsWindowEnabled(H(hwnd)) != FALSE; }

void Show(Hwnd hwnd, int showCommand) {
    if (hwnd != nullptr) ShowWindow(H(hwnd), showCommand);
}

// Looks only at the window's own WS_VISIBLE bit. A control in a hidden dialog still counts as
// visible here, which IsWindowVisible would deny.
bool IsVisible(Hwnd hwnd) {
    return hwnd != nullptr && (GetWindowLongW(H(hwnd), GWL_STYLE) & WS_VISIBLE) != 0;
}

bool IsIconic(Hwnd hwnd) { return hwnd != nullptr && ::IsIconic(H(hwnd)) != FALSE; }

void SetFocus(Hwnd hwnd) {
    if (hwnd != nullptr) ::SetFocus(H(hwnd));
}

Rect WindowRect(Hwnd hwnd) {
    RECT r{};
    if (hwnd != nullptr) GetWindowRect(H(hwnd), &r);
    return {r.left, r.top, r.right, r.bottom};
}

Rect ClientRect(Hwnd hwnd) {
    RECT r{};
    if (hwnd != nullptr) GetClientRect(H(hwnd), &r);
    return {r.left, r.top, r.right, r.bottom};
}

// The size includes border and caption, unlike ClientRect. Position, stacking order and activation
// stay as they are.
void SetOuterSize(Hwnd hwnd, int width, int height) {
    if (hwnd == nullptr) return;
    SetWindowPos(H(hwnd), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Waits for the answer. A null window gives 0, which cannot be told from a message that answers 0.
intptr_t Send(Hwnd hwnd, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (hwnd == nullptr) return 0;
    return SendMessageW(H(hwnd), message, wParam, lParam);
}

// Only queues the message: true means that it was queued, not handled, so pointers in the
// parameters must outlive this call.
bool Post(Hwnd hwnd, unsigned message, uintptr_t wParam, intptr_t lParam) {
    return hwnd != nullptr && PostMessageW(H(hwnd), message, wParam, lParam) != FALSE;
}

// With no callback, the timer arrives as WM_TIMER, which DialogProc hands to the message maps.
// Using an id again on the same window restarts that timer.
bool SetTimer(Hwnd hwnd, unsigned id, unsigned elapseMs) {
    return hwnd != nullptr && ::SetTimer(H(hwnd), id, elapseMs, nullptr) != 0;
}

bool KillTimer(Hwnd hwnd, unsigned id) { return hwnd != nullptr && ::KillTimer(H(hwnd), id) != FALSE; }

void SetIcon(Hwnd hwnd, void* icon, bool big) {
    if (hwnd == nullptr) return;
    SendMessageW(H(hwnd), WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void* GetIcon(Hwnd hwnd, bool big) {
    if (hwnd == nullptr) return nullptr;
    return reinterpret_cast<void*>(SendMessageW(H(hwnd), WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

bool IsWindow(Hwnd hwnd) { return hwnd != nullptr && ::IsWindow(H(hwnd)) != FALSE; }

// ---- the dialog template ----

namespace {

// Appends to a template under construction: words, double words, texts and alignment.
struct TemplateWriter {
    // Counting in 16-bit words from the start of the template lets AlignDword judge alignment from
    // the size alone.
    std::vector<std::uint16_t> words;
    void Word(unsigned value) { words.push_back(static_cast<std::uint16_t>(value & 0xFFFF)); }
    // Low word first, as a little-endian double word lies in memory: 0x00040000 becomes 0x0000,
    // 0x0004.
    void Dword(std::uint32_t value) {
        Word(value & 0xFFFF);
        Word(value >> 16);
    }
    // Narrowing through a signed 16-bit value keeps the bit pattern of negative coordinates: -1 is
    // written as 0xFFFF.
    void Short(int value) {
        Word(static_cast<unsigned>(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))));
    }
    // Writes UTF-16 with its terminator. An empty text is thus a single zero word, which the
    // template format reads as "none".
    void Text(std::string_view text) {
        for (wchar_t c : Widen(text)) Word(static_cast<unsigned>(c));
        Word(0);
    }
    // One zero word is enough, since the size can be off by at most one word.
    void AlignDword() {
        if (words.size() % 2 != 0) Word(0);
    }
};

// What a control kind becomes in the template: the window class, by name or by number, and the
// style bits particular to that class. The styles common to all controls are added in
// BuildDialogTemplate.
struct ItemClass {
    const wchar_t* name;  // null: a predefined class by ordinal
    unsigned ordinal;
    DWORD style;
};

// Translates the layer's kind and style flags into Win32 terms. Buttons, edits, statics and combo
// boxes use the predefined class numbers; the common controls have none and go by name.
ItemClass ClassOf(const DialogItemTemplate& item) {
    const unsigned s = item.styles;
    switch (item.kind) {
        case ControlKind::PushButton:
            return {nullptr, 0x0080, BS_PUSHBUTTON};
        case ControlKind::DefPushButton:
            return {nullptr, 0x0080, BS_DEFPUSHBUTTON};
        case ControlKind::RadioButton:
            // The automatic button types change their own mark when clicked, so no handler has to
            // do it.
            return {nullptr, 0x0080,
                    BS_AUTORADIOBUTTON | ((s & ts::LeftText) != 0 ? BS_LEFTTEXT | BS_RIGHT : 0u)};
        case ControlKind::CheckBox:
            return {nullptr, 0x0080,
                    BS_AUTOCHECKBOX | ((s & ts::LeftText) != 0 ? BS_LEFTTEXT | BS_RIGHT : 0u)};
        case ControlKind::GroupBox:
            return {nullptr, 0x0080, BS_GROUPBOX | ((s & ts::TitleLeft) != 0 ? BS_LEFT : 0u)};
        case ControlKind::Edit:
            return {nullptr, 0x0081, ES_LEFT | ((s & ts::AutoHScroll) != 0 ? ES_AUTOHSCROLL : 0u)};
        case ControlKind::Static:
            return {nullptr, 0x0082,
                    ((s & ts::AlignCenter) != 0 ? SS_CENTER : SS_LEFT) |
                        ((s & ts::NoPrefix) != 0 ? SS_NOPREFIX : 0u)};
        case ControlKind::Icon:
            return {nullptr, 0x0082, SS_ICON};
        case ControlKind::ComboBox:
            // Sorting is the default and must be switched off with Unsorted. In a sorted box the
            // order of adding does not decide an entry's index.
            return {nullptr, 0x0085,
                    ((s & ts::DropDownList) != 0 ? CBS_DROPDOWNLIST : CBS_DROPDOWN) |
                        ((s & ts::Unsorted) != 0 ? 0u : CBS_SORT) | WS_VSCROLL};
        case ControlKind::TreeView:
            return {WC_TREEVIEWW, 0,
                    ((s & ts::HasLines) != 0 ? TVS_HASLINES : 0u) |
                        ((s & ts::NoDragDrop) != 0 ? TVS_DISABLEDRAGDROP : 0u) |
                        ((s & ts::NoTooltips) != 0 ? TVS_NOTOOLTIPS : 0u) |
                        ((s & ts::FullRowSelect) != 0 ? TVS_FULLROWSELECT : 0u)};
        case ControlKind::ListView:
            return {WC_LISTVIEWW, 0, static_cast<DWORD>((s & ts::ReportView) != 0 ? LVS_REPORT : LVS_ICON)};
        case ControlKind::Progress:
            return {
                PROGRESS_CLASSW, 0,
                ((s & ts::Vertical) != 0 ? PBS_VERTICAL : 0u) | ((s & ts::Smooth) != 0 ? PBS_SMOOTH : 0u)};
    }
    // Reached only by a value outside the cases above; it becomes a plain left-aligned static.
    return {nullptr, 0x0082, SS_LEFT};
}

DWORD DialogStyle(unsigned s, bool look3d) {
    // DS_SETFONT announces the font fields that BuildDialogTemplate writes in every case. Without
    // the bit, Windows would take them for the start of the first control.
    DWORD style = DS_SETFONT;
    if (look3d) style |= DS_3DLOOK;
    if ((s & ws::Visible) != 0) style |= WS_VISIBLE;
    if ((s & ws::Popup) != 0) style |= WS_POPUP;
    if ((s & ws::Caption) != 0) style |= WS_CAPTION;
    if ((s & ws::SysMenu) != 0) style |= WS_SYSMENU;
    if ((s & ws::ThickFrame) != 0) style |= WS_THICKFRAME;
    if ((s & ws::MinimizeBox) != 0) style |= WS_MINIMIZEBOX;
    if ((s & ws::MaximizeBox) != 0) style |= WS_MAXIMIZEBOX;
    if ((s & ws::ModalFrame) != 0) style |= DS_MODALFRAME;
    return style;
}

}  // namespace

// Writes the extended dialog template as a flat run of words. Windows reads it purely by position,
// so the order and width of each write are part of the format: a field added, dropped or moved
// shifts everything after it.
std::vector<std::uint16_t> BuildDialogTemplate(const DialogTemplate& t, bool look3d) {
    TemplateWriter w;
    // DLGTEMPLATEEX
    w.Word(1);       // dlgVer
    w.Word(0xFFFF);  // signature
    w.Dword(0);      // helpID
    w.Dword((t.styles & ws::AppWindow) != 0 ? WS_EX_APPWINDOW : 0);
    w.Dword(DialogStyle(t.styles, look3d));
    // The count must match the number of item records written by the loop below.
    w.Word(static_cast<unsigned>(t.items.size()));
    w.Short(0);  // x, y: the layer centres the window after its initialisation
    w.Short(0);
    w.Short(t.w);
    w.Short(t.h);
    w.Word(0);  // no menu
    w.Word(0);  // the standard dialog class
    w.Text(t.caption != nullptr ? t.caption : "");
    w.Word(static_cast<unsigned>(t.fontPoints));
    w.Word(FW_NORMAL);
    // Italic and charset are one byte each in a shared word. The shift puts the charset in the
    // high byte, which comes second in memory.
    w.Word(DEFAULT_CHARSET << 8);  // italic 0, charset
    w.Text(t.fontName != nullptr ? t.fontName : "MS Sans Serif");
    for (const DialogItemTemplate& item : t.items) {
        // Each item record must start on a double word boundary, and the texts before it have any
        // length. A two-letter text takes 3 words, for example, and may leave an odd count.
        w.AlignDword();
        const ItemClass cls = ClassOf(item);
        DWORD style = WS_CHILD | cls.style;
        if ((item.styles & ts::Hidden) == 0) style |= WS_VISIBLE;
        if ((item.styles & ts::TabStop) != 0) style |= WS_TABSTOP;
        if ((item.styles & ts::Group) != 0) style |= WS_GROUP;
        if ((item.styles & ts::Disabled) != 0) style |= WS_DISABLED;
        if ((item.styles & ts::Border) != 0) style |= WS_BORDER;
        w.Dword(0);  // helpID
        w.Dword(0);  // exStyle
        w.Dword(style);
        w.Short(item.x);
        w.Short(item.y);
        w.Short(item.w);
        w.Short(item.h);
        w.Dword(static_cast<std::uint32_t>(item.id));
        if (cls.name != nullptr) {
            for (const wchar_t* p = cls.name; *p != 0; ++p) w.Word(static_cast<unsigned>(*p));
            w.Word(0);
        } else {
            // 0xFFFF says that a number follows instead of a text, here the class.
            w.Word(0xFFFF);
            w.Word(cls.ordinal);
        }
        if (item.kind == ControlKind::Icon) {
            w.Word(0xFFFF);  // the icon resource by number
            w.Word(static_cast<unsigned>(item.iconId));
        } else {
            w.Text(item.caption != nullptr ? item.caption : "");
        }
        w.Word(0);  // no creation data
    }
    return w.words;
}

// ---- the dialog procedure ----

namespace {

// Null before WM_INITDIALOG has stored the pointer and again after WM_NCDESTROY has cleared it.
DialogCore* CoreOf(HWND hwnd) { return reinterpret_cast<DialogCore*>(GetWindowLongPtrW(hwnd, DWLP_USER)); }

// Ends the life of a tree item on the layer's side: frees the string that TreeInsert attached and
// removes the handle from the tree's live items. The string is freed even when no matching child
// is found.
void ForgetTreeItem(DialogCore* core, const NMTREEVIEWW* tv) {
    FreeTreeItemText(tv->itemOld.lParam);
    if (WndCore* child = core->Child(static_cast<int>(tv->hdr.idFrom));
        child != nullptr && child->kind == CoreKind::Tree)
        static_cast<TreeCore*>(child)->liveItems.erase(tv->itemOld.hItem);
}

// Returning FALSE leaves a message to the dialog manager's default handling. Controls are
// destroyed before the dialog gets WM_NCDESTROY, so notifications from a dying tree still find the
// core and their strings are freed.
INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogCore* core = CoreOf(hwnd);
    if (message == WM_INITDIALOG) {
        core = reinterpret_cast<DialogCore*>(lParam);
        // Stored before InitDialog runs, because initialising controls can already send commands
        // and notifications back into this procedure.
        SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(core));
        RECT before{};
        GetWindowRect(hwnd, &before);
        const bool focus = bridge::InitDialog(core, hwnd);
        // A window that its initialisation did not move is centred: over its owner, or on
        // the screen.
        RECT after{};
        GetWindowRect(hwnd, &after);
        // Initialisation may have closed the window, so it is checked first. Only the top left
        // corner is compared: a dialog that was merely resized is still centred, using its new
        // size.
        if (::IsWindow(hwnd) && after.left == before.left && after.top == before.top)
            Centre(hwnd, core->parentHwnd);
        // TRUE lets the dialog manager set the first focus; FALSE says that the initialisation has
        // set it.
        return focus ? TRUE : FALSE;
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when there is no core yet.
    if (core == nullptr) return FALSE;
    bridge::NativeMessage msg;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    switch (message) {
        case WM_COMMAND:
            // The id is in the low word and the notification code in the high word: wParam
            // 0x000103E8 gives id 1000 and code 1.
            msg.id = LOWORD(wParam);
            msg.code = HIWORD(wParam);
            break;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            msg.id = static_cast<int>(hdr->idFrom);
            // Notification codes are unsigned in Win32 but count down from zero, so the cast makes
            // them negative: NM_CLICK, 0xFFFFFFFE, becomes -2.
            msg.code = static_cast<int>(hdr->code);
            if (hdr->code == TVN_DELETEITEMW) {
                // This happens before Dispatch, so a handler for the deletion finds the string
                // already freed and must not follow the item's lParam.
                ForgetTreeItem(core, reinterpret_cast<const NMTREEVIEWW*>(lParam));
            } else if (hdr->code == TVN_KEYDOWN) {
                const auto* key = reinterpret_cast<const NMTVKEYDOWN*>(lParam);
                msg.vkey = key->wVKey;
                msg.keyFlags = key->flags;
            }
            break;
        }
        case WM_SYSCOMMAND:
        case WM_PAINT:
        case WM_QUERYDRAGICON:
        case WM_TIMER:
            break;
        case WM_NCDESTROY:
            // The last message a window receives. The layer lets go of it here, and the cleared
            // slot keeps any later lookup from reaching the core.
            bridge::WindowGone(core);
            SetWindowLongPtrW(hwnd, DWLP_USER, 0);
            return FALSE;
        default:
            return FALSE;
    }
    std::intptr_t result = 0;
    if (!bridge::Dispatch(core, msg, result)) return FALSE;
    if (message == WM_QUERYDRAGICON) return result;  // answered directly, not through DWLP_MSGRESULT
    // A dialog procedure's own return value only says whether the message was handled. The actual
    // answer is left in this slot, and TRUE tells the dialog manager to use it.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace

// Returns only when the dialog has ended, with the value given to EndModal, or with -1 if it could
// not be created. Messages are pumped inside the call.
intptr_t RunModal(const DialogTemplate& t, Hwnd parent, DialogCore* core, bool look3d) {
    // The tree, list and progress classes must be registered before the dialog is created; a
    // control of an unknown class makes the creation fail.
    InitCommonControls();
    const std::vector<std::uint16_t> words = BuildDialogTemplate(t, look3d);
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                   H(parent), DialogProc, reinterpret_cast<LPARAM>(core));
}

// Returns at once with the window, or null, and leaves the message loop to the caller. `core` must
// live until WM_NCDESTROY, since the window keeps a pointer to it.
Hwnd CreateModeless(const DialogTemplate& t, Hwnd parent, DialogCore* core, bool look3d) {
    InitCommonControls();
    const std::vector<std::uint16_t> words = BuildDialogTemplate(t, look3d);
    HWND hwnd =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                   H(parent), DialogProc, reinterpret_cast<LPARAM>(core));
    // Shows the dialog even when its template lacks the visible style.
    if (hwnd != nullptr) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// For dialogs started by RunModal only: it ends that call's message loop and supplies its result.
// A dialog from CreateModeless is closed with Destroy.
void EndModal(Hwnd hwnd, int result) {
    if (hwnd != nullptr) EndDialog(H(hwnd), result);
}

void Destroy(Hwnd hwnd) {
    if (hwnd != nullptr) DestroyWindow(H(hwnd));
}

// Centres over the given window if it is visible and not minimized, otherwise in the work area,
// which excludes the taskbar.
void Centre(Hwnd hwnd, Hwnd over) {
    RECT area{};
    if (over != nullptr && ::IsWindowVisible(H(over)) && !::IsIconic(H(over))) {
        GetWindowRect(H(over), &area);
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT r{};
    GetWindowRect(H(hwnd), &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // Half of the spare width goes to the left. Over an area from 100 to 500, a window 300 wide
    // starts at 100 + (400 - 300) / 2 = 150.
    int x = area.left + (area.right - area.left - w) / 2;
    int y = area.top + (area.bottom - area.top - h) / 2;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The limit on the left is applied last and so wins: a window wider than the work area starts
    // at its left edge instead of beyond it. The next line does the same for the top, keeping the
    // caption in reach.
    x = std::max<int>(work.left, std::min<int>(x, work.right - w));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
    SetWindowPos(H(hwnd), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Hwnd DlgItem(Hwnd dialog, int id) { return dialog != nullptr ? GetDlgItem(H(dialog), id) : nullptr; }

// Lists direct children in stacking order. Windows inside a control, such as the edit field of a
// combo box, are not included.
std::vector<Hwnd> ChildWindows(Hwnd dialog) {
    std::vector<Hwnd> children;
    if (dialog == nullptr) return children;
    for (HWND child = GetWindow(H(dialog), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

int ControlId(Hwnd hwnd) {
    // The cast to 16 bits restores negative ids: 65535 becomes -1, the usual id of a static text.
    return hwnd != nullptr ? static_cast<int>(static_cast<short>(GetDlgCtrlID(H(hwnd)))) : 0;
}

void AddComboEntry(Hwnd combo, std::string_view text) {
    if (combo == nullptr) return;
    SendMessageW(H(combo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

// Handles everything waiting and returns without blocking. False means that WM_QUIT was taken from
// the queue; it will not be seen again, so the caller must stop its loop.
bool PumpMessages(Hwnd dialog) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) return false;
        // IsDialogMessageW handles Tab, Enter, Escape and the like, and has already dispatched
        // what it accepts; dispatching again would deliver it twice. The window is checked on each
        // round because an earlier message may have destroyed it.
        if (dialog != nullptr && ::IsWindow(H(dialog)) && IsDialogMessageW(H(dialog), &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return true;
}

// Sleeps until new input or a message arrives, or the time runs out. QS_ALLINPUT includes messages
// sent by other threads, so a SendRun wakes it. Nothing is handled here; PumpMessages must follow.
void WaitForMessage(unsigned ms) { MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT); }

void InitCommonControls() {
    // Initialising a local static runs the registration once, even when several threads arrive
    // together. Later calls cost only a check.
    static const bool done = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES |
                                                  ICC_PROGRESS_CLASS | ICC_BAR_CLASSES |
                                                  ICC_STANDARD_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)done;
}

// ---- the user-interface thread ----

unsigned long CurrentThreadId() { return GetCurrentThreadId(); }

// The window belongs to the thread that creates it, so this must be called on the user-interface
// thread. A second call does nothing once the window exists.
void CreateCallWindow() {
    if (g_callWindow.load() != nullptr) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = CallWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VomarelUiCalls";
    RegisterClassW(&wc);
    // A message-only window: it is never shown and gets no broadcasts. If creation fails, the
    // handle stays null and the functions below report false or do nothing.
    g_callWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
}

Hwnd CallWindow() { return g_callWindow.load(); }

// Blocks until the user-interface thread has run the call, so that thread must be handling
// messages and must not be waiting for the caller. False means either that there is no window or
// that RunCall answered false.
bool SendRun(void* call) {
    HWND target = g_callWindow.load();
    if (target == nullptr) return false;
    return SendMessageW(target, kRunMessage, 0, reinterpret_cast<LPARAM>(call)) != 0;
}

void RefreshLater(unsigned ms) {
    HWND target = g_callWindow.load();
    // The fixed timer id means that at most one refresh is pending: another call replaces the old
    // delay and counts from now.
    if (target != nullptr) ::SetTimer(target, kRefreshTimer, ms, nullptr);
}

// Time since the system started, for measuring intervals. Being 64 bits wide, it does not wrap
// after 49.7 days as the 32-bit count does.
unsigned long long Milliseconds() { return GetTickCount64(); }

// Returns without waiting. After a true result the call is still on its way, so it must stay valid
// until RunPosted receives it. A null call asks for a refresh instead.
bool PostRun(void* call) {
    HWND target = g_callWindow.load();
    if (target == nullptr) return false;
    if (call == nullptr) return PostMessageW(target, kRefreshMessage, 0, 0) != FALSE;
    return PostMessageW(target, kPostedMessage, 0, reinterpret_cast<LPARAM>(call)) != FALSE;
}

}  // namespace nat
