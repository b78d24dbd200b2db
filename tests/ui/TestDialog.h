// A dialog over the test template that records what its message map receives.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "tests/ui/TestTemplate.h"

// Each handler first notes its call in a public list and then, where CDialog has behaviour of its
// own, passes the call on. The dialog therefore acts as usual while a test reads what arrived and
// in which order.
class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(testtmpl::kDialog) {}

    // Names of the commands and notifications in the order they arrived; keys, timers and system
    // commands have lists of their own.
    std::vector<std::string> events;
    std::vector<unsigned short> keys;   // TVN_KEYDOWN virtual-key codes
    std::vector<unsigned> timers;       // WM_TIMER numbers
    std::vector<unsigned> sysCommands;  // WM_SYSCOMMAND numbers handled here
    // Set by a test to choose what OnDblclk answers to the tree.
    LRESULT dblclkResult = 0;
    // Runs inside OnButton after the click is recorded, so an exception thrown here leaves the
    // handler with "Button" already noted.
    std::function<void()> onButton;

    const MessageMap* GetMessageMap() const override {
        // Built on the first call and shared by all objects of the class, which works because it
        // holds member function pointers and no object.
        static const MessageMap map{
            MapSysCommand(&TestDialog::OnSys),
            MapCommand(BN_CLICKED, testtmpl::kButton, &TestDialog::OnButton),
            MapCommand(BN_CLICKED, testtmpl::kCheck, &TestDialog::OnCheck),
            MapTimer(&TestDialog::OnTimerMsg),
            MapCommand(CBN_SELCHANGE, testtmpl::kCombo, &TestDialog::OnCombo),
            MapNotify(TVN_KEYDOWN, testtmpl::kTree, &TestDialog::OnKey),
            MapNotify(NM_RCLICK, testtmpl::kTree, &TestDialog::OnRclick),
            MapNotify(NM_DBLCLK, testtmpl::kTree, &TestDialog::OnDblclk),
        };
        return &map;
    }

    void OnOK() override {
        // Recorded before the base class ends the dialog.
        events.push_back("OK");
        CDialog::OnOK();
    }
    void OnCancel() override {
        events.push_back("Cancel");
        CDialog::OnCancel();
    }
    // Also passes on numbers it does not know, so the close command still reaches the base class
    // and ends in OnCancel.
    void OnSys(unsigned id, LPARAM lParam) {
        sysCommands.push_back(id);
        CDialog::OnSysCommand(id, lParam);
    }
    void OnButton() {
        events.push_back("Button");
        if (onButton) onButton();
    }
    void OnCheck() { events.push_back("Check"); }
    void OnTimerMsg(unsigned id) { timers.push_back(id); }
    void OnCombo() { events.push_back("Combo"); }
    void OnKey(NMHDR* nm, LRESULT* result) {
        // NMHDR is the first member of NMTVKEYDOWN, so the header's address is also that of the
        // whole structure.
        keys.push_back(reinterpret_cast<NMTVKEYDOWN*>(nm)->wVKey);
        *result = 0;
    }
    void OnRclick(NMHDR*, LRESULT* result) {
        events.push_back("Rclick");
        *result = 0;
    }
    void OnDblclk(NMHDR*, LRESULT* result) {
        events.push_back("Dblclk");
        *result = dblclkResult;
    }
};
