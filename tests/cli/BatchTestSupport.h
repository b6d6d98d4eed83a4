#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// What the tests of ardentcast-batch share: small generated clips, a manifest in a fresh folder,
// and the journal read back.

// One second of 160x120 video with sound: an item that takes a fraction of a second.
std::string tinyClip();
// Four seconds of 320x240: an item that runs long enough to be interrupted.
std::string shortClip();

// A folder with a manifest and an "out" folder for the outputs.
class BatchFolder {
public:
    BatchFolder();
    // Writes the manifest from its lines; returns its path.
    std::string manifest(const std::vector<std::string>& lines);
    std::string manifestPath() const { return dir_.file("manifest.tsv"); }
    std::string journalPath() const { return dir_.file("journal.log"); }
    std::string out(const std::string& name) const { return dir_.file("out/" + name); }
    std::string outFolder() const { return dir_.file("out"); }
    const TempDir& dir() const { return dir_; }
    // The item lines of the journal, each parsed (a line that is no JSON fails the test).
    std::vector<nlohmann::json> journal() const;
    // Every line of the journal: items, removed partial files, summaries.
    std::vector<nlohmann::json> journalRecords() const;

private:
    TempDir dir_;
};

// "SOURCE<tab>OUTPUT<tab>fields..."
std::string manifestLine(const std::string& source, const std::string& output,
                         const std::string& fields = "");

// Shell quoting for runCommand.
std::string shellQuoted(const std::string& text);

// Fails the test unless the file reads back as a whole ".acf"; true when it does.
bool expectCompleteAcf(const std::string& path);
