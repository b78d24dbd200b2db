// The simple control classes: buttons, combo box, progress bar, image list and icons.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QProgressBar>

#include <algorithm>
#include <limits>
#include <map>

#include "platform/ui/Button.h"
#include "platform/ui/ComboBox.h"
#include "platform/qt/ControlWidgets.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/UiThread.h"

// ---- CButton ----

int CButton::GetCheck() const {
    if (!core_) return BST_UNCHECKED;
    // The toggled handler that CreateControls connects keeps checked in step with the widget, so
    // the state is read under mu without a trip to the user-interface thread.
    std::lock_guard lock(core_->mu);
    return core_->checked != 0 ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
    if (!core_) return;
    {
        std::lock_guard lock(core_->mu);
        // Any value other than BST_UNCHECKED counts as checked, so GetCheck can only report two
        // states.
        const int value = check != BST_UNCHECKED ? 1 : 0;
        if (core_->checked == value) return;
        core_->checked = value;
    }
    // Runs after the lock's block has closed, since a core's SyncToWidget takes mu for itself.
    core_->Changed();
}

void CButton::Click() {
    if (!core_) return;
    // The lambda holds its own reference to the core, so it does not depend on this CButton.
    // QAbstractButton::click() emits clicked, which CreateControls turns into a BN_CLICKED
    // command, and it does nothing on a disabled button.
    auto core = core_;
    RunOnUiThread([core] {
        if (auto* b = qobject_cast<QAbstractButton*>(core->widget.data())) b->click();
    });
}

// ---- CComboBox (user-interface thread; calls from elsewhere wait for it) ----

namespace {
// Runs fn on the core's widget in the user-interface thread and hands back its result. The
// fallback comes back when there is no core or its widget is gone, and its type fixes R. The
// lambda writes to a local by reference, so this relies on RunOnUiThread returning only after the
// lambda has run.
template <class R, class F>
R OnUi(const std::shared_ptr<WndCore>& core, R fallback, F fn) {
    R result = fallback;
    if (!core) return result;
    RunOnUiThread([&] {
        if (auto* w = core->widget.data()) result = fn(w);
    });
    return result;
}
QComboBox* AsCombo(QWidget* w) { return qobject_cast<QComboBox*>(w); }
}  // namespace

int CComboBox::AddString(std::string_view text) {
    const std::string copy(text);
    return OnUi(core_, CB_ERR, [&](QWidget* w) {
        QComboBox* c = AsCombo(w);
        if (c == nullptr) return CB_ERR;
        c->addItem(QString::fromUtf8(copy.data(), static_cast<qsizetype>(copy.size())));
        // The entry was appended, so its index is the new count less one: the third string added
        // gets 2.
        return c->count() - 1;
    });
}

void CComboBox::ResetContent() {
    OnUi(core_, 0, [](QWidget* w) {
        if (QComboBox* c = AsCombo(w)) c->clear();
        // OnUi needs a value to carry back; this one is ignored.
        return 0;
    });
}

int CComboBox::GetCount() const {
    return OnUi(core_, 0, [](QWidget* w) { return AsCombo(w) ? AsCombo(w)->count() : 0; });
}

int CComboBox::GetCurSel() const {
    return OnUi(core_, CB_ERR, [](QWidget* w) { return AsCombo(w) ? AsCombo(w)->currentIndex() : CB_ERR; });
}

// An index out of range, -1 included, clears the selection and returns CB_ERR, so CB_ERR is also
// the normal answer to a deliberate clear. Selecting from code does not emit activated, so the
// dialog gets no CBN_SELCHANGE for it.
int CComboBox::SetCurSel(int index) {
    return OnUi(core_, CB_ERR, [index](QWidget* w) {
        QComboBox* c = AsCombo(w);
        if (c == nullptr) return CB_ERR;
        if (index < 0 || index >= c->count()) {
            c->setCurrentIndex(-1);
            return CB_ERR;
        }
        c->setCurrentIndex(index);
        return index;
    });
}

std::string CComboBox::GetLBText(int index) const {
    return OnUi(core_, std::string(), [index](QWidget* w) {
        QComboBox* c = AsCombo(w);
        if (c == nullptr || index < 0 || index >= c->count()) return std::string();
        return c->itemText(index).toStdString();
    });
}

// Returns the length in UTF-8 bytes, not characters: "é" gives 2. On CB_ERR the caller's text is
// left as it was.
int CComboBox::GetLBText(int index, std::string& text) const {
    const int count = GetCount();
    if (index < 0 || index >= count) return CB_ERR;
    text = GetLBText(index);
    return static_cast<int>(text.size());
}

