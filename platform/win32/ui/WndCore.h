// WndCore: the layer's own record of one window or control behind every CWnd handle, over
// Win32. The window itself (its text, checks, rows, items) lives in the real window; the
// record keeps what the window cannot answer: its kind and number, the dialog it belongs to,
// and the progress bar's 64-bit range and position.
//
// This header stands between the two halves of the backend: it names no Win32 type and no
// type of the control layer's message vocabulary, so that both the files that include
// <windows.h> and the files that include the layer's headers can include it. Window and icon
// handles are kept as void*.
// Internal to platform/win32/ui.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ui/backend/Handles.h"

struct DialogTemplate;
struct IconData;
class CWnd;
class CDialog;
class CMenu;
class CImageList;
struct DialogCore;

struct WndCore : std::enable_shared_from_this<WndCore> {
    WndCore(CoreKind k, int controlId) : kind(k), id(controlId) {}
    virtual ~WndCore();
    WndCore(const WndCore&) = delete;
    WndCore& operator=(const WndCore&) = delete;

    const CoreKind kind;
    const int id;
    // The window (HWND); null before it exists and after it is destroyed. Written on the
    // user-interface thread only, read from any.
    std::atomic<void*> hwnd{nullptr};
    DialogCore* owner = nullptr;  // the dialog the control belongs to (null for a window)
};

// The progress bar keeps its range and position in 64 bits here and shows them scaled into
// the control's 32-bit range. A change from another thread does not wait for the
// user-interface thread: it marks the bar for the next refresh, which one posted message
// brings however many changes came in between, at most once every 25 milliseconds.
struct ProgressCore : WndCore {
    explicit ProgressCore(int controlId) : WndCore(CoreKind::Progress, controlId) {}
    std::mutex mu;
    std::int64_t lower = 0;
    std::int64_t upper = 100;
    std::int64_t pos = 0;
    std::atomic<bool> refreshPending{false};
};

// The tree remembers its live items (user-interface thread), so that a stale or foreign
// handle is refused instead of handed to the control, and keeps each item's text as the
// exact bytes it was given (the item's lParam points at them).
struct TreeCore : WndCore {
    explicit TreeCore(int controlId) : WndCore(CoreKind::Tree, controlId) {}
    std::unordered_set<const void*> liveItems;
    CImageList* normalImages = nullptr;
};

struct ListCore : WndCore {
    explicit ListCore(int controlId) : WndCore(CoreKind::List, controlId) {}
    std::atomic<CImageList*> smallImages{nullptr};
    std::atomic<CImageList*> normalImages{nullptr};
};

struct ComboCore : WndCore {
    explicit ComboCore(int controlId) : WndCore(CoreKind::Combo, controlId) {}
    std::mutex mu;
    std::vector<std::string> tips;  // by entry index; kept in step with the entries
    void* tooltip = nullptr;        // the tooltip window showing the current entry's tip
};

struct DialogCore : WndCore {
    DialogCore();  // out of line: the members' classes are complete only there
    ~DialogCore() override;
    CDialog* dialog = nullptr;
    const DialogTemplate* tmpl = nullptr;
    void* parentHwnd = nullptr;
    // Built when the window is created (WM_INITDIALOG), unchanged until it is destroyed, so
    // that any thread may look controls up.
    std::vector<std::shared_ptr<WndCore>> children;  // template order
    std::map<int, std::unique_ptr<CWnd>> handles;    // by control number
    std::set<unsigned> timers;                       // user-interface thread
    std::unique_ptr<CMenu> sysMenu;
    std::atomic<const IconData*> bigIcon{nullptr};
    std::atomic<const IconData*> smallIcon{nullptr};
    std::atomic<bool> ended{false};
    std::atomic<int> endResult{0};
    bool modal = false;

    WndCore* Child(int controlId) const;
};

// Marks a progress bar for the next refresh on the user-interface thread (any thread).
void ScheduleProgressRefresh(const std::shared_ptr<ProgressCore>& core);
// Shows a progress bar's range and position in its control (user-interface thread).
void ApplyProgress(ProgressCore& core);
