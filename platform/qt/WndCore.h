// WndCore: the layer's own state of one window or control, behind every CWnd handle.
// The mirror (caption, enabled, visible, check, and what each kind adds) is guarded by `mu`
// and may be read and changed from any thread; the widget belongs to the user-interface
// thread and is brought up to date from the mirror there (at once for a change made on that
// thread, by the coalesced refresh for a change made elsewhere).
// Internal to platform/qt: includes Qt.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Icon.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/backend/Handles.h"

class CWnd;
class CDialog;
class CMenu;
class CImageList;
class QTimer;
struct DialogCore;

// The standard commands: Enter and Qt's accept send OK, Escape and the close command Cancel.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

struct WndCore : std::enable_shared_from_this<WndCore> {
    WndCore(CoreKind k, int controlId) : kind(k), id(controlId) {}
    virtual ~WndCore();
    WndCore(const WndCore&) = delete;
    WndCore& operator=(const WndCore&) = delete;

    const CoreKind kind;
    const int id;
    DialogCore* owner = nullptr;  // the dialog the control belongs to (null for a window)

    mutable std::mutex mu;
    std::string text;
    bool enabled = true;
    bool visible = true;
    int checked = 0;

    QPointer<QWidget> widget;
    std::atomic<bool> dirty{false};

    // After a change of the mirror: update the widget now (user-interface thread) or
    // schedule the coalesced refresh.
    void Changed();
    // User-interface thread: widget <- mirror.
    virtual void SyncToWidget();
    // The control's own messages; `handled` false lets the caller dispatch further.
    virtual LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam, bool& handled);
    // Sends a notification or command from this control to its dialog (user-interface thread).
    LRESULT Notify(unsigned message, int code, NMHDR* nmhdr = nullptr, LRESULT* result = nullptr);
};

struct ProgressCore : WndCore {
    ProgressCore(int controlId) : WndCore(CoreKind::Progress, controlId) {}
    std::int64_t lower = 0;
    std::int64_t upper = 100;
    std::int64_t pos = 0;
    void SyncToWidget() override;
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam, bool& handled) override;
};

struct ListRow {
    std::vector<std::string> columns;  // at least column 0
    int image = -1;
};

struct ListColumn {
    std::string caption;
    int width = 100;
};

class ListModel;

struct ListCore : WndCore {
    ListCore(int controlId) : WndCore(CoreKind::List, controlId) {}
    std::vector<ListColumn> columns;
    std::vector<ListRow> rows;
    bool structureChanged = false;  // rows removed or inserted before the end since the last refresh
    bool textChanged = false;
    bool columnsChanged = false;
    int ensureVisibleRow = -1;
    CImageList* smallImages = nullptr;
    CImageList* normalImages = nullptr;
    ListModel* model = nullptr;  // user-interface thread
    void SyncToWidget() override;
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam, bool& handled) override;
};

struct TreeCore : WndCore {
    TreeCore(int controlId) : WndCore(CoreKind::Tree, controlId) {}
    CImageList* normalImages = nullptr;
    std::set<const void*> liveItems;  // the items of the tree, so a stale handle is refused
    // Per parent (null: the top level), the position of the child looked up or handed out
    // last: a walk along siblings asks for the neighbour of the item it was just given, so
    // its position is known without a search, also when the walk went down into that item's
    // children in between. Only hints: each is checked against the tree before use.
    std::unordered_map<const void*, int> lastChildIndex;
};

struct ComboCore : WndCore {
    ComboCore(int controlId) : WndCore(CoreKind::Combo, controlId) {}
};

struct DialogCore : WndCore {
    DialogCore() : WndCore(CoreKind::Window, 0) {}
    ~DialogCore() override;
    CDialog* dialog = nullptr;
    const DialogTemplate* tmpl = nullptr;
    std::vector<std::shared_ptr<WndCore>> children;  // template order
    std::map<int, std::unique_ptr<CWnd>> handles;    // by control number
    std::map<unsigned, QTimer*> timers;              // user-interface thread
    std::unique_ptr<CMenu> sysMenu;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool iconic = false;
    bool ended = false;
    int endResult = 0;
    int outerWidth = -1;  // the outer size asked for, applied again when the frame changes
    int outerHeight = -1;
    QMargins appliedMargins;
    int rectLeft = 0, rectTop = 0, rectRight = 0, rectBottom = 0;  // outer rectangle, mirrored

    void ApplyOuterSize();
    void UpdateRectMirror();
    void SyncToWidget() override;
};

// The scheduler of the coalesced refresh.
void ScheduleRefresh(const std::shared_ptr<WndCore>& core);
