// Whole jobs whose videos are encoded as chunks side by side: every profile read back by the
// independent checks (ffprobe and ffmpeg decoding its Ogg, libtheora's own decoder reading its
// frame numbers, the seek index pointing at its keyframes), against the same job encoded in one
// piece; and a cancel while chunks are being joined leaves nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/ContainerReader.h"
#include "container/ContainerWriter.h"
#include "job/JobSetup.h"
#include "job/ValidatedJob.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TheoraTimeline.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

constexpr int kKeyframeInterval = 64;
constexpr std::array<bool, 3> kAllProfiles{true, true, true};
constexpr std::array<bool, 3> kHiFi{false, false, true};

struct JobResult {
    ContainerWriter::Result result = ContainerWriter::Result::Failed;
    std::string reason;
};

// threads 0: one per core; singlePass: every video in one piece.
JobResult encode(const std::string& source, const std::string& output, std::array<bool, 3> profiles,
                 JobTimes times, int threads, bool singlePass) {
    auto probe = std::make_shared<SourceMediaInfo>(source);
    probe->releaseDetector();
    JobSetup setup;
    setup.setThreads(threads);
    setup.setSinglePass(singlePass);
    std::unique_ptr<ContainerWriter> writer =
        setup.SetUpEncodingJob(ValidatedJob(source, output, profiles, times, probe));
    JobResult result;
    result.result = writer->writeFile();
    result.reason = writer->lastError();
    return result;
}

// One profile of a written file: its body as plain Ogg, and its seek index.
struct Profile {
    std::string name;
    std::string ogg;
    std::vector<SeekEntry> seekEntries;
};

std::vector<Profile> profilesOf(const std::string& path) {
    std::vector<Profile> profiles;
    ContainerReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error();
    const auto& streams = reader.streams();
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!streams[i].isAV()) continue;
        Profile profile;
        profile.name = *streams[i].property("content-name");
        EXPECT_TRUE(reader.readBody(i, [&](const uint8_t* data, std::size_t size) {
            profile.ogg.append(reinterpret_cast<const char*>(data), size);
            return true;
        }));
        const std::string id = *streams[i].property("content-id");
        for (const auto& index : streams) {
            if (index.isSeekIndex() && index.property("content-ref-id") == id) {
                profile.seekEntries = *index.seekEntries;
            }
        }
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

// ffprobe and ffmpeg on the profile's Ogg.
MediaProbe probeOf(const Profile& profile, const TempDir& dir) {
    const std::string path = dir.file(profile.name + ".ogg");
    writeFile(path, profile.ogg);
    return MediaProbe::of(path);
}

// The video entries of the seek index: each names a keyframe of the video, at the offset where
// a video page starts. Returns their frames.
std::vector<int64_t> checkedSeekIndex(const Profile& profile, const TheoraTimeline& video) {
    std::vector<int64_t> indexed;
    const std::vector<int64_t> keyframes = video.keyframes();
    for (const SeekEntry& entry : profile.seekEntries) {
        if (entry.serialNumber != 1) continue;
        indexed.push_back(entry.position);
        EXPECT_TRUE(std::binary_search(keyframes.begin(), keyframes.end(), entry.position))
            << "entry at frame " << entry.position;
        EXPECT_LT(entry.offset + 27, static_cast<int64_t>(profile.ogg.size()));
        if (entry.offset + 27 >= static_cast<int64_t>(profile.ogg.size())) continue;
        EXPECT_EQ(profile.ogg.compare(static_cast<std::size_t>(entry.offset), 4, "OggS"), 0)
            << "entry at frame " << entry.position;
        EXPECT_EQ(profile.ogg[static_cast<std::size_t>(entry.offset) + 14], 1)
            << "a page of the video at frame " << entry.position;
    }
    EXPECT_FALSE(indexed.empty());
    return indexed;
}

std::string damagedAvi() {
    std::string bytes = readFile(clips::longerAvi(6));
    std::mt19937 noise(11);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4096; ++i) {
        bytes[i] = static_cast<char>(noise());
    }
    static TempDir folder;
    writeFile(folder.file("damaged.avi"), bytes);
    return folder.file("damaged.avi");
}

