/*
 * Runs ffprobe once for the first video stream and once for the first audio stream, then ffmpeg to
 * count audio samples and to gather decoding messages. The printed key=value lines are picked
 * apart by valueOf(), and a missing key becomes an empty text or 0.
 */
#include "tests/support/MediaProbe.h"

#include <sstream>

#include "tests/support/TestMedia.h"

namespace {

std::string valueOf(const std::string& block, const std::string& key) {
    std::istringstream lines(block);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "";
}

int toInt(const std::string& text) {
    return text.empty() ? 0 : std::atoi(text.c_str());
}

}  // namespace

MediaProbe MediaProbe::of(const std::string& path) {
    MediaProbe probe;
    // Count what really decodes rather than trusting header fields.
    const std::string base =
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,"
        "channels,nb_read_frames -of default=nw=1 ";
    std::string video, audio;
    // The path stands between single quotes in the shell command, so it must not contain one
    // itself.
    if (runCommand(base + "-select_streams v:0 '" + path + "' 2>/dev/null", &video) != 0) {
        return probe;
    }
    // The status is not checked because a file may have no sound; its audio fields then stay empty
    // or 0.
    runCommand(base + "-select_streams a:0 '" + path + "' 2>/dev/null", &audio);
    probe.valid = true;
    probe.videoCodec = valueOf(video, "codec_name");
    probe.width = toInt(valueOf(video, "width"));
    probe.height = toInt(valueOf(video, "height"));
    probe.frameRate = valueOf(video, "r_frame_rate");
    probe.videoFrames = toInt(valueOf(video, "nb_read_frames"));
    const auto slash = probe.frameRate.find('/');
    if (slash != std::string::npos) {
        const double rate = std::atof(probe.frameRate.substr(0, slash).c_str()) /
                            std::atof(probe.frameRate.substr(slash + 1).c_str());
        // 25 frames at "10/1" last 2.5 s. A rate of "0/0" divides to NaN, fails the comparison and
        // leaves the duration at -1.
        if (rate > 0) probe.videoDuration = probe.videoFrames / rate;
    }
    probe.audioCodec = valueOf(audio, "codec_name");
    probe.sampleRate = toInt(valueOf(audio, "sample_rate"));
    probe.channels = toInt(valueOf(audio, "channels"));

    // Decoded sample count of the first audio stream, from a raw decode.
    std::string samples;
    runCommand("ffmpeg -nostdin -v error -i '" + path +
                   "' -map 0:a:0 -f s16le -ac 1 - 2>/dev/null | wc -c",
               &samples);
    if (probe.sampleRate > 0) {
        // The decode is mixed to one channel of 16-bit samples, two bytes each, whatever the
        // channel count: 88200 bytes at 44100 Hz are 1 s.
        probe.audioDuration = std::atof(samples.c_str()) / 2.0 / probe.sampleRate;
    }
    runCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &probe.decodeMessages);
    return probe;
}
