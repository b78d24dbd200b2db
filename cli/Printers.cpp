/*
 * Turns the records of a scan, the treatments and the final counts into text. The base Printer
 * works out the shown path and the error text of a record, then calls the virtual Infected or
 * Error, where the line and JSON printers differ only in format. Result lines pass through
 * PutResult, which remembers the first failed write and asks the scan to stop. SinkFanout sits in
 * front when several receivers want the same records.
 */
#include "cli/Printers.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/Interrupt.h"
#include "cli/Json.h"
#include "platform/NameEscape.h"

namespace {

// notTreated leaves the switch for the return at the end, which also gives a value outside the
// enumeration a word.
const char* TreatmentWord(Treatment t) {
    switch (t) {
        case Treatment::healed:
            return "healed";
        case Treatment::deleted:
            return "deleted";
        case Treatment::notTreated:
            break;
    }
    return "not treated";
}

// Writes one line and flushes it, so that a reader sees each result as it is found. A reader
// that has gone (a closed pipe) stops the scan: there is nobody left to tell. Returns the
// errno of a failed write, 0 when the line went out.
int PutLine(std::FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    if (std::fflush(f) == 0) return 0;
    // A failed flush must not return 0, which callers read as success, so a missing errno becomes
    // EIO. The value is saved before the calls below can change errno.
    const int error = errno != 0 ? errno : EIO;
    if (error == EPIPE) StopForSignal(SIGPIPE);
    // The stream's error flag stays set until it is cleared, so it is reset here and the code is
    // handed to the caller instead.
    clearerr(f);
    return error;
}

std::string CauseText(CFileException::Cause cause, int osError) {
    return CFileException(cause, osError).GetErrorMessage();
}

}  // namespace

// The kind of record is told from its data: a path ending in a backslash is a folder, and of the
// rest, one that was never opened failed on opening and one that was opened failed on reading. The
// folder test has to come first, as the other two would word a folder as a file.
std::string ScanErrorText(const ScanRecord& record) {
    if (!record.path.empty() && record.path.back() == '\\') {
        const int error = record.osError;
        return "Can't read folder: " +
               std::string(error == EACCES || error == EPERM ? "Access denied" : std::strerror(error));
    }
    if (!record.opened) return "Can't open file: " + CauseText(record.cause, record.osError);
    return "Error while reading from file: " + CauseText(record.cause, record.osError);
}

// `entry` is the index of the argument the record came from; one outside the list falls back to
// the record's own path instead of reading past the end.
std::string Printer::Shown(const ScanRecord& record) const {
    return record.entry < roots_.size() ? roots_[record.entry].Shown(record.path) : record.path;
}

void Printer::FileInfected(const ScanRecord& file) { Infected(Shown(file), file.category, file.size); }

void Printer::FileNotScanned(const ScanRecord& file) { Error(Shown(file), ScanErrorText(file)); }

void Printer::FolderNotRead(const ScanRecord& folder) { Error(Shown(folder), ScanErrorText(folder)); }

// A line on the results stream; the first failure other than a reader gone is told on `err`
// and stops the scan: results that cannot be delivered are not worth scanning for, and files
// are not treated when their treatment could not be reported.
void Printer::PutResult(const std::string& text) {
    // A closed pipe is not kept in failed_, so WriteError() stays 0 for it. After a first failure
    // later lines are still tried, but the message is not repeated.
    const int error = PutLine(out_, text);
    if (error == 0 || error == EPIPE || failed_ != 0) return;
    failed_ = error;
    std::fprintf(err_, "vomarel-scan: Can't write to standard output: %s\n", std::strerror(error));
    std::fflush(err_);
    RequestStop();
}

void LinePrinter::Infected(const std::string& shownPath, const std::string& category, std::uint64_t) {
    PutResult(OneLineText(shownPath) + " --- Infected by " + OneLineText(category));
}

