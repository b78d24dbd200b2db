// CDialog: windows built from templates, their controls, keyboard and close handling, the
// window timers, the system menu stand-in, message dispatch and the message box.
#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include "platform/File.h"
#include "platform/ui/Button.h"
#include "platform/ui/ComboBox.h"
#include "platform/qt/ControlWidgets.h"
#include "platform/qt/QtAccess.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/PaintDC.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/Thread.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/UiThread.h"

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

void SendCommandTo(DialogCore* core, int id) {
    if (core == nullptr || core->dialog == nullptr) return;
    Message msg;
    msg.message = WM_COMMAND;
    msg.code = BN_CLICKED;
    msg.id = id;
    DispatchWindowMessage(*core->dialog, msg);
}

}  // namespace

// The dialog window itself.
struct DialogHost : QDialog {
    DialogHost(DialogCore* c, QWidget* parent) : QDialog(parent), core(c) {}
    DialogCore* core;
    bool recentreOnFrame = false;
    bool refusing = false;  // a refused maximise is being undone

    void Centre() {
        const QSize outer = frameGeometry().size();
        QRect area;
        if (parentWidget() != nullptr && parentWidget()->isVisible()) {
            area = parentWidget()->window()->frameGeometry();
        } else {
            QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
            if (screen == nullptr) return;
            area = screen->availableGeometry();
        }
        move(area.left() + (area.width() - outer.width()) / 2,
             area.top() + (area.height() - outer.height()) / 2);
    }

    void FrameMayHaveChanged() {
        QWindow* handle = windowHandle();
        if (refusing && handle != nullptr) {
            // The window manager is putting the window back; its frame of a maximised window
            // is no frame to size the window by. Done once the window has its old frame again.
            if (handle->frameMargins() != core->appliedMargins || windowState() != Qt::WindowNoState) return;
            refusing = false;
        }
        if (handle != nullptr && handle->frameMargins() != core->appliedMargins) {
            if (core->outerWidth > 0) core->ApplyOuterSize();
            core->appliedMargins = handle->frameMargins();
            if (recentreOnFrame) Centre();
        }
        core->UpdateRectMirror();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const auto mods = e->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
            switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                auto* button = qobject_cast<QPushButton*>(focusWidget());
                if (button != nullptr && button->isEnabled()) {
                    button->click();
                } else {
                    SendCommandTo(core, kIdOk);
                }
                return;
            }
            case Qt::Key_Escape:
                SendCommandTo(core, kIdCancel);
                return;
            default:
                break;
            }
        }
        e->ignore();
    }
    // The window's close command goes through the system command; the window counts as
    // closed only when that ended the dialog (the application's quit then goes on too).
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        if (core->dialog == nullptr) return;
        Message msg;
        msg.message = WM_SYSCOMMAND;
        msg.wParam = SC_CLOSE;
        DispatchWindowMessage(*core->dialog, msg);
        if (core->ended) e->accept();
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        QWidget* under = childAt(e->pos());
        if (under == nullptr && core->sysMenu) {
            core->sysMenu->Popup(e->globalPos().x(), e->globalPos().y());
            e->accept();
            return;
        }
        e->ignore();
    }
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        FrameMayHaveChanged();
        // A window manager tells the frame's size some time after the window is mapped and
        // not always with a move or resize: look again for a little while.
        auto* watch = new QTimer(this);
        auto looks = std::make_shared<int>(0);
        QObject::connect(watch, &QTimer::timeout, this, [this, watch, looks] {
            FrameMayHaveChanged();
            if (++*looks >= 40) {
                recentreOnFrame = false;  // from here on the window stays where the user puts it
                watch->deleteLater();
            }
        });
        watch->start(50);
    }
    void moveEvent(QMoveEvent* e) override {
        QDialog::moveEvent(e);
        FrameMayHaveChanged();
    }
    void resizeEvent(QResizeEvent* e) override {
        QDialog::resizeEvent(e);
        FrameMayHaveChanged();
    }
    // The window states that the template does not offer: without a maximize box, neither
    // maximised nor full screen.
    Qt::WindowStates RefusedStates() const {
        if (core->tmpl != nullptr && (core->tmpl->styles & ws::MaximizeBox) != 0) return {};
        return Qt::WindowMaximized | Qt::WindowFullScreen;
    }
    void changeEvent(QEvent* e) override {
        QDialog::changeEvent(e);
        if (e->type() == QEvent::WindowStateChange) {
            // Some window managers (openbox) offer Maximize for every resizable window,
            // whatever the window's hints say; a window without a maximize box turns the
            // request down and keeps its place and size.
            const Qt::WindowStates refused = windowState() & RefusedStates();
            if (refused != Qt::WindowStates()) {
                refusing = true;
                setWindowState(windowState() & ~refused);
                // Should the window manager not put the frame back, the window is sized anew.
                QTimer::singleShot(1000, this, [this] {
                    refusing = false;
                    FrameMayHaveChanged();
                });
            }
            std::lock_guard lock(core->mu);
            core->iconic = (windowState() & Qt::WindowMinimized) != 0;
        }
    }
    void paintEvent(QPaintEvent* e) override {
        QDialog::paintEvent(e);
        if (core->dialog == nullptr) return;
        QWidget* before = CurrentlyPainting();
        SetCurrentlyPainting(this);
        Message msg;
        msg.message = WM_PAINT;
        DispatchWindowMessage(*core->dialog, msg);
        SetCurrentlyPainting(before);
    }
    // Qt's own ways to end a dialog go through the OK and Cancel commands.
    void accept() override { SendCommandTo(core, kIdOk); }
    void reject() override { SendCommandTo(core, kIdCancel); }
};

