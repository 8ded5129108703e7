// Window behaviour of the developer tools under X: the random-generator
// self-test's histogram window ends with a key or with the window manager's
// close request, and the timer report box that follows is shown and waits
// for the user.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/process.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_windows.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kHistogramWindow = "绘图结果";
const char* const kReportBox = "Timer Statistic";

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

TEST(SelfTestWindows, RandomGeneratorShowsTheTimerReportAfterTheHistogramWindow) {
    if (!have_display()) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    if (platform::find_program("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
    if (platform::find_program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    // The X server must not reset between one run's end and the next start.
    ASSERT_TRUE(testing_support::x11_hold_display());
    const std::string exe = std::string(VEXO_BINARY_DIR) + "/tools/dev_tools";
    for (const bool by_close : {false, true}) {
        SCOPED_TRACE(by_close ? "histogram window closed" : "histogram window ended by a key");
        testing_support::TempWorkDir dir("selftest_gui");
        platform::ProcessResult result;
        std::thread runner([&] {
            platform::ProcessOptions options;
            options.time_limit = 60000ms;
            result = platform::run_process({"sh", "-c", "exec \"$0\" random-generator > out.txt 2>&1", exe}, options);
        });
        const bool histogram = testing_support::x11_wait_window_shown(kHistogramWindow, 40000ms);
        EXPECT_TRUE(histogram) << "the histogram window";
        if (histogram) {
            if (by_close) {
                EXPECT_TRUE(testing_support::x11_request_close(kHistogramWindow));
            } else {
                platform::ProcessOptions options;
                options.time_limit = 15000ms;
                EXPECT_TRUE(platform::run_process({"xdotool", "search", "--onlyvisible", "--name", kHistogramWindow,
                                                   "windowfocus", "--sync", "key", "space"},
                                                  options)
                                .ok());
            }
            const bool box = testing_support::x11_wait_window_shown(kReportBox, 20000ms);
            EXPECT_TRUE(box) << "the timer report box is shown\n"
                             << testing_support::read_file(dir.path() / "out.txt");
            if (box) {
                EXPECT_FALSE(testing_support::x11_window_shown(kHistogramWindow));
                EXPECT_TRUE(testing_support::x11_request_close(kReportBox));
            }
        }
        runner.join();
        EXPECT_TRUE(result.ok()) << result.error << "\n" << testing_support::read_file(dir.path() / "out.txt");
    }
}

}  // namespace
