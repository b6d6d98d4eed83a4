#pragma once

#include <string>

// Every clip the tests use, each with its one ffmpeg recipe (made once per build folder, see
// TestMedia.h). Unless named otherwise a clip lasts 2 s, 320x240 at 25 frames/s with 44100 Hz
// stereo sound.
namespace clips {

// Sources of every common kind.
std::string avi();      // MPEG-4 + MP3
std::string mp4();      // H.264 + AAC
std::string mpegPs();   // 352x288 MPEG-2 + MP2
std::string mov();      // MJPEG (4:2:2) + PCM
std::string mono3gp();  // 176x144 H.263 + AAC mono 22050 Hz
// The same recipes lasting the given whole seconds.
std::string longerAvi(int seconds);
std::string longerMp4(int seconds);
std::string longerMpegPs(int seconds);
// 640x480 MPEG-4 + MP3, long enough for a job that must still run when it is looked at.
std::string vga(int seconds);
// A phone's clip: 8 s of H.264 and AAC with the index at the front.
std::string phone();
// 1 s, 160x120 at 10 frames/s, MPEG-4 + MP3 mono 22050 Hz: the least that can be encoded.
std::string small();
// 1 s, 320x256 (5:4) at 10 frames/s, MPEG-4 + MP3 mono: Modem and LoFi make 240x192 and 320x256.
std::string fiveByFour();
// 1 s of a 160x8 picture (nothing is left once cropped to whole 16-row blocks) with sound.
std::string flat();
std::string monoAvi();  // MPEG-4 + MP3 mono 22050 Hz
std::string monoMp4();  // 352x288 at 30 frames/s, MPEG-4 + AAC mono 22050 Hz
std::string slow3gp();  // 176x144 at 15 frames/s, MPEG-4 + AAC mono 22050 Hz
std::string fastAvi();  // MPEG-4 at 50 frames/s + MP3
std::string fast48k();  // H.264 at 50 frames/s + AAC 48000 Hz
std::string hd1080();   // 1 s, 1920x1080 H.264 + AAC
std::string oddAvi();   // 321x241 MPEG-4 4:2:0 + MP3
std::string oddMp4();   // 321x241 H.264 4:4:4 + AAC
// H.264 whose frame times wander around the 25 frames/s grid, as phones record them.
std::string variableRate();
// 3 s, 30 frames/s nominal, timestamps off the grid by up to 22 ms and a 0.5 s hole after
// frame 29; the luma of frame N is 2N. Continuous AAC sound.
std::string irregular();
// 6 s, 160x120 H.264 at 10 frames/s (keyframe every 15 frames), luma of frame N is 4N; stereo
// PCM rising linearly from 0 by 1/8 of full scale per second.
std::string ramp();
// 1 s, 160x120 at 10 frames/s Theora + Vorbis mono 22050 Hz in Ogg, as another encoder makes it.
std::string theoraOgg();
// Shapes of picture, MPEG-4 + MP3: 640x360 (16:9); 180x320 (standing); 352x288 stored, shown
// 512x288 by its pixels of aspect 16:11.
std::string widescreen();
std::string portrait();
std::string widePixels();
// 8 s, MPEG-4 + MP3: black for the first 2 s, then the pattern.
std::string blackStart();
// 2.6 s (65 frames at 25 frames/s): a keyframe interval of HiFi's and one frame more.
std::string intervalAndOneFrame();

// Sources that are refused or that need care.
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
