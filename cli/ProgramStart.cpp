/*
 * Answers the usage and version requests and switches the diagnostic sink on and off. An empty
 * error selects the help case: the text goes to standard output with status Finished, where an
 * error goes to standard error with status Usage.
 */
#include "cli/ProgramStart.h"

#include <cstdio>

#include "base/Diagnostics.h"
#include "job/ProductInfo.h"
#include "report/OutcomeText.h"

int ProgramStart::usage(const char* program, const std::string& error, const char* usageText) {
    if (!error.empty()) std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    std::fprintf(error.empty() ? stdout : stderr, "%s", usageText);
    return error.empty() ? OutcomeText::Finished : OutcomeText::Usage;
}

int ProgramStart::version(const char* program) {
    std::printf("%s (%s) %s, %s, %s\n", program, ProductInfo::kEdition, ProductInfo::kVersionNumber,
                ProductInfo::kBuild, ProductInfo::kBuildDate);
    return OutcomeText::Finished;
}

void ProgramStart::showDiagnostics(const char* program) {
    // The sink outlives this call, so it holds its own copy of the prefix and not the caller's
    // pointer.
    const std::string prefix = std::string(program) + ": ";
    Diagnostics::setSink([prefix](const std::string& line) {
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), line.c_str());
    });
}

void ProgramStart::stopDiagnostics() {
    Diagnostics::setSink(nullptr);
}
