#pragma once

#include <mutex>
#include <string>
#include <vector>

// Collects the engine's diagnostic lines for as long as it lives; they are dropped again
// afterwards, as without a front end.
class DiagnosticsCapture {
public:
    DiagnosticsCapture();
    ~DiagnosticsCapture();
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

    std::vector<std::string> lines() const;
    // The engine's own lines, without those passed on from the FFmpeg libraries.
    std::vector<std::string> ownLines() const;
    // Every line, each followed by a line end.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
