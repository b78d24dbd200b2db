// vomarel-scan: the command-line scanner. Options, then the signature file, then one scan
// job (the scan pipeline over the roots) feeding the printer and the scan log, then the
// optional cure step and the summary.
#include <cerrno>
#include <csignal>
#include <cstring>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "cli/CureStep.h"
#include "cli/Interrupt.h"
#include "cli/MatcherCache.h"
#include "cli/Options.h"
#include "cli/Printers.h"
#include "cli/ProgressBar.h"
#include "cli/QuarantineCommands.h"
#include "cli/ScanJob.h"
#include "cli/ScanLogSink.h"
#include "cli/Process.h"
#include "cli/ScanRoots.h"
#include "cli/SignatureListing.h"
#include "cli/Terminal.h"
#include "cure/Quarantine.h"
#include "platform/TextStream.h"
#include "scan/ChunkReader.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitInfected = 1;
constexpr int kExitError = 2;

// Writes `text` and flushes it; false when the write failed.
bool PutText(std::FILE* f, const std::string& text) {
    if (text.empty()) return true;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fflush(f) == 0;
}

// Writes `text` on standard output; a failure is told on stderr.
bool PutOut(const std::string& text) {
    if (PutText(stdout, text)) return true;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "vomarel-scan: Can't write to standard output: %s\n", std::strerror(error));
    return false;
}

