// CListCtrl: report-view rows kept in the mirror; the view reads them through a model.
#include "platform/ui/ListCtrl.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

#include "platform/qt/ControlWidgets.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/UiThread.h"

// The view's model: it shows the rows it has been told of (`shown`), reading their text from
// the mirror, and learns of new rows at each refresh.
class ListModel : public QAbstractTableModel {
public:
    // The core is only pointed to, not owned: it must live as long as this model, because each
    // read of text, caption or icon goes through it.
    explicit ListModel(ListCore* core, QObject* parent) : QAbstractTableModel(parent), core_(core) {}

    // A valid parent has no children, which makes this a flat table; otherwise the tree view would
    // look for rows beneath each row. The count is the one announced to the view, not the mirror's
    // present size, which can already differ.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : shown_; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : columns_; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // Handled before the lock is taken: CutTextTip calls data() again for the text, and that
        // call takes the same lock itself.
        if (role == Qt::ToolTipRole) return CutTextTip(index);
        std::lock_guard lock(core_->mu);
        const auto row = static_cast<std::size_t>(index.row());
        // The mirror can shrink before the next Refresh tells the view. With 5 rows shown and 3
        // left in the mirror, a paint of row 4 gets an empty value instead of reading past the
        // end.
        if (row >= core_->rows.size()) return {};
        const ListRow& r = core_->rows[row];
        if (role == Qt::DisplayRole) {
            const auto column = static_cast<std::size_t>(index.column());
            // A row holds only the cells that were set, so a column beyond them shows as empty
            // text.
            if (column >= r.columns.size()) return QString();
            const std::string& t = r.columns[column];
            return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        }
        // Icons belong to the first column only. A negative image index means the row has none.
        if (role == Qt::DecorationRole && index.column() == 0 && core_->smallImages != nullptr &&
            r.image >= 0)
            return QIconOf(core_->smallImages->GetIcon(r.image));
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        std::lock_guard lock(core_->mu);
        // The section is compared with the mirror's columns, as they may have changed since the
        // last Refresh.
        if (section < 0 || static_cast<std::size_t>(section) >= core_->columns.size()) return {};
        return QString::fromStdString(core_->columns[static_cast<std::size_t>(section)].caption);
    }

    // Brings the model up to the mirror.
    void Refresh(int count, int columns, bool structure, bool text) {
        // A changed column count affects each row, so the whole model is reset. The reset takes
        // over the new row count too, which leaves nothing for the later cases to do.
        if (columns != columns_) {
            beginResetModel();
            columns_ = columns;
            shown_ = count;
            endResetModel();
            return;
        }
        // After a deletion, or an insertion above the end, nothing records which rows moved, so
        // the view must read them all again. The structure flag is needed besides the count: one
        // row deleted and one added leaves the count equal though the rows differ.
        if (structure || count < shown_) {
            beginResetModel();
            shown_ = count;
            endResetModel();
            return;
        }
        // Only rows at the end are new here, so the view can keep its selection and scroll
        // position. With 5 shown and 8 in the mirror, rows 5 to 7 are inserted.
        if (count > shown_) {
            // Changed text is reported for the old rows alone, while shown_ still counts just
            // those; the view reads the new ones anyway once they are inserted.
            if (text && shown_ > 0)
                emit dataChanged(index(0, 0), index(shown_ - 1, std::max(columns_ - 1, 0)));
            // Qt wants the count changed between the begin and end calls, since the view may ask
            // for it on either side.
            beginInsertRows(QModelIndex(), shown_, count - 1);
            shown_ = count;
            endInsertRows();
            return;
        }
        if (text && shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, std::max(columns_ - 1, 0)));
    }

private:
    // A cell whose text its column cuts shows the whole text as its tooltip; others none.
    QVariant CutTextTip(const QModelIndex& index) const {
        // Read through data(), which takes the lock and frees it again before the size hint below
        // makes the view ask the model for the same cell.
        const QString text = data(index, Qt::DisplayRole).toString();
        auto* view = qobject_cast<QTreeView*>(core_->widget.data());
        if (text.isEmpty() || view == nullptr) return {};
        // What the cell would need (text, its margins and the row's image) against what its
        // column gives.
        if (view->sizeHintForIndex(index).width() <= view->columnWidth(index.column())) return {};
        return text;
    }

    ListCore* core_;
    // The number of rows the view has been told of. It changes only inside Refresh, between a
    // begin and an end call, so that view and model agree.
    int shown_ = 0;
    int columns_ = 0;
};

