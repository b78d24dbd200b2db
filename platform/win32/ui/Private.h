// The layer-side internals of the Win32 backend: what an icon handle holds, and the
// handles of the dialog's controls. Includes the layer's headers, so never <windows.h>.
// Internal to platform/win32/ui.
#pragma once

#include <memory>

#include "platform/ui/Icon.h"
#include "platform/win32/ui/WndCore.h"

class CWnd;

struct IconData {
    int id = 0;
    void* handle = nullptr;  // HICON
};

// The Win32 icon behind a handle (null for null).
void* IconHandle(HICON icon);

// Whether templates ask for three-dimensional controls (Enable3dControlsStatic).
bool Want3dControls();