bool CComboBox::SetItemTip(int index, std::string_view tip) {
    const std::string copy(tip);
    return OnUi(core_, false, [&](QWidget* w) {
        QComboBox* c = AsCombo(w);
        if (c == nullptr || index < 0 || index >= c->count()) return false;
        const QString text = QString::fromUtf8(copy.data(), static_cast<qsizetype>(copy.size()));
        // An empty tip stores an invalid QVariant, which removes the tip held for the entry.
        c->setItemData(index, text.isEmpty() ? QVariant() : QVariant(text), Qt::ToolTipRole);
        // The handler that copies an entry's tip to the closed box runs only when the current
        // index changes, so a new tip for the entry already selected has to be put there here.
        if (index == c->currentIndex()) c->setToolTip(text);
        return true;
    });
}

std::string CComboBox::GetItemTip(int index) const {
    return OnUi(core_, std::string(), [index](QWidget* w) {
        QComboBox* c = AsCombo(w);
        if (c == nullptr || index < 0 || index >= c->count()) return std::string();
        return c->itemData(index, Qt::ToolTipRole).toString().toStdString();
    });
}

// ---- CProgressCtrl ----

namespace {
// The kind is checked first because static_cast does not verify that the core really is a
// ProgressCore.
ProgressCore* AsProgress(const std::shared_ptr<WndCore>& core) {
    return core && core->kind == CoreKind::Progress ? static_cast<ProgressCore*>(core.get()) : nullptr;
}
std::int64_t Clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    // An inverted range collapses to its lower end, a case std::clamp leaves undefined.
    if (hi < lo) return lo;
    return std::min(std::max(v, lo), hi);
}
// Adds without signed overflow, which would be undefined behaviour. The test compares a with the
// limit less b, a difference that cannot itself overflow: with a five below the maximum and b =
// 10, a is greater than the maximum less 10, so the maximum is returned.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
        return std::numeric_limits<std::int64_t>::max();
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b)
        return std::numeric_limits<std::int64_t>::min();
    return a + b;
}
}  // namespace

void ProgressCore::SyncToWidget() {
    WndCore::SyncToWidget();
    auto* bar = qobject_cast<QProgressBar*>(widget.data());
    if (bar == nullptr) return;
    std::int64_t lo, hi, p;
    {
        // The three values are copied under one lock so that they belong together, and the widget
        // is then updated without holding mu.
        std::lock_guard lock(mu);
        lo = lower;
        hi = upper;
        p = pos;
    }
    // The bar counts in at most 2^30 steps; the layer scales the 64-bit range onto them.
    constexpr std::int64_t kSteps = std::int64_t{1} << 30;
    // The difference is taken in floating point because hi - lo can exceed 64 bits when lo is far
    // below zero.
    const long double span = static_cast<long double>(hi) - static_cast<long double>(lo);
    int maximum = 0;
    int value = 0;
    if (span > 0) {
        maximum =
            span <= static_cast<long double>(kSteps) ? static_cast<int>(span) : static_cast<int>(kSteps);
        const long double done = static_cast<long double>(p) - static_cast<long double>(lo);
        // Scales the distance from lo onto the bar's steps. Range 1000 to 3000 at 1500 fits, so
        // maximum is 2000 and value 500; range 0 to 2^40 at 2^39 gives maximum 2^30 and value
        // 2^29.
        value = static_cast<int>(done * static_cast<long double>(maximum) / span);
        value = std::clamp(value, 0, maximum);
    }
    // The range goes first because QProgressBar ignores a value outside its current range.
    if (bar->minimum() != 0 || bar->maximum() != maximum) bar->setRange(0, maximum);
    if (bar->value() != value) bar->setValue(value);
}

// Handles the progress bar messages on the same fields as the CProgressCtrl methods. Position
// changes return the position before the change and range changes return 0. An unknown message
// clears handled and leaves the bar alone.
LRESULT ProgressCore::Send(unsigned message, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    std::int64_t previous = 0;
    {
        std::lock_guard lock(mu);
        previous = pos;
        switch (message) {
            case PBM_SETRANGE:
                // Both ends are packed as unsigned 16-bit words, the lower end in the low word:
                // 0x00640000 means 0 to 100.
                lower = static_cast<std::int64_t>(lParam & 0xFFFF);
                upper = static_cast<std::int64_t>((lParam >> 16) & 0xFFFF);
                pos = Clamp(pos, lower, upper);
                previous = 0;
                break;
            case PBM_SETRANGE32:
                lower = static_cast<std::int64_t>(wParam);
                upper = lParam;
                pos = Clamp(pos, lower, upper);
                previous = 0;
                break;
            case PBM_SETPOS:
                pos = Clamp(static_cast<std::int64_t>(wParam), lower, upper);
                break;
            case PBM_DELTAPOS:
                pos = Clamp(SaturatingAdd(pos, static_cast<std::int64_t>(wParam)), lower, upper);
                break;
            case PBM_GETPOS:
                // Leaves before Changed(), since a query alters nothing.
                return pos;
            default:
                handled = false;
                return 0;
        }
    }
    Changed();
    return previous;
}

void CProgressCtrl::SetRange32(int lower, int upper) { SetRange64(lower, upper); }

