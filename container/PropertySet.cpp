#include "container/PropertySet.h"

#include "container/ByteEncoding.h"

namespace {

// An entry's length is stored in 16 bits.
constexpr std::size_t kMaxEntryLength = 65535;

}  // namespace

int32_t PropertySet::setProperty(const std::string& key, const std::string& value) {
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

int64_t PropertySet::serializedSize() const {
    int64_t size = 4;
    for (const std::string& entry : entries_) size += 2 + static_cast<int64_t>(entry.size());
    return size;
}
