/*
 * Runs whole decoding graphs over generated clips and checks what reaches the sinks. A typical
 * test connects RecordingSinks to a DecodingGraph, sets a range if it needs one, calls run and
 * waitForCompletion, and then reads the sinks' counters or the values its onSample callbacks
 * collected. The tables of cases cover containers, pixel layouts, time ranges and incomplete
 * files; the single tests cover several sinks per stream, stopping at different moments, and sinks
 * that throw. The callbacks run on graph threads, so the sinks and the variables they write are
 * declared before the graph and outlive it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "source/DecodingGraph.h"
#include "source/MediaDetector.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/SourceClips.h"

namespace {

using namespace std::chrono_literals;

// Generous bound for calls that must not hang; a hang fails the test instead of blocking it.
constexpr auto hangLimit = 20s;

// The result points at an element of detector.streams(), so callers keep the detector alive while
// they use it. Null means that no stream is of this kind.
const DetectedStream* firstOf(const MediaDetector& detector, MajorType kind) {
    for (const DetectedStream& stream : detector.streams()) {
        if (stream.major == kind) return &stream;
    }
    return nullptr;
}

// Both sinks, connected, run to completion over an optional range.
struct Decoded {
    RecordingSink video{RecordingSink::allLayouts()};
    RecordingSink audio{true};
    bool videoConnected = false;
    bool audioConnected = false;

    explicit Decoded(const std::string& path, double start = 0.0, double end = 0.0,
                     std::vector<VideoLayout> layouts = RecordingSink::allLayouts())
        : video(std::move(layouts)) {
        // Being local, the graph is destroyed when the constructor returns, so the tests read the
        // sinks' counters with no graph left to change them.
        DecodingGraph graph(path);
        videoConnected = graph.connectSink(video, MajorType::Video);
        audioConnected = graph.connectSink(audio, MajorType::Audio);
        // The range is set before run. A start and end of 0 mean the whole file.
        graph.setTimeRange(start, end);
        graph.run();
        auto done = std::async(std::launch::async, [&] { graph.waitForCompletion(); });
        EXPECT_EQ(done.wait_for(hangLimit), std::future_status::ready) << "graph never completed";
        // The task refers to the local graph, so it has to end before the constructor returns.
        done.wait();
    }
};

// For runs that reach their natural end only: a stopped graph delivers no end of stream, so the
// first check would fail there.
void expectWellBehaved(const RecordingSink& sink) {
    EXPECT_EQ(sink.ends(), 1);
    EXPECT_FALSE(sink.overlapped());
    EXPECT_FALSE(sink.calledAfterEnd());
    EXPECT_FALSE(sink.calledUnconfigured());
    EXPECT_EQ(sink.wrongSizes(), 0);
}

// Top-left luma of a delivered planar 4:2:0 frame.
int topLeftLuma(const MediaSample& sample) {
    return sample.data[0];
}

// Reads the first channel of the given sample frame. Interleaved 16-bit stereo takes 4 bytes a
// frame, so frame 10 starts at byte 40; memcpy avoids relying on the buffer's alignment.
int16_t sampleAt(const MediaSample& sample, int64_t frame) {
    int16_t value;
    std::memcpy(&value, sample.data + frame * 4, sizeof value);
    return value;
}

struct ContainerCase {
    const char* name;
    // A function rather than a path, so a clip is requested when its test runs and not while the
    // tests are being registered.
    std::function<std::string()> clip;
    VideoLayout firstOffer;
};

// GoogleTest finds this by its name and uses it to show the parameter in messages; without it the
// struct would appear as raw bytes.
void PrintTo(const ContainerCase& c, std::ostream* out) {
    *out << c.name;
}

class EveryContainer : public testing::TestWithParam<ContainerCase> {};

// The detector's view of the file is the yardstick for the graph: both open the same path, and
// size, rates and lengths must agree.
TEST_P(EveryContainer, DeliversWholeStreamsAtTheDetectedSizeAndRates) {
    const std::string path = GetParam().clip();
    const MediaDetector detector(path);
    const DetectedStream* video = firstOf(detector, MajorType::Video);
    const DetectedStream* audio = firstOf(detector, MajorType::Audio);
    ASSERT_TRUE(video && audio);

    Decoded decoded(path);
    ASSERT_TRUE(decoded.videoConnected);
    ASSERT_TRUE(decoded.audioConnected);

    ASSERT_FALSE(decoded.video.offered().empty());
    EXPECT_EQ(decoded.video.offered().front().layout, GetParam().firstOffer);
    EXPECT_EQ(decoded.video.accepted().width, video->width);
    EXPECT_EQ(decoded.video.accepted().height, video->height);
    // 4:2:0 pictures keep one chroma sample for each 2 by 2 block of pixels, so the delivered size
    // has to be even whatever the source's size is.
    EXPECT_EQ(decoded.video.accepted().width % 2, 0);
    EXPECT_EQ(decoded.video.accepted().height % 2, 0);
    // One frame of tolerance for rounding at the end: 2 s at 25 frames a second may give 49 to 51.
    EXPECT_NEAR(decoded.video.samples(), video->length * video->frameRate, 1.0);
    expectWellBehaved(decoded.video);

    // Sound is offered in a single form, unlike video, where a sink may be offered several layouts
    // in turn.
    ASSERT_EQ(decoded.audio.offered().size(), 1u);
    EXPECT_EQ(decoded.audio.accepted().sampleRate, audio->sampleRate);
    // Two channels are expected in every case, whatever the source holds.
    EXPECT_EQ(decoded.audio.accepted().channels, 2);
    // Compressed sound carries its encoder's delay and padding: within 50 ms.
    EXPECT_NEAR(decoded.audio.pcmFrames(), audio->length * audio->sampleRate,
                0.05 * audio->sampleRate);
    expectWellBehaved(decoded.audio);
}

// The lambda at the end turns the case name into part of the test name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, EveryContainer,
    testing::Values(ContainerCase{"avi", clips::avi, VideoLayout::IYUV},
                    ContainerCase{"mp4", clips::mp4, VideoLayout::IYUV},
                    ContainerCase{"mpegPs", clips::mpegPs, VideoLayout::IYUV},
                    // MJPEG decodes to full-range 4:2:2, which is converted.
                    ContainerCase{"mov", clips::mov, VideoLayout::IYUV},
                    ContainerCase{"mono3gp", clips::mono3gp, VideoLayout::IYUV},
                    ContainerCase{"fast48k", clips::fast48k, VideoLayout::IYUV},
                    ContainerCase{"oddAvi", clips::oddAvi, VideoLayout::IYUV},
                    ContainerCase{"oddMp4", clips::oddMp4, VideoLayout::IYUV},
                    ContainerCase{"irregular", clips::irregular, VideoLayout::IYUV},
                    ContainerCase{"coverArt", clips::withCoverArt, VideoLayout::IYUV}),
    [](const testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// Raw pictures, white on top and black below, in the decoder's own layouts.
struct LayoutCase {
    const char* pixelFormat;
    const char* container;
    VideoLayout native;  // what a sink taking every layout gets
    // In white and black pictures every colour byte is as bright as the pixel, so blue serves for
    // RGB. UYVY stores a chroma byte first, hence its offset of 1.
    int lumaOffset;      // of the first pixel's luma (or blue) byte in a row
    bool bottomUp;       // rows stored from the bottom
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.pixelFormat;
}

class Layouts : public testing::TestWithParam<LayoutCase> {};

// Brightness of the first pixel of the first and the last row of one delivered frame.
struct Rows {
    // Stays at -1 if no frame arrives, and the check that the white row is above 200 then fails.
    int first = -1;
    int last = -1;
};

// Plays the clip to its end but measures only the first frame, inside the callback while the
// sample's data is at hand. The negotiated type goes out through type, and lumaOffset must fit the
// layout that will be accepted.
Rows firstFrameRows(const std::string& path, std::vector<VideoLayout> accepted, MediaType* type,
                    int lumaOffset) {
    RecordingSink sink(std::move(accepted));
    Rows rows;
    sink.onSample = [&](const MediaSample& sample, int64_t index) {
        if (index != 0) return;
        const MediaType& t = sink.accepted();
        // The planar layout starts with a luma plane of one byte per pixel, so its rows are as
        // long as the width. Dividing the whole frame by the height would count the chroma planes
        // too: 64x48 has 4608 bytes, which gives 96 instead of 64. Packed layouts have no separate
        // planes, so there the division is right: YUY2 gives 6144 / 48 = 128.
        const int64_t rowBytes = t.layout == VideoLayout::IYUV
                                     ? t.width
                                     : expectedFrameBytes(t.layout, t.width, t.height) / t.height;
        rows.first = sample.data[lumaOffset];
        rows.last = sample.data[(t.height - 1) * rowBytes + lumaOffset];
    };
    DecodingGraph graph(path);
    EXPECT_TRUE(graph.connectSink(sink, MajorType::Video));
    graph.run();
    graph.waitForCompletion();
    expectWellBehaved(sink);
    *type = sink.accepted();
    return rows;
}

TEST_P(Layouts, NativeLayoutIsOfferedFirstAndLaidOutRowByRow) {
    const LayoutCase& c = GetParam();
    MediaType type;
    const Rows rows = firstFrameRows(clips::rawVideo(c.pixelFormat, c.container),
                                     RecordingSink::allLayouts(), &type, c.lumaOffset);
    EXPECT_EQ(type.layout, c.native);
    EXPECT_EQ(type.width, 64);
    EXPECT_EQ(type.height, 48);
    // In a bottom-up layout the first stored row is the lowest one of the picture, so the two
    // measurements change places.
    const int top = c.bottomUp ? rows.last : rows.first;
    const int bottom = c.bottomUp ? rows.first : rows.last;
    // The limits leave room for both value ranges: white is 235 in video-range luma and 255 in
    // RGB, black is 16 and 0.
    EXPECT_GT(top, 200);
    EXPECT_LT(bottom, 40);
}

// The rows are compared without a swap for bottom-up sources as well, so the conversion must also
// turn those pictures the right way up. The offset is 0 because the planar layout begins with
// luma.
TEST_P(Layouts, SinkTakingOnlyPlanarGetsItConverted) {
    MediaType type;
    const Rows rows = firstFrameRows(clips::rawVideo(GetParam().pixelFormat, GetParam().container),
                                     {VideoLayout::IYUV}, &type, 0);
    EXPECT_EQ(type.layout, VideoLayout::IYUV);
    EXPECT_GT(rows.first, 200);
    EXPECT_LT(rows.last, 40);
}

INSTANTIATE_TEST_SUITE_P(Raw, Layouts,
                         testing::Values(LayoutCase{"yuv420p", "avi", VideoLayout::IYUV, 0, false},
                                         LayoutCase{"yuyv422", "avi", VideoLayout::YUY2, 0, false},
                                         LayoutCase{"uyvy422", "avi", VideoLayout::UYVY, 1, false},
                                         LayoutCase{"yvyu422", "avi", VideoLayout::YVYU, 0, false},
                                         LayoutCase{"bgr24", "avi", VideoLayout::RGB24, 0, true},
                                         LayoutCase{"bgra", "avi", VideoLayout::RGB32, 0, true},
                                         // Not one of the sink's layouts: converted.
                                         LayoutCase{"yuv444p", "nut", VideoLayout::IYUV, 0, false}),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.pixelFormat);
                         });

// Refused sinks must leave the graph usable: run and waitForCompletion still return. Counts cannot
// be negative, so a sum of zero means that neither sink got a sample or even an end of stream.
TEST(DecodingGraph, SinkRefusingEveryOfferIsNotConnected) {
    RecordingSink video({VideoLayout::RGB565});
    RecordingSink audio(false);
    DecodingGraph graph(clips::avi());
    EXPECT_FALSE(graph.connectSink(video, MajorType::Video));
    EXPECT_FALSE(graph.connectSink(audio, MajorType::Audio));
    EXPECT_FALSE(video.offered().empty());
    EXPECT_FALSE(audio.offered().empty());
    graph.run();
    graph.waitForCompletion();
    EXPECT_EQ(video.samples() + audio.samples() + video.ends() + audio.ends(), 0);
}

// One decode feeds every profile: each sink of a kind gets the same deliveries in the same
// order, however slow one of them is, and its own end of stream.
TEST(DecodingGraph, EverySinkOfAKindReceivesTheSameDeliveries) {
    // Reduces each delivery to one hash, so contents can be compared without keeping the buffers.
    // With one entry per delivery, the lists differ if the order differs or if the same bytes are
    // cut into other pieces.
    struct Fingerprint {
        std::mutex mutex;
        std::vector<uint64_t> hashes;  // one per delivery
        void add(const MediaSample& sample) {
            uint64_t hash = 1469598103934665603ull;
            for (int64_t i = 0; i < sample.actualLength; ++i) {
                hash = (hash ^ sample.data[i]) * 1099511628211ull;
            }
            std::lock_guard<std::mutex> lock(mutex);
            hashes.push_back(hash);
        }
    };
    constexpr int sinks = 3;
    // Held by pointer so that a sink keeps its address while the vector grows; the graph and the
    // callbacks work with sinks connected in earlier rounds.
    std::vector<std::unique_ptr<RecordingSink>> video;
    std::vector<std::unique_ptr<RecordingSink>> audio;
    // Created at full size at once, because a Fingerprint holds a mutex and cannot be moved, which
    // rules out growing the vector later.
    std::vector<Fingerprint> videoPrints(sinks);
    std::vector<Fingerprint> audioPrints(sinks);
    DecodingGraph graph(clips::ramp());
    for (int i = 0; i < sinks; ++i) {
        video.push_back(std::make_unique<RecordingSink>(RecordingSink::allLayouts()));
        audio.push_back(std::make_unique<RecordingSink>(true));
        // The index is captured by value since the loop variable is gone by the time the graph
        // calls back.
        video[i]->onSample = [&, i](const MediaSample& sample, int64_t) {
            videoPrints[i].add(sample);
            if (i == 1) std::this_thread::sleep_for(2ms);  // the slowest consumer
        };
        audio[i]->onSample = [&, i](const MediaSample& sample, int64_t) {
            audioPrints[i].add(sample);
        };
        ASSERT_TRUE(graph.connectSink(*video[i], MajorType::Video));
        ASSERT_TRUE(graph.connectSink(*audio[i], MajorType::Audio));
    }
    graph.run();
    auto done = std::async(std::launch::async, [&] { graph.waitForCompletion(); });
    ASSERT_EQ(done.wait_for(hangLimit), std::future_status::ready);
    EXPECT_EQ(video[0]->samples(), 60);
    for (int i = 0; i < sinks; ++i) {
        SCOPED_TRACE(i);
        expectWellBehaved(*video[i]);
        expectWellBehaved(*audio[i]);
        // One offer each: the first sink takes the first layout it is shown, and the later ones
        // are shown just that layout.
        EXPECT_EQ(video[i]->offered().size(), 1u);
        EXPECT_EQ(videoPrints[i].hashes, videoPrints[0].hashes);
        EXPECT_EQ(audioPrints[i].hashes, audioPrints[0].hashes);
    }
}

// A later sink is offered only what the first accepted, since both receive the same buffers.
TEST(DecodingGraph, ALaterSinkThatRefusesTheFirstOnesTypeIsNotConnected) {
    RecordingSink first(RecordingSink::allLayouts());
    RecordingSink picky({VideoLayout::RGB24});
    DecodingGraph graph(clips::avi());
    ASSERT_TRUE(graph.connectSink(first, MajorType::Video));
    EXPECT_FALSE(graph.connectSink(picky, MajorType::Video));
    ASSERT_EQ(picky.offered().size(), 1u);
    EXPECT_EQ(picky.offered()[0].layout, first.accepted().layout);
    EXPECT_NE(graph.lastRefusal(), "");
}

// A stop is remembered even when there is nothing to stop yet: the later open refuses a good file,
// no sink can connect, and waiting returns.
TEST(DecodingGraph, StopBeforeOpenKeepsTheFileClosed) {
    RecordingSink video(RecordingSink::allLayouts());
    DecodingGraph graph;
    graph.stop();
    EXPECT_FALSE(graph.open(clips::avi()));
    EXPECT_FALSE(graph.connectSink(video, MajorType::Video));
    graph.waitForCompletion();
}

// The ramp clip: frame N (at N / 10 s) has luma 4N; the sound at t is t / 8 of full scale.
struct RangeCase {
    const char* name;
    double start;
    // 0 stands for the end of the file, whatever the start.
    double end;
    int64_t frames;
    int64_t pcmFrames;
    int firstLuma;  // -1: no frame expected
    int lastLuma;
    // For a start of 2 s this is 2 / 8 of 32768, so 8192; for 2.52 s it is 10321.9, so 10322.
    int firstSound;  // value of the first delivered sample
};

void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.name;
}

class Ranges : public testing::TestWithParam<RangeCase> {};

// Frames are cut to the one showing at the start time: at 2.52 s that is frame 25, which lasts
// until 2.6 s, so its luma is 100. Sound is cut to the sample: 0.5 s gives exactly 22050 sample
// frames.
TEST_P(Ranges, CutToTheFrameAndToTheSample) {
    const RangeCase& c = GetParam();
    std::vector<int> lumas;
    int firstSound = -1;
    {
        RecordingSink video(RecordingSink::allLayouts());
        RecordingSink audio(true);
        // The first byte is luma only in a planar layout, so this relies on the clip being offered
        // that way first.
        video.onSample = [&](const MediaSample& s, int64_t) { lumas.push_back(topLeftLuma(s)); };
        audio.onSample = [&](const MediaSample& s, int64_t index) {
            if (index == 0) firstSound = sampleAt(s, 0);
        };
        DecodingGraph graph(clips::ramp());
        ASSERT_TRUE(graph.connectSink(video, MajorType::Video));
        ASSERT_TRUE(graph.connectSink(audio, MajorType::Audio));
        graph.setTimeRange(c.start, c.end);
        graph.run();
        graph.waitForCompletion();
        // This also holds for a range that starts past the file: nothing is delivered, yet each
        // sink gets its one end of stream.
        expectWellBehaved(video);
        EXPECT_EQ(audio.ends(), 1);
        EXPECT_EQ(static_cast<int64_t>(lumas.size()), c.frames);
        EXPECT_EQ(audio.pcmFrames(), c.pcmFrames);
    }
    if (c.firstLuma >= 0) {
        ASSERT_FALSE(lumas.empty());
        EXPECT_NEAR(lumas.front(), c.firstLuma, 2);
        EXPECT_NEAR(lumas.back(), c.lastLuma, 2);
        EXPECT_NEAR(firstSound, c.firstSound, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ramp, Ranges,
    testing::Values(RangeCase{"whole", 0, 0, 60, 6 * 44100, 0, 4 * 59, 0},
                    RangeCase{"twoToFive", 2, 5, 30, 3 * 44100, 4 * 20, 4 * 49, 8192},
                    // Starts 0.02 s after frame 25, 0.5 s of sound rising from 2.52 / 8.
                    RangeCase{"fractional", 2.52, 3.02, 5, 22050, 4 * 25, 4 * 29, 10322},
                    RangeCase{"endPastTheFile", 4, 10, 20, 2 * 44100, 4 * 40, 4 * 59, 16384},
                    RangeCase{"startPastTheFile", 8, 0, 0, 0, -1, -1, -1}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(DecodingGraph, IrregularTimestampsKeepThePictureInTime) {
    // Frame N has luma 2N. Frames 0..29 come every 1/30 s (off by up to 22 ms), then nothing
    // until frame 30 at 1.5 s. Delivered at the average rate, output frame k shows the source
    // frame of time k / rate.
    const std::string path = clips::irregular();
    // The expected output follows from this average rate. With about 25 frames a second, output 10
    // is at 0.4 s and shows frame 12, while output 50 is at 2.0 s, half a second after frame 30,
    // and shows frame 45.
    const double rate = MediaDetector(path).streams()[0].frameRate;
    std::vector<int> lumas;
    // Taking only the planar layout makes sure that the first byte of a sample is luma.
    RecordingSink video({VideoLayout::IYUV});
    RecordingSink audio(true);
    video.onSample = [&](const MediaSample& s, int64_t) { lumas.push_back(topLeftLuma(s)); };
    {
        DecodingGraph graph(path);
        ASSERT_TRUE(graph.connectSink(video, MajorType::Video));
        ASSERT_TRUE(graph.connectSink(audio, MajorType::Audio));
        graph.run();
        graph.waitForCompletion();
    }
    EXPECT_NEAR(static_cast<double>(lumas.size()), 3.022 * rate, 1.0);
    EXPECT_NEAR(audio.pcmFrames(), 3 * 44100, 0.05 * 44100);
    auto shown = [](int sourceFrame) { return 2 * sourceFrame; };
    struct Slot {
        std::size_t output;
        int sourceFrame;
    };
    // Slots 26 and 36 fall into the hole and repeat frame 29; afterwards the frames are late by
    // 15 places against their count.
    for (const Slot& slot :
         {Slot{10, 12}, Slot{26, 29}, Slot{36, 29}, Slot{50, 45}, Slot{60, 57}}) {
        // Stops before the vector is read past its end if too few frames came.
        ASSERT_LT(slot.output, lumas.size());
        EXPECT_NEAR(lumas[slot.output], shown(slot.sourceFrame), 3)
            << "output frame " << slot.output;
    }
}

struct BrokenCase {
    const char* name;
    std::function<std::string()> clip;
    bool video;
    bool audio;
    double minimumSeconds;  // of video or sound delivered, whichever is connected
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class Incomplete : public testing::TestWithParam<BrokenCase> {};

// The graph connects the streams it can decode, refuses the others, and still ends each connected
// sink once.
TEST_P(Incomplete, DeliversWhatCanBeDecodedAndEnds) {
    const BrokenCase& c = GetParam();
    Decoded decoded(c.clip());
    EXPECT_EQ(decoded.videoConnected, c.video);
    EXPECT_EQ(decoded.audioConnected, c.audio);
    if (c.video) {
        expectWellBehaved(decoded.video);
        // The clips run at 25 frames a second, so 1.95 s asks for at least 49 frames and 0.3 s for
        // at least 8. The upper limit catches a graph that pads missing pictures with too many
        // repeats.
        EXPECT_GE(decoded.video.samples(), c.minimumSeconds * 25);
        EXPECT_LE(decoded.video.samples(), 51);
    }
    if (c.audio) {
        EXPECT_EQ(decoded.audio.ends(), 1);
        EXPECT_GE(decoded.audio.pcmFrames(), c.minimumSeconds * 44100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Incomplete,
    testing::Values(BrokenCase{"audioOnly", clips::audioOnly, false, true, 1.95},
                    BrokenCase{"videoOnly", clips::videoOnly, true, false, 1.95},
                    BrokenCase{"truncated", clips::truncatedAvi, true, true, 0.3},
                    // Broken packets are skipped; the rest of the file still comes.
                    BrokenCase{"damaged", clips::damagedMpegPs, true, true, 1.5},
                    BrokenCase{"undecodableVideo", clips::unknownVideo, false, true, 1.95}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// The constructor does not throw for an unreadable file but records a reason. The sinks are then
// refused before any type is offered, and run and waitForCompletion still return.
TEST(DecodingGraph, FileThatIsNoMediaConnectsNothing) {
    RecordingSink video(RecordingSink::allLayouts());
    RecordingSink audio(true);
    DecodingGraph graph(clips::textFile());
    EXPECT_FALSE(graph.failureReason().empty());
    EXPECT_FALSE(graph.connectSink(video, MajorType::Video));
    EXPECT_FALSE(graph.connectSink(audio, MajorType::Audio));
    EXPECT_TRUE(video.offered().empty());
    graph.run();
    graph.waitForCompletion();
}

// A video sink that takes its time over every frame, so the queues fill up behind it.
struct SlowRun {
    RecordingSink video{RecordingSink::allLayouts()};
    RecordingSink audio{true};
    std::mutex mutex;
    std::condition_variable arrived;
    int64_t framesSeen = 0;

    // The callback keeps this pointer, so a SlowRun must stay where it was built. At 10 ms a
    // frame, the 60 frames of the ramp clip take at least 0.6 s, which leaves time to stop in the
    // middle.
    SlowRun() {
        video.onSample = [this](const MediaSample&, int64_t index) {
            {
                // The lock covers only the counter. Holding it during the sleep would keep
                // waitForFrames from seeing the new count.
                std::lock_guard<std::mutex> lock(mutex);
                framesSeen = index + 1;
            }
            arrived.notify_all();
            std::this_thread::sleep_for(10ms);
        };
    }
    // Returns once count frames have arrived, also if they came before the call, because the
    // condition is checked first. A failed ASSERT leaves only this function, not the test that
    // called it.
    void waitForFrames(int64_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, hangLimit, [&] { return framesSeen >= count; }));
    }
};

TEST(DecodingGraph, StopWhileQueuesAreFullEndsDeliveryAtOnce) {
    SlowRun slow;
    auto graph = std::make_unique<DecodingGraph>(clips::ramp());
    ASSERT_TRUE(graph->connectSink(slow.video, MajorType::Video));
    ASSERT_TRUE(graph->connectSink(slow.audio, MajorType::Audio));
    graph->run();
    slow.waitForFrames(3);
    // The count is read right after stop returns, on the same thread. It must already be final,
    // which the comparison after the graph's destruction confirms.
    auto stopped = std::async(std::launch::async, [&] {
        graph->stop();
        return slow.video.samples();
    });
    ASSERT_EQ(stopped.wait_for(hangLimit), std::future_status::ready);
    const int64_t framesAtStop = stopped.get();
    auto completed = std::async(std::launch::async, [&] { graph->waitForCompletion(); });
    ASSERT_EQ(completed.wait_for(hangLimit), std::future_status::ready);
    // Whatever thread might still deliver has done so once the graph is gone.
    graph.reset();
    EXPECT_EQ(slow.video.samples(), framesAtStop);
    EXPECT_LT(framesAtStop, 60);
    // A stopped stream is cut off and not finished, so the sink must not be told that it ended.
    EXPECT_EQ(slow.video.ends(), 0);
    EXPECT_FALSE(slow.video.overlapped());
}

// Here stop runs on the thread that is delivering, so it cannot wait for that delivery to finish.
// Index 4 is the fifth frame, and none may follow it, hence exactly 5.
TEST(DecodingGraph, StopFromInsideTheSinkDoesNotDeadlock) {
    RecordingSink video(RecordingSink::allLayouts());
    RecordingSink audio(true);
    DecodingGraph graph(clips::ramp());
    video.onSample = [&](const MediaSample&, int64_t index) {
        if (index == 4) graph.stop();
    };
    ASSERT_TRUE(graph.connectSink(video, MajorType::Video));
    ASSERT_TRUE(graph.connectSink(audio, MajorType::Audio));
    graph.run();
    auto completed = std::async(std::launch::async, [&] { graph.waitForCompletion(); });
    ASSERT_EQ(completed.wait_for(hangLimit), std::future_status::ready);
    EXPECT_EQ(video.samples(), 5);
}

// The stop outlasts the later call to run: the connected sink gets neither a sample nor an end of
// stream, and waiting returns.
TEST(DecodingGraph, StopBeforeRunDeliversNothing) {
    RecordingSink video(RecordingSink::allLayouts());
    DecodingGraph graph(clips::avi());
    ASSERT_TRUE(graph.connectSink(video, MajorType::Video));
    graph.stop();
    graph.run();
    graph.waitForCompletion();
    EXPECT_EQ(video.samples(), 0);
    EXPECT_EQ(video.ends(), 0);
}

// Leaving the block destroys the graph while frames are still due. The destructor has to stop
// delivery and finish with the sinks, which live on in slow.
TEST(DecodingGraph, DestroyingARunningGraphStopsIt) {
    SlowRun slow;
    {
        DecodingGraph graph(clips::ramp());
        ASSERT_TRUE(graph.connectSink(slow.video, MajorType::Video));
        ASSERT_TRUE(graph.connectSink(slow.audio, MajorType::Audio));
        graph.run();
        slow.waitForFrames(2);
    }
    EXPECT_LT(slow.video.samples(), 60);
    EXPECT_FALSE(slow.video.overlapped());
}

// Without run there is nothing that could complete, so waiting must not block even though a sink
// is connected.
TEST(DecodingGraph, WaitingWithoutRunReturnsAtOnce) {
    RecordingSink video(RecordingSink::allLayouts());
    DecodingGraph graph(clips::avi());
    ASSERT_TRUE(graph.connectSink(video, MajorType::Video));
    graph.waitForCompletion();
    EXPECT_EQ(video.samples(), 0);
}

// Whatever a sink throws on a graph thread (memory that runs out, a library error), the graph
// stops, says why once, and the process goes on.
TEST(DecodingGraph, ASinkThatThrowsStopsTheGraphWithTheReason) {
    const struct {
        const char* name;
        // Installs the callback that throws on one of the two sinks; the other sink works
        // normally.
        std::function<void(RecordingSink& video, RecordingSink& audio)> arm;
        const char* reason;
    } cases[] = {
        {"video out of memory",
         [](RecordingSink& video, RecordingSink&) {
             video.onSample = [](const MediaSample&, int64_t index) {
                 if (index == 3) throw std::bad_alloc();
             };
         },
         "out of memory"},
        {"audio library error",
         [](RecordingSink&, RecordingSink& audio) {
             audio.onSample = [](const MediaSample&, int64_t index) {
                 if (index == 2) throw std::runtime_error("the encoder broke");
             };
         },
         "the encoder broke"},
        {"at the end of the video",
         [](RecordingSink& video, RecordingSink&) {
             // Throws from the end-of-stream callback, when every frame has been delivered, so
             // failures after the last sample are covered too.
             video.onEnd = [] { throw std::runtime_error("the last page could not be made"); };
         },
         "the last page could not be made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink video(RecordingSink::allLayouts());
        RecordingSink audio(true);
        c.arm(video, audio);
        // Declared outside the graph's block because the handler may use them until the graph's
        // destructor has joined its threads.
        std::mutex mutex;
        std::vector<std::string> reasons;
        std::string failure;
        {
            DecodingGraph graph(clips::ramp());
            graph.setFailureHandler([&](const std::string& reason) {
                std::lock_guard<std::mutex> lock(mutex);
                reasons.push_back(reason);
            });
            ASSERT_TRUE(graph.connectSink(video, MajorType::Video));
            ASSERT_TRUE(graph.connectSink(audio, MajorType::Audio));
            graph.run();
            auto completed = std::async(std::launch::async, [&] { graph.waitForCompletion(); });
            ASSERT_EQ(completed.wait_for(hangLimit), std::future_status::ready);
            // Read while the graph still exists, then compared below with what the handler was
            // given.
            failure = graph.failureReason();
            // The handler runs on the failing thread once the graph has stopped; the graph's
            // end joins that thread.
        }
        // Only a part has to match, so the graph may put its own words around the sink's message.
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        std::lock_guard<std::mutex> lock(mutex);
        // Equality with a list of one entry checks both that the handler ran exactly once and that
        // it got the same text as failureReason.
        EXPECT_EQ(reasons, std::vector<std::string>{failure});
    }
}

// A stop from another thread at any moment of opening, connecting or starting ends everything
// promptly, and nothing is delivered afterwards. Repeated under the race detector, this also checks
// that stop() and connectSink() share the graph's state safely.
TEST(DecodingGraph, StopWhileOpeningOrConnectingEndsEverythingPromptly) {
    // Each delay gets a new graph and new sinks, since a stopped graph does not open again.
    for (auto delay : {0us, 20us, 100us, 300us, 1000us, 3000us, 10000us, 30000us}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " us");
        RecordingSink video(RecordingSink::allLayouts());
        RecordingSink audio(true);
        auto graph = std::make_unique<DecodingGraph>();
        // The results of connectSink are ignored because a stop may rightly make either call fail.
        // run is called even when open was refused, and must then do nothing.
        auto building = std::async(std::launch::async, [&] {
            if (graph->open(clips::mp4())) {
                graph->connectSink(video, MajorType::Video);
                graph->connectSink(audio, MajorType::Audio);
            }
            graph->run();
        });
        // On purpose a fixed moment: the stops are spread over the opening and connecting.
        std::this_thread::sleep_for(delay);
        auto stopped = std::async(std::launch::async, [&] {
            graph->stop();
            return video.samples() + audio.samples();
        });
        ASSERT_EQ(stopped.wait_for(hangLimit), std::future_status::ready);
        // This is 0 when the stop came before delivery began; otherwise it is whatever had arrived
        // by then. Either way the total must not change afterwards.
        const int64_t deliveredBeforeStop = stopped.get();
        ASSERT_EQ(building.wait_for(hangLimit), std::future_status::ready);
        auto completed = std::async(std::launch::async, [&] { graph->waitForCompletion(); });
        ASSERT_EQ(completed.wait_for(hangLimit), std::future_status::ready);
        // A requested stop is not a failure, even if it made open or connectSink give up.
        EXPECT_EQ(graph->failureReason(), "");
        // Whatever thread might still deliver has done so once the graph is gone.
        graph.reset();
        EXPECT_EQ(video.samples() + audio.samples(), deliveredBeforeStop);
    }
}

}  // namespace
