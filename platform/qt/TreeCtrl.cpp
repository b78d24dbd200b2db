// CTreeCtrl over a QTreeWidget: byte-exact item text, images by index, the tree's
// notifications (TVN_KEYDOWN, NM_RCLICK, NM_DBLCLK) and its responses to them.
#include "platform/ui/TreeCtrl.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>

#include "platform/qt/ControlWidgets.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/UiThread.h"

namespace {

// Puts a handle-based tree interface over a QTreeWidget. Handles are the item pointers themselves,
// and the core's set of live items decides which of them may be followed. The methods of CTreeCtrl
// run through OnTree on the user-interface thread, where the items, the live set and the sibling
// hints are kept in step. In the other direction TreeWidget turns keys, right-clicks and
// double-clicks into notifications to the parent. The roles here store each item's raw bytes and
// its two image indexes.
constexpr int kBytesRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kSelectedImageRole = Qt::UserRole + 3;

// Translates a Qt key to a virtual-key code: letters, digits and function keys by their distance
// from the first of their range, others by table. Qt::Key_C, for example, gives 'A' + 2, which is
// 'C'.
unsigned short VirtualKeyOf(const QKeyEvent* e) {
    const int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<unsigned short>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Qt uses one key value for both digit rows and tells them apart by the modifier: 5 on the
        // keypad gives 0x65, 5 on the main row gives '5'.
        if ((e->modifiers() & Qt::KeypadModifier) != 0)
            return static_cast<unsigned short>(0x60 + (key - Qt::Key_0));
        return static_cast<unsigned short>('0' + (key - Qt::Key_0));
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<unsigned short>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Asterisk:
            return VK_MULTIPLY;
        case Qt::Key_Plus:
            return VK_ADD;
        case Qt::Key_Minus:
            return VK_SUBTRACT;
        default:
            // Keys without an entry give 0; the key notification is still sent with that value.
            return 0;
    }
}

class TreeWidget : public QTreeWidget {
public:
    TreeWidget(TreeCore* core, QWidget* parent) : QTreeWidget(parent), core_(core) {
        setHeaderHidden(true);
        setColumnCount(1);
        setRootIsDecorated(false);
        setItemsExpandable(true);
        // Expansion on a double-click is left to DoubleClicked, which asks the parent first. With
        // Qt's own handling on as well, the item would toggle twice.
        setExpandsOnDoubleClick(false);
        setDragEnabled(false);
        setAcceptDrops(false);
        setUniformRowHeights(true);
        setIconSize(QSize(16, 16));
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The icon depends on whether an item is the current one, so both the item left and the
        // item entered are drawn anew. Either may be null, which ShowIcon accepts.
        connect(this, &QTreeWidget::currentItemChanged, this,
                [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                    ShowIcon(before);
                    ShowIcon(now);
                });
        connect(this, &QTreeWidget::itemDoubleClicked, this,
                [this](QTreeWidgetItem*, int) { DoubleClicked(); });
    }

    TreeCore* Core() const { return core_; }

    // Chooses between an item's two image indexes by whether it is current, and stores the
    // resulting icon on the item. It must therefore be called again whenever the current item, the
    // indexes or the image list change.
    void ShowIcon(QTreeWidgetItem* item) {
        if (item == nullptr) return;
        const bool current = item == currentItem();
        const int image = item->data(0, current ? kSelectedImageRole : kImageRole).toInt();
        CImageList* list = core_->normalImages;
        item->setIcon(0, list != nullptr ? QIconOf(list->GetIcon(image)) : QIcon());
    }

