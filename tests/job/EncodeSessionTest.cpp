// The encode session without a window: the settings, the answer to the overwrite question and
// the moment of a cancel decide the outcome, its reason and what is left in the output's folder.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "container/ContainerReader.h"
#include "job/EncodeSession.h"
#include "tests/support/OldOutput.h"
#include "tests/support/SourceClips.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Kind = OutcomeKind;
using Step = EncodeSession::Step;

// The result serves as a source path. The side-by-side test also calls this from several threads
// at once, so it must stand concurrent calls.
std::string twoSecondClip() {
    return clips::avi();
}

// Records what the session reports, checks that it all comes on the driving thread, and can
// cancel at the moment a case asks for.
class RecordingObserver : public EncodeSession::Observer {
public:
    // The question is recorded before the hook runs, so one that is cancelled from inside the hook
    // still counts as asked. The answer is returned even then: a yes given after a cancel must not
    // let the job go on.
    bool mayReplace(const std::string& outputPath) override {
        onDriver();
        questions.push_back(outputPath);
        if (onQuestion) onQuestion();
        return answer;
    }
    // The percentage may repeat but must not fall. The call is counted before the hook runs, so a
    // cancel made on the first report leaves the count at 1.
    void progress(const EncodeSession::Progress& progress) override {
        onDriver();
        EXPECT_GE(progress.jobPercent, lastPercent);
        lastPercent = progress.jobPercent;
        ++progressCalls;
        if (onProgress) onProgress();
    }
    // Keeps a copy, so that a test can compare what was reported here with what the session
    // returns at its end.
    void finished(const EncodeSession::Outcome& outcome) override {
        onDriver();
        ++finishedCalls;
        last = outcome;
    }

    // Taken when the observer is built, so build it on the thread that will call start() and
    // poll(), or run().
    std::thread::id driver = std::this_thread::get_id();
    bool answer = false;
    // Both hooks may stay empty. The callbacks test them first, because calling an empty
    // std::function throws.
    std::function<void()> onQuestion;
    std::function<void()> onProgress;
    std::vector<std::string> questions;
    int progressCalls = 0;
    int lastPercent = 0;
    int finishedCalls = 0;
    EncodeSession::Outcome last;

private:
    void onDriver() { EXPECT_EQ(std::this_thread::get_id(), driver) << "called on another thread"; }
};

// The player's files, as the page step copies them.
struct PlayerFiles {
    // The player files get a folder of their own beside the output's, so whatever a test finds
    // next to the output was copied there by the session.
    explicit PlayerFiles(const TempDir& dir) : folder(dir.file("program")) {
        std::filesystem::create_directories(folder + "/ardentcast-player");
        writeFile(folder + "/ardentcast.jar", "archive");
        writeFile(folder + "/ardentcast_tb1.jpg", "picture");
        writeFile(folder + "/ardentcast-player/ardentcast-player.js", "// player");
    }
    std::string folder;
};

// The last two moments are reached by cancelling from inside an observer callback, on the driving
// thread, so they do not depend on timing.
enum class Cancel { Never, BeforeStart, AtQuestion, AtFirstProgress };
enum class Left { NewFile, OldFile, Nothing };

// Drives a session with start() and poll(), polling at once so that a job of any speed is seen
// running.
EncodeSession::Outcome startAndPoll(EncodeSession& session) {
    // When start() returns false there is nothing to poll and the outcome can be read at once, as
    // for a session that ended before its job began.
    if (session.start()) {
        while (session.poll()) std::this_thread::sleep_for(2ms);
    }
    return session.outcome();
}