// ---- DialogCore ----

namespace {

// The caption as the widget's title, and as the title the window system gets. Qt hands an
// empty title on to the window system as the application's name, so an empty caption goes
// as one space, which shows as nothing.
void ApplyWindowTitle(QWidget* w, const QString& caption) {
    if (w->windowTitle() != caption) w->setWindowTitle(caption);
    QWindow* handle = w->windowHandle();
    if (handle == nullptr) return;
    const QString shown = caption.isEmpty() ? QStringLiteral(" ") : caption;
    if (handle->title() != shown) handle->setTitle(shown);
}

}  // namespace

DialogCore::~DialogCore() = default;

WndCore* DialogCore::Child(int controlId) const {
    for (auto& child : children)
        if (child->id == controlId) return child.get();
    return nullptr;
}

void DialogCore::ApplyOuterSize() {
    QWidget* w = widget.data();
    if (w == nullptr || outerWidth <= 0 || outerHeight <= 0) return;
    QMargins m;
    if (QWindow* handle = w->windowHandle()) m = handle->frameMargins();
    appliedMargins = m;
    w->resize(std::max(1, outerWidth - m.left() - m.right()), std::max(1, outerHeight - m.top() - m.bottom()));
    UpdateRectMirror();
}

void DialogCore::UpdateRectMirror() {
    QWidget* w = widget.data();
    if (w == nullptr) return;
    const QRect r = w->frameGeometry();
    std::lock_guard lock(mu);
    rectLeft = r.left();
    rectTop = r.top();
    rectRight = r.left() + r.width();
    rectBottom = r.top() + r.height();
}

void DialogCore::SyncToWidget() {
    QWidget* w = widget.data();
    if (w == nullptr) return;
    std::string t;
    bool en;
    {
        std::lock_guard lock(mu);
        t = text;
        en = enabled;
    }
    const QString title = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    ApplyWindowTitle(w, title);
    if (w->isEnabled() != en) w->setEnabled(en);
    HICON icon = bigIcon ? bigIcon : smallIcon;
    if (icon != nullptr) {
        QIcon q = QIconOf(bigIcon);
        if (smallIcon != nullptr && smallIcon != bigIcon)
            for (const QSize& s : QIconOf(smallIcon).availableSizes())
                q.addPixmap(QIconOf(smallIcon).pixmap(s));
        w->setWindowIcon(q);
    }
}

// ---- controls from the template ----

