// ardentcast-inspect --play: the file's player page served until Ctrl-C, one line on standard
// error per failed request, the browser opened without the server's secret on any command line,
// and SIGINT or SIGTERM at any moment ending it with the cancel status.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "container/ContainerWriter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpExchange.h"
#include "tests/support/OldOutput.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestContentStream.h"
#include "tests/support/TestMedia.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Far more than stopping takes, far less than never stopping.
constexpr std::chrono::milliseconds kStopLimit = 10s * kSlowdown;

// A valid .acf file of two profiles, bodySize bytes each.
void writeVideo(const std::string& path, std::size_t bodySize = 3000) {
    ContainerWriter writer(path);
    writer.addStream(std::make_unique<TestContentStream>("LoFi", 296000, oggLikeBody(bodySize)));
    writer.addStream(std::make_unique<TestContentStream>("Modem", 52000, oggLikeBody(bodySize)));
    ASSERT_EQ(writer.writeFile(), ContainerWriter::Result::Finished) << writer.lastError();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return lines;
}

// The address the program prints once it serves; empty when it ended or took too long. Only a
// whole line counts: the output is read while the program writes it.
std::string waitForAddress(ChildProcess& child) {
    std::string address;
    const auto printed = [&] {
        const std::string output = child.standardOutput();
        for (std::size_t begin = 0, end; (end = output.find('\n', begin)) != std::string::npos;
             begin = end + 1) {
            if (output.compare(begin, 7, "http://") == 0) {
                address = output.substr(begin, end - begin);
                return true;
            }
        }
        return !child.running();
    };
    waitUntil(printed, hangLimit);
    return address;
}

// What the page's address is relative to.
std::string folderAddress(const std::string& pageAddress) {
    return pageAddress.substr(0, pageAddress.rfind('/') + 1);
}

class InspectPlay : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir.file("out"));
        writeVideo(video);
        writeFile(dir.file("out/notes.txt"), "notes.txt");
    }

    std::unique_ptr<ChildProcess> play(std::vector<std::string> arguments) {
        return std::make_unique<ChildProcess>(builtProgram("ardentcast-inspect"), arguments,
                                              dir.path());
    }

    TempDir dir;
    TempDir runtime;
    ScopedVariable runtimeVariable{"XDG_RUNTIME_DIR", runtime.path()};
    std::string video = dir.file("out/clip.acf");
    std::string page = dir.file("out/clip-player.html");
};