namespace {

// Scrolls the row wholly into view, above a horizontal scroll bar too. The view lays out its
// scroll bars only when the event loop next runs after their ranges changed: a bar that
// appears then (the rows outgrow the list, and the columns are wider than what the vertical
// bar leaves) shortens the viewport and covers the bottom of the row just scrolled to. So the
// bars are laid out now, and the row scrolled to again, until the viewport keeps its size
// (showing one bar can call for the other: a few passes at most).
void ScrollWhollyIntoView(QTreeView* view, const QModelIndex& row) {
    for (int pass = 0; pass < 4; ++pass) {
        const QSize before = view->viewport()->size();
        view->scrollTo(row, QAbstractItemView::EnsureVisible);
        // Sending the layout request directly makes the view place its scroll bars before
        // sendEvent returns, so the size compared next is the settled one.
        QEvent layout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(view, &layout);
        if (view->viewport()->size() == before) return;
    }
    // Reached only when the fourth pass still changed the viewport: the row is scrolled to once
    // more, for the size that pass left.
    view->scrollTo(row, QAbstractItemView::EnsureVisible);
}

}  // namespace

// Builds the view so that a tree widget looks and acts like a flat table: no branch marks, no
// expanding, whole rows selected one at a time, no editing in place.
QWidget* MakeListView(ListCore* core, QWidget* parent) {
    auto* view = new QTreeView(parent);
    view->setRootIsDecorated(false);
    // Lets Qt take one row's height for all of them instead of measuring each, which matters with
    // long lists.
    view->setUniformRowHeights(true);
    view->setItemsExpandable(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(16, 16));
    // Without this the last column would grow to fill the view and not keep the width that
    // SyncToWidget gives it.
    view->header()->setStretchLastSection(false);
    // The view is the model's parent and deletes it along with itself. The core gets the pointer
    // so that SyncToWidget can refresh it.
    auto* model = new ListModel(core, view);
    view->setModel(model);
    core->model = model;
    return view;
}

// Carries the mirror's changes to the view in two steps: counts, flags and widths are copied under
// the lock, then applied with the lock free. Several changes made before one sync are thus shown
// together.
void ListCore::SyncToWidget() {
    WndCore::SyncToWidget();
    auto* view = qobject_cast<QTreeView*>(widget.data());
    if (view == nullptr || model == nullptr) return;
    int count, columnCount, visibleRow;
    bool structure, texts, cols;
    std::vector<int> widths;
    {
        // The lock must be gone before Refresh runs, because its signals can make the view call
        // data(), which locks again.
        std::lock_guard lock(mu);
        count = static_cast<int>(rows.size());
        columnCount = static_cast<int>(columns.size());
        structure = structureChanged;
        texts = textChanged;
        cols = columnsChanged;
        visibleRow = ensureVisibleRow;
        // Cleared in the same locked section that copies them: a change made by another thread
        // after this point sets its flag anew and is picked up by a later sync.
        structureChanged = textChanged = columnsChanged = false;
        ensureVisibleRow = -1;
        for (const ListColumn& c : columns) widths.push_back(c.width);
    }
    // Refresh comes first: the header has sections to size, and the model has a row to scroll to,
    // only once the new counts are known.
    model->Refresh(count, columnCount, structure, texts);
    if (cols)
        for (int i = 0; i < columnCount; ++i) view->setColumnWidth(i, widths[static_cast<std::size_t>(i)]);
    // The wanted row may have been deleted after EnsureVisible recorded it, so it is checked
    // against the rows now shown.
    if (visibleRow >= 0 && visibleRow < model->rowCount(QModelIndex()))
        ScrollWhollyIntoView(view, model->index(visibleRow, 0));
}