namespace {

std::unique_ptr<CWnd> HandleFor(CoreKind kind) {
    switch (kind) {
    case CoreKind::Button: return std::make_unique<CButton>();
    case CoreKind::Edit: return std::make_unique<CEdit>();
    case CoreKind::Static:
    case CoreKind::GroupBox:
    case CoreKind::Icon: return std::make_unique<CStatic>();
    case CoreKind::Combo: return std::make_unique<CComboBox>();
    case CoreKind::Tree: return std::make_unique<CTreeCtrl>();
    case CoreKind::List: return std::make_unique<CListCtrl>();
    case CoreKind::Progress: return std::make_unique<CProgressCtrl>();
    case CoreKind::Window: break;
    }
    return std::make_unique<CWnd>();
}

void CreateControls(DialogCore& dialog, QWidget* host) {
    const DialogTemplate& t = *dialog.tmpl;
    int groupIndex = 0;
    std::map<int, QButtonGroup*> groups;
    std::vector<QWidget*> toLower;
    for (const DialogItemTemplate& item : t.items) {
        if ((item.styles & ts::Group) != 0) ++groupIndex;
        std::shared_ptr<WndCore> core;
        QWidget* w = nullptr;
        const QString caption = QString::fromUtf8(item.caption);
        switch (item.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            core = std::make_shared<WndCore>(CoreKind::Button, item.id);
            auto* b = new QPushButton(caption, host);
            b->setAutoDefault(false);
            b->setDefault(false);
            w = b;
            break;
        }
        case ControlKind::RadioButton:
        case ControlKind::CheckBox: {
            core = std::make_shared<WndCore>(CoreKind::Button, item.id);
            QAbstractButton* b = nullptr;
            if (item.kind == ControlKind::RadioButton) {
                auto* r = new QRadioButton(caption, host);
                r->setAutoExclusive(false);
                QButtonGroup*& group = groups[groupIndex];
                if (group == nullptr) {
                    group = new QButtonGroup(host);
                    group->setExclusive(true);
                    dialog.radioGroups.push_back(group);
                }
                group->addButton(r);
                b = r;
            } else {
                b = new QCheckBox(caption, host);
            }
            if ((item.styles & ts::LeftText) != 0) b->setLayoutDirection(Qt::RightToLeft);
            w = b;
            break;
        }
        case ControlKind::GroupBox: {
            core = std::make_shared<WndCore>(CoreKind::GroupBox, item.id);
            auto* g = new QGroupBox(caption, host);
            g->setAlignment(Qt::AlignLeft);
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            g->setFocusPolicy(Qt::NoFocus);
            toLower.push_back(g);
            w = g;
            break;
        }
        case ControlKind::Static: {
            core = std::make_shared<WndCore>(CoreKind::Static, item.id);
            auto* l = new QLabel(host);
            l->setTextFormat(Qt::PlainText);
            l->setText(caption);
            l->setAlignment(((item.styles & ts::AlignCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            w = l;
            break;
        }
        case ControlKind::Icon: {
            core = std::make_shared<WndCore>(CoreKind::Icon, item.id);
            auto* l = new QLabel(host);
            const int size = GetSystemIconSize();
            l->setPixmap(QIconOf(LoadIconResource(item.iconId)).pixmap(size, size));
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            w = l;
            break;
        }
        case ControlKind::Edit: {
            core = std::make_shared<WndCore>(CoreKind::Edit, item.id);
            auto* e = new QLineEdit(host);
            e->setFrame((item.styles & ts::Border) != 0);
            w = e;
            break;
        }
        case ControlKind::ComboBox: {
            core = std::make_shared<ComboCore>(item.id);
            auto* c = new QComboBox(host);
            for (const auto& entry : t.comboEntries)
                if (entry.first == item.id) c->addItem(QString::fromUtf8(entry.second));
            w = c;
            break;
        }
        case ControlKind::TreeView: {
            auto tree = std::make_shared<TreeCore>(item.id);
            w = MakeTreeWidget(tree.get(), host);
            core = tree;
            break;
        }
        case ControlKind::ListView: {
            auto list = std::make_shared<ListCore>(item.id);
            w = MakeListView(list.get(), host);
            core = list;
            break;
        }
        case ControlKind::Progress: {
            auto progress = std::make_shared<ProgressCore>(item.id);
            auto* p = new QProgressBar(host);
            p->setOrientation((item.styles & ts::Vertical) != 0 ? Qt::Vertical : Qt::Horizontal);
            p->setTextVisible(false);
            p->setRange(0, 100);
            p->setValue(0);
            w = p;
            core = progress;
            break;
        }
        }
        core->owner = &dialog;
        core->templateKind = item.kind;
        core->widget = w;
        core->enabled = (item.styles & ts::Disabled) == 0;
        core->visible = (item.styles & ts::Hidden) == 0;
        if (core->kind == CoreKind::Button || core->kind == CoreKind::Static || core->kind == CoreKind::GroupBox)
            core->text = item.caption;
        w->setGeometry(DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y), DialogUnitsToPixelsX(item.w),
                       DialogUnitsToPixelsY(item.h));
        if (item.kind == ControlKind::ComboBox) {
            // The template's height includes the dropped list; the closed box keeps its own.
            w->resize(w->width(), std::min(w->height(), w->sizeHint().height()));
        }
        if (core->kind != CoreKind::GroupBox && core->kind != CoreKind::Static && core->kind != CoreKind::Icon)
            w->setFocusPolicy((item.styles & ts::TabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
        w->setFont(host->font());  // item views take a font of their own otherwise
        w->setEnabled(core->enabled);
        w->setVisible(core->visible);

        WndCore* raw = core.get();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            QObject::connect(b, &QAbstractButton::toggled, b, [raw](bool on) {
                std::lock_guard lock(raw->mu);
                raw->checked = on ? 1 : 0;
            });
            QObject::connect(b, &QAbstractButton::clicked, b, [raw] { raw->Notify(WM_COMMAND, BN_CLICKED); });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QObject::connect(e, &QLineEdit::textChanged, e, [raw](const QString& s) {
                std::lock_guard lock(raw->mu);
                raw->text = s.toStdString();
            });
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            QObject::connect(c, qOverload<int>(&QComboBox::activated), c,
                             [raw](int) { raw->Notify(WM_COMMAND, CBN_SELCHANGE); });
            // The closed box shows the tooltip of its current entry.
            QObject::connect(c, &QComboBox::currentIndexChanged, c, [c](int index) {
                c->setToolTip(index < 0 ? QString() : c->itemData(index, Qt::ToolTipRole).toString());
            });
        }

        dialog.children.push_back(core);
        if (item.id != -1 && dialog.handles.find(item.id) == dialog.handles.end()) {
            auto handle = HandleFor(core->kind);
            handle->Attach(core);
            dialog.handles.emplace(item.id, std::move(handle));
        }
    }
    // Group boxes lie under the controls they frame, whatever their place in the template.
    for (QWidget* w : toLower) w->lower();
}

}  // namespace

// ---- CDialog ----

CDialog::CDialog(int templateId, CWnd* parent) : template_(FindDialogTemplate(templateId)), parent_(parent) {}

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent) : template_(&dialogTemplate), parent_(parent) {}

CDialog::~CDialog() {
    DestroyWindow();
    ForgetMainWnd(this);
}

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
    font.setPixelSize(std::max(1, template_->fontPoints * 96 / 72));
    host->setFont(font);
    const QSize client(DialogUnitsToPixelsX(template_->w), DialogUnitsToPixelsY(template_->h));
    host->resize(client);