TEST_F(InspectPlay, ServesThePageWritingItFirstAndReportsEachFailedRequest) {
    auto child = play({"--play", "--no-browser", video});
    const std::string address = waitForAddress(*child);
    ASSERT_FALSE(address.empty()) << child->standardError();
    EXPECT_EQ(address.substr(address.rfind('/')), "/clip-player.html");
    EXPECT_NE(child->standardOutput().find("Player page " + page + "\n"), std::string::npos);

    const HttpAnswer shown = httpRequest(address);
    EXPECT_EQ(shown.status, 200);
    EXPECT_EQ(shown.body, readFile(page));
    EXPECT_NE(shown.body.find("src=\"clip.acf\""), std::string::npos);
    const std::string base = folderAddress(address);
    EXPECT_EQ(httpRequest(base + "clip.acf", "GET", "Range: bytes=0-5\r\n").body,
              readFile(video).substr(0, 6));
    EXPECT_EQ(httpRequest(base + "ardentcast-player/ardentcast-player.js").status, 200);
    EXPECT_TRUE(fs::is_regular_file(dir.file("out/ardentcast-player/ardentcast-player.js")));

    // Failed requests, each one line: a file beside the page, a wrong secret, garbage.
    const HttpAnswer notes = httpRequest(base + "notes.txt");
    EXPECT_EQ(notes.status, 404);
    EXPECT_EQ(notes.body, "");
    EXPECT_EQ(
        httpExchange(portOf(address), "GET /guess/clip.acf HTTP/1.1\r\nHost: h\r\n\r\n").status,
        404);
    EXPECT_EQ(httpRequest(base + "%1B[2J").status, 404);  // no terminal control from a client
    EXPECT_EQ(httpExchange(portOf(address), "nonsense\r\n\r\n").status, 400);
    // Raw bytes a terminal acts on: CSI as one byte and in UTF-8, and bytes that are no UTF-8.
    for (const std::string target : {"/\x9b"
                                     "2J",
                                     "/\xc2\x9b"
                                     "2J",
                                     "/\xff\xfe"}) {
        EXPECT_EQ(
            httpExchange(portOf(address), "GET " + target + " HTTP/1.1\r\nHost: h\r\n\r\n").status,
            404);
    }
    EXPECT_EQ(httpExchange(portOf(address), "GET /clip.acf HTTP/1.1\r\n\r\n").status, 400);

    const auto signalled = Clock::now();
    child->signal(SIGINT);
    ASSERT_TRUE(child->waitFor(kStopLimit));
    EXPECT_LT(Clock::now() - signalled, kStopLimit);
    EXPECT_EQ(child->exitStatus(), 130) << child->standardError();
    EXPECT_EQ(linesOf(child->standardError()),
              (std::vector<std::string>{
                  "ardentcast-inspect: 404 Not Found: GET /notes.txt",
                  "ardentcast-inspect: 404 Not Found: GET /guess/clip.acf",
                  "ardentcast-inspect: 404 Not Found: GET /%1B[2J",
                  "ardentcast-inspect: 400 Bad Request",
                  "ardentcast-inspect: 404 Not Found: GET /%9B2J",
                  "ardentcast-inspect: 404 Not Found: GET /%C2%9B2J",
                  "ardentcast-inspect: 404 Not Found: GET /%FF%FE",
                  "ardentcast-inspect: 400 Bad Request: GET /clip.acf",
              }));
    EXPECT_EQ(folderEntries(runtime.path()), std::vector<std::string>{});
}

TEST_F(InspectPlay, APageOfTheUsersIsServedAsItIs) {
    writeFile(page, "<p>my own page</p>");
    auto child = play({"--play", "--no-browser", video});
    const std::string address = waitForAddress(*child);
    ASSERT_FALSE(address.empty()) << child->standardError();
    EXPECT_EQ(httpRequest(address).body, "<p>my own page</p>");
    // Only the player it needs is put back.
    EXPECT_EQ(httpRequest(folderAddress(address) + "ardentcast-player/ardentcast-player.js").status,
              200);
    child->signal(SIGTERM);
    ASSERT_TRUE(child->waitFor(kStopLimit));
    EXPECT_EQ(child->exitStatus(), 130);
    EXPECT_EQ(readFile(page), "<p>my own page</p>");
    EXPECT_EQ(child->standardOutput(), address + "\n");
}

