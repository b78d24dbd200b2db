#include "cli/Printers.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/Interrupt.h"
#include "cli/Json.h"
#include "platform/NameEscape.h"

namespace {

const char* TreatmentWord(Treatment t) {
    switch (t) {
        case Treatment::healed: return "healed";
        case Treatment::deleted: return "deleted";
        case Treatment::notTreated: break;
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
    const int error = errno != 0 ? errno : EIO;
    if (error == EPIPE) StopForSignal(SIGPIPE);
    clearerr(f);
    return error;
}

// A line on the results stream; the first failure other than a reader gone is told on `err`
// and stops the scan: results that cannot be delivered are not worth scanning for, and files
// are not treated when their treatment could not be reported.
void PutResultLine(std::FILE* out, std::FILE* err, int& failed, const std::string& text) {
    const int error = PutLine(out, text);
    if (error == 0 || error == EPIPE || failed != 0) return;
    failed = error;
    std::fprintf(err, "vomarel-scan: Can't write to standard output: %s\n", std::strerror(error));
    std::fflush(err);
    RequestStop();
}

}  // namespace

void LinePrinter::Infected(const InfectedReport& r) {
    PutResultLine(out_, err_, failed_, OneLineText(r.shownPath) + " --- Infected by " + OneLineText(r.category));
}

void LinePrinter::Error(const ErrorReport& r) {
    PutLine(err_, OneLineText(r.shownPath) + " --- Error: " + OneLineText(r.error));
}

void LinePrinter::Treated(const TreatReport& r) {
    const std::string path = OneLineText(r.shownPath);
    switch (r.treatment) {
        case Treatment::healed: PutResultLine(out_, err_, failed_, path + " --- Healed"); break;
        case Treatment::deleted: PutResultLine(out_, err_, failed_, path + " --- Deleted"); break;
        case Treatment::notTreated:
            PutResultLine(out_, err_, failed_, path + " --- Not treated: " + OneLineText(r.reason));
            break;
    }
}

void JsonPrinter::Infected(const InfectedReport& r) {
    PutResultLine(out_, err_, failed_,
                  "{" + JsonPathMembers(r.shownPath) + ",\"category\":" + JsonString(r.category) +
                      ",\"size\":" + std::to_string(r.size) + "}");
}

void JsonPrinter::Error(const ErrorReport& r) {
    PutResultLine(out_, err_, failed_, "{" + JsonPathMembers(r.shownPath) + ",\"error\":" + JsonString(r.error) + "}");
}

void JsonPrinter::Treated(const TreatReport& r) {
    std::string line = "{" + JsonPathMembers(r.shownPath) + ",\"treatment\":" + JsonString(TreatmentWord(r.treatment));
    if (r.treatment == Treatment::notTreated) line += ",\"reason\":" + JsonString(r.reason);
    PutResultLine(out_, err_, failed_, line + "}");
}

void JsonPrinter::Finished(const ScanSummary& s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
    PutResultLine(out_, err_, failed_, "{\"summary\":{\"signatures\":" + std::to_string(s.signatures) +
                      ",\"files\":" + std::to_string(s.files) + ",\"bytes\":" + std::to_string(s.bytes) +
                      ",\"infected\":" + std::to_string(s.infected) + ",\"errors\":" + std::to_string(s.errors) +
                      ",\"healed\":" + std::to_string(s.healed) + ",\"deleted\":" + std::to_string(s.deleted) +
                      ",\"not_treated\":" + std::to_string(s.notTreated) + ",\"seconds\":" + seconds +
                      ",\"stopped\":" + (s.stopped ? "true" : "false") + "}}");
}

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

void SinkFanout::Infected(const InfectedReport& r) {
    Before();
    for (auto* s : sinks_) s->Infected(r);
}
void SinkFanout::Error(const ErrorReport& r) {
    Before();
    for (auto* s : sinks_) s->Error(r);
}
void SinkFanout::Treated(const TreatReport& r) {
    Before();
    for (auto* s : sinks_) s->Treated(r);
}
void SinkFanout::ScanEnded() {
    for (auto* s : sinks_) s->ScanEnded();
}
void SinkFanout::Finished(const ScanSummary& s) {
    Before();
    for (auto* sink : sinks_) sink->Finished(s);
}
