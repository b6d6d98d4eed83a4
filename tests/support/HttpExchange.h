#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A plain HTTP client for the loopback server's tests: raw request bytes over TCP to 127.0.0.1,
// and the answer read until the server closes or a time limit passes.
struct HttpAnswer {
    int status = 0;  // 0 when no status line came
    std::string head;
    std::string body;
    bool closed = false;  // the server closed the connection within the limit

    // The value of a field of the head (name compared without regard to case).
    std::optional<std::string> field(const std::string& name) const;
};

// A connected socket, or -1.
int connectToLoopback(uint16_t port);

HttpAnswer httpExchange(uint16_t port, const std::string& request,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

// A request for an address of the form "http://127.0.0.1:PORT/PATH".
HttpAnswer httpRequest(const std::string& address, const std::string& method = "GET",
                       const std::string& extraFields = "");

// The port of such an address; 0 when it has none.
uint16_t portOf(const std::string& address);
