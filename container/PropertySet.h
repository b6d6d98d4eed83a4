#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ByteCursor;

// Ordered, append-only list of "key=value" text entries, serialized big-endian:
// int32 count, then per entry an int16 length and the entry bytes (no terminator).
class PropertySet {
public:
    virtual ~PropertySet() = default;

    // Appends key + "=" + value (a key may appear several times); returns the new entry count.
    virtual int32_t setProperty(const std::string& key, const std::string& value);
    // Writes serializedSize() bytes at buffer + position and advances position.
    virtual void serialize(uint8_t* buffer, int64_t& position) const;
    // Writes the serialized form through a bounded cursor: what does not fit is dropped and the
    // cursor marked overrun, so the caller's size check fails instead of a write going astray.
    void writeTo(ByteCursor& cursor) const;
    // Appends the entries of a serialized set read at buffer + position; advances position.
    // The caller guarantees the bytes are there (ContainerReader checks bounds before calling).
    virtual void deserialize(const uint8_t* buffer, int64_t& position);
    virtual int32_t propertyCount() const;
    virtual int64_t serializedSize() const;

    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};