    CreateControls(*core, host);

    if ((template_->styles & ws::SysMenu) != 0) {
        core->sysMenu = std::make_unique<CMenu>(this);
        BindQMenu(*core->sysMenu, new QMenu(host));
        auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), host);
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
    if (WidgetOf(*this) != nullptr) return true;
    if (!CreateWindowFromTemplate()) return false;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    core->ended = false;
    if (AfxGetMainWnd() == this) ResumeUiThreadCalls();

    const bool defaultFocus = OnInitDialog();
    auto* host = static_cast<DialogHost*>(core->widget.data());
    if (host == nullptr) return false;
    if (defaultFocus) {
        for (auto& child : core->children) {
            QWidget* w = child->widget.data();
            if (w != nullptr && w->focusPolicy() == Qt::StrongFocus && !w->isHidden() && w->isEnabled()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    if (core->ended) return true;
    host->winId();  // the platform window exists from here on, with what it knows of its frame
    {
        std::string caption;
        {
            std::lock_guard lock(core->mu);
            caption = core->text;
        }
        ApplyWindowTitle(host, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    }
    core->ApplyOuterSize();
    host->Centre();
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
    if (!core->ended) {
        auto* host = static_cast<DialogHost*>(core->widget.data());
        core->modal = true;
        host->exec();
        core->modal = false;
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
        for (auto& child : core->children)
            if (child->kind == CoreKind::List) static_cast<ListCore*>(child.get())->model = nullptr;
        core->radioGroups.clear();
        if (core->sysMenu) BindQMenu(*core->sysMenu, nullptr);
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

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return true;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog(kIdOk);
}

void CDialog::OnCancel() { EndDialog(kIdCancel); }

void CDialog::DoDataExchange(CDataExchange*) {}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr) return;
    CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id);
    if (item == nullptr) return;
    // Bound once per window: a dialog run again binds its members to the new window's controls.
    if (control.Core() != item->Core()) control.Attach(item->Core());
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr) return;
    if (pDX->m_bSaveAndValidate)
        value = pDX->m_pDlgWnd->GetDlgItemText(id);
    else
        pDX->m_pDlgWnd->SetDlgItemText(id, value);
}

