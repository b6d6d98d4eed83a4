/*
 * Passes stream calls to a target held by reference, so destroying this object leaves the target
 * and its contents in place for the test.
 */
#pragma once

#include <cstdint>
#include <string>

#include "container/OutputStream.h"

// Lets a writer own a stream while the test keeps the one behind it: every call is passed on.
class ForwardingOutputStream : public OutputStream {
public:
    explicit ForwardingOutputStream(OutputStream& target) : target_(target) {}
    void mark() override { target_.mark(); }
    int64_t bytesSinceMark() const override { return target_.bytesSinceMark(); }
    int64_t tell() const override { return target_.tell(); }
    void write(const uint8_t* buffer, int64_t length) override { target_.write(buffer, length); }
    void commit() override { target_.commit(); }
    void close() override { target_.close(); }
    // Answered here without asking the target, so the target has to support seek().
    bool canSeek() const override { return true; }
    void seek(int64_t offset) override { target_.seek(offset); }
    void setCipher(int32_t mode, const uint8_t* key, int32_t length) override {
        target_.setCipher(mode, key, length);
    }
    bool failed() const override { return target_.failed(); }
    std::string lastError() const override { return target_.lastError(); }

private:
    // Not owned: it must outlive this object and the writer that holds it.
    OutputStream& target_;
};