// Goes to `err` by PutLine directly, so a failure to write there neither sets failed_ nor stops
// the scan.
void LinePrinter::Error(const std::string& shownPath, const std::string& reason) {
    PutLine(err_, OneLineText(shownPath) + " --- Error: " + OneLineText(reason));
}

void LinePrinter::Treated(const TreatReport& r) {
    const std::string path = OneLineText(r.shownPath);
    switch (r.treatment) {
        case Treatment::healed:
            PutResult(path + " --- Healed");
            break;
        case Treatment::deleted:
            PutResult(path + " --- Deleted");
            break;
        case Treatment::notTreated:
            PutResult(path + " --- Not treated: " + OneLineText(r.reason));
            break;
    }
}

void JsonPrinter::Infected(const std::string& shownPath, const std::string& category, std::uint64_t size) {
    nlohmann::ordered_json object = JsonPathObject(shownPath);
    object["category"] = category;
    object["size"] = size;
    PutResult(JsonText(object));
}

// Unlike the line printer, errors go to the results stream here, so that a program reading the
// JSON gets them in sequence with the findings.
void JsonPrinter::Error(const std::string& shownPath, const std::string& reason) {
    nlohmann::ordered_json object = JsonPathObject(shownPath);
    object["error"] = reason;
    PutResult(JsonText(object));
}

void JsonPrinter::Treated(const TreatReport& r) {
    nlohmann::ordered_json object = JsonPathObject(r.shownPath);
    object["treatment"] = TreatmentWord(r.treatment);
    if (r.treatment == Treatment::notTreated) object["reason"] = r.reason;
    PutResult(JsonText(object));
}

// ordered_json keeps members in the order they are assigned, so moving a line here changes the
// output.
void JsonPrinter::Finished(const ScanSummary& s) {
    nlohmann::ordered_json summary;
    summary["signatures"] = s.signatures;
    summary["files"] = s.files;
    summary["bytes"] = s.bytes;
    summary["infected"] = s.infected;
    summary["errors"] = s.errors;
    summary["healed"] = s.healed;
    summary["deleted"] = s.deleted;
    summary["not_treated"] = s.notTreated;
    summary["seconds"] = s.seconds;
    summary["stopped"] = s.stopped;
    nlohmann::ordered_json object;
    object["summary"] = std::move(summary);
    PutResult(JsonText(object));
}

// The three treatment lines appear only when asked for, so a run without a cure does not show
// zeros for them. The time is rounded to milliseconds: 1.2346 gives "1.235 s".
std::string FormatSummary(const ScanSummary& s, bool withTreatments) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s", s.seconds);
    std::string text = "----------- SCAN SUMMARY -----------\n";
    if (s.stopped) text += "Scan interrupted\n";
    text += "Known signatures: " + std::to_string(s.signatures) + "\n";
    text += "Scanned files: " + std::to_string(s.files) + "\n";
    text += "Scanned bytes: " + std::to_string(s.bytes) + "\n";
    text += "Infected files: " + std::to_string(s.infected) + "\n";
    if (withTreatments) {
        text += "Healed files: " + std::to_string(s.healed) + "\n";
        text += "Deleted files: " + std::to_string(s.deleted) + "\n";
        text += "Not treated: " + std::to_string(s.notTreated) + "\n";
    }
    text += "Errors: " + std::to_string(s.errors) + "\n";
    text += std::string("Time: ") + seconds + "\n";
    return text;
}

// The hook runs once a record, before the first sink, so that a progress line is gone before any
// of them writes. The sinks are held as plain pointers and must outlive the scan.
void SinkFanout::FileInfected(const ScanRecord& file) {
    Before();
    for (auto* s : sinks_) s->FileInfected(file);
}
void SinkFanout::FileNotScanned(const ScanRecord& file) {
    Before();
    for (auto* s : sinks_) s->FileNotScanned(file);
}
void SinkFanout::FolderNotRead(const ScanRecord& folder) {
    Before();
    for (auto* s : sinks_) s->FolderNotRead(folder);
}