// The browser is started on a private page that leads to the address; the address and its
// secret are on no command line, and the opener gets the signals unblocked.
TEST_F(InspectPlay, OpensTheBrowserThroughAPrivatePage) {
    fs::create_directory(dir.file("bin"));
    const std::string record = dir.file("opener");
    // Each record is written aside and renamed, and the last rename says the opener is done, so
    // the test reads only whole records.
    writeFile(dir.file("bin/xdg-open"),
              "#!/bin/sh\n"
              // Builtins only, before any command: the shell's own mask as it was started.
              "while read -r name value; do\n"
              "  [ \"$name\" = SigBlk: ] && echo \"$value\" > '" +
                  record +
                  ".blocked'\n"
                  "done < /proc/$$/status\n"
                  "echo \"$@\" > '" +
                  record +
                  ".args'\n"
                  "page=\"${1#file://}\"\n"
                  "cat \"$page\" > '" +
                  record +
                  ".page'\n"
                  "stat -c %a \"$page\" > '" +
                  record +
                  ".mode'\n"
                  "touch '" +
                  record + ".done'\n");
    fs::permissions(dir.file("bin/xdg-open"), fs::perms::owner_all);
    const ScopedVariable path("PATH", dir.file("bin") + ":" + std::getenv("PATH"));

    auto child = play({"--play", video});
    const std::string address = waitForAddress(*child);
    ASSERT_FALSE(address.empty()) << child->standardError();
    ASSERT_TRUE(waitUntil([&] { return fileExists(record + ".done"); }, hangLimit))
        << "the browser's opener never ran to its end";
    const std::string arguments = readFile(record + ".args");
    EXPECT_EQ(arguments.rfind("file://" + runtime.path() + "/", 0), 0u) << arguments;
    const std::size_t secretAt = address.find('/', std::string("http://").size()) + 1;
    EXPECT_EQ(arguments.find(address.substr(secretAt, 32)), std::string::npos) << arguments;
    EXPECT_NE(readFile(record + ".page").find("url=" + address + "\""), std::string::npos);
    EXPECT_EQ(readFile(record + ".mode"), "600\n");
    EXPECT_EQ(readFile(record + ".blocked"), "0000000000000000\n");

    // The private page stays until the browser has come through, and goes then.
    EXPECT_EQ(folderEntries(runtime.path()).size(), 1u);
    EXPECT_EQ(httpRequest(address).status, 200);
    waitUntil([&] { return folderEntries(runtime.path()).empty(); }, hangLimit);
    EXPECT_EQ(folderEntries(runtime.path()), std::vector<std::string>{});
    child->signal(SIGINT);
    ASSERT_TRUE(child->waitFor(kStopLimit));
    EXPECT_EQ(child->exitStatus(), 130) << child->standardError();
    EXPECT_EQ(child->standardError(), "");
}