// Each case runs one session in a fresh folder, then compares the outcome, the observer's record
// and the folder's entries with the table. The clip and the text file are shared by the cases,
// which use them as sources only.
TEST(EncodeSession, SettingsAnswerAndCancelDecideOutcomeReasonAndFilesLeft) {
    TempDir media;
    // The name looks like a video's, so the refusal has to come from reading the content, not from
    // the name or a missing file.
    writeFile(media.file("notes.avi"), "a shopping list, not a video\n");
    const std::string clip = twoSecondClip();

    using Change = std::function<void(JobSettings&, const std::string& folder)>;
    // What the user has and does.
    struct Given {
        bool oldOutput;  // an output the user already has
        bool answer;     // to "may it be replaced?"
        Cancel cancel;
        bool pages;
        // Left out in most rows, which gives an empty function; the loop tests for that before
        // calling it.
        Change settings = {};  // from a plain job of all three profiles
    };
    struct Expected {
        Kind kind;
        // The step at which the session ended, which is Job for a finished one too.
        Step step;
        const char* reason;  // a part of it; "" for none
        Left left;
    };
    const Change missingSource = [](JobSettings& s, const std::string&) {
        s.sourcePath += ".missing";
    };
    // The folder "gone" is never created, so the output's name is fine but its folder is missing.
    const Change missingFolder = [](JobSettings& s, const std::string& folder) {
        s.outputPath = folder + "/gone/out.acf";
    };
    const Change textSource = [&](JobSettings& s, const std::string&) {
        s.sourcePath = media.file("notes.avi");
    };
    const Change noProfile = [](JobSettings& s, const std::string&) {
        s.profiles = {false, false, false};
    };
    // An end of 0 would count as no end given, so the end here is 1, a real limit below the start.
    const Change startAfterEnd = [](JobSettings& s, const std::string&) {
        s.startTimeText = "2";
        s.endTimeText = "1";
    };
    // The start is a valid number and no end contradicts it, so the settings pass. Only the job
    // finds that a two-second clip has no frame at 30 s, hence Failed at Step::Job instead of
    // Refused.
    const Change pastTheEnd = [](JobSettings& s, const std::string&) { s.startTimeText = "30"; };
    // Used with an existing old output, so that the source is found and the refusal is about the
    // two paths being one file.
    const Change sourceAsOutput = [](JobSettings& s, const std::string&) {
        s.sourcePath = s.outputPath;
    };
    // The rows also fix the order of the steps: paths and source are checked before the question,
    // the settings after it. With an old output present, "not a video" therefore asks nothing,
    // while "no profile after the answer" asks once.
    const struct Case {
        const char* name;
        Given given;
        Expected expected;
    } cases[] = {
        {"finished",
         {false, false, Cancel::Never, false},
         {Kind::Finished, Step::Job, "", Left::NewFile}},
        {"finished with pages",
         {false, false, Cancel::Never, true},
         {Kind::Finished, Step::Job, "", Left::NewFile}},
        {"existing output kept",
         {true, false, Cancel::Never, true},
         {Kind::Refused, Step::Overwrite, "Output video file already exists", Left::OldFile}},
        {"existing output replaced",
         {true, true, Cancel::Never, false},
         {Kind::Finished, Step::Job, "", Left::NewFile}},
        {"cancelled before the start",
         {true, true, Cancel::BeforeStart, false},
         {Kind::Cancelled, Step::Paths, "", Left::OldFile}},
        {"cancelled while asked",
         {true, true, Cancel::AtQuestion, false},
         {Kind::Cancelled, Step::Overwrite, "", Left::OldFile}},
        {"cancelled while encoding",
         {true, true, Cancel::AtFirstProgress, true},
         {Kind::Cancelled, Step::Job, "", Left::OldFile}},
        {"cancelled while encoding a new file",
         {false, false, Cancel::AtFirstProgress, false},
         {Kind::Cancelled, Step::Job, "", Left::Nothing}},
        {"missing source",
         {false, false, Cancel::Never, false, missingSource},
         {Kind::Refused, Step::Paths, "Input video file not found", Left::Nothing}},
        {"the output is the source, its replacement allowed",
         {true, true, Cancel::Never, true, sourceAsOutput},
         {Kind::Refused, Step::Paths, "Output video file is the input video file", Left::OldFile}},
        {"output folder missing",
         {false, false, Cancel::Never, false, missingFolder},
         {Kind::Refused, Step::Paths, "Output dir not exist", Left::Nothing}},
        {"not a video",
         {true, true, Cancel::Never, false, textSource},
         {Kind::Refused, Step::Source, "not a media file", Left::OldFile}},
        {"no profile after the answer",
         {true, true, Cancel::Never, false, noProfile},
         {Kind::Refused, Step::Settings,
          "Please check Modem, LoFi or HiFi stream in the Settings panel", Left::OldFile}},
        {"start after end",
         {false, false, Cancel::Never, false, startAfterEnd},
         {Kind::Refused, Step::Settings, "Start time or End time incorrect", Left::Nothing}},
        {"range past the end",
         {true, true, Cancel::Never, true, pastTheEnd},
         {Kind::Failed, Step::Job, "no video frame", Left::OldFile}},
    };

    for (const Case& c : cases) {
        const Given& given = c.given;
        const Expected& expected = c.expected;
        SCOPED_TRACE(c.name);
        TempDir dir;
        const PlayerFiles player(dir);
        // The output has its own subfolder, so the listing at the end does not mix with the
        // player's files.
        const std::string folder = dir.file("out");
        std::filesystem::create_directory(folder);
        const std::string output = folder + "/out.acf";
        if (given.oldOutput) writeFile(output, kOldOutput);

        EncodeSession::Request request;
        request.settings.sourcePath = clip;
        request.settings.outputPath = output;
        // Runs after the plain paths are set, because some changes extend or copy them.
        if (given.settings) given.settings(request.settings, folder);
        request.writePages = given.pages;
        request.playerFilesDirectory = player.folder;
        // Declared before the session, so it is destroyed after it and outlives any callback.
        RecordingObserver observer;
        observer.answer = given.answer;
        EncodeSession session(request, observer);
        if (given.cancel == Cancel::BeforeStart) session.cancel();
        // The hooks refer to the session, so they can be set only once it exists, and must be set
        // before it starts.
        if (given.cancel == Cancel::AtQuestion) observer.onQuestion = [&] { session.cancel(); };
        if (given.cancel == Cancel::AtFirstProgress)
            observer.onProgress = [&] { session.cancel(); };

        const EncodeSession::Outcome outcome = startAndPoll(session);

        // Refused and cancelled sessions report their end too, and exactly once, even when the
        // cancel came before start().
        EXPECT_EQ(observer.finishedCalls, 1);
        EXPECT_TRUE(session.ended());
        EXPECT_EQ(outcome.kind, expected.kind);
        EXPECT_EQ(outcome.step, expected.step);
        EXPECT_EQ(observer.last.kind, expected.kind);
        // Compared with the changed request, so a refused path is reported as it was given.
        EXPECT_EQ(outcome.outputPath, request.settings.outputPath);
        // The first character of "" is the terminating zero, so this asks whether a reason is
        // expected. Without one the reason must be exactly empty; otherwise a part of it is
        // enough.
        if (*expected.reason) {
            EXPECT_NE(outcome.reason.find(expected.reason), std::string::npos) << outcome.reason;
        } else {
            EXPECT_EQ(outcome.reason, "");
        }
        // A question needs an old output and a session that gets past the source check. "existing
        // output kept" gives 1; "cancelled before the start" has an old output too but gives 0.
        const bool asked = given.oldOutput && given.cancel != Cancel::BeforeStart &&
                           expected.step != Step::Paths && expected.step != Step::Source;
        EXPECT_EQ(observer.questions.size(), asked ? 1u : 0u);
        // The cancel made in the first report must silence the later ones.
        if (given.cancel == Cancel::AtFirstProgress) {
            EXPECT_EQ(observer.progressCalls, 1);
        }

        // Stays empty for Left::Nothing, which then expects an empty folder.
        std::vector<std::string> left;
        switch (expected.left) {
            case Left::NewFile: {
                EXPECT_GT(observer.progressCalls, 0);
                ContainerReader reader;
                EXPECT_TRUE(reader.open(output)) << reader.error();
                // Three profiles give three audio/video streams, and the writer adds a seek index
                // stream for each: 3 + 3 = 6.
                EXPECT_EQ(reader.streams().size(), 6u);
                EXPECT_EQ(outcome.profileCount, 3);
                EXPECT_EQ(outcome.bytesWritten, static_cast<int64_t>(reader.fileSize()));
                left = {"out.acf"};
                // The comparison below depends on order, so the names stand in byte order: '-'
                // comes before '.', and '.' before '_'.
                if (given.pages) {
                    left = {"ardentcast-player", "ardentcast.jar", "ardentcast_tb1.jpg",
                            "out-player.html",   "out.acf",        "out.htm"};
                    EXPECT_TRUE(outcome.pagesAsked);
                    EXPECT_EQ(outcome.pages.pagesWritten(),
                              (std::vector<std::string>{folder + "/out.htm",
                                                        folder + "/out-player.html"}));
                    EXPECT_TRUE(outcome.pages.problems().empty());
                }
                break;
            }
            case Left::OldFile:
                expectOldOutput(output);
                left = {"out.acf"};
                // Holds for rows that requested pages as well: without a finished job, no pages
                // are attempted.
                EXPECT_FALSE(outcome.pagesAsked);
                break;
            case Left::Nothing:
                break;
        }
        // Comparing the whole listing also catches a partial or temporary file left by a job that
        // was cancelled or failed.
        EXPECT_EQ(folderEntries(folder), left);
    }
}

