/*
 * Builds the test clips by joining pieces of an ffmpeg command line: inputs from picture() and
 * tone(), then filters, then codecs, which testMedia() receives with a file name. Clips that
 * ffmpeg would not make, such as cut, damaged or relabelled ones, are made by reading a generated
 * clip with slurp(), changing its bytes and storing them through derived(). The finished files are
 * kept and reused by name, so each recipe needs a name of its own, and a changed recipe needs the
 * old file deleted or a new name.
 */
#include "tests/support/SourceClips.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/TestMedia.h"

namespace {

// The trailing space lets the next piece be appended directly; the pieces below rely on it.
std::string picture(const std::string& size, int rate = 25, double seconds = 2) {
    return "-f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds) + " ";
}

// A 440 Hz tone; stereo unless one channel is asked for.
std::string tone(double seconds = 2, int sampleRate = 44100, int channels = 2) {
    // ffmpeg applies an option to the file named after it, so -ac reaches the output only when the
    // tone is the last input. Put a further input behind it and the channel count would go to that
    // input instead.
    return "-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
           ":sample_rate=" + std::to_string(sampleRate) + " -ac " + std::to_string(channels) + " ";
}

// These strings are built during static initialization, so the clips functions must not be called
// from another source file's static initializers, where the strings may not exist yet.
const std::string sound = tone();
const std::string kMpeg4Mp3 = "-c:v mpeg4 -c:a libmp3lame";
const std::string kH264Aac = "-c:v libx264 -pix_fmt yuv420p -preset ultrafast -c:a aac";

std::string seconds(int count) {
    return "-" + std::to_string(count) + "s";
}

// Gives an empty string when the file cannot be opened.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a file next to the generated media, once per build folder.
std::string derived(const std::string& name, const std::string& bytes) {
    const std::string path = std::string(ARDENTCAST_BUILD_DIR) + "/test-media/" + name;
    std::ifstream existing(path);
    // An existing file is returned as it is, without comparing its bytes with the ones given.
    if (existing) return path;
    // The process id keeps test programs running side by side from writing into the same temporary
    // file. The rename within one folder then puts the complete file in place in one step, so no
    // reader meets a half-written one.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temporary, std::ios::binary);
        out << bytes;
        if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    std::rename(temporary.c_str(), path.c_str());
    return path;
}

}  // namespace