void CProgressCtrl::SetRange64(std::int64_t lower, std::int64_t upper) {
    ProgressCore* p = AsProgress(core_);
    if (p == nullptr) return;
    {
        std::lock_guard lock(p->mu);
        p->lower = lower;
        p->upper = upper;
        // A position outside the new range moves to its nearest end: 80 becomes 50 when the range
        // shrinks to 0 to 50.
        p->pos = Clamp(p->pos, lower, upper);
    }
    p->Changed();
}

void CProgressCtrl::GetRange(std::int64_t& lower, std::int64_t& upper) const {
    ProgressCore* p = AsProgress(core_);
    lower = upper = 0;
    if (p == nullptr) return;
    std::lock_guard lock(p->mu);
    lower = p->lower;
    upper = p->upper;
}

std::int64_t CProgressCtrl::SetPos(std::int64_t pos) {
    ProgressCore* p = AsProgress(core_);
    if (p == nullptr) return 0;
    std::int64_t previous;
    {
        std::lock_guard lock(p->mu);
        previous = p->pos;
        p->pos = Clamp(pos, p->lower, p->upper);
        // Compared after clamping, so pushing a full bar further causes no widget update.
        if (p->pos == previous) return previous;
    }
    p->Changed();
    return previous;
}

std::int64_t CProgressCtrl::GetPos() const {
    ProgressCore* p = AsProgress(core_);
    if (p == nullptr) return 0;
    std::lock_guard lock(p->mu);
    return p->pos;
}

std::int64_t CProgressCtrl::DeltaPos(std::int64_t delta) {
    ProgressCore* p = AsProgress(core_);
    if (p == nullptr) return 0;
    std::int64_t previous;
    {
        std::lock_guard lock(p->mu);
        previous = p->pos;
        // With range 0 to 100 at 95, a delta of 10 stops at 100 and the call returns 95.
        p->pos = Clamp(SaturatingAdd(p->pos, delta), p->lower, p->upper);
        if (p->pos == previous) return previous;
    }
    p->Changed();
    return previous;
}

// ---- icons ----

namespace {
std::mutex g_iconMutex;
// Owns the icon data. Entries are not erased here, so a handle given out by LoadIconResource stays
// valid while the map lives. g_iconMutex must be held during use.
std::map<int, std::unique_ptr<IconData>>& Icons() {
    static std::map<int, std::unique_ptr<IconData>> icons;
    return icons;
}
}  // namespace

HICON LoadIconResource(int id) {
    std::lock_guard lock(g_iconMutex);
    auto& icons = Icons();
    auto it = icons.find(id);
    if (it != icons.end()) return it->second.get();
    auto data = std::make_unique<IconData>();
    for (const char* suffix : {"_16", "_32", ""}) {
        // For id 5 the names tried are 5_16.png, 5_32.png and 5.png; those that exist become sizes
        // of one icon.
        const QString path = QStringLiteral(":/icons/%1%2.png").arg(id).arg(QLatin1String(suffix));
        if (QFile::exists(path)) data->icon.addFile(path);
    }
    // A missing icon is not stored, so the next call for that id looks through the resources
    // again.
    if (data->icon.isNull()) return nullptr;
    // Taken before the move; moving the unique_ptr leaves the IconData at the same address.
    HICON handle = data.get();
    icons.emplace(id, std::move(data));
    return handle;
}

int GetSystemIconSize() { return 32; }

QIcon QIconOf(HICON icon) { return icon ? icon->icon : QIcon(); }

// ---- CImageList ----

struct ImageListData {
    // Add refuses icons until Create has succeeded, while Width and Height already report the
    // defaults below.
    bool created = false;
    int cx = 16;
    int cy = 16;
    std::vector<HICON> icons;
};

CImageList::CImageList() : data_(std::make_unique<ImageListData>()) {}
CImageList::~CImageList() = default;

bool CImageList::Create(int cx, int cy, unsigned, int initial, int) {
    if (cx <= 0 || cy <= 0) return false;
    data_->created = true;
    data_->cx = cx;
    data_->cy = cy;
    // Creating the list again empties it, so indices handed out before no longer count.
    data_->icons.clear();
    // Only a capacity hint. A negative number is raised to 0, as the cast to size_t would make it
    // enormous.
    data_->icons.reserve(static_cast<std::size_t>(std::max(initial, 0)));
    return true;
}

int CImageList::Add(HICON icon) {
    if (!data_->created || icon == nullptr) return -1;
    // Only the handle is kept, and the same icon added twice gets two indices.
    data_->icons.push_back(icon);
    return static_cast<int>(data_->icons.size()) - 1;
}

int CImageList::GetImageCount() const { return static_cast<int>(data_->icons.size()); }
int CImageList::Width() const { return data_->cx; }
int CImageList::Height() const { return data_->cy; }

HICON CImageList::GetIcon(int index) const {
    if (index < 0 || index >= GetImageCount()) return nullptr;
    return data_->icons[static_cast<std::size_t>(index)];
}
