#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/Expected.h"
#include "job/JobSettings.h"
#include "job/ValidatedJob.h"

class SourceMediaInfo;

// A refused input, with how the front end presents it.
struct ValidationIssue {
    enum class Style {
        ErrorBox,  // caption "Ardentcast Home Edition", error icon, parent the main window
        Message    // caption "Message", OK, centred, no parent
    };
    std::string message;
    Style style = Style::ErrorBox;
};

// The checks made before a job starts, in the order the user meets them. Between the two halves
// the front end asks "Output video file already exists: overwrite it ?" when outputExists().
class JobInputValidator {
public:
    explicit JobInputValidator(const JobSettings& settings) : settings_(settings) {}

    // Input file exists, output folder exists, ".acf" extension, no illegal character, and the
    // output is not the input file itself.
    Expected<void, ValidationIssue> checkPaths() const;
    bool sourceExists() const;
    bool outputExists() const;
    // Output writable (an existing output is left as it is), a profile ticked, whole-second
    // times within what the file can hold, a valid range. On success the job they describe,
    // with the probe of its source.
    Expected<ValidatedJob, ValidationIssue> validate(
        std::shared_ptr<const SourceMediaInfo> source) const;
    // The same checks without a probe, for what they refuse.
    Expected<void, ValidationIssue> checkRest() const;
    // The time texts as seconds: whole seconds within what the file can hold, a valid range.
    Expected<JobTimes, ValidationIssue> checkTimes() const;
    // The output's folder takes a new file, and an existing output is a writable file.
    bool outputWritable() const;

    // True when every byte of the path is allowed in an output name.
    static bool hasOnlyAllowedCharacters(const std::string& path);

private:
    Expected<void, ValidationIssue> checkOutputAndProfiles() const;

    const JobSettings& settings_;
};

// True when every character is one of "0123456789" (an empty text passes): the rule for times
// in whole seconds, wherever they are typed.
bool isDigitsOnly(const std::string& text);
