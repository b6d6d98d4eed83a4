/*
 * Reads the encoder's arguments in one loop, then checks them against each other once all are
 * known, so "--json --info" and "--info --json" mean the same. Free arguments wait in a small
 * array until it is settled whether --info wants one or an encode wants two. A missing result
 * means a usage error, or help when error is empty. Paths stay as typed here, and encode() makes
 * them absolute later.
 */
#include "cli/encode/EncodeOptions.h"

#include "cli/ArgumentReader.h"
#include "job/EncodingProfile.h"

namespace {

// A message that starts with "needs" lacks a subject, so the option's name goes in front: "needs a
// name" would become "--profiles needs a name". Other messages pass unchanged.
bool parseProfiles(const std::string& list, JobSettings& settings, std::string& error) {
    if (EncodingProfile::parseChoice(list, settings.profiles, error)) return true;
    if (error.rfind("needs", 0) == 0) error = "--profiles " + error;
    return false;
}

}  // namespace

const char* EncodeOptions::usage() {
    return "usage: ardentcast-encode [--profiles LIST] [--start S] [--end S] [--overwrite]\n"
           "                         [--quiet] [--verbose] [--html [--no-toolbar]]\n"
           "                         [--progress FD|FILE] [--threads N] SOURCE OUTPUT.acf\n"
           "       ardentcast-encode --info [--json] [--verbose] [--profiles LIST] [--start S]\n"
           "                         [--end S] SOURCE\n"
           "       ardentcast-encode --version\n"
           "  LIST  comma-separated choice of Modem, LoFi, HiFi (default: all three)\n"
           "  S     whole seconds of the source; --end 0 means the end of the source\n"
           "  FD|FILE  an open file descriptor number, or a file to create, that receives\n"
           "        key=value progress blocks, the last one ending with progress=end\n"
           "  --verbose  adds the engine's diagnostic lines to standard error\n"
           "  --threads N  at most N video encoders at once (default: one per core the\n"
           "          program may use); the output is the same whatever N\n"
           "  --html  writes the applet page NAME.htm and the player page NAME-player.html,\n"
           "          which plays in today's browsers from a web server, with its folder\n"
           "          ardentcast-player; --no-toolbar leaves out the toolbar and control bar\n";
}

std::optional<EncodeOptions> EncodeOptions::parse(int argc, char** argv, std::string& error) {
    EncodeOptions options;
    std::string positional[2];
    int positionals = 0;
    ArgumentReader arguments(argc, argv);
    while (arguments.next()) {
        const std::string& arg = arguments.current();
        if (arg == "--profiles") {
            const char* list = arguments.value(error);
            // A null list stops at the first test, so parseProfiles() never gets one.
            if (!list || !parseProfiles(list, options.settings, error)) return std::nullopt;
        } else if (arg == "--start" || arg == "--end") {
            const char* seconds = arguments.value(error);
            if (!seconds) return std::nullopt;
            (arg == "--start" ? options.settings.startTimeText : options.settings.endTimeText) =
                seconds;
        } else if (arg == "--overwrite") {
            options.overwrite = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--progress") {
            const char* target = arguments.value(error);
            if (!target) return std::nullopt;
            // An empty progressTarget means that no report was asked for, so an empty value would
            // later be passed over in silence; it is refused here instead.
            if (*target == '\0') {
                error = "--progress needs a file descriptor number or a file name";
                return std::nullopt;
            }
            options.progressTarget = target;
        } else if (arg == "--threads") {
            options.threads = arguments.count("threads", error);
            // A count of 0 ends the parse here, so a 0 seen later cannot have come from --threads.
            if (options.threads == 0) return std::nullopt;
        } else if (arg == "--html") {
            options.html = true;
        } else if (arg == "--no-toolbar") {
            // Accepted without --html too; no later check ties the two together.
            options.toolbar = false;
        } else if (arg == "--help" || arg == "-h") {
            // The error is emptied so that the caller takes this for a request for help and not
            // for a mistake.
            error.clear();
            return std::nullopt;
        } else if (arguments.isOption()) {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (positionals < 2) {
            // The test above keeps the index at 0 or 1; a third free argument goes to the error
            // branch.
            positional[positionals++] = arg;
        } else {
            error = "too many arguments";
            return std::nullopt;
        }
    }
    // Returned before the checks below, so --version needs no SOURCE.
    if (options.version) return options;
    if (options.json && !options.info) {
        error = "--json goes with --info";
        return std::nullopt;
    }
    if (options.info && !options.progressTarget.empty()) {
        error = "--progress does not go with --info";
        return std::nullopt;
    }
    if (options.info && options.threads > 0) {
        error = "--threads does not go with --info";
        return std::nullopt;
    }
    const int wanted = options.info ? 1 : 2;
    // Too many are refused as well as too few: "--info a.mov b.acf" has 2 where 1 is wanted.
    if (positionals != wanted) {
        error = options.info ? "--info takes one SOURCE" : "SOURCE and OUTPUT.acf are required";
        return std::nullopt;
    }
    options.settings.sourcePath = positional[0];
    if (!options.info) options.settings.outputPath = positional[1];
    return options;
}
