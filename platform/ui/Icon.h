// Icon: the opaque handle of a loaded icon resource. Icons are loaded once by number and
// kept for the life of the process, so a handle never dangles.
#pragma once

struct IconData;  // owned by the layer
using HICON = const IconData*;
using HCURSOR = HICON;

// The icon resource `id` (e.g. 128), loaded on first use; null when there is no such icon.
// Call on the user-interface thread once the application's user interface is up.
HICON LoadIconResource(int id);

// The system's standard icon size in pixels (what a 32 x 32 icon is drawn at).
int GetSystemIconSize();