TEST(ChunkedJob, EveryBoundaryGivesProfilesThatPassTheIndependentChecks) {
    struct Case {
        const char* name;
        std::function<std::string()> source;
        std::array<bool, 3> profiles;
        JobTimes times;
        // The source has a scene cut, where one pass puts a keyframe of its own and counts the
        // next ones from there; the chunks still start on the keyframe grid.
        bool sceneCut = false;
        // Also encoded with one worker, which must give the same bytes.
        bool oneWorkerToo = false;
    };
    const Case cases[] = {
        {"several chunks, the last one short",
         [] { return clips::longerAvi(6); },
         kAllProfiles,
         {},
         false,
         true},
        {"a last chunk of one frame", [] { return clips::intervalAndOneFrame(); }, kHiFi, {}},
        {"a time range", [] { return clips::longerAvi(10); }, kHiFi, {2.0, 7.0}},
        {"a damaged source", [] { return damagedAvi(); }, kHiFi, {}},
        {"a scene cut inside a chunk", [] { return clips::blackStart(); }, kHiFi, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = c.source();
        TempDir dir;
        const JobResult onePass =
            encode(source, dir.file("one-pass.acf"), c.profiles, c.times, 0, true);
        const JobResult chunked =
            encode(source, dir.file("chunked.acf"), c.profiles, c.times, 0, false);
        // Whatever the source does to one pass, it does to the chunks.
        ASSERT_EQ(chunked.result, onePass.result) << chunked.reason << " / " << onePass.reason;
        ASSERT_EQ(chunked.result, ContainerWriter::Result::Finished) << chunked.reason;

        const std::vector<Profile> expected = profilesOf(dir.file("one-pass.acf"));
        const std::vector<Profile> profiles = profilesOf(dir.file("chunked.acf"));
        ASSERT_EQ(profiles.size(), expected.size());
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            SCOPED_TRACE(profiles[i].name);
            const MediaProbe probe = probeOf(profiles[i], dir);
            const MediaProbe reference = probeOf(expected[i], dir);
            ASSERT_TRUE(probe.valid);
            EXPECT_EQ(probe.decodeMessages, "");
            EXPECT_EQ(probe.videoCodec, "theora");
            EXPECT_EQ(probe.videoFrames, reference.videoFrames);
            EXPECT_GT(probe.videoFrames, 0);
            EXPECT_NEAR(probe.audioDuration, reference.audioDuration, 1e-3);

            const TheoraTimeline video = TheoraTimeline::read(profiles[i].ogg);
            const TheoraTimeline onePassVideo = TheoraTimeline::read(expected[i].ogg);
            ASSERT_TRUE(video.valid);
            EXPECT_EQ(video.headers, onePassVideo.headers);
            for (std::size_t frame = 0; frame < video.packets.size(); ++frame) {
                const int64_t named = video.packets[frame].frame;
                if (named >= 0) {
                    EXPECT_EQ(named, static_cast<int64_t>(frame));
                }
            }
            if (c.sceneCut) {
                // One pass's keyframes within the first chunk, then every chunk's start.
                std::vector<int64_t> keyframes;
                for (int64_t frame : onePassVideo.keyframes()) {
                    if (frame < kKeyframeInterval) keyframes.push_back(frame);
                }
                for (int64_t frame : video.keyframes()) {
                    if (frame >= kKeyframeInterval) keyframes.push_back(frame);
                }
                EXPECT_EQ(video.keyframes(), keyframes);
                for (std::size_t frame = 0; frame < video.packets.size();
                     frame += kKeyframeInterval) {
                    EXPECT_TRUE(video.packets[frame].keyframe) << "frame " << frame;
                }
            } else {
                EXPECT_EQ(video.keyframes(), onePassVideo.keyframes());
            }
            const std::vector<int64_t> indexed = checkedSeekIndex(profiles[i], video);
            // A keyframe is indexed unless an earlier one still waits for its page, so with the
            // same keyframes the index names the same frames as one pass's.
            if (!c.sceneCut) {
                EXPECT_EQ(indexed, checkedSeekIndex(expected[i], onePassVideo));
            }
        }

        if (c.oneWorkerToo) {
            ASSERT_EQ(
                encode(source, dir.file("one-worker.acf"), c.profiles, c.times, 1, false).result,
                ContainerWriter::Result::Finished);
            const std::vector<Profile> oneWorker = profilesOf(dir.file("one-worker.acf"));
            ASSERT_EQ(oneWorker.size(), profiles.size());
            for (std::size_t i = 0; i < profiles.size(); ++i) {
                EXPECT_TRUE(oneWorker[i].ogg == profiles[i].ogg)
                    << profiles[i].name << " differs with one worker";
            }
        }
    }
}

// A cancel that comes while chunks are being joined into the bodies ends the job at once and
// leaves no file.
TEST(ChunkedJob, ACancelWhileChunksAreJoinedLeavesNothing) {
    struct Case {
        const char* name;
        std::function<bool(const ContainerWriter&)> when;
    };
    const Case cases[] = {
        {"once the first chunk's pages are written",
         [](const ContainerWriter& writer) { return writer.bytesWritten() > 0; }},
        {"half way", [](const ContainerWriter& writer) { return writer.overallProgress() >= 50; }},
    };
    const std::string source = clips::longerAvi(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto probe = std::make_shared<SourceMediaInfo>(source);
        probe->releaseDetector();
        std::unique_ptr<ContainerWriter> writer = JobSetup().SetUpEncodingJob(
            ValidatedJob(source, dir.file("cancelled.acf"), kAllProfiles, {}, probe));
        auto job = std::async(std::launch::async, [&] { return writer->writeFile(); });
        ASSERT_TRUE(WAIT_UNTIL(c.when(*writer) || job.wait_for(0s) == std::future_status::ready));
        writer->cancel();
        ASSERT_EQ(job.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(job.get(), ContainerWriter::Result::Cancelled);
        writer.reset();
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{});
    }
}

}  // namespace
