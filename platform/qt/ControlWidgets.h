// ControlWidgets: the Qt widgets behind the tree and list controls, and the icon store.
// Internal to platform/qt.
#pragma once

#include <QIcon>

#include "platform/qt/WndCore.h"

class QWidget;

QWidget* MakeTreeWidget(TreeCore* core, QWidget* parent);
QWidget* MakeListView(ListCore* core, QWidget* parent);

struct IconData {
    QIcon icon;
};

// The Qt icon behind a handle (an empty icon for null).
QIcon QIconOf(HICON icon);

// The dialog a widget belongs to is painting now (WM_PAINT); CPaintDC draws on it.
QWidget* CurrentlyPainting();
void SetCurrentlyPainting(QWidget* widget);
