#include "thumbnail/AcfThumbnail.h"

#include <ogg/ogg.h>

#include <charconv>
#include <functional>
#include <memory>

#include "container/AcfFormat.h"
#include "thumbnail/TheoraPictureDecoder.h"

namespace {

// The header pages open every body, a few kilobytes in all; a file that has not shown them
// by here is damaged, and reading on would only cost time.
constexpr int64_t kHeaderReach = 4 * 1024 * 1024;
// A seek entry names the page where its keyframe starts; a keyframe of the largest picture is
// well under this.
constexpr int64_t kKeyframeReach = 16 * 1024 * 1024;

int64_t decimalOr(const std::optional<std::string>& text, int64_t fallback) {
    if (!text) return fallback;
    int64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    return error == std::errc() && stop == end && !text->empty() ? value : fallback;
}

// Cuts a byte stream into Ogg pages.
class PageCutter {
public:
    PageCutter() { ogg_sync_init(&sync_); }
    ~PageCutter() { ogg_sync_clear(&sync_); }
    PageCutter(const PageCutter&) = delete;
    PageCutter& operator=(const PageCutter&) = delete;

    // Hands each page completed by these bytes to onPage until it returns false; returns
    // whether every page was taken.
    bool feed(const uint8_t* bytes, std::size_t count,
              const std::function<bool(ogg_page&)>& onPage) {
        char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(count));
        if (!buffer) return false;
        std::copy(bytes, bytes + count, buffer);
        ogg_sync_wrote(&sync_, static_cast<long>(count));
        ogg_page page;
        int result;
        // A negative result only reports bytes skipped to find the next page.
        while ((result = ogg_sync_pageout(&sync_, &page)) != 0) {
            if (result > 0 && !onPage(page)) return false;
        }
        return true;
    }

private:
    ogg_sync_state sync_;
};

// The packets of one logical stream, put back together from its pages.
class LogicalStream {
public:
    explicit LogicalStream(int serial) { ogg_stream_init(&state_, serial); }
    ~LogicalStream() { ogg_stream_clear(&state_); }
    LogicalStream(const LogicalStream&) = delete;
    LogicalStream& operator=(const LogicalStream&) = delete;

    int serial() const { return state_.serialno; }
    // Takes a page of this stream and returns the packets that end on it, valid until the next
    // page. A packet begun on a page not seen (the first page read after a jump) is left out.
    const std::vector<ogg_packet>& take(ogg_page& page) {
        packets_.clear();
        if (ogg_stream_pagein(&state_, &page) != 0) return packets_;
        ogg_packet packet;
        int result;
        while ((result = ogg_stream_packetout(&state_, &packet)) != 0) {
            if (result > 0) packets_.push_back(packet);
        }
        return packets_;
    }

private:
    ogg_stream_state state_;
    std::vector<ogg_packet> packets_;
};

bool isHeaderPacket(const ogg_packet& packet) {
    return packet.bytes > 0 && (packet.packet[0] & 0x80) != 0;
}

AcfThumbnail::Result failure(const std::string& reason) {
    AcfThumbnail::Result result;
    result.error = reason;
    return result;
}

// Reads the body's header pages into the decoder; the video stream's serial number, or nothing
// when the body has no Theora stream with whole headers.
std::optional<int> readHeaders(ContainerReader& reader, std::size_t body,
                               TheoraPictureDecoder& decoder) {
    PageCutter cutter;
    std::unique_ptr<LogicalStream> video;
    bool failed = false;
    int64_t read = 0;
    reader.readBody(body, [&](const uint8_t* bytes, std::size_t count) {
        read += static_cast<int64_t>(count);
        cutter.feed(bytes, count, [&](ogg_page& page) {
            if (!video) {
                // Every stream's first page comes before any other page; its one packet
                // says what the stream holds.
                if (!ogg_page_bos(&page)) {
                    failed = true;
                    return false;
                }
                auto candidate = std::make_unique<LogicalStream>(ogg_page_serialno(&page));
                for (ogg_packet packet : candidate->take(page)) {
                    if (TheoraPictureDecoder::isIdentificationHeader(packet) &&
                        decoder.takeHeader(packet)) {
                        video = std::move(candidate);
                    }
                    break;
                }
                return true;
            }
            if (ogg_page_serialno(&page) != video->serial()) return true;
            for (ogg_packet packet : video->take(page)) {
                if (decoder.ready()) break;
                if (!decoder.takeHeader(packet)) failed = true;
                if (failed) break;
            }
            return !failed && !decoder.ready();
        });
        return !failed && !decoder.ready() && read < kHeaderReach;
    });
    if (!video || !decoder.ready()) return std::nullopt;
    return video->serial();
}

