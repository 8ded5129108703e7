#pragma once
// Aligned, zeroed storage for particle buffers and generator blocks.
// Every allocation of the particle-filter core goes through here, so a failed
// allocation is always seen as a null pointer (never an exception) and tests
// can make chosen allocations fail.
#include <cstddef>

namespace pf_memory {

// 64-byte aligned block of `bytes` bytes, zeroed; nullptr when the size is 0
// or the memory cannot be had.
void* allocate_zeroed(std::size_t bytes);
// Frees a block from allocate_zeroed; null is ignored.
void release(void* block);

// The machine's physical memory in bytes (sysconf), or the size a test set
// with set_machine_memory.
std::size_t machine_memory();
// True when a set of blocks of `bytes` bytes in all can be held at once: no
// more than the machine's physical memory. Storage beyond that is refused
// before any of it is requested, as a request the system grants lazily would
// end the process when touched.
bool fits_in_memory(std::size_t bytes);

// Rounds a byte count up to a multiple of 32.
constexpr std::size_t round_up32(std::size_t bytes) { return (bytes + 31) & ~std::size_t(31); }

// Test seam: after `skip` further successful allocations, the next `count`
// allocations fail. reset_allocation_failures() turns this off.
void fail_allocations(int skip, int count = 1);
void reset_allocation_failures();
// Test seam: machine_memory() gives `bytes` (0: the machine's own again).
void set_machine_memory(std::size_t bytes);

}  // namespace pf_memory
