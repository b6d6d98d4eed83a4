/*
 * Builds each journal line as an ordered JSON object and appends it to the file with a single
 * write. The record methods share one path: head() puts in the common fields, putItem() and
 * putEnd() add the item and its result, dumped() makes the text and append() sends it out. The
 * descriptor, run id and host are set in the constructor and stay fixed, so threads read them
 * without the mutex, which guards only the error text. madeSettings() goes the other way and reads
 * an existing journal back into a map from output to settings.
 */
#include "batch/BatchJournal.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "report/OutcomeText.h"

namespace {

using Json = nlohmann::ordered_json;

// The zeroed buffer keeps one byte that gethostname is not told about, so even a name cut at the
// limit ends in a null. A failure gives an empty host, and the journal still works.
std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

// Takes and returns seconds, rounded to three decimals: 1.23456 becomes 1235 after scaling and
// rounding, then 1.235.
double milliseconds(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

// Paths are bytes, not always UTF-8: a stray byte must not cost the line.
std::string dumped(const Json& record) {
    // With the default error handler dump() would throw on invalid UTF-8; replace writes U+FFFD
    // instead. The indent of -1 keeps the record on one line, which the one-record-per-line format
    // needs.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

BatchJournal::BatchJournal(const std::string& path, std::string runId)
    : runId_(std::move(runId)), host_(hostName()) {
    // O_APPEND makes the system place each write at the current end of the file, even when other
    // processes have added lines since. O_CLOEXEC keeps the descriptor out of programs this
    // process executes.
    descriptor_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor_ < 0) error_ = "cannot write the journal " + path + ": " + std::strerror(errno);
}

BatchJournal::~BatchJournal() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::string BatchJournal::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string BatchJournal::rfc3339(WallClock::time_point time) {
    const std::time_t seconds = WallClock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string BatchJournal::newRunId() {
    std::random_device random;
    static const char kDigits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) {
        // The dashes go in before digits 8, 12, 16 and 20, so 32 digits and 4 dashes make 36
        // characters.
        if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
        // The low four bits give 0 to 15, an index into the sixteen digits.
        id += kDigits[random() & 15];
    }
    return id;
}

namespace {

// The fields every line starts with.
Json head(const char* kind, const std::string& run, const std::string& host,
          BatchJournal::WallClock::time_point started, BatchJournal::WallClock::time_point ended) {
    Json record;
    record["record"] = kind;
    record["run"] = run;
    record["host"] = host;
    record["started"] = BatchJournal::rfc3339(started);
    record["ended"] = BatchJournal::rfc3339(ended);
    return record;
}

void putItem(Json& record, const BatchItem& item) {
    record["index"] = item.index;
    record["line"] = item.line;
    record["source"] = item.settings.sourcePath;
    record["output"] = item.settings.outputPath;
    record["settings"] = item.settingsText();
}

void putEnd(Json& record, const char* status, const std::string& reason, int exitStatus,
            double seconds, int64_t bytes) {
    record["status"] = status;
    record["reason"] = reason;
    record["exit"] = exitStatus;
    record["seconds"] = milliseconds(seconds);
    record["bytes"] = bytes;
}

}  // namespace

bool BatchJournal::recordItem(const BatchItem& item, const JobOutcome& outcome,
                              WallClock::time_point started, WallClock::time_point ended) {
    Json record = head("item", runId_, host_, started, ended);
    putItem(record, item);
    putEnd(record, OutcomeText::word(outcome.kind),
           OutcomeText::explanation(outcome, item.settings.sourcePath),
           OutcomeText::batchExitStatus(outcome.kind), outcome.seconds, outcome.bytesWritten);
    return append(dumped(record));
}

bool BatchJournal::recordNotStarted(const BatchItem& item, WallClock::time_point at) {
    // The same instant serves as start and end, since the item never ran; its seconds and bytes
    // are 0 for the same reason.
    Json record = head("item", runId_, host_, at, at);
    putItem(record, item);
    putEnd(record, OutcomeText::kNotStarted, "the batch was cancelled before it started",
           OutcomeText::kNotStartedStatus, 0.0, 0);
    return append(dumped(record));
}

bool BatchJournal::recordRemovedPart(const BatchItem& item, const std::string& path, long writerPid,
                                     WallClock::time_point at) {
    Json record = head("part-removed", runId_, host_, at, at);
    putItem(record, item);
    record["path"] = path;
    record["writer"] = writerPid;
    return append(dumped(record));
}

bool BatchJournal::recordSummary(const Summary& summary) {
    Json record = head("summary", runId_, host_, summary.started, summary.ended);
    Json counts = Json::object();
    for (const auto& [status, count] : summary.counts) counts[status] = count;
    record["counts"] = counts;
    record["seconds"] = milliseconds(summary.seconds);
    record["exit"] = summary.exitStatus;
    return append(dumped(record));
}

bool BatchJournal::append(const std::string& line) {
    // The constructor has already stored why the open failed, so that reason stays in error().
    if (descriptor_ < 0) return false;
    // The line end belongs to the same write as the record; sent separately, another process's
    // line could land between them.
    const std::string text = line + "\n";
    ssize_t written;
    do {
        // EINTR with a negative result means nothing was written, so repeating the call cannot
        // duplicate the line.
        written = ::write(descriptor_, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(text.size())) return true;
    // The rest is not written after it: another process's line may already follow, and a torn
    // line is easier to tell than two lines woven into each other.
    std::lock_guard<std::mutex> lock(mutex_);
    // The first failure is kept; later ones return false without replacing its reason. A short
    // write sets no errno, so it gets fixed words instead of strerror.
    if (error_.empty()) {
        error_ = std::string("cannot write the journal: ") +
                 (written < 0 ? std::strerror(errno) : "the disk is full");
    }
    return false;
}

std::map<std::string, std::string> BatchJournal::madeSettings(const std::string& path) {
    std::map<std::string, std::string> made;
    // Only a plain file: a device such as /dev/full or a FIFO would never end or never answer.
    struct stat info;
    // The check comes before the open because opening a FIFO for reading can block until a writer
    // appears. stat follows links, so a link to a plain file is accepted.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return made;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        // With exceptions turned off, a torn or empty line gives a discarded value, which is not
        // an object and is skipped by the next test.
        const Json record = Json::parse(line, nullptr, false);
        if (!record.is_object() || record.value("record", "") != "item") continue;
        const std::string status = record.value("status", "");
        if (status != OutcomeText::word(OutcomeKind::Finished) &&
            status != OutcomeText::word(OutcomeKind::Skipped)) {
            continue;
        }
        const auto output = record.find("output");
        const auto settings = record.find("settings");
        if (output == record.end() || !output->is_string() || settings == record.end() ||
            !settings->is_string()) {
            continue;
        }
        // Later lines overwrite earlier ones, so the last finished or skipped line of an output
        // wins. A later failed line was passed over above and leaves the earlier entry in place.
        made[output->get<std::string>()] = settings->get<std::string>();
    }
    return made;
}
