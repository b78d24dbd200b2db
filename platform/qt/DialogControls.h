// The controls of a dialog, built from its template onto the host window: one core and one
// widget per item in template order, radio buttons grouped by the template's group flags,
// and a handle of the control's class per control number. Internal to platform/qt.
#pragma once

class QWidget;
struct DialogCore;

void CreateControls(DialogCore& dialog, QWidget* host);
