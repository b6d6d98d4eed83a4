#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One buffer for a sink, handed over `copies` times in a row (a picture shown for several frame
// slots). The bytes are shared by every sink of the stream and never written again while one
// holds them.
struct Delivery {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    int64_t size = 0;
    int64_t copies = 1;
};
