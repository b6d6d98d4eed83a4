// The connections waiting for their request head: a cap that makes room by closing the one
// that has waited longest, and deadlines no trickle of bytes moves.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "preview/PendingConnections.h"

namespace {

using Clock = PendingConnections::Clock;
using std::chrono::seconds;

// A connection of which the test keeps the client's end, to see whether the server's end was
// closed.
struct Client {
    int end = -1;
    ~Client() {
        if (end >= 0) ::close(end);
    }
    bool closedByServer() const {
        pollfd wait = {end, POLLIN, 0};
        char byte;
        return ::poll(&wait, 1, 0) == 1 && ::recv(end, &byte, 1, MSG_DONTWAIT) == 0;
    }
};

PendingConnections::Connection connect(Client& client, Clock::time_point deadline) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    client.end = ends[0];
    PendingConnections::Connection connection;
    connection.socket = FileDescriptor(ends[1]);
    connection.deadline = deadline;
    return connection;
}

TEST(PendingConnections, AFullSetClosesTheOldestToAdmitANewOne) {
    const auto start = Clock::now();
    PendingConnections pending(3);
    Client clients[5];
    for (int i = 0; i < 5; ++i) pending.admit(connect(clients[i], start + seconds(10 + i)));
    EXPECT_EQ(pending.size(), 3u);
    const bool closed[5] = {true, true, false, false, false};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(clients[i].closedByServer(), closed[i]) << i;
    EXPECT_EQ(pending.nextDeadline(), start + seconds(12));

    EXPECT_TRUE(pending.closeOldest());
    EXPECT_TRUE(clients[2].closedByServer());
    EXPECT_TRUE(pending.closeOldest());
    EXPECT_TRUE(pending.closeOldest());
    EXPECT_FALSE(pending.closeOldest());
    EXPECT_EQ(pending.nextDeadline(), std::nullopt);
}

TEST(PendingConnections, TakesOutThoseWhoseDeadlineHasCome) {
    const auto start = Clock::now();
    PendingConnections pending(8);
    Client clients[4];
    const int deadlines[4] = {5, 1, 3, 1};
    for (int i = 0; i < 4; ++i) pending.admit(connect(clients[i], start + seconds(deadlines[i])));
    EXPECT_EQ(pending.nextDeadline(), start + seconds(1));

    std::vector<PendingConnections::Connection> expired = pending.takeExpired(start + seconds(3));
    ASSERT_EQ(expired.size(), 3u);
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.nextDeadline(), start + seconds(5));
    // Taken out, not closed: the caller may still answer them.
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(clients[i].closedByServer()) << i;
    expired.clear();
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(clients[i].closedByServer()) << i;

    auto taken = pending.take(pending.begin());
    EXPECT_EQ(pending.size(), 0u);
    EXPECT_FALSE(clients[0].closedByServer());
}

}  // namespace
