/*
 * Wraps OpenCV's fastMalloc and fastFree, so a block from here must go back through release, not
 * free or delete. Each non-empty request first passes the injected-failure counters, then the
 * allocator. The memory limit is separate: allocate_zeroed does not consult it, so callers ask
 * fits_in_memory themselves beforehand. Counters and limit are process-wide atomics.
 */
#include "pf_core/CvAlloc.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

namespace pf_memory {
namespace {
std::atomic<int> g_skip{0};
std::atomic<int> g_fail{0};
std::atomic<std::size_t> g_machine_memory{0};

// Skips are used up only while failures are pending. After fail_allocations(2, 1), two requests
// pass, the third fails and the fourth passes.
bool injected_failure() {
    if (g_fail.load() <= 0) return false;
    if (g_skip.load() > 0) {
        --g_skip;
        return false;
    }
    --g_fail;
    return true;
}
}  // namespace

void* allocate_zeroed(std::size_t bytes) {
    if (bytes == 0 || injected_failure()) return nullptr;
    void* block = nullptr;
    try {
        block = cv::fastMalloc(bytes);
    } catch (const cv::Exception&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (block) std::memset(block, 0, bytes);
    return block;
}

std::size_t machine_memory() {
    const std::size_t set = g_machine_memory.load();
    if (set != 0) return set;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return SIZE_MAX;  // unknown: the allocator decides
    const std::size_t p = static_cast<std::size_t>(pages), s = static_cast<std::size_t>(page_size);
    // Dividing first keeps the test itself from overflowing; a product too large for size_t
    // becomes SIZE_MAX.
    return p > SIZE_MAX / s ? SIZE_MAX : p * s;
}

bool fits_in_memory(std::size_t bytes) { return bytes <= machine_memory(); }

void release(void* block) {
    if (block) cv::fastFree(block);
}

void fail_allocations(int skip, int count) {
    g_skip = skip;
    g_fail = count;
}

void reset_allocation_failures() {
    g_skip = 0;
    g_fail = 0;
}

void set_machine_memory(std::size_t bytes) { g_machine_memory = bytes; }

}  // namespace pf_memory
