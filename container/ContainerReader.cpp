#include "container/ContainerReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "container/AcfFormat.h"
#include "container/ByteEncoding.h"
#include "container/CrxCipher.h"
#include "container/HeaderScrambler.h"

namespace {

using AcfFormat::kFixedHeaderLength;
// Fixed part, empty container properties, stream count, end marker.
constexpr int64_t kSmallestHeader = AcfFormat::headerLength(AcfFormat::kPropertyCountLength, 0);
// Real headers are a few kilobytes; anything near this is corrupt, and reading it into memory
// would only invite trouble.
constexpr int64_t kLargestHeader = 64 * 1024 * 1024;
constexpr int64_t kLargestSeekIndex = 64 * 1024 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

std::string streamLabel(std::size_t index) {
    return "stream " + std::to_string(index) + ": ";
}

// Serialized size of the property set at `position`, or -1 when it does not fit before `limit`.
int64_t propertySetSize(const uint8_t* data, int64_t position, int64_t limit) {
    if (limit - position < AcfFormat::kPropertyCountLength) return -1;
    int64_t p = position;
    const int32_t count = getInt32(data, p);
    if (count < 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        if (limit - p < AcfFormat::kPropertyEntryLengthLength) return -1;
        const int32_t length = getInt16(data, p);
        if (limit - p < length) return -1;
        p += length;
    }
    return p - position;
}

std::optional<int64_t> parseDecimal(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::vector<uint8_t>> parseHex(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        const char* first = text.data() + 2 * i;
        const auto [stop, error] = std::from_chars(first, first + 2, value, 16);
        if (error != std::errc() || stop != first + 2) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(value);
    }
    return bytes;
}

}  // namespace

// Where the bytes come from: a file read on demand (bodies may be gigabytes) or a buffer.
class ContainerReader::Source {
public:
    virtual ~Source() = default;
    virtual int64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; false when they are not all there.
    virtual bool read(int64_t offset, uint8_t* target, int64_t length) = 0;
};

