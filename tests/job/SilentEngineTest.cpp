#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "container/ContainerWriter.h"
#include "encode/TheoraSettings.h"
#include "job/EncodeSession.h"
#include "job/PathPieces.h"
#include "pipeline/AVContentStream.h"
#include "source/SourceMediaInfo.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

// Whatever reaches the process's standard output and error, at the level of their file
// descriptors (so the libraries' own writes count too), while it lives.
class StandardStreamsCapture {
public:
    explicit StandardStreamsCapture(const std::string& file) : file_(file) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int into = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        savedOut_ = ::dup(STDOUT_FILENO);
        savedError_ = ::dup(STDERR_FILENO);
        ::dup2(into, STDOUT_FILENO);
        ::dup2(into, STDERR_FILENO);
        ::close(into);
    }
    ~StandardStreamsCapture() { restore(); }
    StandardStreamsCapture(const StandardStreamsCapture&) = delete;
    StandardStreamsCapture& operator=(const StandardStreamsCapture&) = delete;

    // Ends the capture; what was written.
    std::string written() {
        restore();
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void restore() {
        if (savedOut_ < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut_, STDOUT_FILENO);
        ::dup2(savedError_, STDERR_FILENO);
        ::close(savedOut_);
        ::close(savedError_);
        savedOut_ = savedError_ = -1;
    }

    std::string file_;
    int savedOut_ = -1;
    int savedError_ = -1;
};

// A session from its checks to its pages, as a front end runs it, with the player's files
// missing; cancelled at its first progress report when asked to.
void runSession(const std::string& source, const std::string& output, bool cancel = false) {
    struct Observer : EncodeSession::Observer {
        bool mayReplace(const std::string&) override { return true; }
        void progress(const EncodeSession::Progress&) override {
            if (cancelAtProgress) session->cancel();
        }
        void finished(const EncodeSession::Outcome&) override {}
        bool cancelAtProgress = false;
        EncodeSession* session = nullptr;
    } observer;
    EncodeSession::Request request;
    request.settings.sourcePath = source;
    request.settings.outputPath = output;
    request.settings.profiles = {true, true, false};
    request.writePages = true;
    request.playerFilesDirectory = PathPieces::directoryOf(output);
    EncodeSession session(request, observer);
    observer.cancelAtProgress = cancel;
    observer.session = &session;
    session.run();
}

// The engine talks to the user through values and to whoever looks into a problem through its
// diagnostics, never on the standard streams: not on the way to a file, and not on the ways a
// job fails, where the libraries and the sinks have most to say.
TEST(SilentEngine, NothingReachesStandardOutputOrErrorDuringAJob) {
    const struct {
        const char* name;
        std::function<void(const std::string& output)> run;
    } cases[] = {
        {"a finished job with its pages",
         [](const std::string& out) { runSession(clips::avi(), out); }},
        {"a damaged source",
         [](const std::string& out) { runSession(clips::damagedMpegPs(), out); }},
        {"a truncated source",
         [](const std::string& out) { runSession(clips::truncatedAvi(), out); }},
        {"a cancelled job", [](const std::string& out) { runSession(clips::ramp(), out, true); }},
        {"sources that are refused",
         [](const std::string& out) {
             for (const std::string& source :
                  {clips::textFile(), clips::fourStreams(), clips::unknownVideo()}) {
                 runSession(source, out);
             }
         }},
        {"a sink that refuses the source",
         [](const std::string& out) {
             const std::string source = clips::avi();
             auto writer = std::make_unique<ContainerWriter>(out);
             auto stream = std::make_unique<AVContentStream>(source, SourceMediaInfo(source));
             stream->createAudioSink();
             stream->createVideoSink();
             stream->getVideoSettings()->setCropBottom(4000);
             writer->addStream(std::move(stream));
             writer->writeFile();
         }},
    };
    // The clips are made before the capture: the ffmpeg command that makes them has its own say.
    for (auto make : {clips::avi, clips::damagedMpegPs, clips::truncatedAvi, clips::ramp,
                      clips::textFile, clips::fourStreams, clips::unknownVideo}) {
        make();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        StandardStreamsCapture capture(dir.file("streams.txt"));
        c.run(dir.file("out.acf"));
        EXPECT_EQ(capture.written(), "");
    }
}

}  // namespace
