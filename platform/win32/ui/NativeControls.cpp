// The controls over Win32 and the common controls: buttons, the drop-down list, the report
// list view, the tree view, the progress bar; icons, image lists, painting, the system menu
// and the message box. Each call is the control's own message, sent (from another thread,
// the platform carries it out on the control's thread and waits).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/win32/ui/Native.h"

namespace nat {

namespace {

// Turns typed calls into window messages and unpacks the answers, converting text with Widen on
// the way in and Narrow on the way out. It keeps almost no state: handles come from the caller,
// and a tooltip's handle lives in the caller's variable. The exception is the tree, where
// TreeInsert hangs a heap copy of the original bytes on the item, TreeGetText and TreeSetText work
// on that copy, and FreeTreeItemText releases it when the item is deleted. BeginPaint and EndPaint
// must be paired on the same Paint object.
HWND H(Hwnd h) { return static_cast<HWND>(h); }
// Many callers pass the address of a local structure or temporary string. That works because
// SendMessageW returns only after the control has handled the message; a posted message would
// outlive the pointer.
LPARAM P(const void* p) { return reinterpret_cast<LPARAM>(p); }
HTREEITEM T(void* item) { return static_cast<HTREEITEM>(item); }

}  // namespace

// ---- buttons ----

int GetCheck(Hwnd button) { return SendMessageW(H(button), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0; }

// Any nonzero value means checked, so the indeterminate state cannot be set from here. BM_SETCHECK
// changes the mark without sending BN_CLICKED, unlike Click.
void SetCheck(Hwnd button, int check) {
    SendMessageW(H(button), BM_SETCHECK, check != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
}

// BM_CLICK imitates a mouse click: the parent gets BN_CLICKED, and an automatic check box or radio
// button also changes its state.
void Click(Hwnd button) { SendMessageW(H(button), BM_CLICK, 0, 0); }

// ---- combo box ----

int ComboAdd(Hwnd combo, std::string_view text) {
    // The result is the index where the entry landed, which in a sorted combo box need not be the
    // last, or a negative error code. The temporary wide string lives until the end of this
    // statement, long enough for the sent message.
    return static_cast<int>(SendMessageW(H(combo), CB_ADDSTRING, 0, P(Widen(text).c_str())));
}

void ComboReset(Hwnd combo) { SendMessageW(H(combo), CB_RESETCONTENT, 0, 0); }

int ComboCount(Hwnd combo) { return static_cast<int>(SendMessageW(H(combo), CB_GETCOUNT, 0, 0)); }

// Gives CB_ERR (-1) when nothing is selected.
int ComboGetSel(Hwnd combo) { return static_cast<int>(SendMessageW(H(combo), CB_GETCURSEL, 0, 0)); }

// An index of -1 clears the selection, and the control answers CB_ERR even though that worked. The
// parent gets no CBN_SELCHANGE for a selection set by message.
int ComboSetSel(Hwnd combo, int index) {
    return static_cast<int>(SendMessageW(H(combo), CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

// Asks for the length first, then fetches the text into a buffer of that size. On failure `text`
// keeps its old value.
bool ComboText(Hwnd combo, int index, std::string& text) {
    const LRESULT length = SendMessageW(H(combo), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return false;
    // The reported length leaves out the terminator, which the control writes too, hence the extra
    // element.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(H(combo), CB_GETLBTEXT, static_cast<WPARAM>(index), P(buffer.data()));
    if (got == CB_ERR) return false;
    // The length message may report more than is really copied, so the string is trimmed to the
    // count from the copy itself.
    buffer.resize(static_cast<std::size_t>(got));
    text = Narrow(buffer);
    return true;
}

// `path` goes both ways: the call reads the directory and file pattern from it and writes its own
// version back into the same buffer. The caller's string is therefore replaced whatever the
// result.
bool DirListCombo(Hwnd dialog, std::string& path, int comboId, int staticId, unsigned type) {
    std::wstring buffer = Widen(path);
    // At least MAX_PATH characters give the call room to write, and the extra one keeps a
    // terminator after a longer path. "C:\\" has 3 characters, so the buffer becomes 260 long.
    buffer.resize(std::max<std::size_t>(buffer.size() + 1, MAX_PATH), L'\0');
    const int ok = DlgDirListComboBoxW(H(dialog), buffer.data(), comboId, staticId, type);
    // The buffer still has its padding of nulls; cutting at the first one keeps them out of the
    // narrowed string.
    buffer.resize(wcslen(buffer.c_str()));
    path = Narrow(buffer);
    return ok != 0;
}

// Creates the tooltip window on the first non-empty text and stores it in `tooltip`; later calls
// only change the text or switch the tip on and off. The caller must pass the same variable for
// the same combo box each time.
void ComboSetTip(Hwnd combo, void*& tooltip, std::string_view text) {
    TOOLINFOW info{};
    // The first-version size leaves out the fields added later. Common controls before version 6
    // refuse a larger structure.
    info.cbSize = TTTOOLINFOW_V1_SIZE;
    // The tool is the combo box window itself, named by its handle in uId. TTF_SUBCLASS lets the
    // tooltip watch that window's mouse messages, so nobody has to relay them.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = GetParent(H(combo));
    info.uId = reinterpret_cast<UINT_PTR>(H(combo));
    std::wstring wide = Widen(text);
    info.lpszText = wide.data();
    if (tooltip == nullptr) {
        if (text.empty()) return;
        // The combo box's parent becomes the owner, so the tooltip window is destroyed together
        // with it.
        tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, info.hwnd, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        // After a failed creation `tooltip` stays null, so the next call with text tries again.
        if (tooltip == nullptr) return;
        SendMessageW(H(tooltip), TTM_ADDTOOLW, 0, P(&info));
        return;
    }
    // The control finds the tool by the same hwnd and uId pair that was used to add it.
    SendMessageW(H(tooltip), TTM_UPDATETIPTEXTW, 0, P(&info));
    // Empty text deactivates the tooltip but keeps the window, and a later non-empty text switches
    // it on again.
    SendMessageW(H(tooltip), TTM_ACTIVATE, text.empty() ? FALSE : TRUE, 0);
}

// ---- list view ----

int ListInsertColumn(Hwnd list, int index, std::string_view caption, int width) {
    std::wstring text = Widen(caption);
    LVCOLUMNW column{};
    // A negative width leaves LVCF_WIDTH out of the mask, so the control ignores cx and uses its
    // own default.
    column.mask = LVCF_FMT | LVCF_TEXT | (width >= 0 ? LVCF_WIDTH : 0u);
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = text.data();
    return static_cast<int>(SendMessageW(H(list), LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), P(&column)));
}

// Columns are counted through the header control; a list without one counts as having none.
int ListColumnCount(Hwnd list) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(H(list), LVM_GETHEADER, 0, 0));
    return header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

std::string ListColumnCaption(Hwnd list, int index) {
    wchar_t buffer[260] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = buffer;
    // The size includes the terminator, so a caption comes back with at most 259 characters.
    column.cchTextMax = 260;
    if (SendMessageW(H(list), LVM_GETCOLUMNW, static_cast<WPARAM>(index), P(&column)) == 0) return {};
    return Narrow(column.pszText);
}

int ListColumnWidth(Hwnd list, int index) {
    return static_cast<int>(SendMessageW(H(list), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index), 0));
}

// The text goes into column 0; other columns are filled with ListSetItemText. The result is the
// row the control really used, which may differ from `index` in a sorted list, or -1 on failure.
// Use it for the following calls.
int ListInsertItem(Hwnd list, int index, std::string_view text, int image) {
    std::wstring wide = Widen(text);
    LVITEMW item{};
    // Without LVIF_IMAGE the control ignores iImage, so a negative `image` means that none is set.
    item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0u);
    item.iItem = index;
    item.pszText = wide.data();
    item.iImage = image;
    return static_cast<int>(SendMessageW(H(list), LVM_INSERTITEMW, 0, P(&item)));
}

// The row travels in wParam and the column in iSubItem, where column 0 is the item's own label.
// The row must already exist.
bool ListSetItemText(Hwnd list, int row, int column, std::string_view text) {
    std::wstring wide = Widen(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = wide.data();
    return SendMessageW(H(list), LVM_SETITEMTEXTW, static_cast<WPARAM>(row), P(&item)) != 0;
}

bool ListGetItemText(Hwnd list, int row, int column, std::string& text) {
    // LVM_GETITEMTEXT answers the length it copied; a full buffer may have cut the text.
    for (std::size_t size = 256;; size *= 4) {
        std::wstring buffer(size, L'\0');
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(size);
        const LRESULT n = SendMessageW(H(list), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), P(&item));
        if (n < 0) return false;
        // A count that stops short of size - 1 proves that the text fitted. With 256, a text of
        // 254 characters is accepted, while 255 might be cut and is read again with 1024. The
        // sizes end at 1,048,576, where the result is taken as it is, so the loop always finishes.
        if (static_cast<std::size_t>(n) + 1 < size || size >= (1u << 20)) {
            buffer.resize(static_cast<std::size_t>(n));
            text = Narrow(buffer);
            return true;
        }
    }
}

bool ListDeleteItem(Hwnd list, int row) {
    return SendMessageW(H(list), LVM_DELETEITEM, static_cast<WPARAM>(row), 0) != 0;
}

bool ListDeleteAll(Hwnd list) { return SendMessageW(H(list), LVM_DELETEALLITEMS, 0, 0) != 0; }

int ListCount(Hwnd list) { return static_cast<int>(SendMessageW(H(list), LVM_GETITEMCOUNT, 0, 0)); }

// The search begins after `start`, so -1 includes the first row, and passing each result back in
// walks all matches until -1. `flags` are LVNI_ values, of which the low 16 bits are passed.
int ListNextItem(Hwnd list, int start, unsigned flags) {
    return static_cast<int>(
        SendMessageW(H(list), LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
}

// With `partialOK` a row that is already partly visible is not scrolled.
bool ListEnsureVisible(Hwnd list, int row, bool partialOK) {
    return SendMessageW(H(list), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), partialOK ? TRUE : FALSE) != 0;
}

// The amounts are relative to the present position. In report view the vertical one is rounded to
// whole lines.
bool ListScroll(Hwnd list, int dx, int dy) {
    return SendMessageW(H(list), LVM_SCROLL, static_cast<WPARAM>(dx), dy) != 0;
}

// Gives -1 when the row cannot be read.
int ListItemImage(Hwnd list, int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    if (SendMessageW(H(list), LVM_GETITEMW, 0, P(&item)) == 0) return -1;
    return item.iImage;
}

// `which` is an LVSIL_ value. A list view destroys its image lists along with itself unless it has
// LVS_SHAREIMAGELISTS, which decides whether the caller may still call ImageListDestroy.
void ListSetImageList(Hwnd list, void* imageList, int which) {
    SendMessageW(H(list), LVM_SETIMAGELIST, static_cast<WPARAM>(which), P(imageList));
}

void* ListGetImageList(Hwnd list, int which) {
    return reinterpret_cast<void*>(SendMessageW(H(list), LVM_GETIMAGELIST, static_cast<WPARAM>(which), 0));
}

// The view type is a number in two bits, not a flag, so the whole field is compared. LVS_REPORT is
// 1 and LVS_LIST is 3; testing the single bit would take both for report view.
bool ListIsReportView(Hwnd list) { return (GetWindowLongW(H(list), GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT; }

bool ListHasFullRowSelect(Hwnd list) {
    return (SendMessageW(H(list), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT) != 0;
}

// ---- tree view ----

void FreeTreeItemText(std::intptr_t lParam) { delete reinterpret_cast<std::string*>(lParam); }

// Widen replaces malformed UTF-8 with U+FFFD, so the shown text cannot always give back the
// original bytes. A heap copy of them therefore goes into lParam, where TreeGetText finds it. If
// the insertion fails, the unique_ptr still owns the copy and frees it.
void* TreeInsert(Hwnd tree, std::string_view text, int image, int selectedImage, void* parent, void* after) {
    auto bytes = std::make_unique<std::string>(text);
    std::wstring wide = Widen(text);
    TVINSERTSTRUCTW insert{};
    insert.hParent = T(parent);
    insert.hInsertAfter = T(after);
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = wide.data();
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.lParam = P(bytes.get());
    auto* item = reinterpret_cast<void*>(SendMessageW(H(tree), TVM_INSERTITEMW, 0, P(&insert)));
    if (item != nullptr) bytes.release();  // the item owns it now; TVN_DELETEITEM frees it
    return item;
}

// The control sends TVN_DELETEITEM for the item and each of its descendants, and the dialog
// procedure frees their text there. Pointers from TreeBytes are dead afterwards.
bool TreeDelete(Hwnd tree, void* item) { return SendMessageW(H(tree), TVM_DELETEITEM, 0, P(item)) != 0; }

unsigned TreeCount(Hwnd tree) { return static_cast<unsigned>(SendMessageW(H(tree), TVM_GETCOUNT, 0, 0)); }

// `relation` is a TVGN_ value. Null means that there is no such item, which ends a walk over
// siblings or children.
void* TreeNext(Hwnd tree, void* item, unsigned relation) {
    return reinterpret_cast<void*>(SendMessageW(H(tree), TVM_GETNEXTITEM, relation, P(item)));
}

// A null item clears the selection. The parent is told of the change by the usual selection
// notifications.
bool TreeSelect(Hwnd tree, void* item) {
    return SendMessageW(H(tree), TVM_SELECTITEM, TVGN_CARET, P(item)) != 0;
}

namespace {

// Reads the string that TreeInsert stored in lParam. The item keeps ownership, so the pointer must
// not be deleted or kept beyond the item's life. Null means that the item could not be read or
// holds no string.
std::string* TreeBytes(HWND tree, void* item) {
    TVITEMW tv{};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = T(item);
    if (SendMessageW(tree, TVM_GETITEMW, 0, P(&tv)) == 0) return nullptr;
    return reinterpret_cast<std::string*>(tv.lParam);
}

}  // namespace

std::string TreeShownText(Hwnd tree, void* item) {
    wchar_t buffer[1024] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = T(item);
    tv.pszText = buffer;
    tv.cchTextMax = 1024;
    if (SendMessageW(H(tree), TVM_GETITEMW, 0, P(&tv)) == 0) return {};
    // The control may point pszText at a buffer of its own, so the text is read through the
    // structure instead of from `buffer`.
    return Narrow(tv.pszText);
}

// Prefers the stored bytes, which are exact, to the shown text, which has passed through UTF-16
// and is limited to 1023 characters. An item that cannot be read gives empty text.
bool TreeGetText(Hwnd tree, void* item, std::string& text) {
    if (const std::string* bytes = TreeBytes(H(tree), item)) {
        text = *bytes;
        return true;
    }
    text = TreeShownText(tree, item);
    return true;
}

bool TreeSetText(Hwnd tree, void* item, std::string_view text) {
    std::wstring wide = Widen(text);
    TVITEMW tv{};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = T(item);
    tv.pszText = wide.data();
    if (SendMessageW(H(tree), TVM_SETITEMW, 0, P(&tv)) == 0) return false;
    // The stored copy changes only after the control has accepted the new text, so a refused
    // change leaves both as they were.
    if (std::string* bytes = TreeBytes(H(tree), item)) bytes->assign(text);
    return true;
}

bool TreeGetImage(Hwnd tree, void* item, int& image, int& selectedImage) {
    TVITEMW tv{};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    tv.hItem = T(item);
    if (SendMessageW(H(tree), TVM_GETITEMW, 0, P(&tv)) == 0) return false;
    image = tv.iImage;
    selectedImage = tv.iSelectedImage;
    return true;
}

bool TreeSetImage(Hwnd tree, void* item, int image, int selectedImage) {
    TVITEMW tv{};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    tv.hItem = T(item);
    tv.iImage = image;
    tv.iSelectedImage = selectedImage;
    return SendMessageW(H(tree), TVM_SETITEMW, 0, P(&tv)) != 0;
}

bool TreeExpand(Hwnd tree, void* item, unsigned code) {
    return SendMessageW(H(tree), TVM_EXPAND, code, P(item)) != 0;
}

// The control may answer with more state bits than the mask asked for, so the wanted one is tested
// again.
bool TreeIsExpanded(Hwnd tree, void* item) {
    return (SendMessageW(H(tree), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) &
            TVIS_EXPANDED) != 0;
}

// The message's answer tells whether the tree scrolled without expanding anything, not whether it
// succeeded, so it is ignored.
bool TreeEnsureVisible(Hwnd tree, void* item) {
    SendMessageW(H(tree), TVM_ENSUREVISIBLE, 0, P(item));
    return true;
}

void TreeSetImageList(Hwnd tree, void* imageList) {
    SendMessageW(H(tree), TVM_SETIMAGELIST, TVSIL_NORMAL, P(imageList));
}

void* TreeGetImageList(Hwnd tree) {
    return reinterpret_cast<void*>(SendMessageW(H(tree), TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
}

bool TreeItemRect(Hwnd tree, void* item, Rect& rect) {
    // TVM_GETITEMRECT takes the item in the rectangle's first bytes.
    RECT r{};
    // The handle is copied as raw bytes: in a 64-bit build its 8 bytes cover left and top. The
    // control reads it from there and then overwrites the structure with the rectangle.
    std::memcpy(&r, &item, sizeof(item));
    // TRUE asks for the rectangle of the text alone, in client coordinates. The call fails for an
    // item that is not visible, such as one under a collapsed parent, and `rect` is then
    // unchanged.
    if (SendMessageW(H(tree), TVM_GETITEMRECT, TRUE, P(&r)) == 0) return false;
    rect = {r.left, r.top, r.right, r.bottom};
    return true;
}

// ---- progress bar ----

void ProgressSet(Hwnd bar, int lower, int upper, int pos) {
    // The range goes first because the control clamps the position to the range in force. Going
    // from 0..100 to 0..500 with position 300, the other order would stop the bar at 100.
    SendMessageW(H(bar), PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    SendMessageW(H(bar), PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}

int ProgressGetPos(Hwnd bar) { return static_cast<int>(SendMessageW(H(bar), PBM_GETPOS, 0, 0)); }

void ProgressGetRange(Hwnd bar, int& lower, int& upper) {
    PBRANGE range{};
    // The message returns only one limit, chosen by wParam; both arrive through the structure.
    SendMessageW(H(bar), PBM_GETRANGE, TRUE, P(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

// ---- styles ----

std::uint32_t Style(Hwnd hwnd) { return static_cast<std::uint32_t>(GetWindowLongW(H(hwnd), GWL_STYLE)); }
std::uint32_t ExStyle(Hwnd hwnd) { return static_cast<std::uint32_t>(GetWindowLongW(H(hwnd), GWL_EXSTYLE)); }

std::string ClassName(Hwnd hwnd) {
    wchar_t buffer[128] = {};
    const int n = GetClassNameW(H(hwnd), buffer, 128);
    // A failed call returns 0, which gives an empty name.
    return Narrow(std::wstring_view(buffer, static_cast<std::size_t>(std::max(0, n))));
}

// ---- icons, image lists, painting ----

void* LoadIconResource(int id) {
    // The icon comes from the program's own executable, at the system's large icon size. Null
    // means that it could not be loaded.
    return LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON,
                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
}

int SystemMetric(int index) { return GetSystemMetrics(index); }

void* ImageListCreate(int cx, int cy, unsigned flags, int initial, int grow) {
    InitCommonControls();
    return ImageList_Create(cx, cy, flags, initial, grow);
}

// Index -1 appends instead of replacing. The result is the new image's index, as used by list and
// tree items, or -1. The image list copies the icon, so the caller still owns the handle.
int ImageListAdd(void* list, void* icon) {
    return ImageList_ReplaceIcon(static_cast<HIMAGELIST>(list), -1, static_cast<HICON>(icon));
}

int ImageListCount(void* list) { return ImageList_GetImageCount(static_cast<HIMAGELIST>(list)); }

void ImageListDestroy(void* list) {
    if (list != nullptr) ImageList_Destroy(static_cast<HIMAGELIST>(list));
}

// Paint::ps is raw storage that the functions below reinterpret as a PAINTSTRUCT; were it smaller,
// BeginPaint would write past its end.
static_assert(sizeof(PAINTSTRUCT) <= sizeof(Paint::ps));

void BeginPaint(Hwnd hwnd, Paint& paint) {
    paint.hdc = ::BeginPaint(H(hwnd), reinterpret_cast<PAINTSTRUCT*>(paint.ps));
}

void EndPaint(Hwnd hwnd, Paint& paint) {
    // A null hdc means that painting did not begin or has already ended, so a repeated EndPaint
    // does nothing.
    if (paint.hdc != nullptr) ::EndPaint(H(hwnd), reinterpret_cast<PAINTSTRUCT*>(paint.ps));
    paint.hdc = nullptr;
}

// Asks the window to fill the background behind its minimized icon, using the given device
// context; DrawIcon can then paint over it.
void EraseIconBackground(Hwnd hwnd, void* hdc) {
    SendMessageW(H(hwnd), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
}

bool DrawIcon(void* hdc, int x, int y, void* icon) {
    return ::DrawIcon(static_cast<HDC>(hdc), x, y, static_cast<HICON>(icon)) != FALSE;
}

// Goes straight to the default procedure, which validates the update region so that WM_PAINT does
// not keep coming. Sending the message to the window instead would enter the dialog procedure
// again.
void DefaultPaint(Hwnd hwnd) { DefWindowProcW(H(hwnd), WM_PAINT, 0, 0); }

// Bypasses the dialog procedure in the same way, so a handler can pass on a command without
// receiving it a second time.
void DefaultSysCommand(Hwnd hwnd, unsigned command, intptr_t lParam) {
    DefWindowProcW(H(hwnd), WM_SYSCOMMAND, command, lParam);
}

// ---- menus ----

void* SystemMenu(Hwnd hwnd, bool revert) { return GetSystemMenu(H(hwnd), revert ? TRUE : FALSE); }

bool MenuAppend(void* menu, unsigned flags, unsigned id, std::string_view text) {
    // A separator has neither id nor text, so both arguments are dropped.
    if ((flags & MF_SEPARATOR) != 0) return AppendMenuW(static_cast<HMENU>(menu), flags, 0, nullptr) != FALSE;
    return AppendMenuW(static_cast<HMENU>(menu), flags, id, Widen(text).c_str()) != FALSE;
}

int MenuCount(void* menu) { return GetMenuItemCount(static_cast<HMENU>(menu)); }

// Gives 0xFFFFFFFF for an entry that opens a submenu or a position that does not exist.
unsigned MenuItemId(void* menu, int pos) { return GetMenuItemID(static_cast<HMENU>(menu), pos); }

std::string MenuString(void* menu, int pos) {
    wchar_t buffer[256] = {};
    const int n =
        GetMenuStringW(static_cast<HMENU>(menu), static_cast<UINT>(pos), buffer, 256, MF_BYPOSITION);
    return Narrow(std::wstring_view(buffer, static_cast<std::size_t>(std::max(0, n))));
}

unsigned MenuState(void* menu, int pos) {
    return GetMenuState(static_cast<HMENU>(menu), static_cast<UINT>(pos), MF_BYPOSITION);
}

// SC_KEYMENU with a space is what Alt+Space produces. It is posted, so the caller returns before
// the menu starts its own message loop.
void OpenSystemMenu(Hwnd hwnd) { PostMessageW(H(hwnd), WM_SYSCOMMAND, SC_KEYMENU, ' '); }

void PopupMenu(void* menu, Hwnd owner, int x, int y) {
    // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND. The id is
    // then sent on as WM_SYSCOMMAND, the way a system menu reports a choice; 0 means that the menu
    // was dismissed. x and y are screen coordinates.
    const BOOL command = TrackPopupMenu(
        static_cast<HMENU>(menu), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, x, y, 0, H(owner), nullptr);
    if (command != 0) SendMessageW(H(owner), WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
}

int ShowMessageBox(Hwnd owner, std::string_view text, std::string_view caption, unsigned type) {
    return MessageBoxW(H(owner), Widen(text).c_str(), Widen(caption).c_str(), type);
}

}  // namespace nat
