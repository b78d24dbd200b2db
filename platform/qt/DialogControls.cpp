// The controls from the template: widgets, cores and handles of a dialog's items.
#include "platform/qt/DialogControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/qt/ControlWidgets.h"
#include "platform/ui/Button.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/TreeCtrl.h"

// Turns each template item into a Qt widget and the core that mirrors its state, in one pass in
// template order. The switch makes the pair; the shared part below it then applies placement,
// font, focus and flags, connects the widget's signals to the core, and records the core in the
// dialog. User actions travel from widget to core to Notify, while text and check state are copied
// into the core under its mutex so that other threads can read them. Signals are connected last,
// so the initial setup sends no commands.
void CreateControls(DialogCore& dialog, QWidget* host) {
    const DialogTemplate& t = *dialog.tmpl;
    int groupIndex = 0;
    std::map<int, QButtonGroup*> groups;
    std::vector<QWidget*> toLower;
    for (const DialogItemTemplate& item : t.items) {
        // A flagged item opens a new group that runs until the next flagged one: radio buttons
        // flagged yes, no, yes, no get the indices 1, 1, 2, 2. Items before the first flag share
        // index 0.
        if ((item.styles & ts::Group) != 0) ++groupIndex;
        std::shared_ptr<WndCore> core;
        QWidget* w = nullptr;
        const QString caption = QString::fromUtf8(item.caption);
        switch (item.kind) {
            case ControlKind::PushButton:
            case ControlKind::DefPushButton: {
                core = std::make_shared<WndCore>(CoreKind::Button, item.id);
                auto* b = new QPushButton(caption, host);
                // Qt's own default-button handling stays off because DialogHost::keyPressEvent
                // decides what Enter does: it clicks the focused push button or else sends the OK
                // command. A DefPushButton is therefore built like any other.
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
                    // Qt would otherwise make all radio buttons with the same parent exclude each
                    // other, and here the host is the parent of every one, whatever its group.
                    r->setAutoExclusive(false);
                    // The lookup inserts a null entry for a new index; the first radio button of
                    // the group fills it in through the reference. The host owns the QButtonGroup.
                    QButtonGroup*& group = groups[groupIndex];
                    if (group == nullptr) {
                        group = new QButtonGroup(host);
                        group->setExclusive(true);
                    }
                    group->addButton(r);
                    b = r;
                } else {
                    b = new QCheckBox(caption, host);
                }
                // A right-to-left layout puts the caption on the left of the box or circle.
                if ((item.styles & ts::LeftText) != 0) b->setLayoutDirection(Qt::RightToLeft);
                w = b;
                break;
            }
            case ControlKind::GroupBox: {
                core = std::make_shared<WndCore>(CoreKind::GroupBox, item.id);
                auto* g = new QGroupBox(caption, host);
                g->setAlignment(Qt::AlignLeft);
                // Mouse events pass through as if the box were not there. childAt skips it too, so
                // a right click inside an empty frame still counts as a click on the dialog and
                // opens the system menu.
                g->setAttribute(Qt::WA_TransparentForMouseEvents);
                g->setFocusPolicy(Qt::NoFocus);
                toLower.push_back(g);
                w = g;
                break;
            }
            case ControlKind::Static: {
                core = std::make_shared<WndCore>(CoreKind::Static, item.id);
                auto* l = new QLabel(host);
                // Without this QLabel guesses the format, and a caption that looks like HTML would
                // be rendered as markup.
                l->setTextFormat(Qt::PlainText);
                l->setText(caption);
                l->setAlignment(((item.styles & ts::AlignCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignTop);
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
                w = l;
                break;
            }
            case ControlKind::Icon: {
                core = std::make_shared<WndCore>(CoreKind::Icon, item.id);
                auto* l = new QLabel(host);
                const int size = GetSystemIconSize();
                // When the icon resource is missing, the handle is null, QIconOf gives an empty
                // icon and the label stays blank.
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
                // The entries of all combo boxes share one list, so each box picks out those with
                // its own number and keeps their order.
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
        core->widget = w;
        core->enabled = (item.styles & ts::Disabled) == 0;
        core->visible = (item.styles & ts::Hidden) == 0;
        // Only these kinds take their text from the template. An edit field starts empty, and its
        // text reaches the core through textChanged below.
        if (core->kind == CoreKind::Button || core->kind == CoreKind::Static ||
            core->kind == CoreKind::GroupBox)
            core->text = item.caption;
        w->setGeometry(DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y),
                       DialogUnitsToPixelsX(item.w), DialogUnitsToPixelsY(item.h));
        if (item.kind == ControlKind::ComboBox) {
            // The template's height includes the dropped list; the closed box keeps its own.
            w->resize(w->width(), std::min(w->height(), w->sizeHint().height()));
        }
        // Controls that are not tab stops can still take the focus by a click. CreateAndShow
        // relies on StrongFocus marking the tab stops when it chooses the first focus.
        if (core->kind != CoreKind::GroupBox && core->kind != CoreKind::Static &&
            core->kind != CoreKind::Icon)
            w->setFocusPolicy((item.styles & ts::TabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
        w->setFont(host->font());  // item views take a font of their own otherwise
        w->setEnabled(core->enabled);
        w->setVisible(core->visible);

        // The handlers below hold a plain pointer. Each connection ends with its widget, and
        // dialog.children keeps the core until the dialog's core goes.
        WndCore* raw = core.get();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // Fires for changes by code as well as by the user, so it only records the state. When
            // a radio button is chosen, the one switched off fires too, which keeps both cores
            // right.
            QObject::connect(b, &QAbstractButton::toggled, b, [raw](bool on) {
                std::lock_guard lock(raw->mu);
                raw->checked = on ? 1 : 0;
            });
            // Commands come from clicked, not toggled, so SetCheck does not look like a click to
            // the dialog.
            QObject::connect(b, &QAbstractButton::clicked, b, [raw] { raw->Notify(WM_COMMAND, BN_CLICKED); });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QObject::connect(e, &QLineEdit::textChanged, e, [raw](const QString& s) {
                std::lock_guard lock(raw->mu);
                raw->text = s.toStdString();
            });
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // activated is emitted only for a choice by the user, also when the same entry is
            // chosen again, and not for SetCurSel.
            QObject::connect(c, qOverload<int>(&QComboBox::activated), c,
                             [raw](int) { raw->Notify(WM_COMMAND, CBN_SELCHANGE); });
            // The closed box shows the tooltip of its current entry.
            QObject::connect(c, &QComboBox::currentIndexChanged, c, [c](int index) {
                c->setToolTip(index < 0 ? QString() : c->itemData(index, Qt::ToolTipRole).toString());
            });
        }

        dialog.children.push_back(core);
        // Items numbered -1 get no handle, and when two items share a number the handle belongs to
        // the first. Their cores are in children all the same, so steps that walk children reach
        // them.
        if (item.id != -1 && dialog.handles.find(item.id) == dialog.handles.end()) {
            auto handle = HandleFor(core->kind);
            handle->Attach(core);
            dialog.handles.emplace(item.id, std::move(handle));
        }
    }
    // Group boxes lie under the controls they frame, whatever their place in the template.
    for (QWidget* w : toLower) w->lower();
}
