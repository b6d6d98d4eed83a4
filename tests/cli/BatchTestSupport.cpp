/*
 * Builds what a batch test feeds in and reads back what came out. A test joins fields with
 * manifestLine, has BatchFolder write them as the manifest, and afterwards takes the journal from
 * the same folder as parsed JSON. Bad journal lines and unreadable outputs are reported as
 * non-fatal failures, so the calling test runs on.
 */
#include "tests/cli/BatchTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "container/ContainerReader.h"
#include "tests/support/TestMedia.h"

std::string tinyClip() {
    return testMedia("batch-tiny.avi",
                     "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 "
                     "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 "
                     "-c:v mpeg4 -c:a libmp3lame");
}

std::string shortClip() {
    return testMedia("batch-short.avi",
                     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                     "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 "
                     "-c:v mpeg4 -c:a libmp3lame");
}

BatchFolder::BatchFolder() {
    std::filesystem::create_directory(dir_.file("out"));
}

std::string BatchFolder::manifest(const std::vector<std::string>& lines) {
    std::string text = "# made by a test\n";
    for (const std::string& line : lines) text += line + "\n";
    writeFile(manifestPath(), text);
    return manifestPath();
}

std::vector<nlohmann::json> BatchFolder::journal() const {
    std::vector<nlohmann::json> items;
    for (const auto& record : journalRecords()) {
        // The record is const, so operator[] cannot add a missing key: each journal line must be
        // an object with a "record" field.
        if (record["record"] == "item") items.push_back(record);
    }
    return items;
}

std::vector<nlohmann::json> BatchFolder::journalRecords() const {
    std::vector<nlohmann::json> records;
    // No journal yet counts as an empty one, not as a failure.
    if (!fileExists(journalPath())) return records;
    std::stringstream lines(readFile(journalPath()));
    std::string line;
    while (std::getline(lines, line)) {
        // With exceptions off, a bad line becomes a discarded value, and the lines after it are
        // still read.
        const auto record = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << "not a JSON line: " << line;
        if (!record.is_discarded()) records.push_back(record);
    }
    return records;
}

std::string manifestLine(const std::string& source, const std::string& output,
                         const std::string& fields) {
    // Without fields no trailing tab is written, so the line has exactly two columns.
    return source + "\t" + output + (fields.empty() ? "" : "\t" + fields);
}

std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

bool expectCompleteAcf(const std::string& path) {
    ContainerReader reader;
    const bool complete = reader.open(path);
    if (!complete) ADD_FAILURE() << path << ": " << reader.error();
    return complete;
}
