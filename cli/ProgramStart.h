#pragma once

#include <string>

// What the encoder and the batch do before their work, the same way: a usage error, --help and
// --version answered, and the engine's diagnostic lines sent to standard error for --verbose.
namespace ProgramStart {

// Prints error (when there is one, after the program's name) and the usage, on standard error for
// an error and on standard output for --help; returns the status to exit with.
int usage(const char* program, const std::string& error, const char* usageText);
// Prints "PROGRAM (EDITION) VERSION, BUILD, DATE"; returns the status to exit with.
int version(const char* program);
// The engine's lines on standard error, each after the program's name, until stopDiagnostics().
void showDiagnostics(const char* program);
void stopDiagnostics();

}  // namespace ProgramStart
