#include "thumbnail/AcfThumbnail.h"

#include <ogg/ogg.h>

#include <memory>

#include "base/CheckedArithmetic.h"
#include "container/AcfFormat.h"
#include "thumbnail/OggLogicalStream.h"
#include "thumbnail/TheoraPictureDecoder.h"

namespace {

// The header pages open every body, a few kilobytes in all; a file that has not shown them
// by here is damaged, and reading on would only cost time.
constexpr int64_t kHeaderReach = 4 * 1024 * 1024;
// A seek entry names the page where its keyframe starts; a keyframe of the largest picture is
// well under this.
constexpr int64_t kKeyframeReach = 16 * 1024 * 1024;

bool isHeaderPacket(const ogg_packet& packet) {
    return packet.bytes > 0 && (packet.packet[0] & 0x80) != 0;
}

// The area of a stream's picture as its profile records it; the reader has held both sides and
// their product to the limits, so only a reader's mistake could make it overflow.
int64_t pictureArea(const ContainerReader::Stream& stream) {
    const int64_t width = stream.number(AcfFormat::Key::kVideoWidth).value_or(0);
    const int64_t height = stream.number(AcfFormat::Key::kVideoHeight).value_or(0);
    return CheckedArithmetic::product(width, height).value_or(0);
}

// Reads the body's header pages into the decoder; the video stream's serial number, or why
// the body has no Theora stream with whole headers.
Expected<int> readHeaders(ContainerReader& reader, std::size_t body,
                          TheoraPictureDecoder& decoder) {
    std::unique_ptr<OggLogicalStream> video;
    std::optional<Error> failure;
    reader.readPages(
        body,
        [&](ogg_page& page) {
            if (!video) {
                // Every stream's first page comes before any other page; its one packet says what
                // the stream holds.
                if (!ogg_page_bos(&page)) return false;
                auto candidate = std::make_unique<OggLogicalStream>(ogg_page_serialno(&page));
                for (ogg_packet packet : candidate->take(page)) {
                    if (!TheoraPictureDecoder::isIdentificationHeader(packet)) break;
                    Expected<void> taken = decoder.takeHeader(packet);
                    if (!taken) {
                        failure = taken.error();
                        return false;
                    }
                    video = std::move(candidate);
                    break;
                }
                return true;
            }
            if (ogg_page_serialno(&page) != video->serial()) return true;
            for (ogg_packet packet : video->take(page)) {
                Expected<void> taken = decoder.takeHeader(packet);
                if (!taken) {
                    failure = taken.error();
                    return false;
                }
                if (decoder.ready()) break;
            }
            return !decoder.ready();
        },
        0, kHeaderReach);
    if (failure) return *failure;
    if (!video || !decoder.ready()) {
        return Error{"the video of the largest profile has no whole Theora headers"};
    }
    return video->serial();
}

// Reads the body from `from` and decodes the first keyframe of the video stream shown at or
// after targetMs.
bool decodeKeyframe(ContainerReader& reader, std::size_t body, int serial, int64_t from,
                    int64_t targetMs, TheoraPictureDecoder& decoder) {
    OggLogicalStream video(serial);
    bool decoded = false;
    reader.readPages(
        body,
        [&](ogg_page& page) {
            if (ogg_page_serialno(&page) != serial) return true;
            const std::vector<ogg_packet>& packets = video.take(page);
            if (packets.empty()) return true;
            // One frame per packet: the last packet carries the page's granule position, and
            // the ones before it come one frame earlier each.
            const int64_t lastFrame = decoder.frameOf(packets.back().granulepos);
            for (std::size_t i = 0; i < packets.size() && !decoded; ++i) {
                ogg_packet packet = packets[i];
                const int64_t frame =
                    lastFrame < 0 ? -1 : lastFrame - static_cast<int64_t>(packets.size() - 1 - i);
                if (isHeaderPacket(packet) || decoder.millisecondsOf(frame) < targetMs) continue;
                decoded = decoder.decodeKeyframe(packet);
            }
            return !decoded;
        },
        from, kKeyframeReach);
    return decoded;
}

}  // namespace

std::optional<std::size_t> AcfThumbnail::largestProfile(const ContainerReader& reader) {
    std::optional<std::size_t> largest;
    int64_t largestArea = -1;
    int64_t largestBitrate = -1;
    const auto& streams = reader.streams();
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!streams[i].isAV()) continue;
        const int64_t area = pictureArea(streams[i]);
        const int64_t bitrate = streams[i].number(AcfFormat::Key::kRequiredBitrate).value_or(0);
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

Expected<RgbPicture> AcfThumbnail::make(const std::string& path, int32_t longestSide) {
    ContainerReader reader;
    if (!reader.open(path)) return Error{reader.error()};
    const std::optional<std::size_t> body = largestProfile(reader);
    if (!body || pictureArea(reader.streams()[*body]) == 0) {
        return Error{"the file holds no video profile"};
    }
    const ContainerReader::Stream& profile = reader.streams()[*body];

    TheoraPictureDecoder decoder(
        static_cast<int32_t>(profile.number(AcfFormat::Key::kVideoWidth).value_or(0)),
        static_cast<int32_t>(profile.number(AcfFormat::Key::kVideoHeight).value_or(0)));
    const Expected<int> serial = readHeaders(reader, *body, decoder);
    if (!serial) return serial.error();

    // The seek index that refers to this profile; without one the body is read from its start.
    static const std::vector<SeekEntry> kNoEntries;
    const std::vector<SeekEntry>* entries = &kNoEntries;
    const std::optional<std::string> id = profile.property(AcfFormat::Key::kContentId);
    for (const ContainerReader::Stream& stream : reader.streams()) {
        if (stream.isSeekIndex() && stream.seekEntries &&
            stream.property(AcfFormat::Key::kContentRefId) == id) {
            entries = &*stream.seekEntries;
            break;
        }
    }
    const int64_t target = profile.number(AcfFormat::Key::kContentDuration).value_or(0) / 10;
    auto offsetBefore = [&](int64_t time) {
        const std::optional<SeekEntry> entry = startingEntry(*entries, *serial, time);
        return entry ? entry->offset : 0;
    };
    // A clip whose keyframes all come before a tenth of it shows its first picture.
    if (!decodeKeyframe(reader, *body, *serial, offsetBefore(target), target, decoder) &&
        !decodeKeyframe(reader, *body, *serial, offsetBefore(0), 0, decoder)) {
        return Error{"no picture of the largest profile could be decoded"};
    }
    RgbPicture picture = decoder.picture(longestSide, longestSide);
    if (picture.empty()) return Error{"the decoded picture cannot be converted"};
    return picture;
}
