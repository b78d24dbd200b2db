// The control classes over the real controls: buttons, the drop-down list, the report list
// view, the tree view, the progress bar, image lists and icons.
#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Icon.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/UiThread.h"
#include "platform/win32/ui/Native.h"
#include "platform/win32/ui/Private.h"
#include "platform/win32/ui/WndCore.h"

namespace {

// Null while the object has no core or its core has no window; the methods below pass that on or
// test for it.
void* HwndOf(const CWnd& wnd) { return wnd.Core() ? wnd.Core()->hwnd.load() : nullptr; }

// The kind is compared before the cast, so an object whose core is of another kind gives null
// instead of a wrongly typed pointer. The pointer is borrowed: the CWnd's shared core keeps it
// alive.
template <class Core>
Core* CoreAs(const CWnd& wnd, CoreKind kind) {
    return wnd.Core() && wnd.Core()->kind == kind ? static_cast<Core*>(wnd.Core().get()) : nullptr;
}

}  // namespace

// ---- CButton ----

int CButton::GetCheck() const { return nat::GetCheck(HwndOf(*this)) != 0 ? BST_CHECKED : BST_UNCHECKED; }

void CButton::SetCheck(int check) { nat::SetCheck(HwndOf(*this), check); }

void CButton::Click() { nat::Click(HwndOf(*this)); }

// ---- CComboBox ----

int CComboBox::AddString(std::string_view text) {
    const int index = nat::ComboAdd(HwndOf(*this), text);
    // tips runs parallel to the entries, so a new entry needs an empty tip at the index the
    // control answered, which need not be the last. tips may be shorter than the list, hence the
    // limit: for index 5 with 2 tips the empty one goes to the end, and entries past the end count
    // as having no tip.
    if (auto* combo = CoreAs<ComboCore>(*this, CoreKind::Combo); combo != nullptr && index >= 0) {
        std::lock_guard lock(combo->mu);
        combo->tips.insert(combo->tips.begin() + std::min<std::ptrdiff_t>(
                                                     index, static_cast<std::ptrdiff_t>(combo->tips.size())),
                           std::string());
    }
    return index;
}

void CComboBox::ResetContent() {
    nat::ComboReset(HwndOf(*this));
    // Without this the tips of the old entries would appear on the new ones at the same index.
    if (auto* combo = CoreAs<ComboCore>(*this, CoreKind::Combo)) {
        std::lock_guard lock(combo->mu);
        combo->tips.clear();
    }
}

int CComboBox::GetCount() const { return nat::ComboCount(HwndOf(*this)); }

int CComboBox::GetCurSel() const { return nat::ComboGetSel(HwndOf(*this)); }

int CComboBox::SetCurSel(int index) {
    const int answer = nat::ComboSetSel(HwndOf(*this), index);
    if (auto* combo = CoreAs<ComboCore>(*this, CoreKind::Combo)) {
        void* hwnd = HwndOf(*this);
        // The tip is looked up by the control's answer, not by the index asked for; a refused
        // selection is negative and gives an empty tip.
        std::string tip = GetItemTip(answer);
        RunOnUiThread([combo, hwnd, tip] {
            // An empty tip is passed on only when a tooltip already exists, whose old text has to
            // go. tooltip is touched on the user-interface thread only, so it is read inside the
            // call and not before it.
            if (!tip.empty() || combo->tooltip != nullptr) nat::ComboSetTip(hwnd, combo->tooltip, tip);
        });
    }
    return answer;
}

std::string CComboBox::GetLBText(int index) const {
    std::string text;
    if (!nat::ComboText(HwndOf(*this), index, text)) return {};
    return text;
}

// Returns the length in bytes, or CB_ERR when the control has no such entry.
int CComboBox::GetLBText(int index, std::string& text) const {
    if (!nat::ComboText(HwndOf(*this), index, text)) return CB_ERR;
    return static_cast<int>(text.size());
}

bool CComboBox::SetItemTip(int index, std::string_view tip) {
    auto* combo = CoreAs<ComboCore>(*this, CoreKind::Combo);
    if (combo == nullptr || index < 0 || index >= GetCount()) return false;
    {
        // The lock ends with this block, before the calls to the control and the user-interface
        // thread: code running there may want the same mutex, and waiting for it with the lock
        // held could hang both.
        std::lock_guard lock(combo->mu);
        // tips grows only as far as needed: setting index 4 with 2 tips makes 5, with 2 and 3 left
        // empty.
        if (combo->tips.size() <= static_cast<std::size_t>(index))
            combo->tips.resize(static_cast<std::size_t>(index) + 1);
        combo->tips[static_cast<std::size_t>(index)].assign(tip);
    }
    // The tooltip shows the tip of the selected entry, so a change to another entry is only stored
    // until SetCurSel reaches it.
    if (index == GetCurSel()) {
        void* hwnd = HwndOf(*this);
        std::string text(tip);
        RunOnUiThread([combo, hwnd, text] { nat::ComboSetTip(hwnd, combo->tooltip, text); });
    }
    return true;
}