// Two signals at once: the second ends the program before it cleans up, and the private page,
// which holds the server's secret, must go all the same.
TEST_F(InspectPlay, TheSecondSignalLeavesNoPrivatePage) {
    fs::create_directory(dir.file("bin"));
    writeFile(dir.file("bin/xdg-open"), "#!/bin/sh\nexit 0\n");
    fs::permissions(dir.file("bin/xdg-open"), fs::perms::owner_all);
    const ScopedVariable path("PATH", dir.file("bin") + ":" + std::getenv("PATH"));
    const std::pair<int, int> pairs[] = {
        {SIGINT, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
    for (const auto& [first, second] : pairs) {
        auto child = play({"--play", video});
        ASSERT_FALSE(waitForAddress(*child).empty()) << child->standardError();
        ASSERT_TRUE(WAIT_UNTIL(!folderEntries(runtime.path()).empty())) << "no private page";
        child->signal(first);
        child->signal(second);
        ASSERT_TRUE(child->waitFor(kStopLimit));
        EXPECT_EQ(child->exitStatus(), 130) << child->standardError();
        EXPECT_EQ(folderEntries(runtime.path()), std::vector<std::string>{});
        for (const std::string& left : folderEntries(runtime.path())) {
            fs::remove(runtime.file(left));
        }
    }
}

TEST_F(InspectPlay, RefusesWhatItCannotPlay) {
    writeFile(dir.file("out/text.acf"), "This is a text file, not a video.\n");
    fs::create_symlink(video, dir.file("out/link.acf"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--play", "--no-browser", dir.file("out/text.acf")}, 1, "text.acf: "},
        {{"--play", "--no-browser", dir.file("out/missing.acf")}, 1, "missing.acf: "},
        {{"--play", "--no-browser", dir.file("out/link.acf")}, 1, "symbolic link"},
        {{"--play"}, 2, "no FILE.acf given"},
        {{"--no-browser", video}, 2, "--no-browser goes with --play"},
        {{"--play", "--json", video}, 2, "--play goes with neither"},
    };
    for (const Case& c : cases) {
        auto child = play(c.arguments);
        ASSERT_TRUE(child->waitFor(hangLimit));
        EXPECT_EQ(child->exitStatus(), c.status) << c.message;
        EXPECT_NE(child->standardError().find(c.message), std::string::npos)
            << child->standardError();
        EXPECT_EQ(child->standardOutput().find("http://"), std::string::npos);
    }
    EXPECT_FALSE(fileExists(page));
    EXPECT_FALSE(fileExists(dir.file("out/text-player.html")));
}

// SIGINT and SIGTERM at spread moments: while the program starts, once it serves, while clients
// hold connections and downloads open. It ends promptly with 130 (or, before it has taken the
// signals over, by the signal itself), and leaves nothing in the runtime folder.
TEST_F(InspectPlay, SignalAtAnyMomentEndsItWithTheCancelStatus) {
    const std::string big = dir.file("out/big.acf");
    writeVideo(big, 8 << 20);
    struct Case {
        const char* name;
        int signal;
        std::chrono::milliseconds delay;  // after the start, when no address is awaited
        bool serving;                     // the signal comes once the address is printed
        int idle;                         // connections that send nothing
        int downloads;                    // downloads of the video never read
    };
    const Case cases[] = {
        {"interrupt at once", SIGINT, 0ms, false, 0, 0},
        {"terminate at once", SIGTERM, 0ms, false, 0, 0},
        {"interrupt while it starts", SIGINT, 20ms, false, 0, 0},
        {"terminate while it starts", SIGTERM, 60ms, false, 0, 0},
        {"interrupt as it serves", SIGINT, 0ms, true, 0, 0},
        {"terminate as it serves", SIGTERM, 0ms, true, 0, 0},
        {"interrupt with idle clients", SIGINT, 0ms, true, 10, 0},
        {"terminate with idle clients", SIGTERM, 0ms, true, 10, 0},
        {"interrupt during downloads", SIGINT, 0ms, true, 0, 3},
        {"terminate during downloads", SIGTERM, 0ms, true, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = play({"--play", "--no-browser", big});
        std::vector<int> clients;
        if (c.serving) {
            const std::string address = waitForAddress(*child);
            ASSERT_FALSE(address.empty()) << child->standardError();
            for (int i = 0; i < c.idle + c.downloads; ++i) {
                const int fd = connectToLoopback(portOf(address));
                ASSERT_GE(fd, 0);
                clients.push_back(fd);
                if (i < c.idle) continue;
                const int small = 4096;
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                const std::string target =
                    folderAddress(address).substr(address.find('/', std::string("http://").size()));
                const std::string request =
                    "GET " + target + "big.acf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            }
            // The downloads are under way once their first bytes have come.
            for (std::size_t i = c.idle; i < clients.size(); ++i) {
                char byte;
                const int fd = clients[i];
                ASSERT_TRUE(waitUntil(
                    [fd, &byte] { return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0; },
                    hangLimit))
                    << "download " << i << " never began";
            }
        } else {
            // On purpose a fixed moment: the signal lands somewhere in the program's start.
            std::this_thread::sleep_for(c.delay);
        }
        const auto signalled = Clock::now();
        child->signal(c.signal);
        ASSERT_TRUE(child->waitFor(kStopLimit));
        EXPECT_LT(Clock::now() - signalled, kStopLimit);
        for (const int fd : clients) ::close(fd);
        if (c.serving) {
            EXPECT_EQ(child->exitStatus(), 130) << child->standardError();
        } else {
            EXPECT_TRUE(child->exitStatus() == 130 || child->terminatingSignal() == c.signal)
                << child->exitStatus() << " " << child->terminatingSignal() << "\n"
                << child->standardError();
        }
        EXPECT_EQ(folderEntries(runtime.path()), std::vector<std::string>{});
    }
}

}  // namespace
