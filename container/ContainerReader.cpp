/*
 * Reads an .acf container from a file or a copied buffer and accepts it only when its header,
 * bodies, padding and seek indexes agree with each other. open and openMemory set source_ and hand
 * over to parse, which unscrambles the header, fills streams_ and runs the checks in an order
 * where later ones rely on what earlier ones proved. A failed check returns false through fail,
 * which leaves the reason in error_. After that readBody streams a body in deciphered chunks to a
 * callback, and readPages turns such chunks into Ogg pages; parse itself uses readBody to probe AV
 * bodies.
 */
#include "container/ContainerReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "base/CheckedArithmetic.h"
#include "base/PrintableText.h"
#include "container/AcfFormat.h"
#include "container/ByteEncoding.h"
#include "container/CrxCipher.h"
#include "container/HeaderScrambler.h"
#include "container/OggPageReader.h"

namespace {

using AcfFormat::kFixedHeaderLength;
namespace Limit = AcfFormat::Limit;
// Fixed part, empty container properties, stream count, end marker.
constexpr int64_t kSmallestHeader = AcfFormat::headerLength(AcfFormat::kPropertyCountLength, 0);
// Padding and bodies pass through a buffer of this size, so memory does not grow with the file.
// For seek entries it gives 65536 / 28 = 2340 whole ones per read.
constexpr std::size_t kChunk = 64 * 1024;
// Seek entries read from the file at a time.
constexpr int64_t kEntriesPerRead = static_cast<int64_t>(kChunk) / AcfFormat::kSeekEntryLength;
// How much of a text of the file a reason shows.
constexpr std::size_t kLongestQuote = 64;

std::string streamLabel(std::size_t index) {
    return "stream " + std::to_string(index) + ": ";
}

// A text of the file as a reason shows it: escaped, so it cannot garble a terminal or break the
// reason's one line, and cut short.
std::string quoted(std::string_view text) {
    return "\"" + PrintableText::escaped(text, PrintableText::Style::Backslash, kLongestQuote) +
           "\"";
}

// The whole text has to be digits, with at most a leading minus: "12 ", "+12", an empty text and a
// number beyond 64 bits give nothing. A negative number does parse, so callers that need a range
// check it themselves.
std::optional<int64_t> parseDecimal(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

// Takes two digits per byte, high digit first, in either case: "0aFF" gives 0A and FF. An empty
// text gives nothing, so a key that parses has at least one byte.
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

// Owns the descriptor from construction on and closes it in the destructor, so copying is deleted:
// two copies would close the same descriptor twice.
class ContainerReader::FileSource : public Source {
public:
    explicit FileSource(int descriptor, int64_t size) : descriptor_(descriptor), size_(size) {}
    ~FileSource() override { ::close(descriptor_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int64_t size() const override { return size_; }
    // pread may deliver less than asked, so the loop goes on from where it stopped, and an
    // interruption by a signal only repeats the call. A result of zero means the file ended early,
    // for instance because it shrank after open took its size.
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

// Copies the caller's buffer, which may therefore be freed as soon as openMemory returns.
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

// Scans the entries in order, so the first of two entries with the same key wins. The "=" in the
// prefix keeps "content-id" from matching a longer key that begins with it, and "key=" with
// nothing after it gives an empty text, not an absent one.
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

// A missing property and one that is not a decimal number both give nothing; checkNumbers looks at
// the text itself to tell them apart.
std::optional<int64_t> ContainerReader::Stream::number(const std::string& key) const {
    const std::optional<std::string> text = property(key);
    return text ? parseDecimal(*text) : std::nullopt;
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
    // Asks about the open descriptor, not the path, so the answer holds for the very file that
    // will be read even if the path is replaced meanwhile. Until FileSource takes the descriptor
    // over, this branch must close it itself.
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
    // The least is 64 + 4 + 4 + 3 = 75 bytes, so the scrambled part has a positive length. With
    // the upper limit and the file size checked as well, the vector allocated below takes at most
    // 1 MiB, and the file has that many bytes to fill it.
    if (headerLength_ < kSmallestHeader) {
        return fail("header length " + std::to_string(headerLength_) + " is too small");
    }
    if (headerLength_ > Limit::kLargestHeader) {
        return fail("header length " + std::to_string(headerLength_) + " is beyond the " +
                    std::to_string(Limit::kLargestHeader) + " bytes a header may take");
    }
    if (headerLength_ > fileSize_) {
        return fail("header length " + std::to_string(headerLength_) + " exceeds the file size " +
                    std::to_string(fileSize_) + " (truncated file?)");
    }

    std::vector<uint8_t> header(static_cast<std::size_t>(headerLength_));
    if (!source_->read(0, header.data(), headerLength_)) return fail("cannot read the header");
    HeaderScrambler(scrambleKey_.data())
        .unscramble(header.data() + kFixedHeaderLength, headerLength_ - kFixedHeaderLength);
    // The order matters: checkBodies walks the streams that parseHeader lists and works out
    // paddingLength_, which checkPadding then reads.
    if (!parseHeader(header) || !checkBodies() || !checkPadding()) return false;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        if (streams_[i].isAV() && !checkAVStream(i)) return false;
    }
    // The AV streams are checked before the first index is read, wherever they stand in the table,
    // because readSeekIndex holds entries to the content-duration that checkNumbers has bounded by
    // then.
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

    if (!readProperties(data, position, limit, "container properties", properties_)) return false;

    if (limit - position < AcfFormat::kStreamCountLength) return fail("stream count is missing");
    const int32_t count = getInt32(data, position);
    // Each entry takes at least its two offsets and an empty property set.
    constexpr int64_t kSmallestEntry =
        AcfFormat::kStreamOffsetsLength + AcfFormat::kPropertyCountLength;
    // Dividing the room left by the 20 bytes of a smallest entry bounds the count without a
    // multiplication: 100 bytes left allow at most 5 streams.
    if (count < 0 || count > (limit - position) / kSmallestEntry) {
        return fail("stream count " + std::to_string(count) + " does not fit in the header");
    }
    if (count > Limit::kMostStreams) {
        return fail("stream count " + std::to_string(count) + " is beyond the " +
                    std::to_string(Limit::kMostStreams) + " streams a file may hold");
    }
    streams_.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        Stream& stream = streams_.emplace_back();
        // The count check assumed empty property sets, so longer ones may have used up the room
        // for the entries after them.
        if (limit - position < AcfFormat::kStreamOffsetsLength) {
            return fail(streamLabel(i) + "stream table entry is cut off");
        }
        stream.start = getInt64(data, position);
        stream.end = getInt64(data, position);
        if (!readProperties(data, position, limit, streamLabel(i) + "properties",
                            stream.properties)) {
            return false;
        }
    }
    // The table has to end exactly at limit, which also leaves exactly the three bytes of the end
    // marker for the comparison below.
    if (position != limit) {
        return fail("header has " + std::to_string(limit - position) +
                    " unexpected bytes before its end marker");
    }
    if (std::memcmp(data + position, AcfFormat::kEndMarker, AcfFormat::kEndMarkerLength) != 0) {
        return fail("header end marker is missing");
    }
    return true;
}

// Works in two passes. The first walks the set with its own cursor p and checks lengths and
// limits, so a bad set fails before anything is stored and with position unmoved. The second lets
// deserialize fill the target from the same bytes, and parseHeader relies on it to move position
// past the set.
bool ContainerReader::readProperties(const uint8_t* data, int64_t& position, int64_t limit,
                                     const std::string& label, PropertySet& into) {
    const std::string damaged = label + " are damaged";
    if (limit - position < AcfFormat::kPropertyCountLength) return fail(damaged);
    int64_t p = position;
    const int32_t count = getInt32(data, p);
    if (count < 0) return fail(damaged);
    if (count > Limit::kMostProperties) {
        return fail(label + " hold " + std::to_string(count) + " entries, more than the " +
                    std::to_string(Limit::kMostProperties) + " a property set may hold");
    }
    for (int32_t i = 0; i < count; ++i) {
        if (limit - p < AcfFormat::kPropertyEntryLengthLength) return fail(damaged);
        const int32_t length = getInt16(data, p);
        if (limit - p < length) return fail(damaged);
        const std::string_view entry(reinterpret_cast<const char*>(data + p),
                                     static_cast<std::size_t>(length));
        const std::size_t equals = entry.find('=');
        // For "vendor=abc" the length is 10 and the "=" stands at 6, so the key has 6 bytes and
        // the value 10 - 6 - 1 = 3. Without a "=" find gives npos, and the minimum makes the whole
        // entry the key, with no value.
        const auto keyLength = static_cast<int64_t>(std::min(equals, entry.size()));
        const int64_t valueLength = equals == std::string_view::npos ? 0 : length - keyLength - 1;
        if (keyLength > Limit::kLongestKey) {
            return fail(label + ": entry " + std::to_string(i) + " has a key of " +
                        std::to_string(keyLength) + " bytes, more than the " +
                        std::to_string(Limit::kLongestKey) + " a key may have");
        }
        if (valueLength > Limit::kLongestValue) {
            return fail(
                label + ": " + quoted(entry.substr(0, static_cast<std::size_t>(keyLength))) +
                " has a value of " + std::to_string(valueLength) + " bytes, more than the " +
                std::to_string(Limit::kLongestValue) + " a value may have");
        }
        p += length;
    }
    // Every entry is there and within the limits.
    into.deserialize(data, position);
    return true;
}

// Chains the bodies: expected begins at the end of the header and moves to each body's end, and
// the next body must start there. This rules out gaps, overlaps and negative lengths, and as no
// end passes fileSize_, later reads of a body stay within the size seen at opening.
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
    // With a header of 1000 bytes and one body up to 5000, the bodies take 4000; the 520288 bytes
    // short of 524288 round up to 509 blocks of 1024, or 521216, so the file must have 526216
    // bytes.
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

// Bounds the numbers that later steps compute with. A property that is absent passes and counts as
// 0 in the area, whereas one that is present must be a whole number within its limit.
bool ContainerReader::checkNumbers(std::size_t index) {
    using namespace AcfFormat::Key;
    const Stream& stream = streams_[index];
    const auto wholeWithin = [&](const char* key, int64_t largest) {
        const std::optional<std::string> text = stream.property(key);
        if (!text) return true;
        const std::optional<int64_t> value = parseDecimal(*text);
        if (value && *value >= 0 && *value <= largest) return true;
        return fail(streamLabel(index) + key + " " + quoted(*text) +
                    " is not a whole number from 0 to " + std::to_string(largest));
    };
    if (!wholeWithin(kVideoWidth, Limit::kLargestPictureSide) ||
        !wholeWithin(kVideoHeight, Limit::kLargestPictureSide) ||
        !wholeWithin(kContentDuration, AcfFormat::kLongestDuration)) {
        return false;
    }
    const int64_t width = stream.number(kVideoWidth).value_or(0);
    const int64_t height = stream.number(kVideoHeight).value_or(0);
    // Sides within their own limit can still make too large a picture: 8192x8192 is 67108864
    // pixels and refused, while 4096x2048 is exactly the 8388608 allowed.
    const std::optional<int64_t> area = CheckedArithmetic::product(width, height);
    if (!area || *area > Limit::kLargestPictureArea) {
        return fail(streamLabel(index) + "picture " + std::to_string(width) + "x" +
                    std::to_string(height) + " is beyond the " +
                    std::to_string(Limit::kLargestPictureArea) + " pixels a picture may have");
    }
    return true;
}

bool ContainerReader::checkAVStream(std::size_t index) {
    const Stream& stream = streams_[index];
    const std::optional<std::string> mode = stream.property(AcfFormat::Key::kEncryptionMode);
    if (mode != AcfFormat::kCrx) {
        return fail(streamLabel(index) + "unsupported encryption-mode " +
                    quoted(mode.value_or("")));
    }
    // Has to pass before the probe below, since readBody falls back to an empty key when the text
    // does not parse.
    if (!parseHex(stream.property(AcfFormat::Key::kEncryptionKey).value_or(""))) {
        return fail(streamLabel(index) + "encryption-key is missing or not hexadecimal");
    }
    if (!checkNumbers(index)) return false;
    if (stream.length() == 0) return true;
    // A wrong key or a misplaced body shows at once: every Ogg page starts with "OggS".
    std::string start;
    // The sink stops after the first chunk, so readBody returns false here even when it worked,
    // and its result is not used. A failed read leaves start empty, and a body under four bytes
    // leaves it short; both fail the comparison.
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
    // Set before the return for an empty body, so a seek index stream without entries holds an
    // empty list and not an absent one.
    stream.seekEntries.emplace();
    // A seek index stream that was never given an index leaves an empty body.
    if (stream.length() == 0) return true;
    const std::string label = streamLabel(index) + "seek index";
    if (stream.length() < AcfFormat::kSeekIndexHeaderLength) {
        return fail(label + " body has an impossible length " + std::to_string(stream.length()));
    }
    uint8_t head[AcfFormat::kSeekIndexHeaderLength];
    if (!source_->read(stream.start, head, AcfFormat::kSeekIndexHeaderLength)) {
        return fail(streamLabel(index) + "cannot read the seek index");
    }
    if (std::memcmp(head, AcfFormat::kSeekIndexMagic, AcfFormat::kSeekIndexMagicLength) != 0) {
        return fail(label + " has a wrong magic");
    }
    int64_t position = AcfFormat::kSeekIndexMagicLength;
    const int32_t one = getInt32(head, position);
    const int32_t zero = getInt32(head, position);
    const int32_t count = getInt32(head, position);
    if (one != AcfFormat::kSeekIndexFieldAt12 || zero != AcfFormat::kSeekIndexFieldAt16) {
        return fail(streamLabel(index) + "unsupported seek index fields");
    }
    if (count > Limit::kMostSeekEntries) {
        return fail(label + " holds " + std::to_string(count) + " entries, more than the " +
                    std::to_string(Limit::kMostSeekEntries) + " an index may hold");
    }
    // The count must account for the whole body: 10 entries need 24 + 10 * 28 = 304 bytes. Since
    // checkBodies has placed the body inside the file, this ties the memory reserved below to
    // bytes that exist.
    if (count < 0 || AcfFormat::seekIndexLength(count) != stream.length()) {
        return fail(label + " holds " + std::to_string(count) + " entries, which do not fill its " +
                    std::to_string(stream.length()) + " bytes");
    }
    // Every index of the file is held at once.
    if (count > Limit::kMostSeekEntries - seekEntriesRead_) {
        return fail("the seek indexes hold more than the " +
                    std::to_string(Limit::kMostSeekEntries) + " entries a file may hold in all");
    }
    seekEntriesRead_ += count;

    const std::optional<int64_t> ref = stream.number(AcfFormat::Key::kContentRefId);
    const Stream* indexed = nullptr;
    for (const Stream& other : streams_) {
        // Ids are compared as numbers, and the first AV stream that matches is taken. Testing ref
        // itself matters because two empty optionals compare equal: without it, an unreadable
        // reference would match a stream whose content-id is missing.
        if (other.isAV() && ref && other.number(AcfFormat::Key::kContentId) == ref) {
            indexed = &other;
            break;
        }
    }
    if (!indexed) {
        return fail(label + " refers to no AV stream (content-ref-id " +
                    quoted(stream.property(AcfFormat::Key::kContentRefId).value_or("missing")) +
                    ")");
    }
    // A stream that does not say how long it lasts is held to the longest time a file states.
    const int64_t recorded = indexed->number(AcfFormat::Key::kContentDuration).value_or(0);
    // A content-duration of 60000 allows entries up to 61000 ms; with none, or with 0, the bound
    // is 2147483647 + 1000, which 64 bits hold.
    const int64_t duration = recorded > 0 ? recorded : AcfFormat::kLongestDuration;
    const int64_t latest = duration + AcfFormat::kSeekTimeSlack;

    std::vector<SeekEntry>& entries = *stream.seekEntries;
    entries.reserve(static_cast<std::size_t>(count));
    // Where each track has come to, in the body, in its own units and in time.
    SeekEntry reached[2];
    std::vector<uint8_t> chunk(static_cast<std::size_t>(kEntriesPerRead) *
                               static_cast<std::size_t>(AcfFormat::kSeekEntryLength));
    // Reads up to 2340 entries at a time. The entry numbered done lies 24 + 28 * done bytes into
    // the body, so the second read begins at 24 + 28 * 2340 = 65544.
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(kEntriesPerRead, count - done);
        const int64_t at = stream.start + AcfFormat::seekIndexLength(done);
        if (!source_->read(at, chunk.data(), n * AcfFormat::kSeekEntryLength)) {
            return fail(streamLabel(index) + "cannot read the seek index");
        }
        position = 0;
        for (int64_t i = 0; i < n; ++i) {
            SeekEntry entry;
            entry.offset = getInt64(chunk.data(), position);
            entry.serialNumber = getInt32(chunk.data(), position);
            entry.position = getInt64(chunk.data(), position);
            entry.time = getInt64(chunk.data(), position);
            const std::string unusable =
                label + " unusable: entry " + std::to_string(done + i) + " ";
            if (entry.offset < 0 || entry.offset >= indexed->length()) {
                return fail(unusable + "at " + std::to_string(entry.offset) +
                            " lies outside the body it indexes");
            }
            // Has to come before reached is indexed by the serial number below, as the array has
            // room for 0 and 1 only.
            if (entry.serialNumber != AcfFormat::kAudioSerial &&
                entry.serialNumber != AcfFormat::kVideoSerial) {
                return fail(unusable + "names track " + std::to_string(entry.serialNumber) +
                            ", neither the sound (" + std::to_string(AcfFormat::kAudioSerial) +
                            ") nor the picture (" + std::to_string(AcfFormat::kVideoSerial) + ")");
            }
            if (entry.time < 0 || entry.time > latest) {
                return fail(unusable + "at " + std::to_string(entry.time) +
                            " ms lies outside the stream's " + std::to_string(duration) + " ms");
            }
            if (entry.position < 0) {
                return fail(unusable + "has a negative position " + std::to_string(entry.position));
            }
            // Offsets may repeat but not fall, over both tracks together, whereas time and
            // position are compared only within one track, since the sound and the picture count
            // in their own units.
            if (!entries.empty() && entry.offset < entries.back().offset) {
                return fail(unusable + "goes back in the body, from " +
                            std::to_string(entries.back().offset) + " to " +
                            std::to_string(entry.offset));
            }
            SeekEntry& track = reached[entry.serialNumber];
            if (entry.time < track.time || entry.position < track.position) {
                return fail(unusable + "goes back in its track, from " +
                            std::to_string(track.time) + " ms to " + std::to_string(entry.time) +
                            " ms");
            }
            track = entry;
            entries.push_back(entry);
        }
        done += n;
    }
    return true;
}

// Hands the body to sink, in order and at most 64 KiB at a time, beginning at the offset from. The
// bytes lie in a buffer that the next read overwrites, so sink must copy what it keeps. True means
// the end was reached; a sink that returns false ends the reading, and then false comes back
// without a new reason in error_.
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
    // Only AV bodies are enciphered; for other streams the key stays empty, and the test below
    // avoids a remainder by zero. With an 8-byte key, a start at 100 begins at key byte 100 % 8 =
    // 4.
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
        // Works in place and keeps the key position it returns, so the next chunk continues where
        // this one ended in the key.
        keyPosition = crxApply(key.data(), key.size(), keyPosition, chunk.data(), chunk.data(),
                               static_cast<std::size_t>(n));
        if (!sink(chunk.data(), static_cast<std::size_t>(n))) return false;
        done += n;
    }
    return true;
}

// Feeds the body to an OggPageReader until feed returns false or reach bytes have gone in, where
// reach counts from the starting offset and not from the start of the body. True comes back only
// when the body ended first; a stop, a used-up reach and a failed read give false.
bool ContainerReader::readPages(std::size_t index,
                                const std::function<bool(ogg_page& page)>& onPage, int64_t from,
                                int64_t reach) {
    OggPageReader pages;
    bool stopped = false;
    int64_t read = 0;
    const bool whole = readBody(
        index,
        [&](const uint8_t* bytes, std::size_t count) {
            // Cuts the last piece at reach: with 100000, the first chunk gives 65536 bytes and the
            // second only the 34464 still wanted.
            const auto piece = static_cast<std::size_t>(
                std::min<int64_t>(static_cast<int64_t>(count), reach - read));
            read += static_cast<int64_t>(piece);
            stopped = !pages.feed(bytes, piece, onPage) || read >= reach;
            return !stopped;
        },
        from);
    return whole && !stopped;
}