// The blocking form, as the command line uses it: a job left alone finishes with progress on the
// way; a cancel from another thread, as from a signal, ends it at whatever step it has reached,
// with nothing written.
TEST(EncodeSession, RunEndsFinishedOrCancelledFromAnotherThreadAtAnyMoment) {
    // Any of these comes long before a job of two seconds could end.
    const std::optional<std::chrono::milliseconds> cancelAfter[] = {std::nullopt, 0ms, 2ms, 10ms};
    for (const auto& delay : cancelAfter) {
        SCOPED_TRACE(delay ? std::to_string(delay->count()) + " ms" : "no cancel");
        TempDir dir;
        EncodeSession::Request request;
        request.settings.sourcePath = twoSecondClip();
        request.settings.outputPath = dir.file("run.acf");
        RecordingObserver observer;
        EncodeSession session(request, observer);
        // The canceller gets its own copy of the shared handle and does not touch the session, so
        // the handle stays valid for as long as that thread needs it.
        std::shared_ptr<CancelHandle> handle = session.cancelHandle();
        std::thread canceller;
        if (delay) {
            canceller = std::thread([handle, delay] {
                std::this_thread::sleep_for(*delay);
                handle->cancel();
            });
        }
        const EncodeSession::Outcome outcome = session.run();
        // Joined before the checks, because destroying a joinable std::thread ends the program.
        // Without a delay no thread was started, and joinable() is false.
        if (canceller.joinable()) canceller.join();

        EXPECT_EQ(observer.finishedCalls, 1);
        EXPECT_EQ(observer.last.kind, outcome.kind);
        if (delay) {
            // The step is not checked, since it depends on how far the session had come when the
            // cancel arrived.
            EXPECT_EQ(outcome.kind, Kind::Cancelled);
            EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{});
        } else {
            EXPECT_EQ(outcome.kind, Kind::Finished) << outcome.reason;
            EXPECT_GT(outcome.seconds, 0.0);
            EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"run.acf"});
        }
        EXPECT_FALSE(session.start()) << "a session runs once";
        EXPECT_FALSE(session.poll());
        handle->cancel();  // after the end: nothing happens
    }
}

