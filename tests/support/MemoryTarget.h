#pragma once

#include <cstdint>
#include <memory>

#include "container/ContainerWriter.h"
#include "tests/support/MemoryOutputStream.h"

// Hands a container writer a memory stream instead of its file and keeps it for the test.
struct MemoryTarget {
    std::unique_ptr<MemoryOutputStream> stream;
    // failAfter: see MemoryOutputStream.
    void attachTo(ContainerWriter& writer, int64_t failAfter = -1);
};
