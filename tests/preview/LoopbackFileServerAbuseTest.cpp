// Clients that try to stall, exhaust, crash or read through the loopback server, each bounded in
// number and time, against the real server in a child process of its own: limits on descriptors
// or address space, and a crash or a hang, cost the test nothing but that child. After each, the
// server still answers a request of the page promptly, never had more threads than its cap, never
// served anything but the page's files, and stops promptly without a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#include "preview/LoopbackFileServer.h"
#include "tests/support/HttpExchange.h"
#include "tests/support/OldOutput.h"
#include "tests/support/PageFolder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif

// Promptly, on a loaded machine; far less than the server's own time limits would take.
constexpr std::chrono::milliseconds kPrompt = 3s * kSlowdown;

// Reads a number from a line "Name:   value" of /proc/PID/status.
long statusValue(pid_t pid, const std::string& name) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\n" + name + ":");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + name.size() + 2);
}

// Set in the environment of a copy of this program started to serve, to its settings.
constexpr char kChildVariable[] = "ARDENTCAST_TEST_SERVER_CHILD";
// The child's ends of the two pipes.
constexpr int kReportDescriptor = 3;
constexpr int kCommandDescriptor = 4;

[[noreturn]] void serveAsChild(const std::string& settings);

// A copy of this program started to serve does only that, before the test framework starts.
[[maybe_unused]] const bool kServingChild = [] {
    if (const char* settings = std::getenv(kChildVariable)) serveAsChild(settings);
    return false;
}();

// The server in a child process: a fresh copy of this program, so that nothing of the test
// process (its threads, their cached stacks) changes what the child can do. The child starts the
// server, tells its port and secret through a pipe and serves until the test closes the other
// pipe, then stops it and ends with 0.
class ServerChild {
public:
    struct Setup {
        int spareDescriptors = 0;  // RLIMIT_NOFILE this far above the child's highest descriptor
        bool smallAddressSpace = false;  // once serving, no room for another thread's stack
        LoopbackFileServer::Limits limits;
    };

    ServerChild(const std::string& outputPath, const Setup& setup) {
        const LoopbackFileServer::Limits& l = setup.limits;
        std::string settings = kChildVariable + std::string("=");
        for (const long long value :
             {static_cast<long long>(setup.spareDescriptors),
              static_cast<long long>(setup.smallAddressSpace),
              static_cast<long long>(l.pendingConnections),
              static_cast<long long>(l.responseThreads), static_cast<long long>(l.headBytes),
              static_cast<long long>(l.headDeadline.count()),
              static_cast<long long>(l.linger.count()), static_cast<long long>(l.stall.count()),
              static_cast<long long>(l.acceptRest.count())}) {
            settings += std::to_string(value) + " ";
        }
        settings += outputPath;
        std::vector<char*> environment;
        for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
        environment.push_back(settings.data());
        environment.push_back(nullptr);
        std::string program = fs::read_symlink("/proc/self/exe").string();
        char* arguments[] = {program.data(), nullptr};
        int report[2];
        int commands[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(commands, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(report[1], kReportDescriptor);
            ::dup2(commands[0], kCommandDescriptor);
            ::execve(program.c_str(), arguments, environment.data());
            ::_exit(127);
        }
        ::close(report[1]);
        ::close(commands[0]);
        commands_ = commands[1];
        std::string line;
        char c;
        while (::read(report[0], &c, 1) == 1 && c != '\n') line += c;
        report_ = report[0];
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) return;
        port_ = static_cast<uint16_t>(std::stoi(line.substr(0, blank)));
        token_ = line.substr(blank + 1);
    }

    ~ServerChild() {
        if (commands_ >= 0) ::close(commands_);
        if (report_ >= 0) ::close(report_);
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool serving() const { return port_ != 0; }
    pid_t pid() const { return pid_; }
    std::string address(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_ + "/" + path;
    }
    uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }

    int threads() const { return static_cast<int>(statusValue(pid_, "Threads")); }
    // User and system time so far.
    std::chrono::milliseconds cpuTime() const {
        const std::string stat = readFile("/proc/" + std::to_string(pid_) + "/stat");
        std::size_t at = stat.rfind(')');
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int field = 2; field < 14 && at != std::string::npos; ++field) {
            at = stat.find(' ', at + 1);
        }
        long user = 0;
        long system = 0;
        if (at != std::string::npos) std::sscanf(stat.c_str() + at, " %ld %ld", &user, &system);
        return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
    }

    // Gives the child its address space back, and waits until it has it: a request sent sooner
    // could still meet the limit.
    void lift() {
        char done;
        if (::write(commands_, "l", 1) == 1) [[maybe_unused]]
            const ssize_t n = ::read(report_, &done, 1);
    }

    // Asks the server to stop; true when the child ended within limit.
    bool stop(std::chrono::milliseconds limit) {
        ::close(commands_);
        commands_ = -1;
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                ended_ = true;
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Once ended: 0 when it stopped cleanly.
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    int commands_ = -1;
    int report_ = -1;
    uint16_t port_ = 0;
    std::string token_;
    bool ended_ = false;
    int status_ = -1;
};

void serveAsChild(const std::string& settings) {
    long long values[9];
    int used = 0;
    if (std::sscanf(settings.c_str(), "%lld %lld %lld %lld %lld %lld %lld %lld %lld %n", &values[0],
                    &values[1], &values[2], &values[3], &values[4], &values[5], &values[6],
                    &values[7], &values[8], &used) != 9) {
        ::_exit(2);
    }
    const std::string outputPath = settings.substr(static_cast<std::size_t>(used));
    LoopbackFileServer::Limits limits;
    limits.pendingConnections = static_cast<std::size_t>(values[2]);
    limits.responseThreads = static_cast<std::size_t>(values[3]);
    limits.headBytes = static_cast<std::size_t>(values[4]);
    limits.headDeadline = std::chrono::milliseconds(values[5]);
    limits.linger = std::chrono::milliseconds(values[6]);
    limits.stall = std::chrono::milliseconds(values[7]);
    limits.acceptRest = std::chrono::milliseconds(values[8]);
    if (values[0] > 0) {
        // New descriptors take the lowest free numbers: the limit leaves that many free below it,
        // whatever this process inherited above it.
        std::vector<int> open;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            open.push_back(std::stoi(entry.path().filename().string()));
        }
        std::sort(open.begin(), open.end());
        rlim_t most = static_cast<rlim_t>(values[0]);
        for (const int fd : open) {
            if (static_cast<rlim_t>(fd) < most) ++most;
        }
        const rlimit limit = {most, most};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
    }
    rlimit unlimited;
    ::getrlimit(RLIMIT_AS, &unlimited);
    // One malloc arena: a thread's first allocation would otherwise map and trim a new arena, and
    // a size read while that mapping stands leaves room for a thread the limit should refuse.
    if (values[1] != 0) ::mallopt(M_ARENA_MAX, 1);
    {
        LoopbackFileServer server(outputPath, limits, LoopbackFileServer::Observer());
        if (!server.start()) ::_exit(4);
        if (values[1] != 0) {
            const long size = statusValue(::getpid(), "VmSize") * 1024;
            const rlimit limit = {static_cast<rlim_t>(size + (2 << 20)), unlimited.rlim_max};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(5);
        }
        const std::string line = std::to_string(server.port()) + " " + server.token() + "\n";
        if (::write(kReportDescriptor, line.data(), line.size()) !=
            static_cast<ssize_t>(line.size())) {
            ::_exit(6);
        }
        char command;
        while (::read(kCommandDescriptor, &command, 1) == 1) {
            ::setrlimit(RLIMIT_AS, &unlimited);
            if (::write(kReportDescriptor, &command, 1) != 1) ::_exit(7);
        }
    }
    ::_exit(0);
}

