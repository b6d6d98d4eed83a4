#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "preview/FileDescriptor.h"

// The connections of the loopback server that cost it a descriptor and a buffer but no thread:
// those whose request head is still arriving, and those whose short answer has gone and whose
// client is given a moment to read it before the close. Held by the accepting thread alone.
//
// At most `capacity` at once: admitting one more first closes the one admitted longest ago, so
// that idle or trickling clients cannot keep a real request out for longer than it takes to send
// one. Each connection has a deadline, fixed when it is admitted, that no trickle of bytes moves.
class PendingConnections {
public:
    using Clock = std::chrono::steady_clock;

    struct Connection {
        FileDescriptor socket;
        std::string received;
        Clock::time_point deadline;
        // Its answer has gone: whatever else it sends is read and dropped until it closes.
        bool answered = false;
    };
    using List = std::list<Connection>;

    explicit PendingConnections(std::size_t capacity);

    // Adds a connection at the end, closing the oldest first when all places are taken.
    List::iterator admit(Connection connection);
    // Closes the connection admitted longest ago; false when there is none.
    bool closeOldest();
    // Takes a connection out, to answer it or to close it.
    Connection take(List::iterator position);
    // Takes out every connection whose deadline has come.
    std::vector<Connection> takeExpired(Clock::time_point now);
    // The deadline that comes first; nothing when no connection is held.
    std::optional<Clock::time_point> nextDeadline() const;

    List::iterator begin() { return connections_.begin(); }
    List::iterator end() { return connections_.end(); }
    std::size_t size() const { return connections_.size(); }

private:
    std::size_t capacity_;
    List connections_;  // in the order they were admitted
};