// What a batch does: sessions side by side on threads of one process, writing into one folder,
// each with its own settings, cancel and outcome.
TEST(EncodeSession, SessionsSideBySideShareNothing) {
    TempDir dir;
    const PlayerFiles player(dir);
    const struct {
        const char* name;
        std::array<bool, 3> profiles;
        bool cancel;
        Kind kind;
    } items[] = {
        {"a", {true, false, false}, false, Kind::Finished},
        {"b", {false, true, false}, true, Kind::Cancelled},
        {"c", {true, false, true}, false, Kind::Finished},
    };
    // Sized before the threads start, so each one writes its own element without a lock and the
    // vector does not move under them.
    std::vector<EncodeSession::Outcome> outcomes(std::size(items));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(items); ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before those objects
        // go away.
        threads.emplace_back([&, i] {
            EncodeSession::Request request;
            request.settings.sourcePath = twoSecondClip();
            request.settings.outputPath = dir.file(std::string(items[i].name) + ".acf");
            request.settings.profiles = items[i].profiles;
            request.writePages = true;
            request.playerFilesDirectory = player.folder;
            // Built inside the thread, so that this worker counts as the driving thread in the
            // observer's check.
            RecordingObserver observer;
            EncodeSession session(request, observer);
            if (items[i].cancel) observer.onProgress = [&] { session.cancel(); };
            outcomes[i] = startAndPoll(session);
        });
    }
    // The outcomes may be read only after this, when no thread can still be writing them.
    for (std::thread& thread : threads) thread.join();

    for (std::size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE(items[i].name);
        EXPECT_EQ(outcomes[i].kind, items[i].kind) << outcomes[i].reason;
        const std::string output = dir.file(std::string(items[i].name) + ".acf");
        const bool finished = items[i].kind == Kind::Finished;
        EXPECT_EQ(fileExists(output), finished);
        // The cancelled session must leave no page either, although its neighbours write theirs
        // into the same folder.
        EXPECT_EQ(fileExists(dir.file(std::string(items[i].name) + "-player.html")), finished);
        if (!finished) continue;
        ContainerReader reader;
        ASSERT_TRUE(reader.open(output)) << reader.error();
        int profiles = 0;
        // Counts the audio/video streams and leaves out the others, so "c" with two profiles gives
        // 2.
        for (const auto& stream : reader.streams()) profiles += stream.isAV() ? 1 : 0;
        EXPECT_EQ(profiles, outcomes[i].profileCount);
    }
    // Both finished sessions copy this file to the same place, and it must still be whole.
    EXPECT_EQ(readFile(dir.file("ardentcast-player/ardentcast-player.js")), "// player");
}

}  // namespace
