// CPaintDC: drawing on the window the layer is painting now (WM_PAINT).
#include "platform/ui/PaintDC.h"

#include <QPainter>
#include <QWidget>

#include <memory>

#include "platform/qt/ControlWidgets.h"
#include "platform/qt/QtAccess.h"

namespace {
// Lets a paint handler draw through CPaintDC only while its own window is being painted. The layer
// names that widget here around the paint, per thread, and the constructor opens a painter only if
// it matches.
thread_local QWidget* g_painting = nullptr;
}

QWidget* CurrentlyPainting() { return g_painting; }
void SetCurrentlyPainting(QWidget* widget) { g_painting = widget; }

struct PaintDCData {
    QWidget* widget = nullptr;
    std::unique_ptr<QPainter> painter;
};

CPaintDC::CPaintDC(CWnd* wnd) : data_(std::make_unique<PaintDCData>()) {
    QWidget* w = WidgetOf(wnd);
    // Qt allows painting on a widget only during its paint event. In other cases no painter is
    // made, and the drawing methods do nothing.
    if (w != nullptr && w == CurrentlyPainting()) {
        data_->widget = w;
        data_->painter = std::make_unique<QPainter>(w);
    }
}

CPaintDC::~CPaintDC() = default;

void CPaintDC::EraseIconBackground() {
    if (data_->painter) data_->painter->fillRect(data_->widget->rect(), data_->widget->palette().window());
}

bool CPaintDC::DrawIcon(int x, int y, HICON icon) {
    if (!data_->painter || icon == nullptr) return false;
    const int size = GetSystemIconSize();
    data_->painter->drawPixmap(x, y, QIconOf(icon).pixmap(size, size));
    return true;
}

int GetSystemMetrics(int index) {
    if (index == SM_CXICON || index == SM_CYICON) return GetSystemIconSize();
    return 0;
}