// ---- window timers ----

unsigned CWnd::SetTimer(unsigned id, unsigned elapseMs) {
    if (!core_ || core_->kind != CoreKind::Window) return 0;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    auto start = [core, id, elapseMs] {
        QWidget* w = core->widget.data();
        if (w == nullptr) return;
        QTimer*& timer = core->timers[id];
        if (timer == nullptr) {
            timer = new QTimer(w);
            std::weak_ptr<DialogCore> weak = core;
            QObject::connect(timer, &QTimer::timeout, w, [weak, id] {
                auto c = weak.lock();
                if (!c || c->dialog == nullptr) return;
                Message msg;
                msg.message = WM_TIMER;
                msg.wParam = id;
                DispatchWindowMessage(*c->dialog, msg);
            });
        }
        timer->start(static_cast<int>(elapseMs));  // a running timer starts its period anew
    };
    if (IsUiThread()) {
        if (core->widget.isNull()) return 0;
        start();
        return id;
    }
    return PostToUiThread(start) ? id : 0;
}

bool CWnd::KillTimer(unsigned id) {
    if (!core_ || core_->kind != CoreKind::Window) return false;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    bool killed = false;
    auto kill = [core, id, &killed] {
        auto it = core->timers.find(id);
        if (it == core->timers.end()) return;
        killed = it->second->isActive();
        delete it->second;
        core->timers.erase(it);
    };
    if (IsUiThread()) {
        kill();
        return killed;
    }
    RunOnUiThread(kill);
    return killed;
}

bool CWnd::IsTimerRunning(unsigned id) const {
    if (!core_ || core_->kind != CoreKind::Window) return false;
    auto core = std::static_pointer_cast<DialogCore>(core_);
    bool running = false;
    RunOnUiThread([core, id, &running] {
        auto it = core->timers.find(id);
        running = it != core->timers.end() && it->second->isActive();
    });
    return running;
}

// ---- message dispatch ----

bool MessageMapEntry::Matches(const Message& msg) const {
    if (msg.message != message) return false;
    if (message == WM_COMMAND || message == WM_NOTIFY) return msg.code == code && msg.id == id;
    return true;
}

const MessageMapEntry* MessageMap::Find(const Message& msg) const {
    for (const MessageMapEntry& entry : entries_)
        if (entry.Matches(msg)) return &entry;
    return nullptr;
}

