#pragma once

#include <cstdint>

// The facts of the ".acf" file format, in one place for the writer, the reader and the seek
// index, so they cannot drift apart. Every integer in the file is big-endian.
namespace AcfFormat {

// Fixed part of the header, stored as it is: magic, three constant fields, the header length
// and the key that scrambles everything after it up to the end of the header.
constexpr char kMagic[] = {'h', 'f', 'r', 'a', 'm', 'e'};
constexpr int64_t kMagicLength = sizeof(kMagic);
constexpr int64_t kFieldAt6Offset = 6;
constexpr int32_t kFieldAt6 = 1;  // int32
constexpr int64_t kFieldAt10Offset = 10;
constexpr int32_t kFieldAt10 = 5;            // int32
constexpr int64_t kHeaderLengthOffset = 14;  // int64: magic to end marker inclusive
constexpr int64_t kFieldAt22Offset = 22;
constexpr int32_t kFieldAt22 = 1;  // int16
constexpr int64_t kScrambleKeyOffset = 24;
constexpr int kScrambleKeyLength = 40;
constexpr int64_t kFixedHeaderLength = 64;

// Scrambled part: container properties, int32 stream count, per stream an int64 body start, an
// int64 body end (absolute, end exclusive) and its properties; then the end marker.
constexpr int64_t kStreamCountLength = 4;
constexpr int64_t kStreamOffsetsLength = 16;
constexpr char kEndMarker[] = {'e', 'o', 'h'};
constexpr int64_t kEndMarkerLength = sizeof(kEndMarker);
// A property set: int32 count, then per entry an int16 length and the "key=value" bytes.
constexpr int64_t kPropertyCountLength = 4;
constexpr int64_t kPropertyEntryLengthLength = 2;
constexpr int64_t kLargestPropertyEntry = 65535;

// Bodies follow the header without gaps; zero padding in whole blocks then makes the file at
// least this much longer than its header.
constexpr int64_t kMinimumBodyLength = 524288;
constexpr int64_t kPaddingBlock = 1024;

// Zero bytes after bodies totalling `bodies` bytes.
constexpr int64_t paddingLength(int64_t bodies) {
    const int64_t shortfall = kMinimumBodyLength - bodies;
    return shortfall > 0 ? (shortfall + kPaddingBlock - 1) / kPaddingBlock * kPaddingBlock : 0;
}

// Header length for container properties of `containerProperties` bytes and `streamTable`
// bytes of stream entries (offsets and properties).
constexpr int64_t headerLength(int64_t containerProperties, int64_t streamTable) {
    return kFixedHeaderLength + containerProperties + kStreamCountLength + streamTable +
           kEndMarkerLength;
}

// Seek index body, stored plainly: magic with a zero byte, int32 1, int32 0, int32 entry count,
// then per entry int64 offset, int32 serial number, int64 position, int64 time in milliseconds.
constexpr char kSeekIndexMagic[] = {'A', 'V', 'S', 'e', 'e', 'k', 'I', 'n', 'd', 'e', 'x', '\0'};
constexpr int64_t kSeekIndexMagicLength = sizeof(kSeekIndexMagic);
constexpr int32_t kSeekIndexFieldAt12 = 1;
constexpr int32_t kSeekIndexFieldAt16 = 0;
constexpr int64_t kSeekIndexHeaderLength = 24;
constexpr int64_t kSeekEntryLength = 28;

constexpr int64_t seekIndexLength(int64_t entryCount) {
    return kSeekIndexHeaderLength + kSeekEntryLength * entryCount;
}
// The Ogg serial numbers of an AV body's two tracks, which its seek entries name.
constexpr int32_t kAudioSerial = 0;
constexpr int32_t kVideoSerial = 1;

// Times ("content-duration", seek entry times) are milliseconds that the writer holds to 32 bits.
constexpr int64_t kLongestDuration = 2147483647;
// A stream's duration is recorded before its body is written, from the source's length or the
// chosen range, while its last frame and sound packet may start a little after that: a seek
// entry may lie this many milliseconds past the duration.
constexpr int64_t kSeekTimeSlack = 1000;

// What a reader believes of a file before it spends memory or time on it. The writer stays far
// below every one of them (a header of a few kilobytes, six streams, a few dozen properties, an
// index entry per keyframe), so only a damaged or hostile file reaches them; it is refused as
// such. The player's reader holds files to the same numbers. The program's reader holds every
// seek index of a file at once, so it takes kMostSeekEntries as the most for all of them together;
// and a thumbnail decodes a picture of at most kLargestPictureArea, so that the area bounds the
// memory one thumbnail takes (see the thumbnailer in the README).
namespace Limit {
constexpr int64_t kLargestHeader = 1048576;       // bytes, magic to end marker
constexpr int32_t kMostProperties = 1024;         // entries in one property set
constexpr int64_t kLongestKey = 256;              // bytes before the "="
constexpr int64_t kLongestValue = 16384;          // bytes after the "="
constexpr int32_t kMostStreams = 256;             // streams in the stream table
constexpr int64_t kMostSeekEntries = 1000000;     // entries in one seek index
constexpr int64_t kLargestPictureSide = 8192;     // pixels, width or height of a profile
constexpr int64_t kLargestPictureArea = 8388608;  // pixels, width times height
}  // namespace Limit

// AV bodies are enciphered with crx and a key of this many bytes, stored in hexadecimal.
constexpr int kStreamKeyLength = 8;
constexpr char kCrx[] = "crx";

// Content types.
constexpr char kContentTypeAV[] = "zephra-av";
constexpr char kContentTypeSeekIndex[] = "zephra-av-seek-index";

// Property keys.
namespace Key {
// Container.
constexpr char kVendor[] = "vendor";
constexpr char kEncoderEdition[] = "encoder-edition";
constexpr char kEncoderVersion[] = "encoder-version";
constexpr char kEncoderBuild[] = "encoder-build";
constexpr char kEncoderBuildDate[] = "encoder-build-date";
constexpr char kSecurityModel[] = "security-model";
constexpr char kUseSecurity[] = "use-security";
constexpr char kSecurityKey[] = "security-key";
constexpr char kContentExpireDate[] = "content-expire-date";
constexpr char kEncoderType[] = "encoder-type";
constexpr char kFeatureMask[] = "feature-mask";
// Every stream.
constexpr char kContentName[] = "content-name";
constexpr char kContentId[] = "content-id";
constexpr char kContentType[] = "content-type";
// AV streams.
constexpr char kAudioBitrate[] = "audio-bitrate";
constexpr char kVideoBitrate[] = "video-bitrate";
constexpr char kRequiredBitrate[] = "required-bitrate";
constexpr char kContentDuration[] = "content-duration";
constexpr char kVideoWidth[] = "video-width";
constexpr char kVideoHeight[] = "video-height";
constexpr char kVideoFpsNum[] = "video-fps-num";
constexpr char kVideoFpsDen[] = "video-fps-den";
constexpr char kAudioChannels[] = "audio-channels";
constexpr char kAudioSampleRate[] = "audio-sample-rate";
constexpr char kEncryptionMode[] = "encryption-mode";
constexpr char kEncryptionKey[] = "encryption-key";
// Seek index streams.
constexpr char kContentRefId[] = "content-ref-id";
}  // namespace Key

}  // namespace AcfFormat
