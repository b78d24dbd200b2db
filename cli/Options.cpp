/*
 * Declares every option of the command line to CLI11, lets it parse straight into the caller's
 * CliOptions, then checks by hand what CLI11 isn't asked to check. The result is a ParseOutcome
 * that either says to run or carries the text and exit code to end with. Nothing is printed here
 * and the process is not ended, so the caller must look at the outcome before it uses the options.
 */
#include "cli/Options.h"

#include <sstream>

#include <CLI/CLI.hpp>

namespace {

constexpr const char* kDescription =
    "Scans files and folders for the signatures of a signature file, with the same engine,\n"
    "chunking and categories as the Vomarel dialog, and optionally treats the infected files.\n"
    "A folder is walked depth first; only files whose names end in exe, com, EXE or COM are\n"
    "scanned; links and special files inside a folder are skipped and the walk stays on the\n"
    "folder's file system.\n\n"
    "Exit status: 0 nothing found, 1 infected files found (and, with a cure, all treated),\n"
    "2 an error (unreadable file, bad arguments, no signature loaded, failed cure),\n"
    "128 + the signal when stopped by one (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).\n";

}  // namespace

// Values are stored into `options` while parsing, so after a refused command line it may be partly
// filled; it is complete only when the outcome's `run` is true. CLI11 keeps references to the
// fields and to the two local strings below, which therefore have to live until app.parse returns.
ParseOutcome ParseCommandLine(int argc, const char* const* argv, CliOptions& options) {
    CLI::App app{kDescription, "vomarel-scan"};
    app.get_formatter()->column_width(34);

    app.add_option("PATH", options.paths, "Files and folders to scan (native host paths)");
    // capture_default_str copies the value the field holds at this moment into the help, so a
    // different default has to be in `options` before this call.
    app.add_option("-d,--database", options.database, "Signature file")
        ->type_name("FILE")
        ->capture_default_str();
    auto* log = app.add_option("-l,--log", options.logFile,
                               "Write the scan log (the dialog's format, CR LF lines) to FILE")
                    ->type_name("FILE");
    app.add_flag("--append", options.append, "Add to the scan log instead of overwriting it")->needs(log);
    // The range starts at 1, so an explicit "-j 0" is refused, and 0 in the field can only mean
    // that the option was not given.
    app.add_option("-j,--jobs", options.jobs, "Files scanned in parallel (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_flag("--json", options.json, "Print one JSON object per line instead of text lines");
    app.add_flag("-q,--quiet", options.quiet, "Do not print the summary on stderr");
    app.add_flag("--no-progress", options.noProgress, "No progress bar (it is only shown on a terminal)");

    // Plain words, checked by hand, so that the help shows "none|heal|kill" and nothing else.
    std::string curable = "none";
    std::string incurable = "none";
    app.add_option("--curable", curable,
                   "After the scan: heal or delete the files of a curable category (COM, Companion, "
                   "Parasitic, Windows_9x); default none")
        ->type_name("none|heal|kill")
        ->check([](const std::string& v) {
            // A CLI11 check returns an empty string to accept the value; any other text becomes
            // the error message.
            return v == "none" || v == "heal" || v == "kill" ? std::string() : "must be none, heal or kill";
        });
    app.add_option("--incurable", incurable,
                   "After the scan: delete the files of an incurable category (Overwrite1, Overwrite2); "
                   "default none")
        ->type_name("none|kill")
        ->check([](const std::string& v) {
            return v == "none" || v == "kill" ? std::string() : "must be none or kill";
        });
    app.add_flag(
        "--no-quarantine", options.noQuarantine,
        "Cure without keeping the originals in the quarantine (VOMAREL_QUARANTINE=off does the same)");
    auto* qlist =
        app.add_flag("--quarantine-list", options.quarantineList,
                     "List the files the quarantine keeps (id, when, path, category, action, outcome, "
                     "size; with --json one object per line) and exit");
    // Takes one id or more: "--restore 3 5" fills the vector with 3 and 5.
    auto* restore =
        app.add_option("--restore", options.restore,
                       "Put kept files back at their paths, with their bytes, mode, owner, times and "
                       "extended attributes, and exit")
            ->type_name("ID")
            ->expected(1, -1);
    app.add_flag("--force", options.force,
                 "With --restore: replace a file that is there (it is kept in the quarantine first)")
        ->needs(restore);
    auto* purge =
        app.add_flag("--quarantine-purge", options.quarantinePurge,
                     "Remove the files kept longer than --older-than days from the quarantine and exit");
    auto* older =
        app.add_option("--older-than", options.olderThan, "With --quarantine-purge: the age in days")
            ->type_name("DAYS")
            ->check(CLI::NonNegativeNumber)
            ->needs(purge);
    // Each of the two options needs the other, which can only be said once both exist. A purge
    // without an age is thus a parse error, and the field's default of -1 never reaches one.
    purge->needs(older);
    // An exclusion in CLI11 works both ways, so these three calls cover the three pairs of
    // quarantine commands.
    qlist->excludes(restore)->excludes(purge);
    restore->excludes(purge);
    auto* list = app.add_flag("--list-signatures", options.listSignatures,
                              "Print the loaded signatures (name, byte count, bytes in hex) and exit");
    (void)list;
    app.add_flag("--explain-matcher", options.explainMatcher,
                 "Print how the signatures are searched (the matcher's paths, docs/matcher.md) and exit");
    app.add_flag("--no-matcher-cache", options.noMatcherCache,
                 "Compile the signatures' matcher without its cache (VOMAREL_CACHE_DIR names the cache "
                 "folder; empty: none)");
    app.set_version_flag("--version", std::string("vomarel-scan ") + VOMAREL_VERSION);

    ParseOutcome outcome;
    // The help and version requests arrive as exceptions derived from CLI::ParseError, so their
    // handlers must stand before the general one; otherwise --help would end with exit code 2.
    // They leave the outcome's exit code at 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        outcome.out = app.help();
        return outcome;
    } catch (const CLI::CallForVersion& e) {
        outcome.out = std::string(e.what()) + "\n";
        return outcome;
    } catch (const CLI::CallForAllHelp&) {
        outcome.out = app.help("", CLI::AppFormatMode::All);
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.exitCode = 2;
        outcome.err = std::string("vomarel-scan: ") + e.what() + "\nRun with --help for more information.\n";
        return outcome;
    }
    if (log->count() > 0 && options.logFile.empty()) {
        // As in the dialog: asking for a log without naming it is an error, not no log.
        outcome.exitCode = 2;
        outcome.err = "vomarel-scan: --log: Log file name missing\nRun with --help for more information.\n";
        return outcome;
    }
    // PATH is not marked as required in CLI11 because the listing, explaining and quarantine
    // commands work without one: "--restore 3" passes here, an empty command line does not.
    if (options.paths.empty() && !options.listSignatures && !options.explainMatcher &&
        !options.QuarantineCommand()) {
        outcome.exitCode = 2;
        outcome.err = "vomarel-scan: no PATH given\nRun with --help for more information.\n";
        return outcome;
    }
    // The checks above let only the listed words through, so the last branch stands for "none"
    // alone.
    options.curable = curable == "heal"   ? CureAction::heal
                      : curable == "kill" ? CureAction::kill
                                          : CureAction::none;
    options.incurable = incurable == "kill" ? CureAction::kill : CureAction::none;
    outcome.run = true;
    return outcome;
}
