#include "pf_core/CvAlloc.h"

#include <atomic>
#include <cstring>

#include <opencv2/core.hpp>

namespace pf_memory {
namespace {
std::atomic<int> g_skip{0};
std::atomic<int> g_fail{0};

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

}  // namespace pf_memory
