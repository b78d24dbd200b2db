// CMenu: the system menu stand-in, its items and the Qt menu that shows them.
#include "platform/ui/Menu.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <cstddef>
#include <vector>

#include "platform/qt/QtAccess.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/Wnd.h"

// Keeps a window's system menu as a plain list of entries and mirrors it into a Qt menu once one
// is bound. Each change to the entries rebuilds the Qt menu as a whole. A click there leads by
// position to CMenu::Choose, which sends the entry's number to the owner window as WM_SYSCOMMAND.
// The entries can be changed and chosen from before a Qt menu exists.
struct MenuItem {
    unsigned flags = MF_STRING;
    unsigned id = 0;
    std::string text;
};

struct MenuData {
    CWnd* owner = nullptr;
    std::vector<MenuItem> items;
    // Becomes null by itself when Qt deletes the menu, so Rebuild and Popup then do nothing.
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
            // The position is captured, not the entry's address, which a later append could move.
            // The CMenu is captured by address and must stay in place while the Qt menu lives.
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
    data_->items = {
        {MF_STRING, SC_MINIMIZE, "Mi&nimize"}, {MF_SEPARATOR, 0, ""}, {MF_STRING, SC_CLOSE, "&Close"}};
    data_->Rebuild(this);
}

bool CMenu::AppendMenu(unsigned flags, unsigned id, std::string_view text) {
    MenuItem item;
    item.flags = flags;
    // A separator keeps number 0 and empty text, whatever the caller passed.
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
    // Checked again here, as the entries may have changed between the click and this delayed call,
    // and callers can also come without a click.
    if ((item.flags & (MF_SEPARATOR | MF_GRAYED)) != 0) return false;
    Message msg;
    msg.message = WM_SYSCOMMAND;
    // The number is copied into the message, so a handler may change the menu while it runs.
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
