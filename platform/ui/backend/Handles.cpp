/*
 * Turns a control kind into a new handle object of the matching class, owned by the caller, and
 * gives window messages their fallback treatment. The two functions share no state. The fallback
 * calls the CWnd handlers through a CWnd reference; as these are not virtual, a same-named method
 * in a derived class is not entered again from here.
 */
#include "platform/ui/backend/Handles.h"
#include "platform/ui/backend/WindowDefaults.h"

#include "platform/ui/Button.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/Wnd.h"

std::unique_ptr<CWnd> HandleFor(CoreKind kind) {
    switch (kind) {
        case CoreKind::Button:
            return std::make_unique<CButton>();
        case CoreKind::Edit:
            return std::make_unique<CEdit>();
        case CoreKind::Static:
        case CoreKind::GroupBox:
        case CoreKind::Icon:
            return std::make_unique<CStatic>();
        case CoreKind::Combo:
            return std::make_unique<CComboBox>();
        case CoreKind::Tree:
            return std::make_unique<CTreeCtrl>();
        case CoreKind::List:
            return std::make_unique<CListCtrl>();
        case CoreKind::Progress:
            return std::make_unique<CProgressCtrl>();
        // Window, like a value outside the enumeration, ends at the plain CWnd below.
        case CoreKind::Window:
            break;
    }
    return std::make_unique<CWnd>();
}

LRESULT DefaultWindowHandling(CWnd& window, const Message& msg) {
    switch (msg.message) {
        case WM_SYSCOMMAND:
            window.OnSysCommand(static_cast<unsigned>(msg.wParam), msg.lParam);
            return 0;
        case WM_QUERYDRAGICON:
            // The answer is the big icon's handle itself, carried as an integer.
            return reinterpret_cast<LRESULT>(window.GetIcon(true));
        case WM_PAINT:
            window.OnPaint();
            return 0;
        case WM_TIMER:
            window.OnTimer(static_cast<unsigned>(msg.wParam));
            return 0;
        default:
            return 0;
    }
}
