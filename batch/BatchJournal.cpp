#include "batch/BatchJournal.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

namespace {

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace

BatchJournal::BatchJournal(const std::string& path) : host_(hostName()) {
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

std::string BatchJournal::line(const BatchItem& item, const BatchOutcome& outcome,
                               const std::string& host) {
    nlohmann::ordered_json record;
    record["index"] = item.index;
    record["source"] = item.settings.sourcePath;
    record["output"] = item.settings.outputPath;
    record["status"] = BatchOutcome::statusName(outcome.status);
    record["reason"] = outcome.reason;
    record["exit"] = outcome.exitStatus;
    record["seconds"] = std::round(outcome.seconds * 1000.0) / 1000.0;
    record["bytes"] = outcome.bytes;
    record["host"] = host;
    // Paths are bytes, not always UTF-8: a stray byte must not cost the line.
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool BatchJournal::record(const BatchItem& item, const BatchOutcome& outcome) {
    if (descriptor_ < 0) return false;
    const std::string text = line(item, outcome, host_) + "\n";
    ssize_t written;
    do {
        written = ::write(descriptor_, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(text.size())) return true;
    // The rest is not written after it: another process's line may already follow, and a torn
    // line is easier to tell than two lines woven into each other.
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::string("cannot write the journal: ") +
             (written < 0 ? std::strerror(errno) : "the disk is full");
    return false;
}
