// The 3-D controls switch: the widgets always draw so.
#include "platform/ui/Thread.h"

bool Enable3dControlsStatic() { return true; }
