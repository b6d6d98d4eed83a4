/*
 * Turns the arguments into a BatchOptions in one pass, then applies the rules that need the whole
 * command line. A missing result carries its meaning in error: text for a mistake, empty for
 * --help, and main() hands both to the same usage function. The first mistake ends the parse, and
 * a repeated option keeps its last value.
 */
#include "cli/batch/BatchOptions.h"

#include "cli/ArgumentReader.h"

const char* BatchOptions::usage() {
    // ProgramStart::usage() adds no newline, so the text ends with its own.
    return "usage: ardentcast-batch [--jobs N] [--force] [--log FILE] [--index I] [--dry-run]\n"
           "                        [--quiet | --verbose] MANIFEST\n"
           "       ardentcast-batch --version | --help\n"
           "  MANIFEST    one job per line: SOURCE<tab>OUTPUT.acf, then optional fields\n"
           "              profiles=Modem,LoFi,HiFi  start=S  end=S  html=1  toolbar=0;\n"
           "              # starts a comment; relative paths start from the manifest's folder\n"
           "  --jobs N    jobs side by side (default: one per core this process may use)\n"
           "  --force     redo items whose output is complete, newer than the source and\n"
           "              made with the line's settings\n"
           "  --log FILE  append one JSON line per item, and a summary, to FILE (the journal)\n"
           "  --index I   run item I only (0-based); without it SLURM_ARRAY_TASK_ID or\n"
           "              JOB_COMPLETION_INDEX chooses the item when set\n"
           "  --dry-run   print what would run, with each item's projected size\n"
           "  --quiet     no progress line on standard error\n"
           "  --verbose   the engine's diagnostic lines on standard error\n"
           "  --version   the program's version\n"
           "  -h, --help  this text\n"
           "Exit status (also each item's \"exit\" in the journal):\n"
           "    0  every item finished or was skipped as done\n"
           "    1  an item failed; running it again may succeed\n"
           "    3  an input was refused; running it again as it is will not help\n"
           "    2  usage, a manifest that cannot be read as a whole, or the journal\n"
           "  130  cancelled with Ctrl-C or SIGTERM\n"
           "When items end differently, the first of 2, 130, 1, 3 that applies.\n";
}

std::optional<BatchOptions> BatchOptions::parse(int argc, char** argv, std::string& error) {
    BatchOptions options;
    bool haveManifest = false;
    ArgumentReader arguments(argc, argv);
    while (arguments.next()) {
        const std::string& arg = arguments.current();
        if (arg == "--jobs") {
            // A count of 0 ends the parse, so jobs stays 0 just when --jobs was not given, and
            // runBatch() then takes the default.
            const int jobs = arguments.count("jobs", error);
            if (jobs == 0) return std::nullopt;
            options.jobs = static_cast<std::size_t>(jobs);
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "--log") {
            const char* path = arguments.value(error);
            if (!path) return std::nullopt;
            options.logPath = path;
        } else if (arg == "--index") {
            // Kept as text, because the number of items is not known until the manifest has been
            // read.
            const char* index = arguments.value(error);
            if (!index) return std::nullopt;
            options.index = index;
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help ends the parse at once, so nothing after it is looked at: "--help --bogus"
            // shows the help, while "--bogus --help" is an error.
            error.clear();
            return std::nullopt;
        } else if (arguments.isOption()) {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (haveManifest) {
            // A second free argument is refused and does not replace the first, so a stray file
            // name cannot change which batch runs.
            error = "one MANIFEST at a time";
            return std::nullopt;
        } else {
            options.manifest = arg;
            haveManifest = true;
        }
    }
    // Tested before the manifest, so --version works alone. It comes after the loop, so an unknown
    // option beside it is still an error.
    if (options.version) return options;
    if (!haveManifest) {
        error = "MANIFEST is required";
        return std::nullopt;
    }
    if (options.quiet && options.verbose) {
        error = "--quiet and --verbose do not go together";
        return std::nullopt;
    }
    return options;
}
