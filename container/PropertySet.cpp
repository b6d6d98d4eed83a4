/*
 * Keeps properties as whole "key=value" strings and converts them to and from the counted,
 * length-prefixed form. Both writers, the reader and the size calculation follow the same layout,
 * so a change to one must be made in all four.
 */
#include "container/PropertySet.h"

#include "container/AcfFormat.h"
#include "container/ByteCursor.h"
#include "container/ByteEncoding.h"

namespace {

constexpr auto kMaxEntryLength = static_cast<std::size_t>(AcfFormat::kLargestPropertyEntry);

}  // namespace

int32_t PropertySet::setProperty(const std::string& key, const std::string& value) {
    // The first '=' is not escaped or checked, so a key containing one cannot be told from its
    // value later. Duplicates are appended, never replaced.
    std::string entry = key + "=" + value;
    // Cut rather than let the stored length wrap: a wrapped length would desynchronise every
    // reader of the header. Nothing this program sets comes near the limit.
    if (entry.size() > kMaxEntryLength) entry.resize(kMaxEntryLength);
    entries_.push_back(std::move(entry));
    return propertyCount();
}

void PropertySet::serialize(uint8_t* buffer, int64_t& position) const {
    putInt32(propertyCount(), buffer, position);
    for (const std::string& entry : entries_) {
        putInt16(static_cast<int32_t>(entry.size()), buffer, position);
        putBytes(buffer, position, entry.data(), static_cast<int64_t>(entry.size()));
    }
}

void PropertySet::writeTo(ByteCursor& cursor) const {
    cursor.putInt32(propertyCount());
    for (const std::string& entry : entries_) {
        cursor.putInt16(static_cast<int32_t>(entry.size()));
        cursor.putBytes(entry.data(), static_cast<int64_t>(entry.size()));
    }
}

// Entries are added behind those already held, so a set that should mirror the buffer must start
// empty. A count of zero or less adds nothing. Each entry is kept whole, not split at '='.
void PropertySet::deserialize(const uint8_t* buffer, int64_t& position) {
    const int32_t count = getInt32(buffer, position);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t length = getInt16(buffer, position);
        std::string entry(static_cast<std::size_t>(length), '\0');
        getBytes(buffer, position, entry.data(), length);
        entries_.push_back(std::move(entry));
    }
}

int32_t PropertySet::propertyCount() const {
    return static_cast<int32_t>(entries_.size());
}

// With a 4-byte count and 2-byte lengths, "a=1" and "bc=2" take 4 + (2 + 3) + (2 + 4) = 15 bytes.
int64_t PropertySet::serializedSize() const {
    int64_t size = AcfFormat::kPropertyCountLength;
    for (const std::string& entry : entries_) {
        size += AcfFormat::kPropertyEntryLengthLength + static_cast<int64_t>(entry.size());
    }
    return size;
}
