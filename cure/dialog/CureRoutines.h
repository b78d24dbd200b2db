// CureRoutines: the five routines of the cure, one per group of categories. Each reads the
// chosen action of its group in the main dialog's options panel at the moment it runs (the
// first checked button, in increasing number; none checked acts like None) and carries it
// out on one file: healed, deleted or left alone.
#pragma once

#include "cure/Category.h"
#include "cure/Repairs.h"

// The chosen action of the "Curable files" group (1048 None, 1049 Heal, 1050 Kill) and of
// the "Incurable files" group (1051 None, 1052 Kill), read through AfxGetMainWnd().
CureAction CurableAction();
CureAction IncurableAction();

// Each takes the file as the scan listed it (a plain path converts to one, checked for
// links only) and reads it again with the dialog's matcher before treating it. A delete, read, write or rename that fails raises CFileException; a file that
// is not treated (it cannot be opened, does not fit its repair, or is not the file that was
// scanned) is answered as notTreated with the reason. Every original is first kept in the
// quarantine the environment names (Quarantine::StoreFolder), silently; one that cannot be
// kept is not treated ("the quarantine could not keep a copy").
CureOutcome CureWindows9x(const ScannedFile& file);
CureOutcome CureParasitic(const ScannedFile& file);
CureOutcome CureCom(const ScannedFile& file);
CureOutcome CureCompanion(const ScannedFile& file);
// Reads only the incurable group; the curable group's setting has no effect on it.
CureOutcome CureOverwrite(const ScannedFile& file);
