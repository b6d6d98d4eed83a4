#include "job/JobInputValidator.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "job/ClockTime.h"
#include "job/PathPieces.h"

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

std::optional<ValidationIssue> checkWholeSeconds(const char* label, const std::string& text) {
    if (isDigitsOnly(text)) return std::nullopt;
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
    if (!isExistingFile(settings_.sourcePath)) return errorBox("Input video file not found");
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

bool JobInputValidator::outputExists() const {
    std::error_code error;
    return std::filesystem::exists(settings_.outputPath, error);
}

std::optional<ValidationIssue> JobInputValidator::checkRest() const {
    // Proves the file can be created; the writer creates it again when the job runs.
    if (std::FILE* probe = std::fopen(settings_.outputPath.c_str(), "wb")) {
        std::fclose(probe);
        std::remove(settings_.outputPath.c_str());
    } else {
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
