// Win32Readback: what the backend's tests read back from the real windows, with the
// platform's own messages and functions, independently of the backend's code. Its file
// includes <windows.h>; this header names no Win32 type, so the tests that drive the
// control layer's classes (whose names <windows.h> would clash with) can include it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rb {

using Hwnd = void*;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

Hwnd Item(Hwnd dialog, int id);
std::string ClassName(Hwnd hwnd);
std::uint32_t Style(Hwnd hwnd);
std::uint32_t ExStyle(Hwnd hwnd);
std::string Text(Hwnd hwnd);  // WM_GETTEXT, as UTF-8
bool Enabled(Hwnd hwnd);
bool Visible(Hwnd hwnd);
bool Checked(Hwnd button);

// The control's rectangle in its dialog's client pixels, and a rectangle in dialog units
// mapped to pixels by the platform (MapDialogRect) on `dialog`.
Rect ControlRect(Hwnd control);
Rect MapDialogUnits(Hwnd dialog, int x, int y, int w, int h);
Rect ClientRect(Hwnd hwnd);
Rect OuterRect(Hwnd hwnd);
// The face name of the font the dialog uses (WM_GETFONT).
std::string DialogFontFace(Hwnd dialog);

// The named Win32 style bits, by name ("TVS_HASLINES", "WS_TABSTOP", ...); 0 for unknown.
std::uint32_t StyleBit(const std::string& name);

// Tree view: the top-level items' texts, the texts under the first top-level item, the
// count (TVM_GETCOUNT), an item's images and whether it has the state TVIS_EXPANDED.
std::vector<std::string> TreeTopTexts(Hwnd tree);
std::vector<std::string> TreeChildTexts(Hwnd tree, void* item);
unsigned TreeCount(Hwnd tree);
bool TreeImages(Hwnd tree, void* item, int& image, int& selected);
void* TreeImageList(Hwnd tree);
Rect TreeItemRect(Hwnd tree, void* item);

// List view: the column captions and widths, the rows' texts (LVM_GETITEMTEXT), the small
// image list.
std::vector<std::string> ListColumns(Hwnd list);
std::vector<int> ListColumnWidths(Hwnd list);
std::vector<std::vector<std::string>> ListRows(Hwnd list, int columns);
void* ListSmallImageList(Hwnd list);
int ImageListCount(void* list);

// Progress bar: PBM_GETPOS and PBM_GETRANGE.
int ProgressPos(Hwnd bar);
void ProgressRange(Hwnd bar, int& lower, int& upper);

// The system menu's items (GetSystemMenu, GetMenuString, GetMenuItemID, GetMenuState).
struct MenuItem {
    std::string text;
    unsigned id = 0;
    bool separator = false;
};
std::vector<MenuItem> SystemMenu(Hwnd window);

// Sends or posts a message as the platform would deliver it.
std::intptr_t Send(Hwnd hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
void Post(Hwnd hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
// A key pressed on the control that has the focus (WM_KEYDOWN, WM_CHAR, WM_KEYUP posted).
void PostKey(Hwnd hwnd, unsigned vkey);
// A mouse button at client point (x, y) of `hwnd`: down and up (and a double-click's second
// press when `doubleClick`), posted.
void PostClick(Hwnd hwnd, int x, int y, bool right, bool doubleClick);
void Focus(Hwnd hwnd);
Hwnd Focused();
bool Iconic(Hwnd hwnd);
void ShowMinimized(Hwnd hwnd);
void Restore(Hwnd hwnd);
void* WindowIcon(Hwnd hwnd, bool big);  // WM_GETICON
void* DragIcon(Hwnd hwnd);              // WM_QUERYDRAGICON answered by the window procedure
// Processes this thread's messages (with the dialog keyboard of `dialog`) until `done()` or
// about ten seconds of no progress; false when it gave up.
bool PumpUntil(Hwnd dialog, bool (*done)(void*), void* context);
void PumpPending(Hwnd dialog);
// How many messages of `message` wait for `hwnd` (null: any window of this thread).
int CountQueued(Hwnd hwnd, unsigned message);
// The UTF-16 units the control holds as its text (WM_GETTEXT).
std::u16string WideText(Hwnd hwnd);
// This program's version record: a text of its U.S. English / code page 1200 table (false
// when it has none), its fixed file and product versions as "a.b.c.d", its translations.
bool VersionText(const std::string& name, std::string& text);
std::string FixedVersion(bool product);
std::vector<std::uint32_t> VersionTranslations();
// The text of this program's string-table entry `id` (LoadStringW).
std::string ResourceString(unsigned id);
// A message box of this process with caption `caption` (null when none is shown), its
// message text, and a press of its OK button (posted, from any thread).
Hwnd FindMessageBox(const std::string& caption);
std::string MessageBoxText(Hwnd box);
void PressOk(Hwnd box);
// Window messages by name, for the tests' tables.
unsigned MessageNumber(const std::string& name);
// The hidden window that carries calls onto this thread (found by its class).
Hwnd CallWindow();

}  // namespace rb
