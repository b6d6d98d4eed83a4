#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "container/PageRecord.h"

class EncodedStream;
class PageSource;

// One codec packet read back from the pages of a logical stream.
struct ReadPacket {
    std::vector<uint8_t> bytes;
    bool endOfStream = false;
};

// Everything a sink's packet writer produced, taken from its page side.
struct DrainedStream {
    std::vector<PageRecord> headerPages;
    std::vector<PageRecord> dataPages;  // up to the end-of-stream page
    std::vector<ReadPacket> packets;    // header packets first
    bool aborted = false;               // the queue closed before the end of the stream
};

// Takes every page the stream has queued (header pages included) and reads the packets back.
// Call after the sink has seen its end of stream.
DrainedStream drainPages(PageSource& source);

bool contains(const std::vector<uint8_t>& bytes, const std::string& text);

// Starts each stream through a muxer (audio before video, as the AV stream adds them), lets
// feed() drive the sinks, then writes every page to path as a plain Ogg file.
void muxToFile(const std::vector<EncodedStream*>& streams, const std::function<void()>& feed,
               const std::string& path);

// ffprobe's key=value answers about the first stream of a kind ("v" or "a"), frames counted.
std::map<std::string, std::string> probeStream(const std::string& path, const std::string& kind);

// Decoded audio of the first audio stream as interleaved floats.
std::vector<float> decodeAudio(const std::string& path);
// Decoded luma of every frame of the first video stream, frame after frame.
std::vector<uint8_t> decodeLuma(const std::string& path);
