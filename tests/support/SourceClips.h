#pragma once

#include <string>

// Sources generated for the decoding layer's tests (made once per build folder). Unless named
// otherwise they last 2 s, at 25 frames/s and 44100 Hz stereo.
namespace clips {

std::string avi();      // 320x240 MPEG-4 + MP3
std::string mp4();      // 320x240 H.264 + AAC
std::string mpegPs();   // 352x288 MPEG-2 + MP2
std::string mov();      // 320x240 MJPEG (4:2:2) + PCM
std::string mono3gp();  // 176x144 H.263 + AAC mono 22050 Hz
std::string fast48k();  // 320x240 H.264 at 50 frames/s + AAC 48000 Hz
std::string oddAvi();   // 321x241 MPEG-4 4:2:0 + MP3
std::string oddMp4();   // 321x241 H.264 4:4:4 + AAC
// 3 s, 30 frames/s nominal, timestamps off the grid by up to 22 ms and a 0.5 s hole after
// frame 29; the luma of frame N is 2N. Continuous AAC sound.
std::string irregular();
// 6 s, 160x120 H.264 at 10 frames/s (keyframe every 15 frames), luma of frame N is 4N; stereo
// PCM rising linearly from 0 by 1/8 of full scale per second.
std::string ramp();
std::string audioOnly();     // AAC in MP4
std::string videoOnly();     // H.264 in MP4
std::string fourStreams();   // one video and three audio streams
std::string withCoverArt();  // video, audio and an attached cover picture
// 320x240 at 25 frames/s for 2 s, then a second video stream of 160x120 at 10 frames/s for 3 s,
// then the sound.
std::string twoVideoRates();
std::string unknownVideo();  // AVI whose video codec nobody knows, MP3 sound
// 1 s, 64x48 rawvideo in the given FFmpeg pixel format and container (AVI takes only its own
// few formats); the top half is white, the bottom half black.
std::string rawVideo(const std::string& pixelFormat, const std::string& extension = "avi");
std::string textFile();       // text renamed .avi
std::string truncatedAvi();   // avi() cut after 40 % of its bytes
std::string truncatedMp4();   // mp4() cut after 40 % of its bytes (before its stream table)
std::string damagedMpegPs();  // mpegPs() with garbage over 4 KiB in its middle
// 320x240 MPEG-4 at 25 frames/s lasting videoSeconds, and MP3 sound lasting soundSeconds that
// starts soundDelay seconds in; AVI, or Matroska when the sound starts late (AVI cannot say so).
std::string unevenTracks(int videoSeconds, int soundSeconds, int soundDelay = 0);
// 30 s of 320x240 MPEG-4 and MP3 in an AVI that stores the sound leadSeconds ahead of the
// picture, without the index that would let a reader take them in step: they come out of the
// file that far apart.
std::string looselyInterleavedAvi(int leadSeconds);

}  // namespace clips
