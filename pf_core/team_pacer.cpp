#include "pf_core/team_pacer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace team_pacer {
namespace {

using clock = std::chrono::steady_clock;

constexpr int64_t kLateNs = 500000;       // a start this late counts as late
constexpr int64_t kProbeNs = 1000000000;  // calm time before one more thread is tried
constexpr unsigned kWindow = 0xFu;        // the last four judged regions
constexpr int kLateInWindow = 2;          // late starts among them that halve the team

bool enabled = true;
int limit = 0;  // 0: no limit yet
int team_size = 0;
int64_t opened = 0;
int64_t last_change = 0;
unsigned recent = 0;  // one bit per judged region, newest lowest: 1 when late
std::atomic<int64_t> latest{0};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now().time_since_epoch()).count();
}

}  // namespace

int size(int wanted) {
    if (wanted < 1) wanted = 1;
    if (limit == 0 || !enabled) return wanted;
    if (limit < wanted && now_ns() - last_change >= kProbeNs) {
        ++limit;
        last_change = now_ns();
    }
    return std::min(wanted, limit);
}

void begin(int team) {
    team_size = team;
    opened = now_ns();
    latest.store(opened, std::memory_order_relaxed);
}

void arrive(int t) {
    if (t == 0 || team_size < 2) return;
    const int64_t at = now_ns();
    int64_t seen = latest.load(std::memory_order_relaxed);
    while (at > seen && !latest.compare_exchange_weak(seen, at, std::memory_order_relaxed)) {
    }
}

void end() {
    if (team_size < 2 || !enabled) return;
    const bool late = latest.load(std::memory_order_relaxed) - opened > kLateNs;
    recent = ((recent << 1) | (late ? 1u : 0u)) & kWindow;
    if (late && __builtin_popcount(recent) >= kLateInWindow) {
        limit = std::max(1, team_size / 2);
        last_change = now_ns();
        recent = 0;
    }
}

void reset() {
    limit = 0;
    team_size = 0;
    last_change = 0;
    recent = 0;
}

int allowance() { return limit; }

void set_enabled(bool on) { enabled = on; }

}  // namespace team_pacer
