/*
 * Registers a sink that stores each diagnostic line under a mutex. The sink holds this object's
 * address, so the destructor has to remove it.
 */
#include "tests/support/DiagnosticsCapture.h"

#include "base/Diagnostics.h"

DiagnosticsCapture::DiagnosticsCapture() {
    Diagnostics::setSink([this](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    });
}

DiagnosticsCapture::~DiagnosticsCapture() {
    Diagnostics::setSink(nullptr);
}

std::vector<std::string> DiagnosticsCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> DiagnosticsCapture::ownLines() const {
    std::vector<std::string> own;
    // lines() returns a copy, so the mutex is free again while the loop runs.
    for (const std::string& line : lines()) {
        if (line.rfind("ffmpeg: ", 0) != 0) own.push_back(line);
    }
    return own;
}

std::string DiagnosticsCapture::text() const {
    std::string text;
    for (const std::string& line : lines()) text += line + "\n";
    return text;
}
