// What the backends of the control layer share of their own (no code above the layer
// includes this): the kinds of control a window's core can be, the handle class for each,
// and the main window slot's forgetting of a dialog that goes away.
#pragma once

#include <memory>

class CWnd;

enum class CoreKind { Window, Button, Edit, Static, GroupBox, Icon, Combo, Tree, List, Progress };

// A handle of the class for the control's kind (CButton, CListCtrl, ...).
std::unique_ptr<CWnd> HandleFor(CoreKind kind);

// The main window slot forgets `wnd` (a dialog being destroyed).
void ForgetMainWnd(CWnd* wnd);