// Returns a copy made under the lock, as another thread may change the vector afterwards. An index
// without a stored tip gives an empty string.
std::string CComboBox::GetItemTip(int index) const {
    auto* combo = CoreAs<ComboCore>(*this, CoreKind::Combo);
    if (combo == nullptr || index < 0) return {};
    std::lock_guard lock(combo->mu);
    if (static_cast<std::size_t>(index) >= combo->tips.size()) return {};
    return combo->tips[static_cast<std::size_t>(index)];
}

// ---- CListCtrl ----

int CListCtrl::InsertColumn(int index, std::string_view caption, int width) {
    return nat::ListInsertColumn(HwndOf(*this), index, caption, width);
}

int CListCtrl::GetColumnCount() const { return nat::ListColumnCount(HwndOf(*this)); }

std::string CListCtrl::GetColumnCaption(int index) const {
    // An index out of range is answered here, so the control is asked only about columns it has.
    if (index < 0 || index >= GetColumnCount()) return {};
    return nat::ListColumnCaption(HwndOf(*this), index);
}

int CListCtrl::GetColumnWidth(int index) const {
    if (index < 0 || index >= GetColumnCount()) return 0;
    return nat::ListColumnWidth(HwndOf(*this), index);
}

int CListCtrl::InsertItem(int index, std::string_view text, int image) {
    void* hwnd = HwndOf(*this);
    if (hwnd == nullptr) return -1;
    const int count = nat::ListCount(hwnd);
    // The row is forced into 0..count: with 3 rows, -1 inserts at the front and 99 appends as row
    // 3.
    return nat::ListInsertItem(hwnd, std::clamp(index, 0, count), text, image);
}

bool CListCtrl::SetItemText(int row, int column, std::string_view text) {
    void* hwnd = HwndOf(*this);
    if (hwnd == nullptr || row < 0 || column < 0) return false;
    // Column 0 is the item's own label, which exists even in a list without columns; max(1, ...)
    // lets it be set there. A row must exist already, since setting a text never adds one.
    if (row >= nat::ListCount(hwnd) || column >= std::max(1, nat::ListColumnCount(hwnd))) return false;
    return nat::ListSetItemText(hwnd, row, column, text);
}

std::string CListCtrl::GetItemText(int row, int column) const {
    void* hwnd = HwndOf(*this);
    std::string text;
    if (hwnd == nullptr || row < 0 || column < 0) return text;
    // A failed call might leave something in text, so it is emptied; a missing cell and an empty
    // one look alike to the caller.
    if (!nat::ListGetItemText(hwnd, row, column, text)) text.clear();
    return text;
}

bool CListCtrl::DeleteItem(int row) {
    void* hwnd = HwndOf(*this);
    return hwnd != nullptr && row >= 0 && nat::ListDeleteItem(hwnd, row);
}

bool CListCtrl::DeleteAllItems() { return nat::ListDeleteAll(HwndOf(*this)); }

int CListCtrl::GetItemCount() const { return nat::ListCount(HwndOf(*this)); }

int CListCtrl::GetNextItem(int start, unsigned flags) const {
    // Only the plain walk over the rows is supported. A search by state, such as for the selected
    // row, gets -1, the same answer as the end of a walk.
    if (flags != LVNI_ALL) return -1;
    return nat::ListNextItem(HwndOf(*this), start, flags);
}

bool CListCtrl::EnsureVisible(int row, bool partialOK) {
    void* hwnd = HwndOf(*this);
    if (hwnd == nullptr || row < 0 || row >= nat::ListCount(hwnd)) return false;
    return nat::ListEnsureVisible(hwnd, row, partialOK);
}

bool CListCtrl::Scroll(int dx, int dy) { return nat::ListScroll(HwndOf(*this), dx, dy); }