    void ShowAllIcons() {
        for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) ShowIcon(*it);
    }

    // There is no search by typing.
    void keyboardSearch(const QString&) override {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        NMTVKEYDOWN nm;
        nm.hdr.idFrom = core_->id;
        nm.hdr.code = TVN_KEYDOWN;
        nm.wVKey = VirtualKeyOf(e);
        LRESULT result = 0;
        // The parent hears of the key before the tree acts on it. The handler's result is not
        // used, so it cannot hold the key back.
        core_->Notify(WM_NOTIFY, TVN_KEYDOWN, &nm.hdr, &result);
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                e->ignore();  // the dialog's OK and Cancel
                return;
            case Qt::Key_Space:
                e->accept();  // Space only notifies; it neither moves nor selects
                return;
            default:
                QTreeWidget::keyPressEvent(e);
        }
    }

    // A right-click notifies NM_RCLICK and leaves the current item as it is.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            // Remembered so that a release notifies only when its press was on this tree and no
            // context menu event has already done so.
            rightPressed_ = true;
            e->accept();
            return;
        }
        QTreeWidget::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            // Covers platforms where the context menu event does not come with the press: here the
            // release sends the one notification of the click.
            if (rightPressed_) {
                rightPressed_ = false;
                RightClicked();
            }
            e->accept();
            return;
        }
        QTreeWidget::mouseReleaseEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        e->accept();
        // A request from the keyboard is taken but not notified, since NM_RCLICK stands for a
        // mouse click.
        if (e->reason() != QContextMenuEvent::Mouse) return;
        // On this platform the event follows the press; the release then notifies nothing more.
        rightPressed_ = false;
        RightClicked();
    }

private:
    // Sends the tree's notification `code` to its parent; returns the handler's result.
    LRESULT NotifyParent(int code) {
        NMHDR nm;
        nm.idFrom = core_->id;
        nm.code = code;
        LRESULT result = 0;
        core_->Notify(WM_NOTIFY, code, &nm, &result);
        return result;
    }
    void RightClicked() { NotifyParent(NM_RCLICK); }
    void DoubleClicked() {
        // A nonzero result means that the handler dealt with the double-click itself, and the
        // expansion stays as it is.
        if (NotifyParent(NM_DBLCLK) != 0) return;
        // The tree's standard response: the current item's expansion toggles.
        QTreeWidgetItem* item = currentItem();
        if (item == nullptr) return;
        if (item->isExpanded())
            item->setExpanded(false);
        else if (item->childCount() > 0)
            item->setExpanded(true);
    }

    TreeCore* core_;
    bool rightPressed_ = false;
};

TreeCore* CoreOf(TreeWidget* tree) { return tree->Core(); }

TreeWidget* AsTree(const std::shared_ptr<WndCore>& core) {
    if (!core || core->kind != CoreKind::Tree) return nullptr;
    // Gives null when the widget does not exist yet or is already destroyed, which makes OnTree
    // return its fallback.
    return dynamic_cast<TreeWidget*>(core->widget.data());
}

// A handle is an item's address in another type. Converting does not check it, so handles from
// callers must pass Owns first.
QTreeWidgetItem* ItemOf(HTREEITEM h) { return reinterpret_cast<QTreeWidgetItem*>(h); }
HTREEITEM HandleOf(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }

template <class R, class F>
R OnTree(const std::shared_ptr<WndCore>& core, R fallback, F fn) {
    // Returned unchanged when there is no tree, so each caller picks its own failure value. Locals
    // are captured by reference, which relies on RunOnUiThread returning only after the work is
    // done.
    R result = fallback;
    RunOnUiThread([&] {
        if (TreeWidget* tree = AsTree(core)) result = fn(tree);
    });
    return result;
}

TreeCore* CoreOf(TreeWidget* tree);

// Whether `h` is an item of `tree` (handles are checked before use, so a stale or foreign
// handle is refused instead of followed).
bool Owns(TreeWidget* tree, HTREEITEM h) {
    // The reserved values stand for places, not items, and are refused here; methods that accept
    // TVI_ROOT test for it before calling this.
    if (h == nullptr || h == TVI_ROOT || h == TVI_FIRST || h == TVI_LAST) return false;
    // Looks up the address only and never reads through it, so a handle to a deleted item can be
    // tested.
    return CoreOf(tree)->liveItems.count(h) != 0;
}

QTreeWidgetItem* ChildAt(TreeWidget* tree, QTreeWidgetItem* parent, int index) {
    return parent ? parent->child(index) : tree->topLevelItem(index);
}

