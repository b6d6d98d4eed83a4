/*
 * Checks number fields, opens the browser and finds the directory a program was started from. The
 * functions keep no state between calls, and the directory search touches the file system only to
 * ask whether a candidate is a regular file. ProgramDirectory feeds the link target of
 * /proc/self/exe into that same search, where an absolute path settles the answer before the
 * working directory or PATH is looked at.
 */
#include "ui/DesktopUtilities.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>

#include "job/JobInputValidator.h"
#include "job/PathPieces.h"
#include "ui/MessagePresenter.h"

namespace {

bool isExistingFile(const std::string& path) {
    std::error_code error;
    // The error_code overload does not throw for a missing or unreadable path; such a path simply
    // counts as no file.
    return std::filesystem::is_regular_file(path, error);
}

// The directory part of a path that names a file; "/" for a file at the root.
std::string directoryPart(const std::string& path) {
    const std::string directory = PathPieces::directoryOf(path);
    // An empty result means "not found" to callers, so a file at the root must not yield one.
    return directory.empty() && !path.empty() && path[0] == '/' ? "/" : directory;
}

}  // namespace

bool IsIntegerText(const wxString& label, const wxString& value) {
    if (isDigitsOnly(value.utf8_string())) return true;
    MessagePresenter::current().showMessage(label + " only integer value", "Message",
                                            MessagePresenter::Icon::None, nullptr);
    return false;
}

bool OpenInDefaultBrowser(const wxString& address) {
    wxString target = address;
    // The browser launcher wants an address; a page written to disk becomes a file: address.
    if (!address.Contains("://") && wxFileName::FileExists(address)) {
        target = wxFileName::FileNameToURL(wxFileName(address));
    }
    return wxLaunchDefaultBrowser(target);
}

std::string FindApplicationDirectory(const std::string& firstArgument,
                                     const std::string& workingDirectory,
                                     const std::string& variableName) {
    if (!variableName.empty()) {
        const char* value = std::getenv(variableName.c_str());
        // A variable that is set but empty is passed over; any other value is returned as it
        // stands, without a check that the directory exists.
        if (value && *value) return value;
    }
    if (firstArgument.empty()) return "";
    if (firstArgument[0] == '/') return directoryPart(firstArgument);

    std::string inWorkingDirectory = workingDirectory;
    if (inWorkingDirectory.empty() || inWorkingDirectory.back() != '/') inWorkingDirectory += '/';
    inWorkingDirectory += firstArgument;
    if (isExistingFile(inWorkingDirectory)) return directoryPart(inWorkingDirectory);

    const char* searchPath = std::getenv("PATH");
    std::string entries = searchPath ? searchPath : "";
    std::size_t begin = 0;
    // With "/a:/b" begin goes 0, 3, 6 and stops past the size of 5. An unset PATH gives one pass
    // over an empty entry, which is skipped.
    while (begin <= entries.size()) {
        std::size_t end = entries.find(':', begin);
        if (end == std::string::npos) end = entries.size();
        std::string directory = entries.substr(begin, end - begin);
        if (!directory.empty()) {
            const std::string candidate =
                directory + (directory.back() == '/' ? "" : "/") + firstArgument;
            if (isExistingFile(candidate)) return directoryPart(candidate);
        }
        begin = end + 1;
    }
    return "";
}

std::string ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "";
    return FindApplicationDirectory(executable.string(), "", "");
}