// Reads the body from `from` and decodes the first keyframe of the video stream shown at or
// after targetMs.
bool decodeKeyframe(ContainerReader& reader, std::size_t body, int serial, int64_t from,
                    int64_t targetMs, TheoraPictureDecoder& decoder) {
    PageCutter cutter;
    LogicalStream video(serial);
    bool decoded = false;
    int64_t read = 0;
    reader.readBody(
        body,
        [&](const uint8_t* bytes, std::size_t count) {
            read += static_cast<int64_t>(count);
            cutter.feed(bytes, count, [&](ogg_page& page) {
                if (ogg_page_serialno(&page) != serial) return true;
                const std::vector<ogg_packet>& packets = video.take(page);
                if (packets.empty()) return true;
                // One frame per packet: the last packet carries the page's granule position,
                // and the ones before it come one frame earlier each.
                const int64_t lastFrame = decoder.frameOf(packets.back().granulepos);
                for (std::size_t i = 0; i < packets.size() && !decoded; ++i) {
                    ogg_packet packet = packets[i];
                    const int64_t frame =
                        lastFrame < 0 ? -1
                                      : lastFrame - static_cast<int64_t>(packets.size() - 1 - i);
                    if (isHeaderPacket(packet) || decoder.millisecondsOf(frame) < targetMs) {
                        continue;
                    }
                    decoded = decoder.decodeKeyframe(packet);
                }
                return !decoded;
            });
            return !decoded && read < kKeyframeReach;
        },
        from);
    return decoded;
}

}  // namespace

std::optional<std::size_t> AcfThumbnail::largestProfile(const ContainerReader& reader) {
    using AcfFormat::Key::kRequiredBitrate;
    using AcfFormat::Key::kVideoHeight;
    using AcfFormat::Key::kVideoWidth;
    std::optional<std::size_t> largest;
    int64_t largestArea = -1;
    int64_t largestBitrate = -1;
    const auto& streams = reader.streams();
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!streams[i].isAV()) continue;
        const int64_t area = decimalOr(streams[i].property(kVideoWidth), 0) *
                             decimalOr(streams[i].property(kVideoHeight), 0);
        const int64_t bitrate = decimalOr(streams[i].property(kRequiredBitrate), 0);
        if (area > largestArea || (area == largestArea && bitrate > largestBitrate)) {
            largest = i;
            largestArea = area;
            largestBitrate = bitrate;
        }
    }
    return largest;
}

std::optional<SeekEntry> AcfThumbnail::startingEntry(const std::vector<SeekEntry>& entries,
                                                     int32_t videoSerial, int64_t targetMs) {
    std::optional<SeekEntry> start;
    for (const SeekEntry& entry : entries) {
        if (entry.serialNumber != videoSerial) continue;
        if (start && entry.time > targetMs) break;
        start = entry;
    }
    return start;
}

AcfThumbnail::Result AcfThumbnail::make(const std::string& path, int32_t longestSide) {
    ContainerReader reader;
    if (!reader.open(path)) return failure(reader.error());
    const std::optional<std::size_t> body = largestProfile(reader);
    if (!body) return failure("the file holds no video profile");
    const ContainerReader::Stream& profile = reader.streams()[*body];

    TheoraPictureDecoder decoder;
    const std::optional<int> serial = readHeaders(reader, *body, decoder);
    if (!serial) return failure("the video of the largest profile has no whole Theora headers");

    // The seek index that refers to this profile; without one the body is read from its start.
    std::vector<SeekEntry> entries;
    const std::optional<std::string> id = profile.property(AcfFormat::Key::kContentId);
    for (const ContainerReader::Stream& stream : reader.streams()) {
        if (stream.isSeekIndex() && stream.seekEntries &&
            stream.property(AcfFormat::Key::kContentRefId) == id) {
            entries = *stream.seekEntries;
            break;
        }
    }
    const int64_t target = decimalOr(profile.property(AcfFormat::Key::kContentDuration), 0) / 10;
    auto offsetBefore = [&](int64_t time) {
        const std::optional<SeekEntry> entry = startingEntry(entries, *serial, time);
        return entry ? entry->offset : 0;
    };
    // A clip whose keyframes all come before a tenth of it shows its first picture.
    if (!decodeKeyframe(reader, *body, *serial, offsetBefore(target), target, decoder) &&
        !decodeKeyframe(reader, *body, *serial, offsetBefore(0), 0, decoder)) {
        return failure("no picture of the largest profile could be decoded");
    }
    Result result;
    result.picture = decoder.picture(longestSide, longestSide);
    if (result.picture.empty()) result.error = "the decoded picture cannot be converted";
    return result;
}