// The position of `item` among its siblings, -1 when it has none. The last position found
// under the same parent is tried first, then its neighbours, so walking a level of n siblings
// one by one costs O(n) in all instead of a linear search per step.
int IndexAmongSiblings(TreeWidget* tree, QTreeWidgetItem* item) {
    QTreeWidgetItem* parent = item->parent();
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    // One hint per parent; the null key stands for the top level.
    auto& hints = CoreOf(tree)->lastChildIndex;
    int index = -1;
    if (auto hint = hints.find(parent); hint != hints.end()) {
        // With a hint of 4, positions 4, 5 and 3 are tried: the same item again, a step forward, a
        // step back.
        for (int guess : {hint->second, hint->second + 1, hint->second - 1}) {
            // A guess counts only if the item really is there. Insertions and deletions may
            // therefore leave hints out of date; that costs a search, not a wrong answer.
            if (guess >= 0 && guess < count && ChildAt(tree, parent, guess) == item) {
                index = guess;
                break;
            }
        }
    }
    if (index < 0) index = parent ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
    if (index >= 0) hints[parent] = index;
    return index;
}

void Remember(TreeWidget* tree, QTreeWidgetItem* parent, int index) {
    CoreOf(tree)->lastChildIndex[parent] = index;
}

// Drops an item and all its descendants from the core's records. It must run before the item is
// deleted, because it walks the children, and the hint kept under the item's address must go as a
// later item could get the same address.
void Forget(TreeCore* core, QTreeWidgetItem* item) {
    core->liveItems.erase(item);
    core->lastChildIndex.erase(item);
    for (int i = 0; i < item->childCount(); ++i) Forget(core, item->child(i));
}

}  // namespace

QWidget* MakeTreeWidget(TreeCore* core, QWidget* parent) { return new TreeWidget(core, parent); }

