#include "cli/Printers.h"

#include <cerrno>
#include <csignal>

#include "cli/Interrupt.h"
#include "cli/Json.h"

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
// that has gone (a closed pipe) stops the scan: there is nobody left to tell.
void PutLine(std::FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    if (std::fflush(f) != 0 && errno == EPIPE) StopForSignal(SIGPIPE);
}

// A path as a text line shows it: control characters (a line feed, a carriage return, an
// escape sequence) in a host name would break the one-line-per-file form or forge lines of
// their own, so each shows as "?", as ls does on a terminal. Other bytes stay as they are.
std::string OneLine(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return out;
}

}  // namespace

void LinePrinter::Infected(const InfectedReport& r) {
    PutLine(out_, OneLine(r.shownPath) + " --- Infected by " + r.category);
}

void LinePrinter::Error(const ErrorReport& r) {
    PutLine(err_, OneLine(r.shownPath) + " --- Error: " + r.error);
}

void LinePrinter::Treated(const TreatReport& r) {
    switch (r.treatment) {
        case Treatment::healed: PutLine(out_, OneLine(r.shownPath) + " --- Healed"); break;
        case Treatment::deleted: PutLine(out_, OneLine(r.shownPath) + " --- Deleted"); break;
        case Treatment::notTreated: PutLine(out_, OneLine(r.shownPath) + " --- Not treated: " + r.reason); break;
    }
}

void JsonPrinter::Infected(const InfectedReport& r) {
    PutLine(out_, "{\"path\":" + JsonString(r.shownPath) + ",\"category\":" + JsonString(r.category) +
                      ",\"size\":" + std::to_string(r.size) + "}");
}

void JsonPrinter::Error(const ErrorReport& r) {
    PutLine(out_, "{\"path\":" + JsonString(r.shownPath) + ",\"error\":" + JsonString(r.error) + "}");
}

void JsonPrinter::Treated(const TreatReport& r) {
    std::string line = "{\"path\":" + JsonString(r.shownPath) + ",\"treatment\":" +
                       JsonString(TreatmentWord(r.treatment));
    if (r.treatment == Treatment::notTreated) line += ",\"reason\":" + JsonString(r.reason);
    PutLine(out_, line + "}");
}

void JsonPrinter::Finished(const ScanSummary& s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", s.seconds);
    PutLine(out_, "{\"summary\":{\"signatures\":" + std::to_string(s.signatures) +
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
