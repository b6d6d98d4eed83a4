#include "job/JobInputValidator.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "job/ClockTime.h"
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

// Whole seconds that the file's millisecond fields can hold; a longer time is as unusable as one
// that is not a whole number.
std::optional<ValidationIssue> checkWholeSeconds(const char* label, const std::string& text) {
    if (isDigitsOnly(text) &&
        std::strtod(text.c_str(), nullptr) <= static_cast<double>(MediaTime::kLongestSeconds)) {
        return std::nullopt;
    }
    return ValidationIssue{std::string(label) + " only integer value",
                           ValidationIssue::Style::Message};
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

std::optional<ValidationIssue> JobInputValidator::checkPaths() const {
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
    return std::nullopt;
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
    std::string probe = PathPieces::directoryOf(path) + "/.ardentcast-check-XXXXXX";
    const int descriptor = ::mkstemp(probe.data());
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

std::optional<ValidationIssue> JobInputValidator::checkRest() const {
    if (!outputWritable()) {
        return errorBox("Unable to open output video file. (permission, writeable, ...)");
    }
    if (!settings_.profiles[0] && !settings_.profiles[1] && !settings_.profiles[2]) {
        return errorBox("Please check Modem, LoFi or HiFi stream in the Settings panel");
    }
    if (auto issue = checkWholeSeconds("Start Time:", settings_.startTimeText)) return issue;
    if (auto issue = checkWholeSeconds("End Time:", settings_.endTimeText)) return issue;
    const double start = std::strtod(settings_.startTimeText.c_str(), nullptr);
    const double end = std::strtod(settings_.endTimeText.c_str(), nullptr);
    if (!(start < end || end == 0.0)) return errorBox("Start time or End time incorrect");
    return std::nullopt;
}
