/*
 * Puts a capacity check in front of the unchecked writers of ByteEncoding, which advance position_
 * themselves through the reference they are given.
 */
#include "container/ByteCursor.h"

#include "container/ByteEncoding.h"

ByteCursor::ByteCursor(uint8_t* buffer, int64_t capacity, int64_t position)
    : buffer_(buffer), capacity_(capacity), position_(position) {
    if (position_ < 0 || position_ > capacity_) overrun_ = true;
}

bool ByteCursor::reserve(int64_t count) {
    // An earlier overrun refuses later values too, even ones that would fit, so the output has no
    // hole. Comparing with the room left avoids the overflow that position_ + count could have.
    if (overrun_ || count < 0 || count > capacity_ - position_) {
        overrun_ = true;
        return false;
    }
    return true;
}

void ByteCursor::putBytes(const void* source, int64_t count) {
    if (reserve(count)) ::putBytes(buffer_, position_, source, count);
}

void ByteCursor::putInt16(int32_t value) {
    if (reserve(2)) ::putInt16(value, buffer_, position_);
}

void ByteCursor::putInt32(int32_t value) {
    if (reserve(4)) ::putInt32(value, buffer_, position_);
}

void ByteCursor::putInt64(int64_t value) {
    if (reserve(8)) ::putInt64(value, buffer_, position_);
}
