/*
 * Runs encoding jobs from a source clip to a finished container and checks either the file they
 * leave or the reason they fail. In most tests a probed source goes through jobFor into a
 * ValidatedJob, JobSetup turns that into a writer, and writeFile() does the work on the calling
 * thread or, for the cancel, on another. ContainerReader then opens the result, since bodies are
 * stored enciphered and can be compared only after it has deciphered them. The sink refusals build
 * their stream by hand and run it through JobRunner instead, because the settings must be changed
 * between creating the sinks and starting the job.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "container/ContainerReader.h"
#include "container/ContainerWriter.h"
#include "encode/TheoraSettings.h"
#include "encode/VorbisSettings.h"
#include "job/JobRunner.h"
#include "job/JobSetup.h"
#include "job/ValidatedJob.h"
#include "pipeline/AVContentStream.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/MemoryOutputStream.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

std::string clip(int seconds) {
    return clips::longerAvi(seconds);
}

// A job of the given profiles and range on a probed source.
ValidatedJob jobFor(const std::string& source, const std::string& output,
                    std::array<bool, 3> profiles = {true, true, true}, JobTimes times = {}) {
    // The probe is opened on the same path the job gets, so its findings describe the job's own
    // source. The job takes over this reference to it.
    auto probe = std::make_shared<SourceMediaInfo>(source);
    probe->releaseDetector();
    return ValidatedJob(source, output, profiles, times, std::move(probe));
}

std::vector<std::string> keysOf(const PropertySet& set) {
    std::vector<std::string> keys;
    // Cuts at the first '=', so a value may hold one itself: "a=b=c" gives "a". An entry without
    // any gives its whole text, because substr() accepts npos as a length.
    for (const std::string& entry : set.entries()) keys.push_back(entry.substr(0, entry.find('=')));
    return keys;
}

TEST(AVContentStream, TakesTheProbesFindingsAndDefaultsTheRangeToTheLongerStream) {
    const SourceMediaInfo probe(clip(2));
    AVContentStream stream(clip(2), probe);
    EXPECT_TRUE(stream.hasAudio());
    EXPECT_TRUE(stream.hasVideo());
    EXPECT_DOUBLE_EQ(stream.getSourceFrameRate(), 25.0);
    EXPECT_EQ(stream.getStartTime(), 0.0);
    // Exact equality is meant: the default end is one of the two lengths itself, not a rounded or
    // recomputed value.
    EXPECT_EQ(stream.getEndTime(), std::max(stream.getVideoLength(), stream.getAudioLength()));
    // The check above would also hold if both lengths were 0, so this one makes sure that a real
    // duration was found.
    EXPECT_GT(stream.getEndTime(), 1.9);
    EXPECT_EQ(stream.getVideoSettings(), nullptr);  // no sink until asked for
    // Asked for twice on purpose: a repeated call must leave the settings available.
    stream.createVideoSink();
    stream.createVideoSink();
    EXPECT_NE(stream.getVideoSettings(), nullptr);
    EXPECT_EQ(stream.progress(), 1);  // a positive range reads 1 before the first page
}

TEST(AVContentStream, WritesItsEntriesInOrderAndABodyThatDeciphersToOgg) {
    TempDir dir;
    JobSetup setup;
    // The second flag alone selects the profile stored as LoFi, as the name checked below shows.
    auto container =
        setup.SetUpEncodingJob(jobFor(clip(2), dir.file("one.acf"), {false, true, false}));
    ASSERT_EQ(container->writeFile(), ContainerWriter::Result::Finished) << container->lastError();

    ContainerReader reader;
    ASSERT_TRUE(reader.open(dir.file("one.acf"))) << reader.error();
    // One AV stream and, after it, its seek index: the indexes 0 and 1 used below depend on this
    // order.
    ASSERT_EQ(reader.streams().size(), 2u);
    const auto& av = reader.streams()[0];
    const std::vector<std::string> expected = {
        "content-name",      "content-id",       "content-type",     "audio-bitrate",
        "video-bitrate",     "required-bitrate", "content-duration", "video-width",
        "video-height",      "video-fps-num",    "video-fps-den",    "audio-channels",
        "audio-sample-rate", "encryption-mode",  "encryption-key"};
    // Compares whole lists, so an entry that is missing, added or moved fails the test, not just a
    // wrong name.
    EXPECT_EQ(keysOf(av.properties), expected);
    EXPECT_EQ(*av.property("content-name"), "LoFi");
    EXPECT_EQ(*av.property("required-bitrate"), "296000");
    EXPECT_EQ(av.property("encryption-key")->size(), 16u);

    // The body starts with the Ogg capture pattern once deciphered.
    std::string body;
    // The pieces are appended as they come, so the check below does not depend on how the reader
    // divides the body.
    ASSERT_TRUE(reader.readBody(0, [&](const uint8_t* data, std::size_t size) {
        body.append(reinterpret_cast<const char*>(data), size);
        return true;
    }));
    EXPECT_EQ(body.substr(0, 4), "OggS");
    const auto& index = reader.streams()[1];
    ASSERT_TRUE(index.seekEntries.has_value());
    EXPECT_FALSE(index.seekEntries->empty());
}

// Deciphered bodies by profile name, with each profile's entries but its key.
std::map<std::string, std::string> bodiesOf(const std::string& path) {
    std::map<std::string, std::string> bodies;
    ContainerReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error();
    for (std::size_t i = 0; i < reader.streams().size(); ++i) {
        const auto& stream = reader.streams()[i];
        if (!stream.isAV()) continue;
        // Creates an empty body on first sight of a name. Two streams of one name would share an
        // entry, which the caller notices as too few bodies.
        std::string& body = bodies[*stream.property("content-name")];
        for (const std::string& entry : stream.properties.entries()) {
            // rfind() with position 0 matches only at the start of the entry, so these words
            // inside a value do not count. Both entries are left out so that jobs which differ
            // only in key or id compare equal.
            if (entry.rfind("encryption-key=", 0) != 0 && entry.rfind("content-id=", 0) != 0) {
                body += entry + "\n";
            }
        }
        // The body goes behind the entries in the same string, so one comparison covers both the
        // properties and the encoded bytes.
        EXPECT_TRUE(reader.readBody(i, [&](const uint8_t* data, std::size_t size) {
            body.append(reinterpret_cast<const char*>(data), size);
            return true;
        }));
    }
    return bodies;
}

// One decode feeds every profile, yet each profile's body is byte for byte the one it gets
// when it is encoded alone, from a decode of its own.
TEST(AVContentStream, OneDecodeGivesEveryProfileTheBodyItGetsAlone) {
    const struct {
        const char* name;
        std::string source;
        JobTimes times;
    } cases[] = {
        {"odd size", clips::oddAvi(), {}},
        {"irregular frame times", clips::irregular(), {}},
        {"a range", clip(8), {2.0, 5.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        JobSetup setup;
        auto together = setup.SetUpEncodingJob(
            jobFor(c.source, dir.file("all.acf"), {true, true, true}, c.times));
        ASSERT_EQ(together->writeFile(), ContainerWriter::Result::Finished)
            << together->lastError();
        const auto bodies = bodiesOf(dir.file("all.acf"));
        // Without this count, a profile missing from the joint job could go unnoticed until its
        // own round below.
        ASSERT_EQ(bodies.size(), 3u);
        for (int profile = 0; profile < 3; ++profile) {
            // Sets just one flag a round: profile 1 gives {false, true, false}. Each round writes
            // alone.acf anew, and it is read before the next one starts.
            auto alone =
                setup.SetUpEncodingJob(jobFor(c.source, dir.file("alone.acf"),
                                              {profile == 0, profile == 1, profile == 2}, c.times));
            ASSERT_EQ(alone->writeFile(), ContainerWriter::Result::Finished) << alone->lastError();
            for (const auto& [name, body] : bodiesOf(dir.file("alone.acf"))) {
                // Must stop the test, since at() below throws for a name the joint job did not
                // store.
                ASSERT_EQ(bodies.count(name), 1u) << name;
                // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary bodies on
                // a mismatch.
                EXPECT_TRUE(bodies.at(name) == body) << name << " differs";
            }
        }
    }
}

TEST(AVContentStream, CancelDuringTheSecondProfileLeavesNoFile) {
    TempDir dir;
    JobSetup setup;
    // LoFi is written first and HiFi, with about twice the work, second: HiFi is still encoding
    // when LoFi's body is done, even though both run side by side.
    auto container =
        setup.SetUpEncodingJob(jobFor(clip(8), dir.file("cancel.acf"), {false, true, true}));
    // Ownership stays with container. It is declared before job, so on an early return the
    // future's destructor first waits for the thread that still uses this pointer.
    ContainerWriter* writer = container.get();
    auto job = std::async(std::launch::async, [writer] { return writer->writeFile(); });
    // Waits until the writer has reached the second stream, index 1. The 2 ms wait on the future
    // serves as the pause between looks and also ends the loop if the job finishes early, in which
    // case the result check below fails instead of the loop running on.
    while (writer->currentStreamIndex() < 1 &&
           job.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    }
    writer->cancel();
    ASSERT_EQ(job.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "cancel did not stop the job";
    EXPECT_EQ(job.get(), ContainerWriter::Result::Cancelled);
    EXPECT_FALSE(fileExists(dir.file("cancel.acf")));
}

TEST(AVContentStream, AFullDiskFailsTheJobWithAReason) {
    TempDir dir;
    JobSetup setup;
    auto container =
        setup.SetUpEncodingJob(jobFor(clip(2), dir.file("full.acf"), {true, false, false}));
    // Ignores the path and hands out a memory stream made with 20000, so the lack of space comes
    // from the stream and needs no full disk.
    container->setOutputFactory(
        [](const std::string&) { return std::make_unique<MemoryOutputStream>(20000); });
    EXPECT_EQ(container->writeFile(), ContainerWriter::Result::Failed);
    EXPECT_NE(container->lastError().find("No space left on device"), std::string::npos)
        << container->lastError();
}

TEST(AVContentStream, ARangePastTheEndFailsTheJobWithoutEndingTheProcess) {
    TempDir dir;
    JobSetup setup;
    // Starts at 30 s in a clip asked for with 2 s, so no frame lies in the range. The job can be
    // set up all the same: the failure has to come out of writeFile().
    auto container = setup.SetUpEncodingJob(
        jobFor(clip(2), dir.file("late.acf"), {true, false, false}, {30.0, 0.0}));
    EXPECT_EQ(container->writeFile(), ContainerWriter::Result::Failed);
    EXPECT_NE(container->lastError().find("no video frame"), std::string::npos)
        << container->lastError();
    EXPECT_FALSE(fileExists(dir.file("late.acf")));
}

}  // namespace

namespace {

TEST(AVContentStream, ProfilesEncodedSideBySideAreAllStoredAndLeaveOnlyTheOutput) {
    TempDir dir;
    JobSetup setup;
    auto container = setup.SetUpEncodingJob(jobFor(clip(2), dir.file("job.acf")));
    ASSERT_EQ(container->writeFile(), ContainerWriter::Result::Finished) << container->lastError();
    // The reader deciphers every AV body and checks it is made of Ogg pages.
    ContainerReader reader;
    ASSERT_TRUE(reader.open(dir.file("job.acf"))) << reader.error();
    std::vector<std::string> names;
    for (const auto& stream : reader.streams()) {
        // Collects names in stored order, so the comparison below checks the order as well as the
        // set.
        if (stream.isAV()) names.push_back(*stream.property("content-name"));
        if (stream.isSeekIndex()) {
            EXPECT_FALSE(stream.seekEntries->empty());
        }
    }
    // This is not the order of the flags: the second flag selects LoFi and the third HiFi, which
    // leaves Modem for the first, yet LoFi is stored ahead of it.
    EXPECT_EQ(names, (std::vector<std::string>{"LoFi", "Modem", "HiFi"}));
    // The spool files are nameless: only the output is left in its folder.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename().string());
    }
    // The whole listing is compared, so any leftover beside the output fails the test.
    EXPECT_EQ(files, std::vector<std::string>{"job.acf"});
}

// A sink that refuses what the source delivers (a crop that leaves no picture, a conversion the
// resampler cannot make) fails the job with the sink's own words, up to what the front ends show,
// rather than a general "cannot be decoded".
TEST(AVContentStream, ASinkRefusingTheSourceFailsTheJobWithTheSinksReason) {
    const struct {
        const char* name;
        std::function<void(AVContentStream&)> configure;
        const char* reason;
    } cases[] = {
        {"crop larger than the picture",
         [](AVContentStream& stream) { stream.getVideoSettings()->setCropBottom(4000); },
         "the video cannot be encoded: crop 0 0 0 4000 leaves no picture"},
        {"sound the resampler cannot make",
         [](AVContentStream& stream) { stream.getAudioSettings()->setChannels(9); },
         "the sound cannot be encoded: no conversion from 44100 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto writer = std::make_unique<ContainerWriter>(dir.file("refused.acf"));
        // The probe is a temporary that is gone after this statement, so the stream must have
        // taken what it needs from it by then.
        auto stream = std::make_unique<AVContentStream>(clip(2), SourceMediaInfo(clip(2)));
        // The sinks come before configure, which works on their settings: getVideoSettings() is
        // null until the video sink exists.
        stream->createAudioSink();
        stream->createVideoSink();
        c.configure(*stream);
        stream->setProperty("content-name", "Modem");
        // The writer owns the stream from here on, so all its settings and properties are in place
        // before this line.
        writer->addStream(std::move(stream));
        JobRunner runner(std::move(writer));
        ASSERT_TRUE(runner.start());
        // Bounded, so a refusal that never ends the job shows up as a failed test and not as a
        // hang.
        ASSERT_TRUE(runner.waitForEnd(std::chrono::seconds(20)));
        EXPECT_EQ(runner.result(), ContainerJob::Result::Failed);
        // Looks for the sink's words within the reason, so text around them does not matter.
        EXPECT_NE(runner.reason().find(c.reason), std::string::npos) << runner.reason();
        EXPECT_FALSE(fileExists(dir.file("refused.acf")));
    }
}

}  // namespace
