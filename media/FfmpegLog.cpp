/*
 * Gathers the pieces of text FFmpeg logs into whole lines for the diagnostics, and turns its error
 * codes into text.
 */
#include "media/FfmpegLog.h"

#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/Diagnostics.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

void toDiagnostics(void* context, int level, const char* format, va_list arguments) {
    // A callback of one's own is handed messages of every level, so the level set in route() must
    // be applied here.
    if (level > av_log_get_level()) return;
    // A line may come in several calls; each thread gathers its own until the line ends.
    thread_local std::string pending;
    // Tells the library whether the next piece begins a line and needs its prefix, so it must
    // outlive the call, as pending does.
    thread_local int printPrefix = 1;
    char piece[1024];
    av_log_format_line2(context, level, format, arguments, piece, sizeof piece, &printPrefix);
    pending += piece;
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        // Blank lines are dropped.
        if (end > 0) Diagnostics::report("ffmpeg: " + pending.substr(0, end));
        pending.erase(0, end + 1);
    }
}

}  // namespace

void FfmpegLog::route() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only the variable's presence counts, not its value.
        av_log_set_level(std::getenv("ARDENTCAST_FFMPEG_LOG") ? AV_LOG_INFO : AV_LOG_ERROR);
        av_log_set_callback(toDiagnostics);
    });
}

std::string describeError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
