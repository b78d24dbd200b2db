/*
 * Turns the store's kept files into text or JSON lines and carries out the quarantine action that
 * the options select. The results and messages are appended to two strings owned by the caller, so
 * nothing is printed here and the caller decides when to write them. Both listing forms share one
 * loop and one time formatter.
 */
#include "cli/QuarantineCommands.h"

#include <cstdio>
#include <ctime>

#include "cli/Json.h"
#include "cure/Quarantine.h"
#include "platform/NameEscape.h"

namespace {

// `when` in UTC: "YYYY-MM-DD HH:MM:SS", or with `iso` "YYYY-MM-DDTHH:MM:SSZ".
std::string Utc(std::int64_t when, bool iso) {
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    // A usual ISO stamp takes 20 characters; the rest is room for a year of more than four digits,
    // since %04d sets a minimum width and not a maximum.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d%s", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, iso ? 'T' : ' ', tm.tm_hour, tm.tm_min, tm.tm_sec, iso ? "Z" : "");
    return text;
}

std::string Outcome(const KeptFile& k) {
    std::string text = k.outcome;
    if (!k.reason.empty()) text += " (" + k.reason + ")";
    if (k.restored != 0) text += ", restored";
    return text;
}

}  // namespace

std::string FormatQuarantineList(Quarantine& quarantine, bool json) {
    std::string out;
    for (const KeptFile& k : quarantine.List()) {
        if (json) {
            nlohmann::ordered_json object;
            object["id"] = k.id;
            object["when"] = Utc(k.when, true);
            // Merged at this point because ordered_json keeps insertion order: the path keys land
            // between "when" and "category".
            object.update(JsonPathObject(k.hostPath));
            object["category"] = k.category;
            object["action"] = k.action;
            object["outcome"] = k.outcome;
            if (!k.reason.empty()) object["reason"] = k.reason;
            object["size"] = k.size;
            object["restored"] = k.restored != 0;
            out += JsonText(object) + "\n";
        } else {
            out += std::to_string(k.id) + "  " + Utc(k.when, false) + "  " + OneLineText(k.category) + "  " +
                   k.action + "  " + OneLineText(Outcome(k)) + "  " + std::to_string(k.size) + "  " +
                   OneLineText(k.hostPath) + "\n";
        }
    }
    return out;
}

int RunQuarantineCommand(Quarantine& quarantine, const CliOptions& options, std::string& out,
                         std::string& err) {
    // The order decides when several options are set: a listing returns before the purge, and a
    // purge before any restore.
    if (options.quarantineList) {
        out += FormatQuarantineList(quarantine, options.json);
        return 0;
    }
    if (options.quarantinePurge) {
        const std::size_t removed =
            quarantine.Purge(options.olderThan, static_cast<std::int64_t>(std::time(nullptr)));
        err += "vomarel-scan: " + std::to_string(removed) + " kept file" + (removed == 1 ? "" : "s") +
               " removed from the quarantine\n";
        return 0;
    }
    int status = 0;
    for (std::int64_t id : options.restore) {
        // Looked up before the restore to have a path to print. An unknown id shows "?" and still
        // goes to Restore, whose non-empty text marks a failure.
        const auto kept = quarantine.Find(id);
        const std::string path = kept ? OneLineText(kept->hostPath) : std::string("?");
        const std::string why = quarantine.Restore(id, options.force);
        if (why.empty()) {
            out += std::to_string(id) + " " + path + " --- Restored\n";
        } else {
            out += std::to_string(id) + " " + path + " --- Not restored: " + OneLineText(why) + "\n";
            // One failure fixes the status at 2, but the remaining ids are still tried.
            status = 2;
        }
    }
    return status;
}