namespace clips {

std::string avi() {
    return longerAvi(2);
}

std::string mp4() {
    return longerMp4(2);
}

std::string mpegPs() {
    return longerMpegPs(2);
}

std::string longerAvi(int count) {
    // Two seconds keep the plain name, so avi() and longerAvi(2) share src-avi.avi, while 8 gives
    // src-avi-8s.avi.
    return testMedia("src-avi" + (count == 2 ? "" : seconds(count)) + ".avi",
                     picture("320x240", 25, count) + tone(count) + kMpeg4Mp3);
}

std::string longerMp4(int count) {
    return testMedia("src-mp4" + (count == 2 ? "" : seconds(count)) + ".mp4",
                     picture("320x240", 25, count) + tone(count) + kH264Aac);
}

std::string longerMpegPs(int count) {
    return testMedia("src-ps" + (count == 2 ? "" : seconds(count)) + ".mpg",
                     picture("352x288", 25, count) + tone(count) + "-c:v mpeg2video -c:a mp2");
}

std::string vga(int count) {
    return testMedia("src-vga" + seconds(count) + ".avi",
                     picture("640x480", 25, count) + tone(count) + kMpeg4Mp3);
}

std::string phone() {
    // By default ffmpeg writes an MP4's index behind the media data; +faststart moves it to the
    // front.
    return testMedia("src-phone.mp4",
                     picture("320x240", 25, 8) + tone(8) + kH264Aac + " -movflags +faststart");
}

std::string small() {
    return testMedia("src-small.avi", picture("160x120", 10, 1) + tone(1, 22050, 1) + kMpeg4Mp3);
}

std::string fiveByFour() {
    return testMedia("src-5x4.avi", picture("320x256", 10, 1) + tone(1, 44100, 1) + kMpeg4Mp3);
}

std::string flat() {
    return testMedia("src-flat.avi", picture("160x8", 10, 1) + tone(1, 22050, 1) + kMpeg4Mp3);
}

std::string monoAvi() {
    return testMedia("src-mono.avi", picture("320x240") + tone(2, 22050, 1) + kMpeg4Mp3);
}

std::string monoMp4() {
    return testMedia("src-mono-352.mp4",
                     picture("352x288", 30) + tone(2, 22050, 1) + "-c:v mpeg4 -c:a aac");
}

std::string slow3gp() {
    return testMedia("src-15fps.3gp",
                     picture("176x144", 15) + tone(2, 22050, 1) + "-c:v mpeg4 -c:a aac -b:a 32k");
}

std::string fastAvi() {
    return testMedia("src-50fps.avi", picture("320x240", 50) + sound + kMpeg4Mp3);
}

std::string hd1080() {
    return testMedia("src-1080.mp4", picture("1920x1080", 25, 1) + tone(1) + kH264Aac);
}

std::string variableRate() {
    // Each frame moves by at most 0.4 of a frame, 16 ms: frame 1 lands at 1.337 / 25 = 53 ms
    // instead of 40. Neighbours stay at least 24 ms apart, so the times keep rising. The vfr mode
    // keeps ffmpeg from repeating or dropping frames to restore an even rate.
    return testMedia("src-vfr.mp4", picture("320x240") + sound +
                                        "-vf \"setpts='(N+0.4*sin(N))/(25*TB)'\" -fps_mode vfr " +
                                        kH264Aac);
}

std::string theoraOgg() {
    return testMedia("src-theora.ogg", picture("160x120", 10, 1) + tone(1, 22050, 1) +
                                           "-c:v libtheora -q:v 3 -c:a libvorbis");
}

std::string widescreen() {
    return testMedia("src-16x9.avi", picture("640x360") + sound + kMpeg4Mp3);
}

std::string portrait() {
    return testMedia("src-portrait.avi", picture("180x320") + sound + kMpeg4Mp3);
}

std::string widePixels() {
    return testMedia("src-wide-pixels.avi",
                     picture("352x288") + sound + "-vf setsar=16/11 " + kMpeg4Mp3);
}

std::string blackStart() {
    // The fade lasts 0.04 s, one frame at 25 frames/s, so the picture jumps from black to the
    // pattern instead of brightening slowly.
    return testMedia("src-black-start.avi", picture("320x240", 25, 8) + tone(8) +
                                                "-vf fade=t=in:st=2:d=0.04 " + kMpeg4Mp3);
}

std::string intervalAndOneFrame() {
    return testMedia("src-65-frames.avi", picture("320x240", 25, 2.6) + tone(2.6) + kMpeg4Mp3);
}

std::string mov() {
    return testMedia("src-mov.mov",
                     picture("320x240") + sound + "-c:v mjpeg -pix_fmt yuvj422p -c:a pcm_s16le");
}

std::string mono3gp() {
    return testMedia("src-mono.3gp",
                     picture("176x144") +
                         "-f lavfi -i sine=frequency=440:duration=2:sample_rate=22050 "
                         "-c:v h263 -c:a aac -ac 1");
}

std::string fast48k() {
    return testMedia("src-50fps-48k.mp4",
                     picture("320x240", 50) +
                         "-f lavfi -i sine=frequency=440:duration=2:sample_rate=48000 -ac 2 "
                         "-c:v libx264 -pix_fmt yuv420p -preset ultrafast -c:a aac");
}

std::string oddAvi() {
    // testsrc2 only makes even sizes; testsrc makes any.
    return testMedia("src-odd.avi", "-f lavfi -i testsrc=size=321x241:rate=25:duration=2 " + sound +
                                        "-c:v mpeg4 -pix_fmt yuv420p -c:a libmp3lame");
}

std::string oddMp4() {
    // libx264 refuses odd sizes with 4:2:0 chroma, hence yuv444p here.
    return testMedia("src-odd444.mp4",
                     "-f lavfi -i testsrc=size=321x241:rate=25:duration=2 " + sound +
                         "-c:v libx264 -pix_fmt yuv444p -preset ultrafast -c:a aac");
}

std::string irregular() {
    // Frame 29 is shown at 29/30 + 0.022 = 0.989 s and frame 30 at 45/30 = 1.5 s, which makes the
    // hole; the 75 frames of 2.5 s thus stretch to the 3 s of the sound. The 1/90000 time base
    // holds these times exactly: 1/30 s is 3000 ticks and 11 ms is 990. The commas inside the
    // expression are escaped because a bare one would end the filter.
    return testMedia(
        "src-irregular.mp4",
        "-f lavfi -i \"color=black:size=160x120:rate=30:duration=2.5,geq=lum='2*N':cb=128:cr=128\" "
        "-f lavfi -i sine=frequency=440:duration=3:sample_rate=44100 -ac 2 "
        "-vf \"settb=1/90000,setpts='((N+15*gte(N\\,30))/30+0.011*mod(N\\,3))/TB'\" "
        "-fps_mode vfr -enc_time_base:v 1:90000 -video_track_timescale 90000 "
        "-c:v libx264 -pix_fmt yuv420p -preset ultrafast -c:a aac");
}

std::string ramp() {
    // The values identify a position: luma 40 means frame 10, at 1 s, and a sample of 0.25 means 2
    // s. Neither overflows, as the last frame has 4 * 59 = 236 and the sound ends at 0.75. A
    // longer clip would need smaller steps.
    return testMedia(
        "src-ramp-10fps.mov",
        "-f lavfi -i \"color=black:size=160x120:rate=10:duration=6,geq=lum='4*N':cb=128:cr=128\" "
        "-f lavfi -i \"aevalsrc=exprs='t/8|t/8':sample_rate=44100:duration=6\" "
        "-c:v libx264 -pix_fmt yuv420p -preset ultrafast -g 15 -c:a pcm_s16le");
}

std::string audioOnly() {
    return testMedia("src-audio-only.mp4", sound + "-c:a aac");
}

std::string videoOnly() {
    return testMedia("src-video-only.mp4",
                     picture("320x240") + "-c:v libx264 -pix_fmt yuv420p -preset ultrafast");
}

std::string fourStreams() {
    // Mapping the one tone three times yields three separate audio streams.
    return testMedia("src-four.mkv", picture("160x120") + sound +
                                         "-map 0:v -map 1:a -map 1:a -map 1:a "
                                         "-c:v mpeg4 -c:a mp2");
}

std::string twoVideoRates() {
    // Without the explicit maps ffmpeg would pick just one of the videos; their order also sets
    // the stream order.
    return testMedia("src-two-videos.mp4", picture("320x240", 25) + picture("160x120", 10, 3) +
                                               sound +
                                               "-map 0:v -map 1:v -map 2:a -c:v mpeg4 -c:a aac");
}

std::string withCoverArt() {
    // The second video is a single frame (0.04 s), and the attached_pic disposition is what marks
    // it as a cover rather than a playable track.
    return testMedia("src-cover.mp4",
                     picture("320x240") +
                         "-f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 "
                         "-f lavfi -i color=red:size=64x64:duration=0.04 "
                         "-map 0:v -map 1:a -map 2:v -ac 2 -c:v:0 libx264 -pix_fmt yuv420p "
                         "-preset ultrafast -c:v:1 mjpeg -frames:v:1 1 "
                         "-disposition:v:1 attached_pic -c:a aac");
}

std::string unknownVideo() {
    // The four-character code appears in the stream header and in the bitmap header.
    std::string bytes = slurp(avi());
    // The replacement is as long as the original code, so the chunk sizes and offsets in the file
    // stay valid.
    for (std::size_t at = bytes.find("FMP4"); at != std::string::npos;
         at = bytes.find("FMP4", at)) {
        bytes.replace(at, 4, "QQZZ");
    }
    return derived("src-unknown-video.avi", bytes);
}

std::string rawVideo(const std::string& pixelFormat, const std::string& extension) {
    // Format and extension are both in the name, so each combination gets its own file.
    return testMedia("src-raw-" + pixelFormat + "." + extension,
                     "-f lavfi -i color=black:size=64x48:rate=25:duration=1,"
                     "drawbox=x=0:y=0:w=64:h=24:color=white:t=fill,format=" +
                         pixelFormat + " -c:v rawvideo");
}

std::string textFile() {
    return derived("src-text.avi", "This is a shopping list, not a video.\nMilk\nBread\n");
}

std::string truncatedAvi() {
    const std::string bytes = slurp(avi());
    // Multiplies before dividing, since 2 / 5 alone is 0 in integers: 100000 bytes leave 40000.
    return derived("src-truncated.avi", bytes.substr(0, bytes.size() * 2 / 5));
}

std::string truncatedMp4() {
    // mp4() is made without +faststart, so its stream table lies at the end and is lost with the
    // cut.
    const std::string bytes = slurp(mp4());
    return derived("src-truncated.mp4", bytes.substr(0, bytes.size() * 2 / 5));
}

std::string damagedMpegPs() {
    std::string bytes = slurp(mpegPs());
    const std::size_t middle = bytes.size() / 2;
    // The garbage is computed, not random (0, 239, 222, ...), so the damage is the same in every
    // build folder. The second condition stops at the end of a file too short for 4096 bytes.
    for (std::size_t i = 0; i < 4096 && middle + i < bytes.size(); ++i) {
        bytes[middle + i] = static_cast<char>((i * 7919) & 0xff);
    }
    return derived("src-damaged.mpg", bytes);
}

std::string unevenTracks(int videoSeconds, int soundSeconds, int soundDelay) {
    const std::string name = "src-tracks-" + std::to_string(videoSeconds) + "v-" +
                             std::to_string(soundSeconds) + "a-" + std::to_string(soundDelay) +
                             (soundDelay > 0 ? "late.mkv" : ".avi");
    // -itsoffset stands before the sine input and so delays the sound alone. Arguments 4, 2, 1
    // give src-tracks-4v-2a-1late.mkv; without the delay the name ends in 0.avi.
    return testMedia(name, picture("320x240", 25, videoSeconds) + "-itsoffset " +
                               std::to_string(soundDelay) +
                               " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                               std::to_string(soundSeconds) + " -ac 2 -c:v mpeg4 -c:a libmp3lame");
}

std::string looselyInterleavedAvi(int leadSeconds) {
    const std::string lead = std::to_string(leadSeconds);
    // -audio_preload takes microseconds, so six zeros are appended to the seconds: 3 becomes
    // 3000000.
    const std::string indexed =
        testMedia("src-lead-" + lead + "s-indexed.avi",
                  picture("320x240", 25, 30) +
                      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 -ac 2 "
                      "-c:v mpeg4 -c:a libmp3lame -audio_preload " +
                      lead + "000000");
    // With its index a reader would fetch the packets in step; without it they come in the
    // order they are stored.
    std::string bytes = slurp(indexed);
    // The index follows the media data, so searching from the end avoids a chance match inside the
    // packets. JUNK is the RIFF name for a chunk that readers skip, and being equally long it
    // moves nothing.
    const std::size_t index = bytes.rfind("idx1");
    if (index != std::string::npos) bytes.replace(index, 4, "JUNK");
    return derived("src-lead-" + lead + "s.avi", bytes);
}

}  // namespace clips
