#pragma once

#include <string>

// Test media made on demand with the ffmpeg command and cached under the build folder.
// Example: testMedia("clip.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
//                                "-f lavfi -i sine=frequency=440:duration=2 -c:v mpeg4 -c:a mp3")
// The arguments are placed between "ffmpeg -v error -y" and the output path. The file is made
// once per build folder (the name is the cache key) and written atomically, so parallel test
// processes may ask for the same clip.
std::string testMedia(const std::string& name, const std::string& ffmpegArguments);

// Runs a shell command; returns its exit status and, when output is not null, its standard
// output.
int runCommand(const std::string& command, std::string* output = nullptr);

// Path of an executable built next to the tests (for example "ardentcast-inspect").
std::string builtProgram(const std::string& name);
