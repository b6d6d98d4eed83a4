#pragma once

#include <ogg/ogg.h>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/AcfFormat.h"
#include "container/PropertySet.h"
#include "container/SeekEntry.h"

// Reads an ".acf" file back and checks it: the fixed header, the unscrambled header with its
// properties and stream table, body offsets against the file size (bodies must follow each other
// without gaps, then the zero padding), the seek index bodies, and that every AV body deciphers
// to Ogg pages. Any input is safe to hand in: nothing is read outside the file, every number is
// checked before it is used, the file is held to the limits of AcfFormat::Limit before memory or
// time is spent on it, and a file that does not hold together is refused with a one-line reason
// (texts of the file in it escaped, so it prints safely).
class ContainerReader {
public:
    static constexpr int kKeyLength = AcfFormat::kScrambleKeyLength;

    struct Stream {
        int64_t start = 0;  // absolute file offsets; end is exclusive
        int64_t end = 0;
        PropertySet properties;
        // Set for seek index streams only: their entries (empty for an empty body), checked as
        // they were read: each within the body it indexes and the stream's duration, and each
        // track's entries never going back in time or in the body.
        std::optional<std::vector<SeekEntry>> seekEntries;

        int64_t length() const { return end - start; }
        std::optional<std::string> property(const std::string& key) const;
        // The value of a property that holds a whole decimal number; nothing when it is missing
        // or holds anything else. For an AV stream, the numbers readers compute with
        // ("video-width", "video-height", "content-duration") were checked against the limits
        // when the file was opened.
        std::optional<int64_t> number(const std::string& key) const;
        bool isAV() const;
        bool isSeekIndex() const;
    };

    ContainerReader();
    ~ContainerReader();
    ContainerReader(const ContainerReader&) = delete;
    ContainerReader& operator=(const ContainerReader&) = delete;
    ContainerReader(ContainerReader&&) noexcept;
    ContainerReader& operator=(ContainerReader&&) noexcept;

    // Each returns false and sets error() when the input is not a valid ".acf" file.
    bool open(const std::string& path);
    bool openMemory(const uint8_t* data, std::size_t size);
    const std::string& error() const { return error_; }

    int64_t fileSize() const { return fileSize_; }
    // The three constants of the fixed header, at offsets 6, 10 and 22.
    int32_t fieldAt6() const { return fieldAt6_; }
    int32_t fieldAt10() const { return fieldAt10_; }
    int32_t fieldAt22() const { return fieldAt22_; }
    int64_t headerLength() const { return headerLength_; }
    const std::array<uint8_t, kKeyLength>& scrambleKey() const { return scrambleKey_; }
    const PropertySet& properties() const { return properties_; }
    const std::vector<Stream>& streams() const { return streams_; }
    int64_t paddingLength() const { return paddingLength_; }

    // Hands the body of stream `index` to `sink` in pieces, deciphered when it is an AV stream,
    // starting `from` bytes into the body (a seek entry's offset, say).
    // Stops and returns false when the file cannot be read or the sink returns false.
    bool readBody(std::size_t index, const std::function<bool(const uint8_t*, std::size_t)>& sink,
                  int64_t from = 0);
    // The same body cut into Ogg pages (through libogg), each handed to onPage while it is
    // valid; at most `reach` bytes are read from `from`, pages or not. Stops and returns false as
    // readBody does, when onPage returns false, or at the reach.
    bool readPages(std::size_t index, const std::function<bool(ogg_page& page)>& onPage,
                   int64_t from = 0, int64_t reach = INT64_MAX);

    // The value of the first entry with this key.
    static std::optional<std::string> property(const PropertySet& set, const std::string& key);

private:
    class Source;
    class FileSource;
    class MemorySource;

    bool parse();
    bool parseHeader(const std::vector<uint8_t>& header);
    bool readProperties(const uint8_t* data, int64_t& position, int64_t limit,
                        const std::string& label, PropertySet& into);
    bool checkNumbers(std::size_t index);
    bool checkBodies();
    bool checkPadding();
    bool checkAVStream(std::size_t index);
    bool readSeekIndex(std::size_t index);
    bool fail(const std::string& reason);

    std::unique_ptr<Source> source_;
    std::string error_;
    int64_t fileSize_ = 0;
    int32_t fieldAt6_ = 0;
    int32_t fieldAt10_ = 0;
    int32_t fieldAt22_ = 0;
    int64_t headerLength_ = 0;
    std::array<uint8_t, kKeyLength> scrambleKey_{};
    PropertySet properties_;
    std::vector<Stream> streams_;
    int64_t paddingLength_ = 0;
    int64_t seekEntriesRead_ = 0;  // in all the seek indexes so far
};
