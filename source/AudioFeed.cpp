/*
 * Converted samples and their start time go to the aligner, whose step tells how much silence to
 * deliver first, how many samples to skip and how many to take. arrive() runs for each frame in
 * order, then finish() flushes the converter once. A refused delivery or the aligner's end makes
 * place() return false, and arrive() passes that on to its caller.
 */
#include "source/AudioFeed.h"

#include <algorithm>
#include <limits>

namespace {

// Silence is handed over in pieces of at most this many sample frames.
constexpr int64_t silenceChunk = 8192;
constexpr int64_t bytesPerAudioFrame = 4;  // two channels of 16 bits

constexpr double noTime = std::numeric_limits<double>::quiet_NaN();

}  // namespace

AudioFeed::AudioFeed(int32_t sampleRate, StreamTiming timing, Deliver deliver)
    : timing_(timing),
      deliver_(std::move(deliver)),
      converter_(sampleRate),
      aligner_(sampleRate, timing.length),
      silence_(std::make_shared<const std::vector<uint8_t>>(
          static_cast<std::size_t>(silenceChunk * bytesPerAudioFrame), 0)) {}

bool AudioFeed::place(double seconds, int64_t count) {
    const SampleAligner::Step step = aligner_.arrive(seconds, count);
    // A gap of 20000 sample frames goes out as 8192, 8192 and 3616, all sharing the one silent
    // buffer.
    for (int64_t left = step.silence; left > 0;) {
        const int64_t piece = std::min(left, silenceChunk);
        if (!deliver_({silence_, piece * bytesPerAudioFrame, 1})) return false;
        left -= piece;
    }
    if (step.take > 0) {
        const auto* first =
            reinterpret_cast<const uint8_t*>(converter_.samples()) + step.skip * bytesPerAudioFrame;
        // Copied, because a sink may still hold this delivery when the next convert() overwrites
        // the converter's buffer.
        std::shared_ptr<std::vector<uint8_t>> buffer = buffers_.take();
        buffer->assign(first, first + step.take * bytesPerAudioFrame);
        if (!deliver_({std::move(buffer), step.take * bytesPerAudioFrame, 1})) return false;
    }
    return !step.ended;
}

bool AudioFeed::arrive(const AVFrame& frame) {
    const int count = converter_.convert(&frame);
    if (count <= 0) return true;  // nothing usable in this frame
    const double seconds = frame.best_effort_timestamp == AV_NOPTS_VALUE
                               ? noTime
                               : timing_.secondsOf(frame.best_effort_timestamp);
    return place(seconds, count);
}

void AudioFeed::finish() {
    if (aligner_.ended()) return;
    const int count = converter_.convert(nullptr);
    if (count > 0) place(noTime, count);
}
