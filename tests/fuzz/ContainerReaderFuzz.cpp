// libFuzzer target: the ".acf" parser must accept or refuse any bytes without reading outside
// them, and an accepted file's bodies must read back within bounds.
//
// An input is a file whose header is left plain: the harness scrambles it with the key the input
// itself carries, so the mutator works on property sets and the stream table directly instead
// of on scrambled bytes, where nearly every change breaks the scramble. Each input is tried
// with its header length as stored and, when they differ, with the length that ends at its first
// end marker (an inserted or removed byte then still leaves a readable header). Each is also
// tried with the zero padding added, which is half a megabyte for small files, far too much for
// the fuzzer to invent:
//   mkdir -p /tmp/acf-corpus && ./build-fuzz/ContainerReaderFuzz /tmp/acf-corpus tests/fuzz/corpus
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "container/AcfFormat.h"
#include "container/ByteEncoding.h"
#include "container/ContainerReader.h"
#include "container/HeaderScrambler.h"

namespace {

void parse(const uint8_t* data, std::size_t size) {
    ContainerReader reader;
    if (!reader.openMemory(data, size)) return;
    for (std::size_t i = 0; i < reader.streams().size(); ++i) {
        reader.readBody(i, [](const uint8_t*, std::size_t) { return true; });
    }
}

void parseWithAndWithoutPadding(const std::vector<uint8_t>& file, int64_t headerLength) {
    parse(file.data(), file.size());
    const int64_t bodies = static_cast<int64_t>(file.size()) - headerLength;
    const int64_t padding = AcfFormat::paddingLength(bodies);
    if (padding <= 0) return;
    std::vector<uint8_t> padded(file);
    padded.resize(file.size() + static_cast<std::size_t>(padding), 0);
    parse(padded.data(), padded.size());
}

// The plain input with its header scrambled over [64, headerLength), the length stored at its
// place in the fixed part.
void scrambleAndParse(const uint8_t* data, std::size_t size, int64_t headerLength) {
    std::vector<uint8_t> file(data, data + size);
    int64_t position = AcfFormat::kHeaderLengthOffset;
    putInt64(headerLength, file.data(), position);
    HeaderScrambler(file.data() + AcfFormat::kScrambleKeyOffset)
        .scramble(file.data() + AcfFormat::kFixedHeaderLength,
                  headerLength - AcfFormat::kFixedHeaderLength);
    parseWithAndWithoutPadding(file, headerLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto total = static_cast<int64_t>(size);
    if (total < AcfFormat::kFixedHeaderLength) {
        parse(data, size);
        return 0;
    }
    int64_t position = AcfFormat::kHeaderLengthOffset;
    const int64_t stored = getInt64(data, position);
    if (stored >= AcfFormat::kFixedHeaderLength && stored <= total) {
        scrambleAndParse(data, size, stored);
    } else {
        // The reader must refuse an impossible length by itself.
        parse(data, size);
    }
    const uint8_t* begin = data + AcfFormat::kFixedHeaderLength;
    const uint8_t* end = data + size;
    const uint8_t* marker = std::search(begin, end, AcfFormat::kEndMarker,
                                        AcfFormat::kEndMarker + AcfFormat::kEndMarkerLength);
    if (marker != end) {
        const int64_t fitted = (marker - data) + AcfFormat::kEndMarkerLength;
        if (fitted != stored) scrambleAndParse(data, size, fitted);
    }
    return 0;
}
