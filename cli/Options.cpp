#include "cli/Options.h"

#include <map>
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
    "2 an error (unreadable file, bad arguments, missing signature file, failed cure),\n"
    "130 interrupted.\n";

}  // namespace

ParseOutcome ParseCommandLine(int argc, const char* const* argv, CliOptions& options) {
    CLI::App app{kDescription, "vomarel-scan"};
    app.get_formatter()->column_width(34);

    app.add_option("PATH", options.paths, "Files and folders to scan (native host paths)");
    app.add_option("-d,--database", options.database, "Signature file")
        ->type_name("FILE")
        ->capture_default_str();
    auto* log = app.add_option("-l,--log", options.logFile,
                               "Write the scan log (the dialog's format, CR LF lines) to FILE")
                    ->type_name("FILE");
    app.add_flag("--append", options.append, "Add to the scan log instead of overwriting it")->needs(log);
    app.add_option("-j,--jobs", options.jobs, "Files scanned in parallel (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_flag("--json", options.json, "Print one JSON object per line instead of text lines");
    app.add_flag("-q,--quiet", options.quiet, "Do not print the summary on stderr");
    app.add_flag("--no-progress", options.noProgress, "No progress bar (it is only shown on a terminal)");

    const std::map<std::string, CurableAction> curable{
        {"none", CurableAction::none}, {"heal", CurableAction::heal}, {"kill", CurableAction::kill}};
    const std::map<std::string, IncurableAction> incurable{{"none", IncurableAction::none},
                                                           {"kill", IncurableAction::kill}};
    app.add_option("--curable", options.curable,
                   "After the scan: heal or delete files of a curable category (COM, Companion, "
                   "Parasitic, Windows_9x)")
        ->type_name("none|heal|kill")
        ->transform(CLI::CheckedTransformer(curable, CLI::ignore_case));
    app.add_option("--incurable", options.incurable,
                   "After the scan: delete files of an incurable category (Overwrite1, Overwrite2)")
        ->type_name("none|kill")
        ->transform(CLI::CheckedTransformer(incurable, CLI::ignore_case));
    auto* list = app.add_flag("--list-signatures", options.listSignatures,
                              "Print the loaded signatures (name, byte count, bytes in hex) and exit");
    (void)list;

    ParseOutcome outcome;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        outcome.out = app.help();
        return outcome;
    } catch (const CLI::CallForAllHelp&) {
        outcome.out = app.help("", CLI::AppFormatMode::All);
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.exitCode = 2;
        outcome.err = std::string("vomarel-scan: ") + e.what() + "\nRun with --help for more information.\n";
        return outcome;
    }
    if (options.paths.empty() && !options.listSignatures) {
        outcome.exitCode = 2;
        outcome.err = "vomarel-scan: no PATH given\nRun with --help for more information.\n";
        return outcome;
    }
    outcome.run = true;
    return outcome;
}
