#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "media/MediaSink.h"

// A sink that accepts chosen types and records what the graph does to it: the types offered,
// frames and sample frames delivered, buffers of the wrong size, overlapping calls, calls after
// the end of stream or before a type was accepted.
class RecordingSink : public MediaSink {
public:
    // A video sink accepting the given layouts.
    explicit RecordingSink(std::vector<VideoLayout> layouts);
    // An audio sink accepting 16-bit stereo PCM at any rate (or nothing).
    explicit RecordingSink(bool acceptsAudio);

    static std::vector<VideoLayout> allLayouts();

    bool CheckMediaType(const MediaType& type) override;
    void DoRenderSample(const MediaSample& sample) override;
    void EndOfStream() override;

    // Called inside DoRenderSample with the index of the delivery (from 0).
    std::function<void(const MediaSample& sample, int64_t index)> onSample;
    // Called inside EndOfStream.
    std::function<void()> onEnd;

    const std::vector<MediaType>& offered() const { return offered_; }
    bool configured() const { return configured_; }
    const MediaType& accepted() const { return accepted_; }

    int64_t samples() const { return samples_; }
    int64_t pcmFrames() const { return pcmFrames_; }
    int64_t wrongSizes() const { return wrongSizes_; }
    int ends() const { return ends_; }
    bool overlapped() const { return overlapped_; }
    bool calledAfterEnd() const { return calledAfterEnd_; }
    bool calledUnconfigured() const { return calledUnconfigured_; }

private:
    void enter();
    void leave() { inCall_ = false; }

    const bool video_;
    const bool acceptsAudio_;
    const std::vector<VideoLayout> layouts_;
    std::vector<MediaType> offered_;
    bool configured_ = false;
    MediaType accepted_;
    int64_t frameBytes_ = 0;

    std::atomic<int64_t> samples_{0};
    std::atomic<int64_t> pcmFrames_{0};
    std::atomic<int64_t> wrongSizes_{0};
    std::atomic<int> ends_{0};
    std::atomic<bool> inCall_{false};
    std::atomic<bool> overlapped_{false};
    std::atomic<bool> calledAfterEnd_{false};
    std::atomic<bool> calledUnconfigured_{false};
};

// Bytes of one frame the sink expects for a layout.
int64_t expectedFrameBytes(VideoLayout layout, int32_t width, int32_t height);
