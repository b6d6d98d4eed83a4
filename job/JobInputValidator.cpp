#include "job/JobInputValidator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/FileIdentity.h"
#include "job/PathPieces.h"
#include "source/MediaTime.h"

namespace {

bool isExistingFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error) &&
           !std::filesystem::is_directory(path, error);
}

bool isExistingDirectory(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

std::string extensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

ValidationIssue errorBox(const char* message) {
    return {message, ValidationIssue::Style::ErrorBox};
}

// Seconds of a text of whole seconds that the file's millisecond fields can hold; nothing for
// any other text, since a longer time is as unusable as one that is not a whole number. An empty
// text is 0.
std::optional<double> wholeSeconds(const std::string& text) {
    if (!isDigitsOnly(text)) return std::nullopt;
    const double seconds = std::strtod(text.c_str(), nullptr);
    if (seconds > static_cast<double>(MediaTime::kLongestSeconds)) return std::nullopt;
    return seconds;
}

ValidationIssue notWholeSeconds(const char* label) {
    return {std::string(label) + " only integer value", ValidationIssue::Style::Message};
}

}  // namespace

bool JobInputValidator::hasOnlyAllowedCharacters(const std::string& path) {
    for (unsigned char c : path) {
        const bool refused = c <= 0x1F || (c >= 0x21 && c <= 0x2C) || (c >= 0x3C && c <= 0x40) ||
                             c == 0x5B || c == 0x5E || c == 0x60 || (c >= 0x7B && c <= 0x7F);
        if (refused) return false;
    }
    return true;
}

Expected<void, ValidationIssue> JobInputValidator::checkPaths() const {
    if (!sourceExists()) return errorBox("Input video file not found");
    if (!isExistingDirectory(PathPieces::directoryOf(settings_.outputPath))) {
        return errorBox("Output dir not exist");
    }
    if (extensionOf(settings_.outputPath) != "acf") {
        return errorBox("Invalid output file name: e.g. myvideo.acf");
    }
    if (!hasOnlyAllowedCharacters(settings_.outputPath)) {
        return ValidationIssue{"Output Video Name contains illegal characters",
                               ValidationIssue::Style::Message};
    }
    // The finished job is renamed over its output: were that the source, the source would be
    // gone, so no spelling of the source's path (a link to it included) is taken as the output.
    if (FileIdentity::same(settings_.sourcePath, settings_.outputPath)) {
        return errorBox("Output video file is the input video file: choose another output file");
    }
    return {};
}

// The job writes a temporary file in the output's folder and renames it over the output only
// once it is complete, so an output the user already has must stay untouched here: the check
// proves the folder takes a new file, and that an existing output is a file open for writing.
bool JobInputValidator::outputWritable() const {
    const std::string& path = settings_.outputPath;
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        if (!std::filesystem::is_regular_file(path, error) || ::access(path.c_str(), W_OK) != 0) {
            return false;
        }
    }
    const std::string folder = PathPieces::directoryOf(path);
    // A nameless file, which no kill can leave behind, where the file system has them.
    int descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::close(descriptor);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR) return false;
    std::string probe = folder + "/.ardentcast-check-XXXXXX";
    descriptor = ::mkstemp(probe.data());
    if (descriptor < 0) return false;
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

bool JobInputValidator::sourceExists() const {
    return isExistingFile(settings_.sourcePath);
}

bool JobInputValidator::outputExists() const {
    std::error_code error;
    return std::filesystem::exists(settings_.outputPath, error);
}

Expected<void, ValidationIssue> JobInputValidator::checkOutputAndProfiles() const {
    if (!outputWritable()) {
        return errorBox("Unable to open output video file. (permission, writeable, ...)");
    }
    if (!settings_.profiles[0] && !settings_.profiles[1] && !settings_.profiles[2]) {
        return errorBox("Please check Modem, LoFi or HiFi stream in the Settings panel");
    }
    return {};
}

Expected<JobTimes, ValidationIssue> JobInputValidator::checkTimes() const {
    const std::optional<double> start = wholeSeconds(settings_.startTimeText);
    if (!start) return notWholeSeconds("Start Time:");
    const std::optional<double> end = wholeSeconds(settings_.endTimeText);
    if (!end) return notWholeSeconds("End Time:");
    if (!(*start < *end || *end == 0.0)) return errorBox("Start time or End time incorrect");
    return JobTimes{*start, *end};
}

Expected<void, ValidationIssue> JobInputValidator::checkRest() const {
    if (auto checked = checkOutputAndProfiles(); !checked) return checked;
    if (auto times = checkTimes(); !times) return times.error();
    return {};
}

Expected<ValidatedJob, ValidationIssue> JobInputValidator::validate(
    std::shared_ptr<const SourceMediaInfo> source) const {
    if (auto checked = checkOutputAndProfiles(); !checked) return checked.error();
    auto times = checkTimes();
    if (!times) return times.error();
    return ValidatedJob(settings_.sourcePath, settings_.outputPath, settings_.profiles, *times,
                        std::move(source));
}

bool isDigitsOnly(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}
