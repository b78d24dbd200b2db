// Reading the real windows back with Win32's own calls, for the backend's tests.
#include "tests/win32_ui/Win32Readback.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <map>
#include <string>

namespace rb {

namespace {

// Converts the header's opaque handle back to the HWND that the Win32 calls expect. The cast does
// no checking, so a null handle stays null.
HWND H(Hwnd h) { return static_cast<HWND>(h); }

// Converts in two passes: the first call only measures the bytes, the second fills a string of
// that size. One UTF-16 unit can need several bytes, so "é" has length 1 but n is 2. Callers pass
// in the character counts returned by Win32, which leave out the terminator. A count of 0 gives an
// empty string here, before WideCharToMultiByte would reject it.
std::string Utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

std::string Utf8(const wchar_t* text) { return Utf8(text, static_cast<int>(wcslen(text))); }

}  // namespace

Hwnd Item(Hwnd dialog, int id) { return GetDlgItem(H(dialog), id); }

std::string ClassName(Hwnd hwnd) {
    wchar_t buffer[128] = {};
    return Utf8(buffer, GetClassNameW(H(hwnd), buffer, 128));
}

std::uint32_t Style(Hwnd hwnd) { return static_cast<std::uint32_t>(GetWindowLongW(H(hwnd), GWL_STYLE)); }
std::uint32_t ExStyle(Hwnd hwnd) { return static_cast<std::uint32_t>(GetWindowLongW(H(hwnd), GWL_EXSTYLE)); }

// Keeps the raw UTF-16 units so that a caller can compare them without a conversion in between. As
// in Text, the buffer holds at most 1023 characters plus the terminator, and longer text is cut.
std::u16string WideText(Hwnd hwnd) {
    wchar_t buffer[1024] = {};
    const LRESULT n = SendMessageW(H(hwnd), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    std::u16string out;
    for (LRESULT i = 0; i < n; ++i) out += static_cast<char16_t>(buffer[i]);
    return out;
}

std::string Text(Hwnd hwnd) {
    wchar_t buffer[1024] = {};
    const LRESULT n = SendMessageW(H(hwnd), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return Utf8(buffer, static_cast<int>(n));
}

bool Enabled(Hwnd hwnd) { return IsWindowEnabled(H(hwnd)) != FALSE; }
// Reads the window's own style bit instead of calling IsWindowVisible, which also wants every
// ancestor to be shown. A control in a dialog that is still hidden therefore counts as visible if
// its own bit is set.
bool Visible(Hwnd hwnd) { return (GetWindowLongW(H(hwnd), GWL_STYLE) & WS_VISIBLE) != 0; }
// A three-state box in the indeterminate state answers BST_INDETERMINATE, so it counts as not
// checked.
bool Checked(Hwnd button) { return SendMessageW(H(button), BM_GETCHECK, 0, 0) == BST_CHECKED; }

Rect ControlRect(Hwnd control) {
    RECT r{};
    GetWindowRect(H(control), &r);
    // GetWindowRect answers in screen coordinates. The RECT is passed as two POINTs to bring both
    // corners into the parent's client area, the same space that MapDialogUnits results are in.
    MapWindowPoints(nullptr, GetParent(H(control)), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

Rect MapDialogUnits(Hwnd dialog, int x, int y, int w, int h) {
    // MapDialogRect converts edges, not sizes, so width and height are added before the call. With
    // a horizontal base unit of 6 pixels, x = 8 and w = 40 give edges 8 and 48, which become 12
    // and 72. The factor comes from the dialog's font, so the handle must be a real dialog.
    RECT r{x, y, x + w, y + h};
    MapDialogRect(H(dialog), &r);
    return {r.left, r.top, r.right, r.bottom};
}

Rect ClientRect(Hwnd hwnd) {
    RECT r{};
    GetClientRect(H(hwnd), &r);
    return {r.left, r.top, r.right, r.bottom};
}

Rect OuterRect(Hwnd hwnd) {
    RECT r{};
    GetWindowRect(H(hwnd), &r);
    return {r.left, r.top, r.right, r.bottom};
}

std::string DialogFontFace(Hwnd dialog) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(H(dialog), WM_GETFONT, 0, 0));
    // A null answer to WM_GETFONT means that the window uses the system font, which gives an empty
    // name here.
    if (font == nullptr) return {};
    LOGFONTW lf{};
    GetObjectW(font, sizeof(lf), &lf);
    // This is the face name the font was created with, which can differ from the face the system
    // picked to draw it.
    return Utf8(lf.lfFaceName);
}

// Turns a style name into its value, or 0 for a name not in the table. Zero is also the real value
// of BS_PUSHBUTTON, BS_LEFT and SS_LEFT, so it doesn't prove a name is unknown. Button types are
// numbers within BS_TYPEMASK, not separate bits: BS_AUTOCHECKBOX is 3 and contains
// BS_DEFPUSHBUTTON, which is 1, so mask first and then compare. The WS_EX_ names belong with
// ExStyle, the others with Style.
std::uint32_t StyleBit(const std::string& name) {
    static const std::map<std::string, std::uint32_t> bits{
        {"WS_TABSTOP", WS_TABSTOP},
        {"WS_GROUP", WS_GROUP},
        {"WS_DISABLED", WS_DISABLED},
        {"WS_VISIBLE", WS_VISIBLE},
        {"WS_BORDER", WS_BORDER},
        {"WS_CHILD", WS_CHILD},
        {"WS_POPUP", WS_POPUP},
        {"WS_CAPTION", WS_CAPTION},
        {"WS_SYSMENU", WS_SYSMENU},
        {"WS_THICKFRAME", WS_THICKFRAME},
        {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
        {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
        {"DS_MODALFRAME", DS_MODALFRAME},
        {"WS_EX_APPWINDOW", WS_EX_APPWINDOW},
        {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
        {"BS_TYPEMASK", BS_TYPEMASK},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON},
        {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
        {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
        {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
        {"BS_GROUPBOX", BS_GROUPBOX},
        {"BS_LEFTTEXT", BS_LEFTTEXT},
        {"BS_RIGHT", BS_RIGHT},
        {"BS_LEFT", BS_LEFT},
        {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"SS_TYPEMASK", SS_TYPEMASK},
        {"SS_CENTER", SS_CENTER},
        {"SS_LEFT", SS_LEFT},
        {"SS_ICON", SS_ICON},
        {"SS_NOPREFIX", SS_NOPREFIX},
        {"CBS_TYPEMASK", 0x3},
        {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
        {"CBS_SORT", CBS_SORT},
        {"TVS_HASLINES", TVS_HASLINES},
        {"TVS_HASBUTTONS", TVS_HASBUTTONS},
        {"TVS_LINESATROOT", TVS_LINESATROOT},
        {"TVS_DISABLEDRAGDROP", TVS_DISABLEDRAGDROP},
        {"TVS_NOTOOLTIPS", TVS_NOTOOLTIPS},
        {"TVS_FULLROWSELECT", TVS_FULLROWSELECT},
        {"LVS_TYPEMASK", LVS_TYPEMASK},
        {"LVS_REPORT", LVS_REPORT},
        {"PBS_VERTICAL", PBS_VERTICAL},
        {"PBS_SMOOTH", PBS_SMOOTH},
    };
    auto it = bits.find(name);
    return it == bits.end() ? 0 : it->second;
}

// Besides messages, the table holds virtual keys for PostKey and SC_ commands for the wParam of
// WM_SYSCOMMAND. An unknown name gives 0, which is WM_NULL if it is sent as a message.
unsigned MessageNumber(const std::string& name) {
    static const std::map<std::string, unsigned> numbers{
        {"WM_SYSCOMMAND", WM_SYSCOMMAND}, {"WM_TIMER", WM_TIMER},
        {"WM_PAINT", WM_PAINT},           {"WM_QUERYDRAGICON", WM_QUERYDRAGICON},
        {"WM_COMMAND", WM_COMMAND},       {"WM_NOTIFY", WM_NOTIFY},
        {"PBM_GETPOS", PBM_GETPOS},       {"WM_APP", WM_APP},
        {"VK_SPACE", VK_SPACE},           {"VK_ESCAPE", VK_ESCAPE},
        {"VK_RETURN", VK_RETURN},         {"VK_DOWN", VK_DOWN},
        {"SC_MINIMIZE", SC_MINIMIZE},     {"SC_CLOSE", SC_CLOSE},
    };
    auto it = numbers.find(name);
    return it == numbers.end() ? 0 : it->second;
}

namespace {

std::string TreeItemText(HWND tree, HTREEITEM item) {
    wchar_t buffer[512] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = 512;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    // The control may point pszText at its own storage instead of filling the buffer, so the text
    // is read through the pointer and not from the array.
    return Utf8(tv.pszText);
}

// Walks one level of the tree from the given item to its last sibling, in display order. A null
// first item, as in an empty tree or a leaf, gives an empty list.
std::vector<std::string> Siblings(HWND tree, HTREEITEM first) {
    std::vector<std::string> texts;
    for (HTREEITEM item = first; item != nullptr;
         item = reinterpret_cast<HTREEITEM>(
             SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))))
        texts.push_back(TreeItemText(tree, item));
    return texts;
}

}  // namespace

std::vector<std::string> TreeTopTexts(Hwnd tree) {
    auto first = reinterpret_cast<HTREEITEM>(SendMessageW(H(tree), TVM_GETNEXTITEM, TVGN_ROOT, 0));
    return Siblings(H(tree), first);
}

// Lists the direct children only; grandchildren need another call with the child's handle.
std::vector<std::string> TreeChildTexts(Hwnd tree, void* item) {
    auto first = reinterpret_cast<HTREEITEM>(
        SendMessageW(H(tree), TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
    return Siblings(H(tree), first);
}

unsigned TreeCount(Hwnd tree) { return static_cast<unsigned>(SendMessageW(H(tree), TVM_GETCOUNT, 0, 0)); }

// When the control doesn't know the item the result is false, and image and selected keep their
// old values.
bool TreeImages(Hwnd tree, void* item, int& image, int& selected) {
    TVITEMW tv{};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    tv.hItem = static_cast<HTREEITEM>(item);
    if (SendMessageW(H(tree), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)) == 0) return false;
    image = tv.iImage;
    selected = tv.iSelectedImage;
    return true;
}

void* TreeImageList(Hwnd tree) {
    return reinterpret_cast<void*>(SendMessageW(H(tree), TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
}

Rect TreeItemRect(Hwnd tree, void* item) {
    RECT r{};
    // TVM_GETITEMRECT takes its input in the same memory as its output: the item handle must stand
    // in the first bytes of the RECT when the message is sent. The copy avoids writing through a
    // pointer of another type.
    std::memcpy(&r, &item, sizeof(item));
    // TRUE asks for the rectangle of the text alone, not the whole row. The item must be showing,
    // with its parents expanded, for the control to supply a rectangle.
    SendMessageW(H(tree), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    return {r.left, r.top, r.right, r.bottom};
}

std::vector<std::string> ListColumns(Hwnd list) {
    std::vector<std::string> captions;
    // There is no count to start from; the loop asks for columns 0, 1, 2 and so on until the
    // control refuses an index.
    for (int i = 0;; ++i) {
        wchar_t buffer[128] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = buffer;
        column.cchTextMax = 128;
        if (SendMessageW(H(list), LVM_GETCOLUMNW, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&column)) == 0)
            break;
        captions.push_back(Utf8(column.pszText));
    }
    return captions;
}

std::vector<int> ListColumnWidths(Hwnd list) {
    std::vector<int> widths;
    for (std::size_t i = 0; i < ListColumns(list).size(); ++i)
        widths.push_back(static_cast<int>(SendMessageW(H(list), LVM_GETCOLUMNWIDTH, i, 0)));
    return widths;
}

// The caller says how many columns to read. Each cell is fetched with the row in wParam and the
// column in iSubItem, where column 0 is the item's own text. Cells are cut at 511 characters.
std::vector<std::vector<std::string>> ListRows(Hwnd list, int columns) {
    std::vector<std::vector<std::string>> rows;
    const auto count = static_cast<int>(SendMessageW(H(list), LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column) {
            wchar_t buffer[512] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = buffer;
            item.cchTextMax = 512;
            const LRESULT n = SendMessageW(H(list), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                           reinterpret_cast<LPARAM>(&item));
            cells.push_back(Utf8(buffer, static_cast<int>(n)));
        }
        rows.push_back(cells);
    }
    return rows;
}

void* ListSmallImageList(Hwnd list) {
    return reinterpret_cast<void*>(SendMessageW(H(list), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
}

int ImageListCount(void* list) { return ImageList_GetImageCount(static_cast<HIMAGELIST>(list)); }

int ProgressPos(Hwnd bar) { return static_cast<int>(SendMessageW(H(bar), PBM_GETPOS, 0, 0)); }

void ProgressRange(Hwnd bar, int& lower, int& upper) {
    PBRANGE range{};
    // The flag affects only which limit is returned as the result; the structure receives both.
    SendMessageW(H(bar), PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

std::vector<MenuItem> SystemMenu(Hwnd window) {
    std::vector<MenuItem> items;
    // FALSE fetches the window's current menu, including changes made to it; TRUE would reset it
    // to the default one.
    HMENU menu = GetSystemMenu(H(window), FALSE);
    // For an invalid menu the count is -1, so the loop doesn't run and the list stays empty.
    const int count = GetMenuItemCount(menu);
    for (int pos = 0; pos < count; ++pos) {
        MenuItem item;
        wchar_t buffer[256] = {};
        item.text = Utf8(buffer, GetMenuStringW(menu, static_cast<UINT>(pos), buffer, 256, MF_BYPOSITION));
        item.id = GetMenuItemID(menu, pos);
        item.separator = (GetMenuState(menu, static_cast<UINT>(pos), MF_BYPOSITION) & MF_SEPARATOR) != 0;
        items.push_back(item);
    }
    return items;
}

// Returns only after the window procedure has handled the message. Post queues it instead, so its
// effect shows once the queue is pumped, for instance by PumpPending.
std::intptr_t Send(Hwnd hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return SendMessageW(H(hwnd), message, wParam, lParam);
}

void Post(Hwnd hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    PostMessageW(H(hwnd), message, wParam, lParam);
}

// Posts a key press and release, so that the keys pass through IsDialogMessageW and
// TranslateMessage in PumpPending, which a sent message would skip. The low word of lParam is the
// repeat count 1 and the scan code starts at bit 16. On release, bits 30 and 31 say that the key
// was down and is now going up. Scan code 0x39 gives 0x00390001 and then 0xC0390001.
void PostKey(Hwnd hwnd, unsigned vkey) {
    const UINT scan = MapVirtualKeyW(vkey, MAPVK_VK_TO_VSC);
    PostMessageW(H(hwnd), WM_KEYDOWN, vkey, static_cast<LPARAM>(1 | (scan << 16)));
    PostMessageW(H(hwnd), WM_KEYUP, vkey, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

// The position is in client coordinates of the target window. A double click is the full sequence
// down, up, double click, up, as Windows delivers it, so the handler for a single click runs
// first.
void PostClick(Hwnd hwnd, int x, int y, bool right, bool doubleClick) {
    const LPARAM at = MAKELPARAM(x, y);
    const UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    const UINT up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
    const WPARAM flag = right ? MK_RBUTTON : MK_LBUTTON;
    PostMessageW(H(hwnd), down, flag, at);
    PostMessageW(H(hwnd), up, 0, at);
    if (doubleClick) {
        PostMessageW(H(hwnd), right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK, flag, at);
        PostMessageW(H(hwnd), up, 0, at);
    }
}

// SetFocus and GetFocus work on the calling thread's message queue, so this pair must be used from
// the thread that owns the windows.
void Focus(Hwnd hwnd) { SetFocus(H(hwnd)); }
Hwnd Focused() { return GetFocus(); }
bool Iconic(Hwnd hwnd) { return IsIconic(H(hwnd)) != FALSE; }
void ShowMinimized(Hwnd hwnd) { ShowWindow(H(hwnd), SW_MINIMIZE); }
void Restore(Hwnd hwnd) { ShowWindow(H(hwnd), SW_RESTORE); }

void* WindowIcon(Hwnd hwnd, bool big) {
    return reinterpret_cast<void*>(SendMessageW(H(hwnd), WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

void* DragIcon(Hwnd hwnd) { return reinterpret_cast<void*>(SendMessageW(H(hwnd), WM_QUERYDRAGICON, 0, 0)); }

void PumpPending(Hwnd dialog) {
    MSG m;
    // The null window takes messages for all windows of this thread, not just the dialog.
    // PeekMessageW doesn't block, so the loop ends when the queue is empty.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // IsDialogMessageW handles keys such as Tab, Enter and Escape, and a message it has
        // processed must not be dispatched again. The dialog is checked anew for each message
        // because an earlier one may have destroyed it.
        if (dialog != nullptr && IsWindow(H(dialog)) && IsDialogMessageW(H(dialog), &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Pumps messages until done answers true, and returns its last answer. The condition is tested
// before each wait, so one that already holds costs no delay. It may be called many times and
// should therefore have no side effects that matter.
bool PumpUntil(Hwnd dialog, bool (*done)(void*), void* context) {
    // A guard against a hang, not a measure: the condition decides.
    for (int round = 0; round < 1000; ++round) {
        PumpPending(dialog);
        if (done(context)) return true;
        // Sleeps for up to 10 ms but wakes early when a message arrives. With a silent queue the
        // 1000 rounds come to about ten seconds; a busy queue uses them up sooner.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    PumpPending(dialog);
    return done(context);
}

int CountQueued(Hwnd hwnd, unsigned message) {
    // Take the matching messages out and put them back in their order.
    std::vector<MSG> taken;
    MSG m;
    while (PeekMessageW(&m, H(hwnd), message, message, PM_REMOVE)) taken.push_back(m);
    // Posting appends to the queue, so these messages keep their order among themselves but land
    // behind other messages that were already waiting.
    for (const MSG& back : taken) PostMessageW(back.hwnd, back.message, back.wParam, back.lParam);
    return static_cast<int>(taken.size());
}

namespace {

// Loads the version resource of the running executable, found through its own path. An empty
// vector means there is none or it couldn't be read. VerQueryValueW returns pointers into this
// buffer, so callers must keep the vector alive while they use a value.
std::vector<unsigned char> OwnVersionRecord() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    std::vector<unsigned char> record(size);
    if (size == 0 || !GetFileVersionInfoW(self, 0, size, record.data())) record.clear();
    return record;
}

}  // namespace

bool VersionText(const std::string& name, std::string& text) {
    std::vector<unsigned char> record = OwnVersionRecord();
    if (record.empty()) return false;
    // The block name is the language followed by the code page in hex, so it corresponds to the
    // entry 0x040904B0 from VersionTranslations. Strings under another language are not looked up.
    std::wstring key = L"\\StringFileInfo\\040904b0\\";
    for (char c : name) key += static_cast<wchar_t>(c);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(record.data(), key.c_str(), &value, &length)) return false;
    const auto* wide = static_cast<const wchar_t*>(value);
    // For string values the length is in characters and can include the terminator; wcsnlen stops
    // at the terminator without reading past the value.
    text = Utf8(wide, static_cast<int>(wcsnlen(wide, length)));
    return true;
}

std::string FixedVersion(bool product) {
    std::vector<unsigned char> record = OwnVersionRecord();
    void* value = nullptr;
    UINT length = 0;
    if (record.empty() || !VerQueryValueW(record.data(), L"\\", &value, &length)) return {};
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    const DWORD ms = product ? fixed->dwProductVersionMS : fixed->dwFileVersionMS;
    const DWORD ls = product ? fixed->dwProductVersionLS : fixed->dwFileVersionLS;
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) +
           "." + std::to_string(LOWORD(ls));
}

std::vector<std::uint32_t> VersionTranslations() {
    std::vector<std::uint32_t> out;
    std::vector<unsigned char> record = OwnVersionRecord();
    void* value = nullptr;
    UINT length = 0;
    if (record.empty() || !VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", &value, &length))
        return out;
    const auto* words = static_cast<const WORD*>(value);
    // Here the length is in bytes, unlike for string values. Each entry is two WORDs, language and
    // then code page, so 4 bytes give one round; the test on i + 1 drops an incomplete pair at the
    // end.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2)
        out.push_back((std::uint32_t{words[i]} << 16) | words[i + 1]);
    return out;
}

std::string ResourceString(unsigned id) {
    wchar_t buffer[256] = {};
    // LoadStringW returns 0 for an id that doesn't exist, which ends as an empty string.
    return Utf8(buffer, LoadStringW(GetModuleHandleW(nullptr), id, buffer, 256));
}

namespace {

// Carries the wanted caption into the LookForBox callback and the matching window back out, since
// EnumWindows passes on just one LPARAM.
struct BoxSearch {
    std::wstring caption;
    HWND found = nullptr;
};

// Accepts a visible window of this process that has the dialog class and the exact caption, and
// that contains a control with id 0xFFFF, the text that MessageBoxText reads. The last test keeps
// out ordinary dialogs with the same title. Returning FALSE ends the enumeration at the first
// match.
BOOL CALLBACK LookForBox(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<BoxSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = {}, title[256] = {};
    GetClassNameW(hwnd, cls, 64);
    GetWindowTextW(hwnd, title, 256);
    if (pid == GetCurrentProcessId() && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd) &&
        search->caption == title && GetDlgItem(hwnd, 0xFFFF) != nullptr) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

Hwnd FindMessageBox(const std::string& caption) {
    BoxSearch search;
    // Each byte is widened by itself, so the caption must be plain ASCII to match.
    for (char c : caption) search.caption += static_cast<wchar_t>(c);
    EnumWindows(LookForBox, reinterpret_cast<LPARAM>(&search));
    // Stays null when no box matches, so a caller can poll for a box that hasn't opened yet.
    return search.found;
}

std::string MessageBoxText(Hwnd box) { return Text(GetDlgItem(H(box), 0xFFFF)); }

// Posts the command the OK button would send. The call returns before the box has closed, so the
// box's own message loop has to run before the result can be seen.
void PressOk(Hwnd box) { PostMessageW(H(box), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }

// Message-only windows are not listed by EnumWindows; they are found by searching under
// HWND_MESSAGE.
Hwnd CallWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, L"VomarelUiCalls", nullptr); }

}  // namespace rb
