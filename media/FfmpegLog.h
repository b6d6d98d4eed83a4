#pragma once

#include <string>

// The FFmpeg libraries write their own messages to standard error by default; the engine's go
// through the diagnostics instead, one line each, prefixed "ffmpeg: ". Errors only, or everything
// down to the libraries' informational lines when ARDENTCAST_FFMPEG_LOG is set.
namespace FfmpegLog {

// Installs the routing once for the process; every later call does nothing.
void route();

}  // namespace FfmpegLog

// Text of an FFmpeg error code.
std::string describeError(int code);