int Run(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    CliOptions options;
    const ParseOutcome parsed = ParseCommandLine(argc, argv, options);
    const bool outWritten = PutOut(parsed.out);
    PutText(stderr, parsed.err);
    if (!parsed.run) return outWritten ? parsed.exitCode : kExitError;

    InstallInterruptHandlers();

    if (options.QuarantineCommand()) {
        const auto folder = Quarantine::StoreFolder();
        if (!folder) {
            PutText(stderr, "vomarel-scan: " + Quarantine::OffReason() + "\n");
            return kExitError;
        }
        const auto quarantine = Quarantine::Open(*folder);
        if (!quarantine->Ok()) {
            PutText(stderr, "vomarel-scan: quarantine: " + quarantine->Error() + "\n");
            return kExitError;
        }
        std::string out;
        std::string err;
        const int status = RunQuarantineCommand(*quarantine, options, out, err);
        const bool written = PutOut(out);
        PutText(stderr, err);
        return written ? status : kExitError;
    }

    // The signature file, loaded once; complete records of a malformed file are kept.
    SignatureList signatures;
    LoadReport loadReport;
    if (LoadSignatureFile(AbsoluteHostPath(options.database).c_str(), signatures, &loadReport) != 0) {
        PutText(stderr, "vomarel-scan: " + options.database + ": Error while opening signature-file\n");
        return kExitError;
    }
    PutText(stderr, FormatLoadWarning(options.database, loadReport));
    // A file that loads nothing would call every file clean; the listing says the same, so
    // that a script checking a signature file with it learns of the fault.
    if (signatures.count <= 0) {
        PutText(stderr, "vomarel-scan: " + options.database + ": No signatures in signature-file\n");
        return kExitError;
    }
    if (options.listSignatures) {
        return PutOut(FormatSignatureList(signatures)) ? kExitClean : kExitError;
    }
    // Built in the background where there are 2 cores or more: the walk and the first reads go
    // on meanwhile, and each file's first search waits until the matcher is ready. On one core
    // it is built here. A list seen before has its compiled tables in the cache
    // (cli/MatcherCache.h), read (with the list's key computed) on the builder thread too; a
    // miss compiles there, and the entry is written once the scan's results are out.
    const unsigned cores = UsableCores();
    MatcherCache cache(options.noMatcherCache ? std::nullopt : MatcherCacheFolder(), signatures);
    const SignatureMatcher matcher(signatures, MatcherBuild{cores, cores > 1, cache.Source()});
    if (options.explainMatcher) {
        matcher.WaitReady();  // the cache's status is known then
        const std::string plan = DescribePlan(matcher.Plan());
        const bool written = PutOut(plan + "Tables: " + cache.Status() + "\n");
        cache.Store(matcher);
        return written ? kExitClean : kExitError;
    }
    PutText(stderr, FormatUnfindableWarnings(matcher, kScanChunkSize));

    ScanSummary summary;
    summary.signatures = signatures.count > 0 ? signatures.count : 0;

    std::vector<RootProblem> problems;
    const std::vector<ScanRoot> roots = ResolveScanRoots(options.paths, problems);
    // The printer first, so that argument errors are reported in the chosen form.
    if (options.json) UseBinaryOutput(stdout);
    LinePrinter lines(stdout, stderr, roots);
    JsonPrinter json(stdout, stderr, roots);
    Printer& printer = options.json ? static_cast<Printer&>(json) : lines;
    SinkFanout sinks;
    sinks.Add(&printer);
    for (const RootProblem& p : problems) printer.Error(p.argument, p.error);
    summary.errors += problems.size();

    // The scan log, opened before anything is scanned, as the dialog's run does.
    FILE* logStream = nullptr;
    if (!options.logFile.empty()) {
        logStream = OpenTextStream(AbsoluteHostPath(options.logFile), options.append ? "a" : "w");
        if (logStream == nullptr) {
            PutText(stderr, "vomarel-scan: " + options.logFile + ": Can't open log file\n");
            return kExitError;
        }
    }
    std::unique_ptr<ScanLogSink> log;
    if (logStream != nullptr) {
        log = std::make_unique<ScanLogSink>(logStream, options.logFile, stderr);
        log->Started();
        sinks.Add(log.get());
    }

    const bool showProgress = !options.noProgress && StandardErrorIsTerminal();
    std::int64_t total = 0;
    if (log || showProgress) total = ExecutableBytes(RootEntries(roots), RootRules(roots));
    if (log) log->SummarySize(total);

    std::unique_ptr<ProgressBar> progress;
    if (showProgress) {
        progress = std::make_unique<ProgressBar>(stderr, static_cast<std::uint64_t>(total));
        sinks.SetBeforeOutput([bar = progress.get()] { bar->Clear(); });
        progress->Start();
    }

    ScanJobSettings settings;
    // One job per core this process may use (its affinity: taskset, a container's CPU set),
    // not per core of the machine.
    settings.jobs = options.jobs != 0 ? options.jobs : cores;
    settings.progress = progress.get();
    const ScanJobResult scan = RunScanJob(roots, matcher, settings, sinks);
    if (progress) progress->Stop();
    sinks.SetBeforeOutput({});
    if (log) {
        log->ScanEnded();  // the closing line, after a stop too
        log->Close();
    }

    summary.files = scan.files;
    summary.bytes = scan.bytes;
    summary.infected = scan.infected.size();
    summary.errors += scan.errors;
    summary.stopped = scan.stopped;

    if (!scan.stopped && options.Cures()) {
        // Every original is kept before it is changed or removed, unless the user turned that
        // off. A store that cannot be opened keeps nothing, so nothing is treated.
        std::unique_ptr<Quarantine> quarantine;
        if (const auto folder = options.noQuarantine ? std::nullopt : Quarantine::StoreFolder()) {
            quarantine = Quarantine::Open(*folder);
            if (!quarantine->Ok()) PutText(stderr, "vomarel-scan: quarantine: " + quarantine->Error() + "\n");
        }
        const CureStepResult cured =
            RunCureStep(scan.infected, roots, options, matcher, printer, quarantine.get());
        summary.healed = cured.healed;
        summary.deleted = cured.deleted;
        summary.notTreated = cured.notTreated;
        summary.errors += cured.notTreated;
        summary.stopped = Interrupted();
    }

    // Output that could not be written is counted with the errors (and ends in status 2).
    const auto outputFailed = [&] {
        return lines.WriteError() != 0 || json.WriteError() != 0 || (log && log->WriteError() != 0);
    };
    if (outputFailed()) ++summary.errors;

    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    printer.Finished(summary);
    if (!options.quiet) PutText(stderr, FormatSummary(summary, options.Cures()));

    if (!summary.stopped) cache.Store(matcher);  // after every result is out; silent, whatever happens
    if (outputFailed()) return kExitError;       // also when the failure stopped the scan
    if (summary.stopped) return 128 + (StopSignal() != 0 ? StopSignal() : SIGINT);
    if (summary.errors > 0) return kExitError;
    return summary.infected > 0 ? kExitInfected : kExitClean;
}

}  // namespace

int main(int argc, char** argv) {
    if (!OpenStandardDescriptors()) return kExitError;
    ReturnLargeBlocksToTheSystem();
    // Nothing is expected to throw past the scan; if anything does (memory exhausted, say),
    // the user gets a message and the error status rather than an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vomarel-scan: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vomarel-scan: unexpected failure\n");
    }
    return kExitError;
}