namespace {

// The image list behind each CImageList (its data is its own): registered by Create.
std::mutex g_imageListsMutex;
// Allocated once and never deleted, so that a CImageList destroyed while the process exits can
// still take itself out of the map. Reached only with g_imageListsMutex held.
std::map<const CImageList*, void*>& ImageLists() {
    static auto* lists = new std::map<const CImageList*, void*>();
    return *lists;
}

// An object that was never registered, or whose Create failed, gives null like a null pointer
// does.
void* ImageListHandle(const CImageList* list) {
    if (list == nullptr) return nullptr;
    std::lock_guard lock(g_imageListsMutex);
    auto it = ImageLists().find(list);
    return it != ImageLists().end() ? it->second : nullptr;
}

// A null handle removes the entry, so the map holds only lists that have a native handle.
void RegisterImageList(const CImageList* list, void* handle) {
    std::lock_guard lock(g_imageListsMutex);
    if (handle != nullptr)
        ImageLists()[list] = handle;
    else
        ImageLists().erase(list);
}

}  // namespace

// The native handle is looked up at the time of the call, so the list has to be created before it
// is set here, and set again if Create is called on it later. Only the pointer is kept, not
// ownership: the caller keeps the object alive while it is in use.
CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
    auto* core = CoreAs<ListCore>(*this, CoreKind::List);
    if (core == nullptr || (which != LVSIL_SMALL && which != LVSIL_NORMAL)) return nullptr;
    nat::ListSetImageList(HwndOf(*this), ImageListHandle(list), which);
    // Answers the list set before, or null if there was none; exchange makes the swap one step for
    // callers on other threads.
    return (which == LVSIL_SMALL ? core->smallImages : core->normalImages).exchange(list);
}

CImageList* CListCtrl::GetImageList(int which) const {
    auto* core = CoreAs<ListCore>(*this, CoreKind::List);
    if (core == nullptr) return nullptr;
    if (which == LVSIL_SMALL) return core->smallImages.load();
    if (which == LVSIL_NORMAL) return core->normalImages.load();
    return nullptr;
}

// ---- CTreeCtrl ----
// The tree answers on the user-interface thread (a call from another thread is carried out
// there and waits), where it checks every handle against its live items.

namespace {

// The relations that nat::TreeNext follows from an item; their values are those of the TVGN_
// constants.
constexpr unsigned kRoot = 0x0000, kNext = 0x0001, kPrevious = 0x0002, kParent = 0x0003, kChild = 0x0004,
                   kCaret = 0x0009;

// These values are positions, not items, so they are never found in liveItems and have to be told
// apart before Live is asked.
bool IsSpecial(HTREEITEM item) { return item == TVI_ROOT || item == TVI_FIRST || item == TVI_LAST; }

// Runs fn on the user-interface thread with the tree's core and window and hands back its answer.
// The lambdas capture the caller's locals by reference, which works only because the caller waits
// for them. When the object is no tree or has no window, fn is not run and the answer is a
// value-initialised Result: false, 0, null or an empty string.
template <class Fn>
auto OnTree(const CTreeCtrl& tree, Fn fn) -> decltype(fn(std::declval<TreeCore&>(), nullptr)) {
    using Result = decltype(fn(std::declval<TreeCore&>(), nullptr));
    Result result{};
    auto* core = CoreAs<TreeCore>(tree, CoreKind::Tree);
    if (core == nullptr) return result;
    RunOnUiThread([&] {
        // The window is read here, on its own thread, since it may have gone while the call was
        // waiting.
        void* hwnd = core->hwnd.load();
        if (hwnd != nullptr) result = fn(*core, hwnd);
    });
    return result;
}

// A tree handle is a bare pointer that the control would follow, so one kept after its item was
// deleted must not reach it. The set is searched by value, without touching what the handle points
// to.
bool Live(const TreeCore& core, HTREEITEM item) { return item != nullptr && core.liveItems.count(item) != 0; }

HTREEITEM Item(void* native) { return static_cast<HTREEITEM>(native); }

}  // namespace

HTREEITEM CTreeCtrl::InsertItem(std::string_view text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) -> HTREEITEM {
        if (parent != TVI_ROOT && !Live(core, parent)) return nullptr;
        if (!IsSpecial(after)) {
            if (!Live(core, after)) return nullptr;
            // after must be a child of parent, or nothing is inserted. The control answers null as
            // the parent of a top-level item while callers write TVI_ROOT, hence the translation
            // before comparing.
            void* afterParent = nat::TreeNext(hwnd, after, kParent);
            if (afterParent != (parent == TVI_ROOT ? nullptr : static_cast<void*>(parent))) return nullptr;
        }
        HTREEITEM item = Item(nat::TreeInsert(hwnd, text, image, selectedImage, parent, after));
        // Each new item must enter the set, or the other methods would refuse its handle.
        if (item != nullptr) core.liveItems.insert(item);
        return item;
    });
}

