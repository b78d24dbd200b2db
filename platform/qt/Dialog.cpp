// CDialog: a window from its template, its modal or modeless run, its end, and the data
// exchange.
#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

#include "platform/qt/ControlWidgets.h"
#include "platform/qt/DialogControls.h"
#include "platform/qt/DialogHost.h"
#include "platform/qt/QtAccess.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Thread.h"
#include "platform/ui/UiThread.h"

// Builds a dialog's window and carries it through its life; the DialogCore holds the state shared
// by the steps. CreateAndShow builds the window from the template, runs OnInitDialog and shows the
// result unless the dialog has already ended. DoModal adds the modal loop, which EndDialog stops
// after storing the result in the core, and then destroys the window. A modeless dialog is only
// hidden by EndDialog and keeps its window until DestroyWindow. Building must happen on the
// user-interface thread, while ending and destroying are passed to it.
bool CDialog::CreateWindowFromTemplate() {
    if (template_ == nullptr || QApplication::instance() == nullptr || !IsUiThread()) return false;
    auto core = std::make_shared<DialogCore>();
    core->dialog = this;
    core->tmpl = template_;
    core->text = template_->caption;
    Attach(core);

    // With no parent given, a dialog other than the main window belongs to the main window
    // (shown over it, centred on it).
    CWnd* owner = parent_;
    if (owner == nullptr && AfxGetMainWnd() != this) owner = AfxGetMainWnd();
    QWidget* parentWidget = WidgetOf(owner);
    auto* host = new DialogHost(core.get(), parentWidget);
    core->widget = host;
    // A window with a task-bar button is a normal top-level window; others are dialogs.
    Qt::WindowFlags flags = ((template_->styles & ws::AppWindow) != 0 ? Qt::Window : Qt::Dialog) |
                            Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    // CustomizeWindowHint switches off Qt's default title-bar buttons, so each one the template
    // offers must be asked for.
    if ((template_->styles & ws::SysMenu) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((template_->styles & ws::MinimizeBox) != 0) flags |= Qt::WindowMinimizeButtonHint;
    if ((template_->styles & ws::MaximizeBox) != 0) flags |= Qt::WindowMaximizeButtonHint;
    host->setWindowFlags(flags);
    host->setWindowTitle(QString::fromUtf8(template_->caption));
    // The template's font, or the nearest narrow sans serif this machine has, at the pixel
    // size an 8-point dialog font has at 96 dots per inch, so captions fit their controls.
    QFont font = host->font();
    font.setFamilies({QString::fromUtf8(template_->fontName), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica"),
                      QStringLiteral("DejaVu Sans")});
    // A point is 1/72 inch, so 8 points give 8 * 96 / 72 = 10 pixels in whole numbers. At least 1
    // is kept because Qt rejects a pixel size of 0.
    font.setPixelSize(std::max(1, template_->fontPoints * 96 / 72));
    // Must come before CreateControls, which copies the host's font to each control.
    host->setFont(font);
    const QSize client(DialogUnitsToPixelsX(template_->w), DialogUnitsToPixelsY(template_->h));
    host->resize(client);

    CreateControls(*core, host);

    if ((template_->styles & ws::SysMenu) != 0) {
        core->sysMenu = std::make_unique<CMenu>(this);
        BindQMenu(*core->sysMenu, new QMenu(host));
        auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), host);
        // A raw pointer is enough: the shortcut is a child of the host, and DestroyWindow holds
        // the core while it deletes the host.
        DialogCore* raw = core.get();
        QObject::connect(shortcut, &QShortcut::activated, host, [raw] {
            if (raw->sysMenu) raw->sysMenu->Popup();
        });
    }
    if ((template_->styles & ws::ThickFrame) == 0) host->setFixedSize(client);
    return true;
}

bool CDialog::Create() { return CreateAndShow(false); }

