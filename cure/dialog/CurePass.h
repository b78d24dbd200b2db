// CurePass: the Heal command's pass over the results list. Each listed file gets the action
// chosen in the options panel for its category (healed, killed or left alone), each file at
// most once; afterwards the treated rows are gone and the run state follows from what is left.
#pragma once

class CWnd;

// Runs on the user-interface thread from OnGo when the Go caption reads "Heal". `dialog` is
// the main dialog: the pass reads the results list (IDC_RESULTS) and sets the Go and Exit
// captions through it; the routines read the action groups through AfxGetMainWnd().
//
// - A pass that runs to its end removes every row whose file was healed, killed or left
//   alone (action None, or a category with no routine). Rows whose file was not treated
//   (it does not fit its repair, could not be opened, or is no longer the file that was
//   scanned) stay listed, and one message box says which files and why. With no row left
//   the captions become "Go" and "Exit"; otherwise they stay "Heal" and "Reset".
// - A file exception raised by a delete, move, read or write leaves the pass at once: it
//   reaches the caller (the platform's dispatch shows it in the message box), all rows stay,
//   Go still reads "Heal" and Exit "Reset". The rows treated before it are remembered, so a
//   second Heal of the same list does not treat them again (while their paths still show the
//   result: the file gone, or the healed file).
void RunCurePass(CWnd* dialog);