bool CTreeCtrl::DeleteItem(HTREEITEM item) {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        return Live(core, item) && nat::TreeDelete(hwnd, item);  // TVN_DELETEITEM forgets each item
    });
}

bool CTreeCtrl::DeleteAllItems() {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        const bool ok = nat::TreeDelete(hwnd, TVI_ROOT);
        // The set ends up empty whatever TreeDelete answered, so handles from before this call are
        // refused from here on.
        core.liveItems.clear();
        return ok;
    });
}

unsigned CTreeCtrl::GetCount() const {
    return OnTree(*this, [&](TreeCore&, void* hwnd) { return nat::TreeCount(hwnd); });
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
    return OnTree(*this, [&](TreeCore&, void* hwnd) { return Item(nat::TreeNext(hwnd, nullptr, kCaret)); });
}

bool CTreeCtrl::SelectItem(HTREEITEM item) {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        // Null is let through on purpose: it takes the selection away. Any other handle must be
        // live.
        return (item == nullptr || Live(core, item)) && nat::TreeSelect(hwnd, item);
    });
}

HTREEITEM CTreeCtrl::GetRootItem() const {
    return OnTree(*this, [&](TreeCore&, void* hwnd) { return Item(nat::TreeNext(hwnd, nullptr, kRoot)); });
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) -> HTREEITEM {
        // Null means either a top-level item or a handle that is not live.
        return Live(core, item) ? Item(nat::TreeNext(hwnd, item, kParent)) : nullptr;
    });
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) -> HTREEITEM {
        // TVI_ROOT stands for the invisible root, whose first child is the first top-level item,
        // so a walk over the whole tree can start with it like with any other parent.
        if (item == TVI_ROOT) return Item(nat::TreeNext(hwnd, nullptr, kRoot));
        return Live(core, item) ? Item(nat::TreeNext(hwnd, item, kChild)) : nullptr;
    });
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) -> HTREEITEM {
        return Live(core, item) ? Item(nat::TreeNext(hwnd, item, kNext)) : nullptr;
    });
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) -> HTREEITEM {
        return Live(core, item) ? Item(nat::TreeNext(hwnd, item, kPrevious)) : nullptr;
    });
}

bool CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        return Live(core, item) && nat::TreeNext(hwnd, item, kChild) != nullptr;
    });
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        std::string text;
        // A handle that is not live gives an empty text, the same as an item without a label.
        if (Live(core, item)) nat::TreeGetText(hwnd, item, text);
        return text;
    });
}

bool CTreeCtrl::SetItemText(HTREEITEM item, std::string_view text) {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        return Live(core, item) && nat::TreeSetText(hwnd, item, text);
    });
}

bool CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        // For a handle that is not live, both outputs keep the caller's values; read them only
        // after true.
        return Live(core, item) && nat::TreeGetImage(hwnd, item, image, selectedImage);
    });
}

bool CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        return Live(core, item) && nat::TreeSetImage(hwnd, item, image, selectedImage);
    });
}

bool CTreeCtrl::Expand(HTREEITEM item, unsigned code) {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        return Live(core, item) && nat::TreeExpand(hwnd, item, code);
    });
}

bool CTreeCtrl::IsExpanded(HTREEITEM item) const {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        return Live(core, item) && nat::TreeIsExpanded(hwnd, item);
    });
}

bool CTreeCtrl::EnsureVisible(HTREEITEM item) {
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        return Live(core, item) && nat::TreeEnsureVisible(hwnd, item);
    });
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
    if (which != TVSIL_NORMAL) return nullptr;
    return OnTree(*this, [&](TreeCore& core, void* hwnd) {
        nat::TreeSetImageList(hwnd, ImageListHandle(list));
        // normalImages needs no lock or atomic as the list view's pointers do, because both this
        // method and GetImageList reach it on the user-interface thread only.
        CImageList* previous = core.normalImages;
        core.normalImages = list;
        return previous;
    });
}

CImageList* CTreeCtrl::GetImageList(int which) const {
    if (which != TVSIL_NORMAL) return nullptr;
    return OnTree(*this, [&](TreeCore& core, void*) { return core.normalImages; });
}

// ---- CProgressCtrl ----

