// AfxMessageBox: a modal message box over the main window with the application's name as
// caption; MB_ICONSTOP gives the stop icon, MB_OK one OK button. Any thread (from another
// thread it runs on the user-interface thread and waits). Answers IDOK (1), or 0 when the
// box could not be shown.
#pragma once

#include <string_view>

#include "platform/ui/Messages.h"

int AfxMessageBox(std::string_view text, unsigned type = MB_OK | MB_ICONSTOP);