// Answers list messages by attaching a temporary handle to this core and calling the same methods
// that direct callers use, so both ways share the checks and the locking. The core must be owned
// by a shared_ptr for shared_from_this to work.
LRESULT ListCore::Send(unsigned message, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    CListCtrl view;
    view.Attach(shared_from_this());
    switch (message) {
        case LVM_GETITEMCOUNT:
            return view.GetItemCount();
        case LVM_DELETEALLITEMS:
            return view.DeleteAllItems() ? 1 : 0;
        case LVM_DELETEITEM:
            return view.DeleteItem(static_cast<int>(wParam)) ? 1 : 0;
        case LVM_GETNEXTITEM:
            // The start index may be -1, meaning from the first row, so the unsigned parameter is
            // read as signed.
            return view.GetNextItem(static_cast<int>(static_cast<std::int64_t>(wParam)),
                                    static_cast<unsigned>(lParam));
        case LVM_ENSUREVISIBLE:
            return view.EnsureVisible(static_cast<int>(wParam), lParam != 0) ? 1 : 0;
        case LVM_SCROLL:
            return view.Scroll(static_cast<int>(static_cast<std::int64_t>(wParam)), static_cast<int>(lParam))
                       ? 1
                       : 0;
        default:
            // Tells the caller that the message was not dealt with, so that the 0 returned is not
            // taken for an answer.
            handled = false;
            return 0;
    }
}

namespace {
// The kind is checked before the cast, so a handle without a core, or one on another sort of
// control, gives null, and each method then returns its failure value.
ListCore* AsList(const std::shared_ptr<WndCore>& core) {
    return core && core->kind == CoreKind::List ? static_cast<ListCore*>(core.get()) : nullptr;
}
}  // namespace

int CListCtrl::InsertColumn(int index, std::string_view caption, int width) {
    ListCore* l = AsList(core_);
    if (l == nullptr || index < 0) return -1;
    {
        std::lock_guard lock(l->mu);
        // An index past the end appends: 9 with three columns becomes 3, and 3 is what the caller
        // gets back.
        index = std::min(index, static_cast<int>(l->columns.size()));
        l->columns.insert(l->columns.begin() + index,
                          ListColumn{std::string(caption), width < 0 ? 100 : width});
        // Cells right of the new column move along with their captions: cells a, b, c with an
        // insertion at 1 become a, empty, b, c. Rows too short to reach the index need nothing,
        // and an insertion at 0 leaves the cells in place.
        for (ListRow& row : l->rows)
            if (static_cast<int>(row.columns.size()) > index && index > 0)
                row.columns.insert(row.columns.begin() + index, std::string());
        l->columnsChanged = true;
    }
    // Called after the locked block has ended, as in the other methods that change the mirror.
    l->Changed();
    return index;
}

int CListCtrl::GetColumnCount() const {
    ListCore* l = AsList(core_);
    if (l == nullptr) return 0;
    std::lock_guard lock(l->mu);
    return static_cast<int>(l->columns.size());
}

std::string CListCtrl::GetColumnCaption(int index) const {
    ListCore* l = AsList(core_);
    if (l == nullptr) return {};
    std::lock_guard lock(l->mu);
    if (index < 0 || index >= static_cast<int>(l->columns.size())) return {};
    return l->columns[static_cast<std::size_t>(index)].caption;
}

int CListCtrl::GetColumnWidth(int index) const {
    ListCore* l = AsList(core_);
    if (l == nullptr) return 0;
    std::lock_guard lock(l->mu);
    if (index < 0 || index >= static_cast<int>(l->columns.size())) return 0;
    return l->columns[static_cast<std::size_t>(index)].width;
}

int CListCtrl::InsertItem(int index, std::string_view text, int image) {
    ListCore* l = AsList(core_);
    if (l == nullptr || index < 0) return -1;
    {
        std::lock_guard lock(l->mu);
        const int count = static_cast<int>(l->rows.size());
        index = std::min(index, count);
        ListRow row;
        row.columns.emplace_back(text);
        row.image = image;
        l->rows.insert(l->rows.begin() + index, std::move(row));
        // A row added at the end is left for Refresh to find by the count; only one put before
        // existing rows forces the full reset.
        if (index < count) l->structureChanged = true;
    }
    l->Changed();
    return index;
}

