#include "base/LargeAllocations.h"

#include <malloc.h>

namespace LargeAllocations {

namespace {

// glibc's own starting value, kept fixed instead of following the largest block freed.
constexpr int kThresholdBytes = 128 * 1024;

}  // namespace

void returnToTheSystem() {
    mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
}

}  // namespace LargeAllocations
