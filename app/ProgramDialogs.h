// ProgramDialog: the number of one of the program's dialog templates, once the program has
// handed its templates (res/Templates.cpp) to the control layer. Every dialog class of the
// program names its template through it, so the table is registered before the first dialog
// is built, whoever builds it (the program, a test, a tool).
#pragma once

int ProgramDialog(int templateId);