class ContainerReader::FileSource : public Source {
public:
    explicit FileSource(int descriptor, int64_t size) : descriptor_(descriptor), size_(size) {}
    ~FileSource() override { ::close(descriptor_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int64_t size() const override { return size_; }
    bool read(int64_t offset, uint8_t* target, int64_t length) override {
        while (length > 0) {
            const ssize_t n = ::pread(descriptor_, target, static_cast<std::size_t>(length),
                                      static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            target += n;
            offset += n;
            length -= n;
        }
        return true;
    }

private:
    int descriptor_;
    int64_t size_;
};

class ContainerReader::MemorySource : public Source {
public:
    MemorySource(const uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

    int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
    bool read(int64_t offset, uint8_t* target, int64_t length) override {
        if (offset < 0 || length < 0 || offset > size() || length > size() - offset) return false;
        std::copy_n(bytes_.data() + offset, length, target);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
};

std::optional<std::string> ContainerReader::property(const PropertySet& set,
                                                     const std::string& key) {
    const std::string prefix = key + "=";
    for (const std::string& entry : set.entries()) {
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
    }
    return std::nullopt;
}

std::optional<std::string> ContainerReader::Stream::property(const std::string& key) const {
    return ContainerReader::property(properties, key);
}

bool ContainerReader::Stream::isAV() const {
    return property(AcfFormat::Key::kContentType) == AcfFormat::kContentTypeAV;
}

bool ContainerReader::Stream::isSeekIndex() const {
    return property(AcfFormat::Key::kContentType) == AcfFormat::kContentTypeSeekIndex;
}

ContainerReader::ContainerReader() = default;
ContainerReader::~ContainerReader() = default;
ContainerReader::ContainerReader(ContainerReader&&) noexcept = default;
ContainerReader& ContainerReader::operator=(ContainerReader&&) noexcept = default;

bool ContainerReader::fail(const std::string& reason) {
    error_ = reason;
    return false;
}

bool ContainerReader::open(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
    struct stat info;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return fail("not a regular file");
    }
    source_ = std::make_unique<FileSource>(descriptor, static_cast<int64_t>(info.st_size));
    return parse();
}

bool ContainerReader::openMemory(const uint8_t* data, std::size_t size) {
    source_ = std::make_unique<MemorySource>(data, size);
    return parse();
}

bool ContainerReader::parse() {
    error_.clear();
    properties_ = PropertySet();
    streams_.clear();
    fileSize_ = source_->size();

    if (fileSize_ < kFixedHeaderLength) {
        return fail("file is too short for an .acf header (" + std::to_string(fileSize_) +
                    " bytes)");
    }
    uint8_t fixed[kFixedHeaderLength];
    if (!source_->read(0, fixed, kFixedHeaderLength)) return fail("cannot read the header");
    if (std::memcmp(fixed, AcfFormat::kMagic, AcfFormat::kMagicLength) != 0) {
        return fail("not an .acf file (wrong magic)");
    }
    int64_t position = AcfFormat::kFieldAt6Offset;
    fieldAt6_ = getInt32(fixed, position);
    position = AcfFormat::kFieldAt10Offset;
    fieldAt10_ = getInt32(fixed, position);
    position = AcfFormat::kHeaderLengthOffset;
    headerLength_ = getInt64(fixed, position);
    position = AcfFormat::kFieldAt22Offset;
    fieldAt22_ = getInt16(fixed, position);
    position = AcfFormat::kScrambleKeyOffset;
    getBytes(fixed, position, scrambleKey_.data(), kKeyLength);
    if (fieldAt6_ != AcfFormat::kFieldAt6 || fieldAt10_ != AcfFormat::kFieldAt10 ||
        fieldAt22_ != AcfFormat::kFieldAt22) {
        return fail("unsupported header fields " + std::to_string(fieldAt6_) + ", " +
                    std::to_string(fieldAt10_) + ", " + std::to_string(fieldAt22_) +
                    " (expected 1, 5, 1)");
    }
    if (headerLength_ < kSmallestHeader) {
        return fail("header length " + std::to_string(headerLength_) + " is too small");
    }
    if (headerLength_ > fileSize_) {
        return fail("header length " + std::to_string(headerLength_) + " exceeds the file size " +
                    std::to_string(fileSize_) + " (truncated file?)");
    }
    if (headerLength_ > kLargestHeader) {
        return fail("header length " + std::to_string(headerLength_) + " is implausibly large");
    }

    std::vector<uint8_t> header(static_cast<std::size_t>(headerLength_));
    if (!source_->read(0, header.data(), headerLength_)) return fail("cannot read the header");
    HeaderScrambler(scrambleKey_.data())
        .unscramble(header.data() + kFixedHeaderLength, headerLength_ - kFixedHeaderLength);
    if (!parseHeader(header) || !checkBodies() || !checkPadding()) return false;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].isAV() && !checkAVStream(i)) return false;
    }
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].isSeekIndex() && !readSeekIndex(i)) return false;
    }
    return true;
}

bool ContainerReader::parseHeader(const std::vector<uint8_t>& header) {
    const uint8_t* data = header.data();
    // Everything up to the end marker belongs to the properties and the stream table.
    const int64_t limit = headerLength_ - AcfFormat::kEndMarkerLength;
    int64_t position = kFixedHeaderLength;

    const int64_t containerSize = propertySetSize(data, position, limit);
    if (containerSize < 0) return fail("container properties are damaged");
    properties_.deserialize(data, position);

    if (limit - position < AcfFormat::kStreamCountLength) return fail("stream count is missing");
    const int32_t count = getInt32(data, position);
    // Each entry takes at least its two offsets and an empty property set.
    constexpr int64_t kSmallestEntry =
        AcfFormat::kStreamOffsetsLength + AcfFormat::kPropertyCountLength;
    if (count < 0 || count > (limit - position) / kSmallestEntry) {
        return fail("stream count " + std::to_string(count) + " does not fit in the header");
    }
    // Grown entry by entry, so memory follows the bytes actually there.
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        Stream& stream = streams_.emplace_back();
        if (limit - position < AcfFormat::kStreamOffsetsLength) {
            return fail(streamLabel(i) + "stream table entry is cut off");
        }
        stream.start = getInt64(data, position);
        stream.end = getInt64(data, position);
        if (propertySetSize(data, position, limit) < 0) {
            return fail(streamLabel(i) + "properties are damaged");
        }
        stream.properties.deserialize(data, position);
    }
    if (position != limit) {
        return fail("header has " + std::to_string(limit - position) +
                    " unexpected bytes before its end marker");
    }
    if (std::memcmp(data + position, AcfFormat::kEndMarker, AcfFormat::kEndMarkerLength) != 0) {
        return fail("header end marker is missing");
    }
    return true;
}

