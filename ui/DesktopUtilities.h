#pragma once

#include <wx/string.h>

#include <string>

// Small desktop services shared by the window and the page step.

// True when every character of value is a decimal digit (an empty value passes). Otherwise shows
// "<label> only integer value" in a plain centred message box and returns false.
bool IsIntegerText(const wxString& label, const wxString& value);

// Opens an address, or a local file path, in the user's default browser; true when a browser
// was started.
bool OpenInDefaultBrowser(const wxString& address);

// The directory a program was started from, found from its first command-line argument: the
// environment variable (when named and set), the argument's own directory when it is absolute,
// the working directory when the argument names a file there, then the PATH entries in order.
// Empty when none applies.
std::string FindApplicationDirectory(const std::string& firstArgument,
                                     const std::string& workingDirectory,
                                     const std::string& variableName);

// The directory of the running executable.
std::string ProgramDirectory();
