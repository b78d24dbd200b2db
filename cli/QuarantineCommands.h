// QuarantineCommands: the command line's view of the quarantine: the listing (text or JSON
// lines), restores and the purge. Each writes its lines to `out` and its failures to `err`
// and gives the exit status.
#pragma once

#include <string>

#include "cli/Options.h"

class Quarantine;

// One line per kept file, oldest first. Text: "ID  WHEN  CATEGORY  ACTION  OUTCOME  SIZE  PATH",
// WHEN in UTC as "YYYY-MM-DD HH:MM:SS", OUTCOME "not treated (REASON)" for a refusal and
// followed by ", restored" once it has been put back. JSON: {"id","when" (ISO 8601 UTC),
// "path" (and "path_bytes"), "category","action","outcome","reason" (not treated only),
// "size","restored"}.
std::string FormatQuarantineList(Quarantine& quarantine, bool json);

// Runs the quarantine command of `options` on the opened store: 0 when everything asked was
// done, 2 otherwise. Restores print "ID PATH --- Restored" or "ID PATH --- Not restored: REASON".
int RunQuarantineCommand(Quarantine& quarantine, const CliOptions& options, std::string& out,
                         std::string& err);
