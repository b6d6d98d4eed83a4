/*
 * Keeps waiting connections in a list ordered by admission, so that room is made from the front,
 * while iterators from admit() stay good until their own connection is closed or taken out.
 */
#include "preview/PendingConnections.h"

PendingConnections::PendingConnections(std::size_t capacity) : capacity_(capacity) {}

PendingConnections::List::iterator PendingConnections::admit(Connection connection) {
    // With a capacity of 0 the list runs empty, closeOldest() returns false and the loop ends; the
    // newcomer is still admitted.
    while (connections_.size() >= capacity_ && closeOldest()) {
    }
    connections_.push_back(std::move(connection));
    return std::prev(connections_.end());
}

bool PendingConnections::closeOldest() {
    if (connections_.empty()) return false;
    connections_.pop_front();
    return true;
}

PendingConnections::Connection PendingConnections::take(List::iterator position) {
    Connection connection = std::move(*position);
    connections_.erase(position);
    return connection;
}

std::vector<PendingConnections::Connection> PendingConnections::takeExpired(Clock::time_point now) {
    std::vector<Connection> expired;
    for (auto it = connections_.begin(); it != connections_.end();) {
        // A deadline equal to now has come.
        if (it->deadline <= now) {
            expired.push_back(std::move(*it));
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

std::optional<PendingConnections::Clock::time_point> PendingConnections::nextDeadline() const {
    std::optional<Clock::time_point> first;
    for (const Connection& connection : connections_) {
        // Every entry is compared, as the list follows admission, not deadlines.
        if (!first || connection.deadline < *first) first = connection.deadline;
    }
    return first;
}
