// Native: the Win32 half of the backend as plain C++ functions. The files behind it include
// <windows.h> and <commctrl.h>; this header names no Win32 type, so that the files which
// implement the control layer's classes (and include the layer's headers, whose names
// <windows.h> would clash with) can call it. Handles are void*, text is the layer's UTF-8
// (WTF-8 for UTF-16 that is not valid Unicode), converted to UTF-16 at the Win32 boundary.
//
// Every call that takes a window may be made from any thread: a call on a window of the
// user-interface thread made from another thread is a sent message, which the platform
// carries out on that thread and waits for.
// Internal to platform/win32/ui.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DialogTemplate;
struct DialogCore;
struct WndCore;

namespace nat {

using Hwnd = void*;

// ---- text ----
// UTF-8 (and WTF-8, which also encodes lone surrogates) to UTF-16; a byte that starts no
// valid sequence becomes U+FFFD.
std::wstring Widen(std::string_view text);
// UTF-16 to UTF-8, lone surrogates as WTF-8 (so Widen gives the same UTF-16 back).
std::string Narrow(std::wstring_view text);

// ---- windows ----
std::string GetText(Hwnd hwnd);
void SetText(Hwnd hwnd, std::string_view text);
void Enable(Hwnd hwnd, bool enable);
bool IsEnabled(Hwnd hwnd);
void Show(Hwnd hwnd, int showCommand);
bool IsVisible(Hwnd hwnd);
bool IsIconic(Hwnd hwnd);
void SetFocus(Hwnd hwnd);
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Rect WindowRect(Hwnd hwnd);
Rect ClientRect(Hwnd hwnd);
void SetOuterSize(Hwnd hwnd, int width, int height);
intptr_t Send(Hwnd hwnd, unsigned message, uintptr_t wParam, intptr_t lParam);
bool Post(Hwnd hwnd, unsigned message, uintptr_t wParam, intptr_t lParam);
// The window's timer `id` (user-interface thread: timers belong to the window's thread).
bool SetTimer(Hwnd hwnd, unsigned id, unsigned elapseMs);
bool KillTimer(Hwnd hwnd, unsigned id);
void SetIcon(Hwnd hwnd, void* icon, bool big);
void* GetIcon(Hwnd hwnd, bool big);
bool IsWindow(Hwnd hwnd);

// ---- dialogs ----
// The in-memory extended dialog template (DLGTEMPLATEEX and its items) for `t`: the
// platform converts its dialog units to pixels by the template's font.
std::vector<std::uint16_t> BuildDialogTemplate(const DialogTemplate& t, bool look3d);
// Runs the dialog modally (DialogBoxIndirectParam); its result, or -1 when the window could
// not be created. `core` arrives with WM_INITDIALOG.
intptr_t RunModal(const DialogTemplate& t, Hwnd parent, DialogCore* core, bool look3d);
// Creates the dialog modeless (CreateDialogIndirectParam) and shows it; null on failure.
Hwnd CreateModeless(const DialogTemplate& t, Hwnd parent, DialogCore* core, bool look3d);
void EndModal(Hwnd hwnd, int result);
void Destroy(Hwnd hwnd);
// Centres the window over `over` (a visible window) or else on the screen's work area.
void Centre(Hwnd hwnd, Hwnd over);
Hwnd DlgItem(Hwnd dialog, int id);
// The dialog's child windows in creation (template) order, and a window's control number.
std::vector<Hwnd> ChildWindows(Hwnd dialog);
int ControlId(Hwnd hwnd);
// The template's initial entries of combo box `id` (CB_ADDSTRING each).
void AddComboEntry(Hwnd combo, std::string_view text);
// Processes the messages waiting for this thread (with the dialog keyboard of `dialog`, if
// any); false once WM_QUIT was seen.
bool PumpMessages(Hwnd dialog);
// Waits up to `ms` for a message to arrive for this thread (0: just look).
void WaitForMessage(unsigned ms);

// ---- buttons ----
int GetCheck(Hwnd button);
void SetCheck(Hwnd button, int check);
void Click(Hwnd button);  // BM_CLICK: the button as the user clicks it

// ---- combo box (drop-down list) ----
int ComboAdd(Hwnd combo, std::string_view text);
void ComboReset(Hwnd combo);
int ComboCount(Hwnd combo);
int ComboGetSel(Hwnd combo);
int ComboSetSel(Hwnd combo, int index);
bool ComboText(Hwnd combo, int index, std::string& text);
// The drive listing for combo boxes (DlgDirListComboBox): `path` is read and written back
// as the call leaves it; false when the call failed.
bool DirListCombo(Hwnd dialog, std::string& path, int comboId, int staticId, unsigned type);
// A tooltip over the closed box; `tooltip` is created on first use. User-interface thread.
void ComboSetTip(Hwnd combo, void*& tooltip, std::string_view text);

// ---- list view (report view) ----
int ListInsertColumn(Hwnd list, int index, std::string_view caption, int width);
int ListColumnCount(Hwnd list);
std::string ListColumnCaption(Hwnd list, int index);
int ListColumnWidth(Hwnd list, int index);
int ListInsertItem(Hwnd list, int index, std::string_view text, int image);
bool ListSetItemText(Hwnd list, int row, int column, std::string_view text);
bool ListGetItemText(Hwnd list, int row, int column, std::string& text);
bool ListDeleteItem(Hwnd list, int row);
bool ListDeleteAll(Hwnd list);
int ListCount(Hwnd list);
int ListNextItem(Hwnd list, int start, unsigned flags);
bool ListEnsureVisible(Hwnd list, int row, bool partialOK);
bool ListScroll(Hwnd list, int dx, int dy);
int ListItemImage(Hwnd list, int row);  // -1 when none or no such row
void ListSetImageList(Hwnd list, void* imageList, int which);
void* ListGetImageList(Hwnd list, int which);
bool ListIsReportView(Hwnd list);
bool ListHasFullRowSelect(Hwnd list);

// ---- tree view ----
// Items are the tree's own handles. The text of an item is kept as the exact bytes given in
// a string the item's lParam points at; FreeTreeItemText releases it (TVN_DELETEITEM).
void* TreeInsert(Hwnd tree, std::string_view text, int image, int selectedImage, void* parent, void* after);
bool TreeDelete(Hwnd tree, void* item);
unsigned TreeCount(Hwnd tree);
// TVGN_... relations: 0 root, 1 next, 2 previous, 3 parent, 4 child, 9 caret.
void* TreeNext(Hwnd tree, void* item, unsigned relation);
bool TreeSelect(Hwnd tree, void* item);
bool TreeGetText(Hwnd tree, void* item, std::string& text);
std::string TreeShownText(Hwnd tree, void* item);  // the text the control draws
bool TreeSetText(Hwnd tree, void* item, std::string_view text);
bool TreeGetImage(Hwnd tree, void* item, int& image, int& selectedImage);
bool TreeSetImage(Hwnd tree, void* item, int image, int selectedImage);
bool TreeExpand(Hwnd tree, void* item, unsigned code);
bool TreeIsExpanded(Hwnd tree, void* item);
bool TreeEnsureVisible(Hwnd tree, void* item);
void TreeSetImageList(Hwnd tree, void* imageList);
void* TreeGetImageList(Hwnd tree);
bool TreeItemRect(Hwnd tree, void* item, Rect& rect);  // the item's text rectangle
void FreeTreeItemText(std::intptr_t lParam);

// ---- progress bar ----
void ProgressSet(Hwnd bar, int lower, int upper, int pos);
int ProgressGetPos(Hwnd bar);
void ProgressGetRange(Hwnd bar, int& lower, int& upper);

// ---- styles, for tests ----
std::uint32_t Style(Hwnd hwnd);
std::uint32_t ExStyle(Hwnd hwnd);
std::string ClassName(Hwnd hwnd);

// ---- icons, image lists, painting, menus, message box ----
// The icon resource `id` of the program at the system's standard icon size; null if none.
void* LoadIconResource(int id);
int SystemMetric(int index);
void* ImageListCreate(int cx, int cy, unsigned flags, int initial, int grow);
int ImageListAdd(void* list, void* icon);
int ImageListCount(void* list);
void ImageListDestroy(void* list);
struct Paint {
    void* hdc = nullptr;
    unsigned char ps[128] = {};  // PAINTSTRUCT
};
void BeginPaint(Hwnd hwnd, Paint& paint);
void EndPaint(Hwnd hwnd, Paint& paint);
void EraseIconBackground(Hwnd hwnd, void* hdc);
bool DrawIcon(void* hdc, int x, int y, void* icon);
void DefaultPaint(Hwnd hwnd);
void DefaultSysCommand(Hwnd hwnd, unsigned command, intptr_t lParam);
void* SystemMenu(Hwnd hwnd, bool revert);
bool MenuAppend(void* menu, unsigned flags, unsigned id, std::string_view text);
int MenuCount(void* menu);
unsigned MenuItemId(void* menu, int pos);
std::string MenuString(void* menu, int pos);
unsigned MenuState(void* menu, int pos);
// Opens the window's system menu as Alt+Space does / a menu at a screen point (the chosen
// command arrives as WM_SYSCOMMAND).
void OpenSystemMenu(Hwnd hwnd);
void PopupMenu(void* menu, Hwnd owner, int x, int y);
int ShowMessageBox(Hwnd owner, std::string_view text, std::string_view caption, unsigned type);
void InitCommonControls();

// ---- the user-interface thread ----
unsigned long CurrentThreadId();
// The hidden window of the user-interface thread through which other threads have it run
// work: Run sends it a message and waits; PostRun queues and returns. Created on first use
// on the user-interface thread.
Hwnd CallWindow();
void CreateCallWindow();
bool SendRun(void* call);  // `call` is a std::function<void()>*
bool PostRun(void* call);  // `call` is a std::function<void()>*; null: the refresh message
// The refresh again after `ms` (a timer of the hidden window; user-interface thread).
void RefreshLater(unsigned ms);
unsigned long long Milliseconds();  // a monotonic clock

}  // namespace nat

// ---- what the Win32 half calls back into the layer (defined there) ----
namespace bridge {

// One message for a dialog's message map, as the dialog procedure got it.
struct NativeMessage {
    unsigned message = 0;
    int code = 0;  // WM_COMMAND / WM_NOTIFY notification code
    int id = 0;    // control number
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    unsigned short vkey = 0;  // TVN_KEYDOWN
    unsigned keyFlags = 0;
};

// WM_INITDIALOG: the window exists as `hwnd`; builds the control handles and runs
// OnInitDialog. Its answer (true: the platform sets the focus).
bool InitDialog(DialogCore* core, nat::Hwnd hwnd);
// A message for the dialog's message map; false when neither the map nor the layer's
// default handling took it (the platform's default handling then runs). `result` is the
// message's answer.
bool Dispatch(DialogCore* core, const NativeMessage& msg, std::intptr_t& result);
// The window is being destroyed (WM_NCDESTROY).
void WindowGone(DialogCore* core);
// The refresh message arrived on the user-interface thread.
void RunRefresh();
// A run request arrived on the user-interface thread.
bool RunCall(void* call);
void RunPosted(void* call);

}  // namespace bridge