namespace {

LRESULT DefaultWindowMessage(CWnd& window, const Message& msg) {
    switch (msg.message) {
    case WM_SYSCOMMAND:
        window.OnSysCommand(static_cast<unsigned>(msg.wParam), msg.lParam);
        return 0;
    case WM_COMMAND: {
        auto* core = window.Core().get();
        if (core == nullptr || core->kind != CoreKind::Window || msg.code != BN_CLICKED) return 0;
        CDialog* dialog = static_cast<DialogCore*>(core)->dialog;
        if (dialog == nullptr) return 0;
        if (msg.id == kIdOk) dialog->OnOK();
        if (msg.id == kIdCancel) dialog->OnCancel();
        return 0;
    }
    case WM_QUERYDRAGICON:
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

// ---- the system menu stand-in ----

struct MenuItem {
    unsigned flags = MF_STRING;
    unsigned id = 0;
    std::string text;
};

struct MenuData {
    CWnd* owner = nullptr;
    std::vector<MenuItem> items;
    QPointer<QMenu> menu;

    void Rebuild(CMenu* self) {
        if (menu.isNull()) return;
        menu->clear();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MenuItem& item = items[i];
            if ((item.flags & MF_SEPARATOR) != 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromStdString(item.text));
            action->setEnabled((item.flags & MF_GRAYED) == 0);
            const int pos = static_cast<int>(i);
            QMenu* qmenu = menu.data();
            QObject::connect(action, &QAction::triggered, qmenu, [self, pos, qmenu] {
                // Carried out once the menu has closed, as a chosen window command is.
                QTimer::singleShot(0, qmenu, [self, pos] { self->Choose(pos); });
            });
        }
    }
};

CMenu::CMenu(CWnd* owner) : data_(std::make_unique<MenuData>()) {
    data_->owner = owner;
    ResetToStandard();
}

CMenu::~CMenu() = default;

void CMenu::ResetToStandard() {
    data_->items = {{MF_STRING, SC_MINIMIZE, "Mi&nimize"}, {MF_SEPARATOR, 0, ""}, {MF_STRING, SC_CLOSE, "&Close"}};
    data_->Rebuild(this);
}

bool CMenu::AppendMenu(unsigned flags, unsigned id, std::string_view text) {
    MenuItem item;
    item.flags = flags;
    if ((flags & MF_SEPARATOR) == 0) {
        item.id = id;
        item.text.assign(text);
    }
    data_->items.push_back(std::move(item));
    data_->Rebuild(this);
    return true;
}

int CMenu::GetMenuItemCount() const { return static_cast<int>(data_->items.size()); }

unsigned CMenu::GetMenuItemID(int pos) const {
    if (pos < 0 || pos >= GetMenuItemCount()) return ~0u;
    return data_->items[static_cast<std::size_t>(pos)].id;
}

std::string CMenu::GetMenuString(int pos) const {
    if (pos < 0 || pos >= GetMenuItemCount()) return {};
    return data_->items[static_cast<std::size_t>(pos)].text;
}

unsigned CMenu::GetMenuState(int pos) const {
    if (pos < 0 || pos >= GetMenuItemCount()) return ~0u;
    return data_->items[static_cast<std::size_t>(pos)].flags & (MF_SEPARATOR | MF_GRAYED);
}

bool CMenu::Choose(int pos) {
    if (pos < 0 || pos >= GetMenuItemCount() || data_->owner == nullptr) return false;
    const MenuItem& item = data_->items[static_cast<std::size_t>(pos)];
    if ((item.flags & (MF_SEPARATOR | MF_GRAYED)) != 0) return false;
    Message msg;
    msg.message = WM_SYSCOMMAND;
    msg.wParam = item.id;
    DispatchWindowMessage(*data_->owner, msg);
    return true;
}

void CMenu::Popup() {
    QWidget* w = WidgetOf(data_->owner);
    if (w == nullptr) return;
    const QPoint p = w->mapToGlobal(QPoint(0, 0));
    Popup(p.x(), p.y());
}

void CMenu::Popup(int screenX, int screenY) {
    if (data_->menu.isNull()) return;
    data_->menu->popup(QPoint(screenX, screenY));
}

QMenu* QMenuOf(const CMenu& menu) { return menu.Data()->menu.data(); }

void BindQMenu(CMenu& menu, QMenu* qmenu) {
    menu.Data()->menu = qmenu;
    menu.Data()->Rebuild(&menu);
}

// ---- the message box ----

int AfxMessageBox(std::string_view text, unsigned type) {
    int answer = 0;
    const std::string copy(text);
    RunOnUiThread([&answer, copy, type] {
        CWnd* main = AfxGetMainWnd();
        QWidget* parent = WidgetOf(main);
        QMessageBox box((type & MB_ICONSTOP) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon,
                        QString::fromUtf8(AfxGetAppName()), QString::fromUtf8(copy.data(), static_cast<qsizetype>(copy.size())),
                        QMessageBox::Ok, parent);
        box.exec();
        answer = IDOK_ANSWER;
    });
    return answer;
}

// ---- painting ----

namespace {
thread_local QWidget* g_painting = nullptr;
}

QWidget* CurrentlyPainting() { return g_painting; }
void SetCurrentlyPainting(QWidget* widget) { g_painting = widget; }

struct PaintDCData {
    QWidget* widget = nullptr;
    std::unique_ptr<QPainter> painter;
};

CPaintDC::CPaintDC(CWnd* wnd) : data_(std::make_unique<PaintDCData>()) {
    QWidget* w = WidgetOf(wnd);
    if (w != nullptr && w == CurrentlyPainting()) {
        data_->widget = w;
        data_->painter = std::make_unique<QPainter>(w);
    }
}

CPaintDC::~CPaintDC() = default;

void CPaintDC::EraseIconBackground() {
    if (data_->painter) data_->painter->fillRect(data_->widget->rect(), data_->widget->palette().window());
}

bool CPaintDC::DrawIcon(int x, int y, HICON icon) {
    if (!data_->painter || icon == nullptr) return false;
    const int size = GetSystemIconSize();
    data_->painter->drawPixmap(x, y, QIconOf(icon).pixmap(size, size));
    return true;
}

int GetSystemMetrics(int index) {
    if (index == SM_CXICON || index == SM_CYICON) return GetSystemIconSize();
    return 0;
}
