// The 3-D controls switch: dialogs created after it carry the three-dimensional look.
#include "platform/ui/Thread.h"

#include <atomic>

#include "platform/win32/ui/Private.h"

namespace {
std::atomic<bool> g_3d{false};
}  // namespace

// Dialogs created from here on carry the three-dimensional look (DS_3DLOOK).
bool Enable3dControlsStatic() {
    g_3d.store(true);
    return true;
}

bool Want3dControls() { return g_3d.load(); }
