#include "base/LargeAllocations.h"

#include <malloc.h>

namespace LargeAllocations {

namespace {

// Fixed instead of following the largest block freed: above a chunk encoder's largest block, and
// below a decoded picture of a high-definition source.
constexpr int kThresholdBytes = 2 * 1024 * 1024;

}  // namespace

void returnToTheSystem() {
    mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
}

}  // namespace LargeAllocations
