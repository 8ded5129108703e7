/*
 * Serves tick reads and sleeps from one mutex-guarded set of hooks, falling back to the real clock
 * where a hook is empty or the rate is not positive. Function hooks are copied under the lock and
 * called after its release, so a hook may itself use this clock. Installing replaces the whole
 * set.
 */
#include "platform/clock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>

namespace platform {
namespace {
std::mutex g_mutex;
ClockHooks g_hooks;
}  // namespace

int64_t tick_count() {
    std::function<int64_t()> f;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        f = g_hooks.ticks;
    }
    return f ? f() : cv::getTickCount();
}

double ticks_per_ms() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_hooks.ticks_per_ms > 0.0 ? g_hooks.ticks_per_ms : cv::getTickFrequency() / 1000.0;
}

void sleep_ms(int ms) {
    std::function<void(int)> f;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        f = g_hooks.sleep;
    }
    if (f) {
        f(ms);
    } else if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void install_clock(ClockHooks hooks) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hooks = std::move(hooks);
}

void reset_clock() { install_clock(ClockHooks{}); }

void install_fixed_ticks(std::vector<int64_t> ticks, double per_ms) {
    // Shared, because tick_count copies the hook on each call; a position held by value would
    // restart with every copy.
    auto state = std::make_shared<std::pair<std::vector<int64_t>, size_t>>(std::move(ticks), 0);
    ClockHooks h;
    h.ticks = [state]() -> int64_t {
        auto& [list, pos] = *state;
        if (list.empty()) return 0;
        // With {5, 9} the calls give 5, 9, 9.
        int64_t v = list[pos < list.size() ? pos : list.size() - 1];
        if (pos < list.size()) ++pos;
        return v;
    };
    h.sleep = [](int) {};
    h.ticks_per_ms = per_ms;
    install_clock(std::move(h));
}

}  // namespace platform