namespace {

ProgressCore* BarOf(const CProgressCtrl& bar) { return CoreAs<ProgressCore>(bar, CoreKind::Progress); }

// Call this with core.mu released, since ApplyProgress takes it. The callers have already checked
// through BarOf that the core exists and is a progress bar, which the cast relies on. From another
// thread the update is only scheduled, with shared ownership of the core, so a worker reporting
// progress does not draw itself.
void Refresh(const CProgressCtrl& bar) {
    auto core = std::static_pointer_cast<ProgressCore>(bar.Core());
    if (IsUiThread())
        ApplyProgress(*core);
    else
        ScheduleProgressRefresh(core);
}

// The caller holds core.mu. A range may run backwards, and std::clamp needs its bounds in order:
// for lower 100 and upper 0, a position of 150 becomes 100.
std::int64_t Clamp(const ProgressCore& core, std::int64_t pos) {
    const std::int64_t lo = std::min(core.lower, core.upper);
    const std::int64_t hi = std::max(core.lower, core.upper);
    return std::clamp(pos, lo, hi);
}

}  // namespace

// Brings the control in line with the core. It reads the values as they are now, not as they were
// when a refresh was scheduled, and copies them under the lock so that the control is called
// without it.
void ApplyProgress(ProgressCore& core) {
    void* hwnd = core.hwnd.load();
    if (hwnd == nullptr) return;
    std::int64_t lower, upper, pos;
    {
        std::lock_guard lock(core.mu);
        lower = core.lower;
        upper = core.upper;
        pos = core.pos;
    }
    int shownLower, shownUpper, shownPos;
    // Each bound is tested against both limits because the range may be reversed. The position
    // lies between the bounds, so it fits into an int whenever they do.
    if (lower >= INT_MIN && upper <= INT_MAX && upper >= INT_MIN && lower <= INT_MAX) {
        shownLower = static_cast<int>(lower);
        shownUpper = static_cast<int>(upper);
        shownPos = static_cast<int>(pos);
    } else {
        // Scaled into 0..2^30, which the control's 32-bit range holds.
        constexpr int kScale = 1 << 30;
        // Subtracted as doubles, since the distance between two 64-bit bounds may not fit into 64
        // bits.
        const double span = static_cast<double>(upper) - static_cast<double>(lower);
        shownLower = 0;
        shownUpper = kScale;
        // For a range of 0 to 8 GiB and a position of 2 GiB the fraction is 0.25, shown as
        // 268435456 of 1073741824. A range whose bounds are equal would divide by zero and shows
        // 0.
        shownPos =
            span == 0
                ? 0
                : static_cast<int>((static_cast<double>(pos) - static_cast<double>(lower)) / span * kScale);
    }
    nat::ProgressSet(hwnd, shownLower, shownUpper, shownPos);
}

void CProgressCtrl::SetRange32(int lower, int upper) { SetRange64(lower, upper); }

void CProgressCtrl::SetRange64(std::int64_t lower, std::int64_t upper) {
    ProgressCore* core = BarOf(*this);
    if (core == nullptr) return;
    {
        std::lock_guard lock(core->mu);
        core->lower = lower;
        core->upper = upper;
        // The old position may lie outside the new range: 80 becomes 50 when the range is set to
        // 0..50.
        core->pos = Clamp(*core, core->pos);
    }
    Refresh(*this);
}

void CProgressCtrl::GetRange(std::int64_t& lower, std::int64_t& upper) const {
    ProgressCore* core = BarOf(*this);
    if (core == nullptr) {
        // An object that is no progress bar gives the empty range 0..0, so the outputs are set in
        // either case.
        lower = upper = 0;
        return;
    }
    std::lock_guard lock(core->mu);
    lower = core->lower;
    upper = core->upper;
}

std::int64_t CProgressCtrl::SetPos(std::int64_t pos) {
    ProgressCore* core = BarOf(*this);
    if (core == nullptr) return 0;
    std::int64_t previous;
    {
        std::lock_guard lock(core->mu);
        // The answer is the position before the call, as the core held it, not the one now stored.
        // In a range of 0..100 holding 40, SetPos(250) stores 100 and returns 40.
        previous = core->pos;
        core->pos = Clamp(*core, pos);
    }
    Refresh(*this);
    return previous;
}

std::int64_t CProgressCtrl::GetPos() const {
    ProgressCore* core = BarOf(*this);
    if (core == nullptr) return 0;
    std::lock_guard lock(core->mu);
    return core->pos;
}