HTREEITEM CTreeCtrl::InsertItem(std::string_view text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
    // The bytes are kept beside the displayed text because decoding as UTF-8 replaces invalid
    // sequences; GetItemText returns these bytes, not the text on screen.
    const std::string bytes(text);
    return OnTree(core_, HTREEITEM{nullptr}, [&](TreeWidget* tree) -> HTREEITEM {
        QTreeWidgetItem* parentItem = nullptr;
        if (parent != TVI_ROOT && parent != nullptr) {
            // An unknown parent fails the call before an item is created, whereas an unknown
            // `after` only falls back to the end.
            if (!Owns(tree, parent)) return nullptr;
            parentItem = ItemOf(parent);
        }
        auto* item = new QTreeWidgetItem();
        item->setText(0, QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
        item->setData(0, kBytesRole, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        item->setData(0, kImageRole, image);
        item->setData(0, kSelectedImageRole, selectedImage);
        const int count = parentItem ? parentItem->childCount() : tree->topLevelItemCount();
        // The end is the default. Among siblings A, B, C, an insertion after B finds index 1 and
        // goes to 2; an `after` under another parent leaves the position at 3.
        int at = count;
        if (after == TVI_FIRST) {
            at = 0;
        } else if (after != TVI_LAST && after != nullptr && Owns(tree, after)) {
            QTreeWidgetItem* sibling = ItemOf(after);
            if (sibling->parent() == parentItem) {
                const int index = IndexAmongSiblings(tree, sibling);
                if (index >= 0) at = index + 1;
            }
        }
        if (parentItem)
            parentItem->insertChild(at, item);
        else
            tree->insertTopLevelItem(at, item);
        // The next call often inserts after this very item, and then finds its position at the
        // first guess.
        Remember(tree, parentItem, at);
        tree->Core()->liveItems.insert(item);
        // Done after the insertion and once the image indexes are stored, as the icon is chosen
        // from them.
        tree->ShowIcon(item);
        return HandleOf(item);
    });
}

bool CTreeCtrl::DeleteItem(HTREEITEM item) {
    return OnTree(core_, false, [&](TreeWidget* tree) {
        if (item == TVI_ROOT) {
            // The records go before the items, so that no handle passes Owns while its item is
            // being destroyed.
            tree->Core()->liveItems.clear();
            tree->Core()->lastChildIndex.clear();
            tree->clear();
            return true;
        }
        if (!Owns(tree, item)) return false;
        Forget(tree->Core(), ItemOf(item));
        // Deleting a tree item makes Qt take it out of its parent and delete its children as well,
        // which Forget has already struck off.
        delete ItemOf(item);
        return true;
    });
}

bool CTreeCtrl::DeleteAllItems() {
    return OnTree(core_, false, [](TreeWidget* tree) {
        tree->Core()->liveItems.clear();
        tree->Core()->lastChildIndex.clear();
        tree->clear();
        return true;
    });
}

unsigned CTreeCtrl::GetCount() const {
    return OnTree(core_, 0u, [](TreeWidget* tree) {
        unsigned n = 0;
        // Walks items on all levels, those under collapsed parents included, so the cost grows
        // with the size of the tree.
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) ++n;
        return n;
    });
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
    // Selection here means Qt's current item, the same one that ShowIcon gives the selected image.
    // Without one the handle is null.
    return OnTree(core_, HTREEITEM{nullptr}, [](TreeWidget* tree) { return HandleOf(tree->currentItem()); });
}

bool CTreeCtrl::SelectItem(HTREEITEM item) {
    return OnTree(core_, false, [&](TreeWidget* tree) {
        // A null handle clears the current item and counts as success; an unknown one changes
        // nothing and fails.
        if (item == nullptr) {
            tree->setCurrentItem(nullptr);
            return true;
        }
        if (!Owns(tree, item)) return false;
        tree->setCurrentItem(ItemOf(item));
        return true;
    });
}

HTREEITEM CTreeCtrl::GetRootItem() const {
    return OnTree(core_, HTREEITEM{nullptr}, [](TreeWidget* tree) {
        return tree->topLevelItemCount() > 0 ? HandleOf(tree->topLevelItem(0)) : nullptr;
    });
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
    return OnTree(core_, HTREEITEM{nullptr}, [&](TreeWidget* tree) -> HTREEITEM {
        if (!Owns(tree, item)) return nullptr;
        // A top-level item has no parent in Qt, so the result is null, not TVI_ROOT.
        return HandleOf(ItemOf(item)->parent());
    });
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
    return OnTree(core_, HTREEITEM{nullptr}, [&](TreeWidget* tree) -> HTREEITEM {
        // The root and null both mean the top level, so a walk over the whole tree can start
        // without a special case.
        if (item == TVI_ROOT || item == nullptr)
            return tree->topLevelItemCount() > 0 ? HandleOf(tree->topLevelItem(0)) : nullptr;
        if (!Owns(tree, item)) return nullptr;
        QTreeWidgetItem* i = ItemOf(item);
        return i->childCount() > 0 ? HandleOf(i->child(0)) : nullptr;
    });
}

namespace {
// Steps by `delta` from an item's position under its parent. From index 0 a step of -1 gives -1,
// and from the last of 3 a step of 1 gives 3; both lie outside the range and return null.
HTREEITEM Sibling(TreeWidget* tree, HTREEITEM item, int delta) {
    if (!Owns(tree, item)) return nullptr;
    QTreeWidgetItem* i = ItemOf(item);
    QTreeWidgetItem* parent = i->parent();
    const int index = IndexAmongSiblings(tree, i);
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    const int next = index + delta;
    if (index < 0 || next < 0 || next >= count) return nullptr;
    QTreeWidgetItem* sibling = ChildAt(tree, parent, next);
    // The hint moves to the sibling returned, so a loop that passes it back in finds its position
    // at once.
    Remember(tree, parent, next);
    return HandleOf(sibling);
}
}  // namespace

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    return OnTree(core_, HTREEITEM{nullptr}, [&](TreeWidget* tree) { return Sibling(tree, item, 1); });
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
    return OnTree(core_, HTREEITEM{nullptr}, [&](TreeWidget* tree) { return Sibling(tree, item, -1); });
}