bool ContainerReader::checkBodies() {
    int64_t expected = headerLength_;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        const Stream& stream = streams_[i];
        if (stream.start != expected) {
            return fail(streamLabel(i) + "body starts at " + std::to_string(stream.start) +
                        ", expected " + std::to_string(expected) +
                        " (bodies follow the header without gaps)");
        }
        if (stream.end < stream.start) {
            return fail(streamLabel(i) + "body ends at " + std::to_string(stream.end) +
                        ", before it starts");
        }
        if (stream.end > fileSize_) {
            return fail(streamLabel(i) + "body ends at " + std::to_string(stream.end) +
                        ", beyond the end of the file (" + std::to_string(fileSize_) +
                        " bytes; truncated file?)");
        }
        expected = stream.end;
    }
    paddingLength_ = AcfFormat::paddingLength(expected - headerLength_);
    const int64_t expectedSize = expected + paddingLength_;
    if (fileSize_ < expectedSize) {
        return fail("file is truncated: " + std::to_string(fileSize_) + " bytes, expected " +
                    std::to_string(expectedSize));
    }
    if (fileSize_ > expectedSize) {
        return fail("file has " + std::to_string(fileSize_ - expectedSize) +
                    " unexpected bytes after its padding");
    }
    return true;
}

bool ContainerReader::checkPadding() {
    std::vector<uint8_t> chunk(kChunk);
    const int64_t start = fileSize_ - paddingLength_;
    for (int64_t done = 0; done < paddingLength_;) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(kChunk), paddingLength_ - done);
        if (!source_->read(start + done, chunk.data(), n)) return fail("cannot read the padding");
        const auto nonZero =
            std::find_if(chunk.begin(), chunk.begin() + n, [](uint8_t byte) { return byte != 0; });
        if (nonZero != chunk.begin() + n) {
            return fail("padding is not zero at offset " +
                        std::to_string(start + done + (nonZero - chunk.begin())));
        }
        done += n;
    }
    return true;
}

bool ContainerReader::checkAVStream(std::size_t index) {
    const Stream& stream = streams_[index];
    const std::optional<std::string> mode = stream.property(AcfFormat::Key::kEncryptionMode);
    if (mode != AcfFormat::kCrx) {
        return fail(streamLabel(index) + "unsupported encryption-mode \"" + mode.value_or("") +
                    "\"");
    }
    if (!parseHex(stream.property(AcfFormat::Key::kEncryptionKey).value_or(""))) {
        return fail(streamLabel(index) + "encryption-key is missing or not hexadecimal");
    }
    if (stream.length() == 0) return true;
    // A wrong key or a misplaced body shows at once: every Ogg page starts with "OggS".
    std::string start;
    readBody(index, [&start](const uint8_t* bytes, std::size_t n) {
        start.append(reinterpret_cast<const char*>(bytes), std::min<std::size_t>(n, 4));
        return false;
    });
    if (start.compare(0, 4, "OggS") != 0) {
        return fail(streamLabel(index) + "body does not decipher to Ogg pages");
    }
    return true;
}

