// CEdit and CStatic: a one-line edit and a static text, addressed by control number; their
// text is the window text (CWnd::GetWindowText / SetWindowText).
#pragma once

#include "platform/ui/Wnd.h"

class CEdit : public CWnd {};

class CStatic : public CWnd {};