bool CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    return OnTree(core_, false, [&](TreeWidget* tree) {
        if (item == TVI_ROOT) return tree->topLevelItemCount() > 0;
        return Owns(tree, item) && ItemOf(item)->childCount() > 0;
    });
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
    return OnTree(core_, std::string(), [&](TreeWidget* tree) {
        if (!Owns(tree, item)) return std::string();
        const QByteArray bytes = ItemOf(item)->data(0, kBytesRole).toByteArray();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    });
}

bool CTreeCtrl::SetItemText(HTREEITEM item, std::string_view text) {
    const std::string bytes(text);
    return OnTree(core_, false, [&](TreeWidget* tree) {
        if (!Owns(tree, item)) return false;
        QTreeWidgetItem* i = ItemOf(item);
        // Text and bytes must be set together, as in InsertItem, or the tree would show one thing
        // and GetItemText return another.
        i->setText(0, QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
        i->setData(0, kBytesRole, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        return true;
    });
}

bool CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    // Collected in locals first, so the caller's variables keep their values when the handle is
    // refused.
    int a = 0, b = 0;
    const bool ok = OnTree(core_, false, [&](TreeWidget* tree) {
        if (!Owns(tree, item)) return false;
        a = ItemOf(item)->data(0, kImageRole).toInt();
        b = ItemOf(item)->data(0, kSelectedImageRole).toInt();
        return true;
    });
    if (ok) {
        image = a;
        selectedImage = b;
    }
    return ok;
}

bool CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    return OnTree(core_, false, [&](TreeWidget* tree) {
        if (!Owns(tree, item)) return false;
        ItemOf(item)->setData(0, kImageRole, image);
        ItemOf(item)->setData(0, kSelectedImageRole, selectedImage);
        // Changing the stored indexes does not alter the icon already on the item, so it is made
        // again.
        tree->ShowIcon(ItemOf(item));
        return true;
    });
}

bool CTreeCtrl::Expand(HTREEITEM item, unsigned code) {
    return OnTree(core_, false, [&](TreeWidget* tree) {
        if (!Owns(tree, item)) return false;
        QTreeWidgetItem* i = ItemOf(item);
        // Only the low two bits choose the action, and further bits are ignored. If they match
        // none of the three cases, nothing changes and the result is false.
        switch (code & 0x3) {
            case TVE_EXPAND:
                i->setExpanded(true);
                break;
            case TVE_COLLAPSE:
                i->setExpanded(false);
                break;
            case TVE_TOGGLE:
                i->setExpanded(!i->isExpanded());
                break;
            default:
                return false;
        }
        return true;
    });
}

bool CTreeCtrl::IsExpanded(HTREEITEM item) const {
    return OnTree(core_, false,
                  [&](TreeWidget* tree) { return Owns(tree, item) && ItemOf(item)->isExpanded(); });
}

bool CTreeCtrl::EnsureVisible(HTREEITEM item) {
    return OnTree(core_, false, [&](TreeWidget* tree) {
        if (!Owns(tree, item)) return false;
        tree->scrollToItem(ItemOf(item));
        return true;
    });
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
    if (which != TVSIL_NORMAL) return nullptr;
    return OnTree(core_, static_cast<CImageList*>(nullptr), [&](TreeWidget* tree) {
        // The cast is good here because OnTree calls this only after AsTree has checked the core's
        // kind.
        auto* core = static_cast<TreeCore*>(core_.get());
        CImageList* previous = core->normalImages;
        core->normalImages = list;
        // The items hold finished icons made from the earlier list, so each one is built again;
        // with a null list they become empty. The list is kept by pointer and read at later icon
        // changes, so it must outlive its use here.
        tree->ShowAllIcons();
        return previous;
    });
}

CImageList* CTreeCtrl::GetImageList(int which) const {
    if (which != TVSIL_NORMAL) return nullptr;
    // Read on the user-interface thread, where SetImageList writes it, so no lock is needed.
    return OnTree(core_, static_cast<CImageList*>(nullptr),
                  [&](TreeWidget*) { return static_cast<TreeCore*>(core_.get())->normalImages; });
}