bool ContainerReader::readSeekIndex(std::size_t index) {
    Stream& stream = streams_[index];
    stream.seekEntries.emplace();
    // A seek index stream that was never given an index leaves an empty body.
    if (stream.length() == 0) return true;
    if (stream.length() < AcfFormat::kSeekIndexHeaderLength ||
        stream.length() > kLargestSeekIndex) {
        return fail(streamLabel(index) + "seek index body has an impossible length " +
                    std::to_string(stream.length()));
    }
    std::vector<uint8_t> body(static_cast<std::size_t>(stream.length()));
    if (!source_->read(stream.start, body.data(), stream.length())) {
        return fail(streamLabel(index) + "cannot read the seek index");
    }
    if (std::memcmp(body.data(), AcfFormat::kSeekIndexMagic, AcfFormat::kSeekIndexMagicLength) !=
        0) {
        return fail(streamLabel(index) + "seek index has a wrong magic");
    }
    int64_t position = AcfFormat::kSeekIndexMagicLength;
    const int32_t one = getInt32(body.data(), position);
    const int32_t zero = getInt32(body.data(), position);
    const int32_t count = getInt32(body.data(), position);
    if (one != AcfFormat::kSeekIndexFieldAt12 || zero != AcfFormat::kSeekIndexFieldAt16) {
        return fail(streamLabel(index) + "unsupported seek index fields");
    }
    if (count < 0 || AcfFormat::seekIndexLength(count) != stream.length()) {
        return fail(streamLabel(index) + "seek index holds " + std::to_string(count) +
                    " entries, which do not fill its " + std::to_string(stream.length()) +
                    " bytes");
    }

    const std::optional<int64_t> ref =
        parseDecimal(stream.property(AcfFormat::Key::kContentRefId).value_or(""));
    const Stream* indexed = nullptr;
    for (const Stream& other : streams_) {
        if (other.isAV() && ref &&
            parseDecimal(other.property(AcfFormat::Key::kContentId).value_or("")) == ref) {
            indexed = &other;
            break;
        }
    }
    if (!indexed) {
        return fail(streamLabel(index) + "seek index refers to no AV stream (content-ref-id " +
                    stream.property(AcfFormat::Key::kContentRefId).value_or("missing") + ")");
    }

    std::vector<SeekEntry>& entries = *stream.seekEntries;
    entries.resize(static_cast<std::size_t>(count));
    for (SeekEntry& entry : entries) {
        entry.offset = getInt64(body.data(), position);
        entry.serialNumber = getInt32(body.data(), position);
        entry.position = getInt64(body.data(), position);
        entry.time = getInt64(body.data(), position);
        if (entry.offset < 0 || entry.offset >= indexed->length()) {
            return fail(streamLabel(index) + "seek entry at " + std::to_string(entry.offset) +
                        " lies outside the body it indexes");
        }
    }
    return true;
}

bool ContainerReader::readBody(std::size_t index,
                               const std::function<bool(const uint8_t*, std::size_t)>& sink,
                               int64_t from) {
    if (!source_ || index >= streams_.size()) return fail("no stream " + std::to_string(index));
    const Stream& stream = streams_[index];
    if (from < 0 || from > stream.length()) {
        return fail(streamLabel(index) + "offset " + std::to_string(from) +
                    " lies outside the body");
    }
    std::vector<uint8_t> key;
    if (stream.isAV()) {
        key = parseHex(stream.property(AcfFormat::Key::kEncryptionKey).value_or("")).value_or(key);
    }
    std::vector<uint8_t> chunk(kChunk);
    // The cipher runs on from the body's first byte, so a later start begins inside the key.
    std::size_t keyPosition = key.empty() ? 0 : static_cast<std::size_t>(from) % key.size();
    for (int64_t done = from; done < stream.length();) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(kChunk), stream.length() - done);
        if (!source_->read(stream.start + done, chunk.data(), n)) {
            return fail(streamLabel(index) + "cannot read the body");
        }
        keyPosition = crxApply(key.data(), key.size(), keyPosition, chunk.data(), chunk.data(),
                               static_cast<std::size_t>(n));
        if (!sink(chunk.data(), static_cast<std::size_t>(n))) return false;
        done += n;
    }
    return true;
}