// The most threads the child had while the row ran.
class ThreadWatch {
public:
    explicit ThreadWatch(const ServerChild& child)
        : thread_([this, &child] {
              while (!done_) {
                  most_ = std::max(most_.load(), child.threads());
                  std::this_thread::sleep_for(2ms);
              }
          }) {}
    ~ThreadWatch() { finish(); }
    int most() {
        finish();
        return most_;
    }

private:
    void finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<bool> done_{false};
    std::atomic<int> most_{0};
    std::thread thread_;
};

// What a row leaves open until its end: client sockets, and threads that keep them busy.
struct Clients {
    std::vector<int> sockets;
    std::vector<std::thread> helpers;
    std::atomic<bool> done{false};

    int open(uint16_t port) {
        const int fd = connectToLoopback(port);
        if (fd >= 0) sockets.push_back(fd);
        return fd;
    }
    void send(int fd, const std::string& bytes) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ~Clients() {
        done = true;
        for (auto& helper : helpers) helper.join();
        for (const int fd : sockets) ::close(fd);
    }
};

// Reads what a socket has been answered, for at most limit.
std::string answerOn(int fd, std::chrono::milliseconds limit) {
    std::string bytes;
    const auto deadline = Clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait = {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// After answerOn: true when the server closed its end.
bool endedByServer(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Whether the answer on a socket starts with that status; reads no further than its status line.
bool answeredWith(int fd, int status, std::chrono::milliseconds limit) {
    std::string bytes;
    const auto deadline = Clock::now() + limit;
    char buffer[12];
    while (bytes.size() < sizeof buffer) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait = {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer - bytes.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes == "HTTP/1.1 " + std::to_string(status);
}

struct Row {
    const char* name;
    ServerChild::Setup setup;
    // Changes the folder before the server starts.
    std::function<void(const PageFolder&)> prepare;
    // Runs the abusive clients; they stay open until the row ends.
    std::function<void(ServerChild&, const PageFolder&, Clients&)> abuse;
    // The request that must still be answered promptly, and how.
    std::string method = "GET";
    int status = 200;
    // Checks after that request.
    std::function<void(ServerChild&, const PageFolder&, Clients&)> after;
};

ServerChild::Setup withLimits(LoopbackFileServer::Limits limits) {
    ServerChild::Setup setup;
    setup.limits = limits;
    return setup;
}

std::vector<Row> rows() {
    LoopbackFileServer::Limits quick;
    quick.headDeadline = 1000ms;
    quick.linger = 300ms;
    ServerChild::Setup fewDescriptors;
    fewDescriptors.spareDescriptors = 24;
    ServerChild::Setup smallAddressSpace;
    smallAddressSpace.smallAddressSpace = true;
    const auto bigVideo = [](const PageFolder& folder) {
        fs::resize_file(folder.video(), 256 << 20);  // sparse
    };
    // Asks for a large file with the secret and never reads the answer.
    const auto neverRead = [](ServerChild& child, Clients& clients, int count) {
        const std::string request =
            "GET /" + child.token() + "/clip.acf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int i = 0; i < count; ++i) {
            const int fd = clients.open(child.port());
            const int small = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            clients.send(fd, request);
        }
    };
    return {
        {"idle connections past the cap",
         {},
         nullptr,
         [](ServerChild& child, const PageFolder&, Clients& clients) {
             for (int i = 0; i < 48; ++i) clients.open(child.port());
         },
         "GET",
         200,
         nullptr},
        {"a head that trickles in, one byte at a time", withLimits(quick), nullptr,
         [](ServerChild& child, const PageFolder&, Clients& clients) {
             for (int i = 0; i < 40; ++i) clients.send(clients.open(child.port()), "G");
             clients.helpers.emplace_back([&clients] {
                 const std::string rest = "ET /page HTTP/1.1\r\nX: " + std::string(100, 'x');
                 for (std::size_t at = 0; at < rest.size() && !clients.done; ++at) {
                     for (const int fd : clients.sockets) clients.send(fd, rest.substr(at, 1));
                     std::this_thread::sleep_for(20ms);
                 }
             });
         },
         "GET", 200,
         [](ServerChild&, const PageFolder&, Clients& clients) {
             // Each is answered once its deadline has come, however busy it kept, or was closed
             // to make room for a later one.
             int timedOut = 0;
             for (const int fd : clients.sockets) {
                 const std::string answer = answerOn(fd, kPrompt);
                 EXPECT_TRUE(answer.empty() || answer.compare(0, 12, "HTTP/1.1 408") == 0)
                     << answer;
                 EXPECT_TRUE(endedByServer(fd)) << "still open";
                 timedOut += answer.empty() ? 0 : 1;
             }
             EXPECT_GE(timedOut, 20);
         }},
        {"heads over the limit",
         {},
         nullptr,
         [](ServerChild& child, const PageFolder&, Clients& clients) {
             const std::string big = "GET /" + child.token() +
                                     "/clip.acf HTTP/1.1\r\nX: " + std::string(64 * 1024, 'x') +
                                     "\r\n\r\n";
             for (int i = 0; i < 8; ++i) clients.send(clients.open(child.port()), big);
         },
         "GET",
         200,
         [](ServerChild&, const PageFolder&, Clients& clients) {
             for (const int fd : clients.sockets) EXPECT_TRUE(answeredWith(fd, 431, kPrompt));
         }},
        {"idle connections past a low descriptor limit", fewDescriptors, nullptr,
         [](ServerChild& child, const PageFolder&, Clients& clients) {
             for (int i = 0; i < 48; ++i) clients.open(child.port());
             // The acceptor meets the limit again and again: it must rest, not spin.
             const auto before = child.cpuTime();
             std::this_thread::sleep_for(1000ms);
             const auto used = child.cpuTime() - before;
             EXPECT_LT(used, 300ms) << used.count() << " ms of processor time in 1 s";
         },
         "GET", 200, nullptr},
        {"no room for another thread", smallAddressSpace, nullptr,
         [](ServerChild& child, const PageFolder&, Clients&) {
             // The page itself needs a thread: refused, and the server lives on.
             EXPECT_EQ(httpRequest(child.address("clip-player.html")).status, 503);
             EXPECT_EQ(httpRequest(child.address("notes.txt")).status, 404);
         },
         "HEAD", 200,
         [](ServerChild& child, const PageFolder&, Clients&) {
             child.lift();
             EXPECT_EQ(httpRequest(child.address("clip-player.html")).body, "clip-player.html");
         }},
        {"a FIFO in place of a player file",
         {},
         [](const PageFolder& folder) {
             const std::string path = folder.file("ardentcast-player/ardentcast-player.js");
             fs::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         [](ServerChild& child, const PageFolder&, Clients&) {
             for (int i = 0; i < 3; ++i) {
                 EXPECT_EQ(
                     httpRequest(child.address("ardentcast-player/ardentcast-player.js")).status,
                     404);
             }
         },
         "GET",
         200,
         nullptr},
        {"a link put in place of the video while serving",
         {},
         nullptr,
         [](ServerChild& child, const PageFolder& folder, Clients&) {
             EXPECT_EQ(httpRequest(child.address("clip.acf")).body, "clip.acf");
             fs::remove(folder.video());
             fs::create_symlink(folder.secret(), folder.video());
             const HttpAnswer answer = httpRequest(child.address("clip.acf"));
             EXPECT_EQ(answer.status, 404);
             EXPECT_EQ(answer.body, "");
         },
         "GET",
         200,
         nullptr},
        {"dot-files, subfolders and other files of the folder",
         {},
         nullptr,
         [](ServerChild& child, const PageFolder&, Clients&) {
             for (const char* const* name = PageFolder::kOtherFiles; *name; ++name) {
                 const HttpAnswer answer = httpRequest(child.address(*name));
                 EXPECT_EQ(answer.status, 404) << *name;
                 EXPECT_EQ(answer.body, "") << *name;
             }
         },
         "GET",
         200,
         nullptr},
        {"the secret missing or wrong in one character",
         {},
         nullptr,
         [](ServerChild& child, const PageFolder&, Clients&) {
             std::vector<std::string> targets = {"/clip.acf", "/clip-player.html"};
             for (std::size_t i = 0; i < child.token().size(); i += 7) {
                 std::string wrong = child.token();
                 wrong[i] = wrong[i] == 'f' ? 'e' : 'f';
                 targets.push_back("/" + wrong + "/clip.acf");
             }
             for (const std::string& target : targets) {
                 const HttpAnswer answer =
                     httpExchange(child.port(), "GET " + target + " HTTP/1.1\r\nHost: h\r\n\r\n");
                 EXPECT_EQ(answer.status, 404) << target;
                 EXPECT_EQ(answer.body, "") << target;
             }
         },
         "GET",
         200,
         nullptr},
        {"clients that never read a large answer",
         {},
         bigVideo,
         [neverRead](ServerChild& child, const PageFolder&, Clients& clients) {
             neverRead(child, clients, 4);
         },
         "GET",
         200,
         nullptr},
        {"more downloads than threads, none read",
         {},
         bigVideo,
         [neverRead](ServerChild& child, const PageFolder&, Clients& clients) {
             neverRead(child, clients, 24);
         },
         // Every sender is busy: what needs no thread is still answered.
         "HEAD",
         200,
         [](ServerChild& child, const PageFolder&, Clients& clients) {
             int refused = 0;
             for (const int fd : clients.sockets) refused += answeredWith(fd, 503, kPrompt) ? 1 : 0;
             EXPECT_EQ(refused, 24 - 16);
             EXPECT_EQ(httpRequest(child.address("notes.txt")).status, 404);
         }},
    };
}

TEST(LoopbackFileServerAbuse, TheServerKeepsServingThePageAloneAndStopsPromptly) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // The sanitizers reserve and map memory of their own as they go: an address-space limit
        // stops them before it stops a thread. The undefined-behaviour checks of the address
        // sanitizer build need a pipe to look at an object's type: out of descriptors, they
        // report objects as invalid.
        const char* unsupported = row.setup.smallAddressSpace && kSanitized ? "under a sanitizer"
                                  : row.setup.spareDescriptors > 0 && kAddressSanitized
                                      ? "under the address sanitizer"
                                      : nullptr;
        if (unsupported) {
            std::printf("[ SKIPPED  ] %s: not %s\n", row.name, unsupported);
            continue;
        }
        const PageFolder folder;
        if (row.prepare) row.prepare(folder);
        ServerChild child(folder.video(), row.setup);
        ASSERT_TRUE(child.serving());
        {
            ThreadWatch watch(child);
            Clients clients;
            row.abuse(child, folder, clients);
            const auto asked = Clock::now();
            const HttpAnswer answer = httpRequest(child.address("clip-player.html"), row.method);
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
            EXPECT_LT(took, kPrompt) << "answered after " << took.count() << " ms";
            EXPECT_EQ(answer.status, row.status) << answer.head;
            if (row.method == "GET") {
                EXPECT_EQ(answer.body, "clip-player.html");
            }
            if (row.after) row.after(child, folder, clients);
            // The caller's thread, the acceptor, the senders, and one of the sanitizer's own.
            EXPECT_LE(watch.most(), static_cast<int>(row.setup.limits.responseThreads) + 2 +
                                        (kSanitized ? 1 : 0));
        }
        ASSERT_TRUE(child.stop(kPrompt))
            << "still serving " << kPrompt.count() << " ms after the stop";
        EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0)
            << "status " << child.status();
    }
}

}  // namespace
