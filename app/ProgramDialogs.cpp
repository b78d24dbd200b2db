// The program's templates handed to the control layer, once per process.
#include "app/ProgramDialogs.h"

#include "platform/ui/DialogTemplate.h"
#include "res/Templates.h"

int ProgramDialog(int templateId) {
    static const bool registered = RegisterDialogTemplates(ProgramDialogTemplates());
    (void)registered;
    return templateId;
}
