// The window's default handling of a message, the same for every backend (no code above the
// layer includes this; the Win32 sources that include <windows.h> must not either, as its
// names clash with the layer's).
#pragma once

#include "platform/ui/Messages.h"

class CWnd;

// The window's own handlers for what its map has no entry for: the system command, painting,
// the drag icon and the timer; any other message answers 0.
LRESULT DefaultWindowHandling(CWnd& window, const Message& msg);