std::int64_t CProgressCtrl::DeltaPos(std::int64_t delta) {
    ProgressCore* core = BarOf(*this);
    if (core == nullptr) return 0;
    std::int64_t previous;
    {
        std::lock_guard lock(core->mu);
        previous = core->pos;
        // Read and written under one lock, so steps made by two threads at once both count. From
        // 90 in 0..100, a step of 20 stores 100 and returns 90.
        core->pos = Clamp(*core, previous + delta);
    }
    Refresh(*this);
    return previous;
}

// ---- icons ----

namespace {

std::mutex g_iconsMutex;
std::map<int, IconData*>& Icons() {
    static auto* icons = new std::map<int, IconData*>();  // kept for the life of the process
    return *icons;
}

}  // namespace

// One icon per id: a second call returns the same HICON, which belongs to this table and is not
// freed by the caller. The lock is held while loading, so two threads cannot load the same id
// twice. A failed load is not remembered and is tried again next time.
HICON LoadIconResource(int id) {
    std::lock_guard lock(g_iconsMutex);
    auto it = Icons().find(id);
    if (it != Icons().end()) return it->second;
    void* handle = nat::LoadIconResource(id);
    if (handle == nullptr) return nullptr;
    auto* data = new IconData{id, handle};
    Icons().emplace(id, data);
    return data;
}

int GetSystemIconSize() { return nat::SystemMetric(11 /* SM_CXICON */); }

void* IconHandle(HICON icon) { return icon != nullptr ? icon->handle : nullptr; }

// ---- CImageList ----

struct ImageListData {
    void* handle = nullptr;  // HIMAGELIST
    int cx = 0;
    int cy = 0;
    // The icon behind each image, at the image's index, so that GetIcon can answer without asking
    // the control. The icons are not owned.
    std::vector<HICON> icons;
};

CImageList::CImageList() : data_(std::make_unique<ImageListData>()) {}

CImageList::~CImageList() {
    // Taken out of the map before the handle is destroyed, so that SetImageList cannot find a
    // handle that is gone.
    RegisterImageList(this, nullptr);
    nat::ImageListDestroy(data_->handle);
}

bool CImageList::Create(int cx, int cy, unsigned flags, int initial, int grow) {
    // Create may be called again: the old images and their icons are dropped and indices start
    // anew. A control that was given the old handle has to be given the list again.
    nat::ImageListDestroy(data_->handle);
    data_->icons.clear();
    data_->handle = nat::ImageListCreate(cx, cy, flags, initial, grow);
    data_->cx = cx;
    data_->cy = cy;
    // After a failed creation the handle is null, which removes any earlier entry.
    RegisterImageList(this, data_->handle);
    return data_->handle != nullptr;
}

int CImageList::Add(HICON icon) {
    if (icon == nullptr || data_->handle == nullptr) return -1;
    const int index = nat::ImageListAdd(data_->handle, icon->handle);
    if (index < 0) return -1;
    // Stored only once the image is in, which keeps icons[index] and the image at index the same
    // picture.
    data_->icons.push_back(icon);
    return index;
}

int CImageList::GetImageCount() const {
    return data_->handle != nullptr ? nat::ImageListCount(data_->handle) : 0;
}

int CImageList::Width() const { return data_->cx; }

int CImageList::Height() const { return data_->cy; }

HICON CImageList::GetIcon(int index) const {
    // Checked here against the icons added, so a negative or too large index gives null.
    if (index < 0 || static_cast<std::size_t>(index) >= data_->icons.size()) return nullptr;
    return data_->icons[static_cast<std::size_t>(index)];
}

// ---- the directory listing for combo boxes ----

#include "platform/win32/ui/DirList.h"

bool DlgDirListComboBox(CWnd* dialog, std::string& pathSpec, int comboId, int staticId, unsigned type) {
    if (dialog == nullptr || HwndOf(*dialog) == nullptr) return false;
    // The listing replaces the entries: their tooltips go with them.
    if (CWnd* item = dialog->GetDlgItem(comboId))
        if (auto* combo = CoreAs<ComboCore>(*item, CoreKind::Combo)) {
            // Held for the clearing only; the listing below runs without it. The new entries have
            // no tips stored, which GetItemTip reads as empty until SetItemTip fills one in.
            std::lock_guard lock(combo->mu);
            combo->tips.clear();
        }
    return nat::DirListCombo(HwndOf(*dialog), pathSpec, comboId, staticId, type);
}