bool CListCtrl::SetItemText(int row, int column, std::string_view text) {
    ListCore* l = AsList(core_);
    if (l == nullptr || row < 0 || column < 0) return false;
    {
        std::lock_guard lock(l->mu);
        if (row >= static_cast<int>(l->rows.size())) return false;
        // Column 0 can be written even before a column exists, because InsertItem has already
        // given each row its first cell.
        const int columns = std::max(static_cast<int>(l->columns.size()), 1);
        if (column >= columns) return false;
        auto& cells = l->rows[static_cast<std::size_t>(row)].columns;
        // Rows grow on demand: setting column 3 of a row with one cell adds empty cells 1 and 2
        // along the way.
        if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<std::size_t>(column) + 1);
        cells[static_cast<std::size_t>(column)].assign(text);
        l->textChanged = true;
    }
    l->Changed();
    return true;
}

std::string CListCtrl::GetItemText(int row, int column) const {
    ListCore* l = AsList(core_);
    if (l == nullptr || row < 0 || column < 0) return {};
    std::lock_guard lock(l->mu);
    if (row >= static_cast<int>(l->rows.size())) return {};
    const auto& cells = l->rows[static_cast<std::size_t>(row)].columns;
    // A cell never set reads as empty, the same as the view shows it.
    if (column >= static_cast<int>(cells.size())) return {};
    return cells[static_cast<std::size_t>(column)];
}

bool CListCtrl::DeleteItem(int row) {
    ListCore* l = AsList(core_);
    if (l == nullptr || row < 0) return false;
    {
        std::lock_guard lock(l->mu);
        if (row >= static_cast<int>(l->rows.size())) return false;
        l->rows.erase(l->rows.begin() + row);
        l->structureChanged = true;
    }
    l->Changed();
    return true;
}

bool CListCtrl::DeleteAllItems() {
    ListCore* l = AsList(core_);
    if (l == nullptr) return false;
    {
        std::lock_guard lock(l->mu);
        l->rows.clear();
        l->structureChanged = true;
    }
    l->Changed();
    return true;
}

int CListCtrl::GetItemCount() const {
    ListCore* l = AsList(core_);
    if (l == nullptr) return 0;
    std::lock_guard lock(l->mu);
    return static_cast<int>(l->rows.size());
}

int CListCtrl::GetNextItem(int start, unsigned flags) const {
    ListCore* l = AsList(core_);
    // LVNI_ALL is the one search offered; other flags find nothing. With three rows, start -1
    // gives 0, start 1 gives 2 and start 2 gives -1, which ends a loop over the rows.
    if (l == nullptr || flags != LVNI_ALL) return -1;
    std::lock_guard lock(l->mu);
    const int next = start < 0 ? 0 : start + 1;
    return next < static_cast<int>(l->rows.size()) ? next : -1;
}

bool CListCtrl::EnsureVisible(int row, bool) {
    ListCore* l = AsList(core_);
    if (l == nullptr || row < 0) return false;
    {
        std::lock_guard lock(l->mu);
        if (row >= static_cast<int>(l->rows.size())) return false;
        // Only recorded here; the scrolling happens in SyncToWidget, after the rows themselves
        // have reached the view. A later request before that sync replaces this one.
        l->ensureVisibleRow = row;
    }
    l->Changed();
    return true;
}

// Moves nothing; the result only tells whether the handle is on a list.
bool CListCtrl::Scroll(int, int) { return AsList(core_) != nullptr; }

CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
    ListCore* l = AsList(core_);
    if (l == nullptr) return nullptr;
    CImageList* previous;
    {
        std::lock_guard lock(l->mu);
        // Any value but LVSIL_SMALL selects the normal slot. The pointer itself is stored, and
        // data() follows the small one at each read, so the image list must outlive its use here.
        CImageList*& slot = which == LVSIL_SMALL ? l->smallImages : l->normalImages;
        previous = slot;
        slot = list;
        // The text flag also serves for images: it makes Refresh report the shown rows as changed,
        // and the view then fetches their icons again.
        l->textChanged = true;
    }
    l->Changed();
    return previous;
}

CImageList* CListCtrl::GetImageList(int which) const {
    ListCore* l = AsList(core_);
    if (l == nullptr) return nullptr;
    std::lock_guard lock(l->mu);
    return which == LVSIL_SMALL ? l->smallImages : l->normalImages;
}
