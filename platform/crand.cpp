#include "platform/crand.h"

#include <atomic>

namespace platform {
namespace {
// Linear congruential generator with the classic ANSI C constants.
std::atomic<unsigned> g_state{1u};
}  // namespace

void csrand(unsigned seed) { g_state.store(seed); }

int crand() {
    unsigned s = g_state.load();
    s = s * 1103515245u + 12345u;
    g_state.store(s);
    return static_cast<int>((s >> 16) & 0x7FFFu);
}

}  // namespace platform
