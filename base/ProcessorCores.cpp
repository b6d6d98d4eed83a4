/*
 * Counts the cores in the calling thread's affinity mask; if that fails, uses the hardware count,
 * raised to 1 because it may be 0.
 */
#include "base/ProcessorCores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace ProcessorCores {

int usable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace ProcessorCores
