// libFuzzer target: the ".acf" parser must accept or refuse any bytes without reading outside
// them, and an accepted file's bodies must read back within bounds.
//
// Each input is parsed twice: as it is, and as a file whose zero padding was left off (the
// padding is half a megabyte for small files, far too much for the fuzzer to invent). Seeds
// with an all-zero scrambling key keep the header readable to the mutator:
//   mkdir -p /tmp/acf-corpus && ./build-fuzz/ContainerReaderFuzz /tmp/acf-corpus tests/fuzz/corpus
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/ByteEncoding.h"
#include "container/ContainerReader.h"

namespace {

void parse(const uint8_t* data, std::size_t size) {
    ContainerReader reader;
    if (!reader.openMemory(data, size)) return;
    for (std::size_t i = 0; i < reader.streams().size(); ++i) {
        reader.readBody(i, [](const uint8_t*, std::size_t) { return true; });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parse(data, size);
    if (size < 64) return 0;
    int64_t position = 14;
    const int64_t headerLength = getInt64(data, position);
    const auto total = static_cast<int64_t>(size);
    if (headerLength < 64 || headerLength > total) return 0;
    const int64_t shortfall = 524288 - (total - headerLength);
    if (shortfall <= 0) return 0;
    std::vector<uint8_t> padded(data, data + size);
    padded.resize(size + static_cast<std::size_t>((shortfall + 1023) / 1024 * 1024), 0);
    parse(padded.data(), padded.size());
    return 0;
}