bool CDialog::CreateAndShow(bool modal) {
    // A dialog that already has its window is left as it is, and OnInitDialog does not run again.
    if (WidgetOf(*this) != nullptr) return true;
    if (!CreateWindowFromTemplate()) return false;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    core->ended = false;
    // The counterpart of EndUiThreadCalls, which DoModal calls once the main window is gone.
    if (AfxGetMainWnd() == this) ResumeUiThreadCalls();

    const bool defaultFocus = OnInitDialog();
    // Read again after OnInitDialog, which may have destroyed the window.
    auto* host = static_cast<DialogHost*>(core->widget.data());
    if (host == nullptr) return false;
    if (defaultFocus) {
        for (auto& child : core->children) {
            QWidget* w = child->widget.data();
            // Picks the first usable tab stop in template order, as CreateControls gives
            // StrongFocus only to tab stops. isHidden is asked because isVisible is false for
            // every child until the host is shown.
            if (w != nullptr && w->focusPolicy() == Qt::StrongFocus && !w->isHidden() && w->isEnabled()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    // OnInitDialog may have called EndDialog. The window is then never shown, but creation still
    // counts as a success, so DoModal returns the stored result and not -1.
    if (core->ended) return true;
    host->winId();  // the platform window exists from here on, with what it knows of its frame
    {
        std::string caption;
        {
            std::lock_guard lock(core->mu);
            caption = core->text;
        }
        // Needs the platform window made above: ApplyWindowTitle sets the native title only when
        // there is one.
        ApplyWindowTitle(host, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    }
    core->ApplyOuterSize();
    host->Centre();
    // Lets FrameMayHaveChanged centre the window again when the real frame margins become known,
    // until the timer in showEvent switches this off after 40 looks 50 ms apart, about two
    // seconds.
    host->recentreOnFrame = true;
    if (modal) host->setWindowModality(Qt::ApplicationModal);
    host->show();
    host->FrameMayHaveChanged();
    host->Centre();
    core->UpdateRectMirror();
    return true;
}

int CDialog::DoModal() {
    if (!CreateAndShow(true)) return -1;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    // After an EndDialog in OnInitDialog, exec would start a loop that no one is left to end.
    if (!core->ended) {
        auto* host = static_cast<DialogHost*>(core->widget.data());
        host->exec();
    }
    const int result = core->endResult;
    const bool mainWindow = AfxGetMainWnd() == this;
    DestroyWindow();
    if (mainWindow) EndUiThreadCalls();
    return result;
}

void CDialog::DestroyWindow() {
    if (!core_ || core_->kind != CoreKind::Window) return;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    QWidget* w = core->widget.data();
    if (w == nullptr) return;
    auto destroy = [core, w] {
        for (auto& [id, timer] : core->timers) delete timer;
        core->timers.clear();
        // The cores can outlive their widgets, so the list's model pointer is cleared before the
        // window goes.
        for (auto& child : core->children)
            if (child->kind == CoreKind::List) static_cast<ListCore*>(child.get())->model = nullptr;
        // The QMenu is a child of the host and dies with it, so the CMenu has to let go of it
        // first.
        if (core->sysMenu) BindQMenu(*core->sysMenu, nullptr);
        // Cleared before the delete, so events during destruction find no widget through the core.
        core->widget = nullptr;
        delete w;
    };
    RunOnUiThread(destroy);
}

void CDialog::EndDialog(int result) {
    if (!core_ || core_->kind != CoreKind::Window) return;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    RunOnUiThread([core, result] {
        core->ended = true;
        core->endResult = result;
        // DialogHost turns accept and reject into OK and Cancel commands, which would come back to
        // the dialog; done really closes it.
        if (auto* host = static_cast<QDialog*>(core->widget.data())) host->QDialog::done(result);
    });
}

bool CDialog::IsEnded() const {
    if (!core_ || core_->kind != CoreKind::Window) return false;
    return static_cast<DialogCore*>(core_.get())->ended;
}

int CDialog::GetEndResult() const {
    if (!core_ || core_->kind != CoreKind::Window) return 0;
    return static_cast<DialogCore*>(core_.get())->endResult;
}

// Fills the controls from the dialog's data; returning true asks CreateAndShow to choose the first
// focus. An override that sets the focus itself returns false.
bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}
