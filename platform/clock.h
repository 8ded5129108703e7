#pragma once
// Tick counter and sleep, behind one seam so that tests can drive seeding and
// stopwatches with a fixed tick sequence and a sleep that returns at once.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// Current tick count (cv::getTickCount unless a test clock is installed).
int64_t tick_count();
// Ticks per millisecond (cv::getTickFrequency() / 1000 unless overridden).
double ticks_per_ms();
// Sleeps for ms milliseconds (std::this_thread::sleep_for unless overridden).
void sleep_ms(int ms);

// Test seam. Any of the functions may be empty to keep the real one.
struct ClockHooks {
    std::function<int64_t()> ticks;
    std::function<void(int)> sleep;
    double ticks_per_ms = 0.0;  // 0 keeps the real frequency
};
void install_clock(ClockHooks hooks);
void reset_clock();

// Convenience for tests: ticks come from the list in turn (the last value
// repeats once the list is used up), sleeps return at once.
void install_fixed_ticks(std::vector<int64_t> ticks, double ticks_per_ms = 1000.0);

}  // namespace platform
