#pragma once

#include <cstdint>

// Writes big-endian values into a buffer of fixed capacity and never past its end: a value that
// does not fit is dropped whole and the cursor is marked overrun. Serialisers compare the bytes
// written with the size they computed beforehand, so a disagreement shows as a failure, never as
// a write outside the buffer.
class ByteCursor {
public:
    // The buffer is the caller's; writing starts at `position`.
    ByteCursor(uint8_t* buffer, int64_t capacity, int64_t position = 0);

    void putBytes(const void* source, int64_t count);
    void putInt16(int32_t value);  // the low 16 bits
    void putInt32(int32_t value);
    void putInt64(int64_t value);

    int64_t position() const { return position_; }
    bool overrun() const { return overrun_; }
    // True when nothing was dropped and the cursor stands exactly at `end`.
    bool endsAt(int64_t end) const { return !overrun_ && position_ == end; }

private:
    // False (and overrun) when `count` more bytes do not fit.
    bool reserve(int64_t count);

    uint8_t* buffer_;
    int64_t capacity_;
    int64_t position_;
    bool overrun_ = false;
};
