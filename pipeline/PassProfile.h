#pragma once

#include <string>

class OutputStream;

// What the decoding pass needs of one profile of the job: encoders to start, and a body to write
// from their pages while the pass feeds them.
class PassProfile {
public:
    virtual ~PassProfile() = default;
    // Starts the profile's encoders (header pages made). False when one refuses; failureReason()
    // then says why.
    virtual bool startEncoders() = 0;
    // Writes the profile's whole body into out; returns when the body is complete, when it
    // cannot be completed (failureReason() says why), or after stop().
    virtual void muxBody(OutputStream& out) = 0;
    // From any thread, at any moment: muxBody() returns at once, or at once when it starts.
    virtual void stop() = 0;
    // Empty while healthy; thread-safe.
    virtual std::string failureReason() const = 0;
};
