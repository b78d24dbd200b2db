// CMenu: the window's system menu, the layer's stand-in for the window manager's window
// menu (no window manager lets a program add items to its own). It holds the window
// commands the layer carries out (minimise, close) and what the program appends; choosing
// an item sends WM_SYSCOMMAND with its command number to the window. It opens by a
// right-click on the window's free area and by Shift+F10.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class CWnd;
struct MenuData;

class CMenu {
public:
    explicit CMenu(CWnd* owner);
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // MF_SEPARATOR, or MF_STRING with a command number and a text ("&" marks the mnemonic).
    bool AppendMenu(unsigned flags, unsigned id = 0, std::string_view text = {});
    int GetMenuItemCount() const;
    // The command number at `pos`; 0 for a separator, ~0u when out of range.
    unsigned GetMenuItemID(int pos) const;
    // The text as it was appended, "" for a separator or out of range.
    std::string GetMenuString(int pos) const;
    // MF_SEPARATOR for a separator, MF_STRING otherwise; ~0u when out of range.
    unsigned GetMenuState(int pos) const;
    // Carries out the item at `pos` as a choice of the user would (WM_SYSCOMMAND).
    bool Choose(int pos);
    // Opens the menu at the window's top-left corner, or at a screen point.
    void Popup();
    void Popup(int screenX, int screenY);
    void ResetToStandard();

    // The layer's own: the backend's state of the menu.
    MenuData* Data() const { return data_.get(); }

private:
    std::unique_ptr<MenuData> data_;
};
