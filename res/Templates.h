// The program's dialog templates (Templates.cpp), as the application hands them to the
// control layer (RegisterDialogTemplates).
#pragma once

#include <span>

#include "platform/ui/DialogTemplate.h"

// IDD_MAIN and IDD_ABOUT.
std::span<const DialogTemplate* const> ProgramDialogTemplates();
