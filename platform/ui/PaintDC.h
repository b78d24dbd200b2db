// CPaintDC: painting a window inside its WM_PAINT handler. Outside a paint (or when the
// window is not being painted by the widget) every call does nothing.
#pragma once

#include <memory>

#include "platform/ui/Icon.h"

class CWnd;
struct PaintDCData;

class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    // Erases the background as WM_ICONERASEBKGND would.
    void EraseIconBackground();
    bool DrawIcon(int x, int y, HICON icon);

private:
    std::unique_ptr<PaintDCData> data_;
};

// The system metric for an icon's width and height (SM_CXICON / SM_CYICON).
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);
