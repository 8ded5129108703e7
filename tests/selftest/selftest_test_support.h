#pragma once
// Helpers of the self-test tests: run a routine with its console captured,
// a clock whose sleeps return at once, and the captured text as lines.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"

namespace selftest_testing {

// Captured console text of fn(), with ticks fixed and sleeps instant.
inline std::string capture(const std::function<void()>& fn) {
    platform::install_fixed_ticks({1000});
    platform::ConsoleCapture capture;
    fn();
    std::string text = capture.text();
    platform::reset_clock();
    return text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace selftest_testing
