// QtAccess: the Qt objects behind the control layer's handles, for the Qt backend itself and
// for tests and tools that drive the real widgets. Code above the control layer never needs
// it: the public headers in platform/ui/ name no Qt type.
#pragma once

class CMenu;
class CWnd;
class QMenu;
class QWidget;

// The widget behind the handle; null before the window exists, after it is destroyed, and
// for a null handle.
QWidget* WidgetOf(const CWnd& wnd);
QWidget* WidgetOf(const CWnd* wnd);

// The Qt menu behind a system menu (created with the window), null before; binding it (the
// layer's own, with the window) builds its items from the menu's entries.
QMenu* QMenuOf(const CMenu& menu);
void BindQMenu(CMenu& menu, QMenu* qmenu);
