// Message-map dispatch: the first matching entry of the window's map, else the window's
// default handling; a file exception escaping a handler is shown in a message box.
#include "platform/ui/MessageMap.h"

#include "platform/File.h"
#include "platform/qt/WndCore.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/backend/WindowDefaults.h"

namespace {

LRESULT DefaultWindowMessage(CWnd& window, const Message& msg) {
    if (msg.message != WM_COMMAND) return DefaultWindowHandling(window, msg);
    auto* core = window.Core().get();
    if (core == nullptr || core->kind != CoreKind::Window || msg.code != BN_CLICKED) return 0;
    CDialog* dialog = static_cast<DialogCore*>(core)->dialog;
    if (dialog == nullptr) return 0;
    if (msg.id == kIdOk) dialog->OnOK();
    if (msg.id == kIdCancel) dialog->OnCancel();
    return 0;
}

}  // namespace

LRESULT DispatchWindowMessage(CWnd& window, const Message& msg) {
    try {
        const MessageMap* map = window.GetMessageMap();
        const MessageMapEntry* entry = map ? map->Find(msg) : nullptr;
        if (entry != nullptr) return entry->handler(window, msg);
        return DefaultWindowMessage(window, msg);
    } catch (const CFileException& e) {
        AfxMessageBox(e.GetErrorMessage(), MB_OK | MB_ICONSTOP);
        return 0;
    }
}
