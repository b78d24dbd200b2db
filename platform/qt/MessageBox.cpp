// AfxMessageBox over the main window, on the user-interface thread.
#include "platform/ui/MessageBox.h"

#include <QMessageBox>

#include <string>

#include "platform/qt/QtAccess.h"
#include "platform/ui/Thread.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/Wnd.h"

// Shows a text with an OK button over the main window and returns once it is dismissed. The box
// runs on the user-interface thread; the text is copied for it, and the answer comes back through
// a captured local.
int AfxMessageBox(std::string_view text, unsigned type) {
    int answer = 0;
    const std::string copy(text);
    RunOnUiThread([&answer, copy, type] {
        CWnd* main = AfxGetMainWnd();
        QWidget* parent = WidgetOf(main);
        QMessageBox box((type & MB_ICONSTOP) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon,
                        QString::fromUtf8(AfxGetAppName()),
                        QString::fromUtf8(copy.data(), static_cast<qsizetype>(copy.size())), QMessageBox::Ok,
                        parent);
        box.exec();
        answer = IDOK_ANSWER;
    });
    return answer;
}
