// Window behaviour of the developer tools under X: every window routine ends
// when the user closes its windows; the random-generator
// self-test's histogram window ends with a key or with the window manager's
// close request, and the timer report box that follows is shown and waits
// for the user.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <vector>

#include "platform/process.h"
#include "tests/support/test_support.h"
#include "tools/clip_maker.h"
#include "tools/media_maker.h"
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
            options.output_file = dir.path() / "out.txt";
            result = platform::run_process({exe, "random-generator"}, options);
        });
        const bool histogram = testing_support::x11_wait_window_shown(kHistogramWindow, 40000ms);
        EXPECT_TRUE(histogram) << "the histogram window";
        if (histogram) {
            if (by_close) {
                EXPECT_TRUE(testing_support::x11_request_close(kHistogramWindow));
            } else {
                platform::ProcessOptions options;
                options.time_limit = 15000ms;
                // The press alone: the program ends the window on it, and a
                // release sent after would go to a window already gone
                // (xdotool then fails with BadWindow).
                EXPECT_TRUE(platform::run_process({"xdotool", "search", "--onlyvisible", "--name", kHistogramWindow,
                                                   "windowfocus", "--sync", "keydown", "space"},
                                                  options)
                                .ok());
            }
            const bool box = testing_support::x11_wait_window_shown(kReportBox, 20000ms);
            EXPECT_TRUE(box) << "the timer report box is shown\n" << testing_support::read_file(dir.path() / "out.txt");
            if (box) {
                EXPECT_FALSE(testing_support::x11_window_shown(kHistogramWindow));
                EXPECT_TRUE(testing_support::x11_request_close(kReportBox));
            }
        }
        runner.join();
        EXPECT_TRUE(result.ok()) << result.error << "\n" << testing_support::read_file(dir.path() / "out.txt");
    }
}

// The window routines of dev_tools end when the user closes their windows
// with the window manager's close request: the demos that run until Esc, the
// marking tool, and the engine self-test's final wait for a key.
TEST(SelfTestWindows, WindowRoutinesEndWhenTheirWindowsAreClosed) {
    if (!have_display()) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    ASSERT_TRUE(testing_support::x11_hold_display());
    const std::string exe = std::string(VEXO_BINARY_DIR) + "/tools/dev_tools";
    struct Case {
        const char* routine;
        std::vector<std::string> windows;  // closed in this order, each once shown
        const char* media;                 // written into the working folder first, or null
    };
    const Case cases[] = {
        {"bezier", {"贝塞尔曲线"}, nullptr},
        {"image-generator", {"test_image_generator"}, "MOT_BACK.JPG"},
        {"marker", {"真值数据集标记"}, "clip03.avi"},
        // Its gnuplot picture window shows only when gnuplot is installed.
        {"engine-and-tools",
         {"Integration Image", "Histogram Image", "Scientific Visualization Image", "Diagnose Information"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        testing_support::TempWorkDir dir("selftest_gui");
        if (c.media) {
            std::vector<media::MediaItem> items = media::media_items();
            for (const media::MediaItem& item : media::clip_media_items()) items.push_back(item);
            bool written = false;
            for (const media::MediaItem& item : items)
                if (item.file_name == c.media) written = item.write(dir.path() / item.file_name);
            ASSERT_TRUE(written) << c.media;
        }
        platform::ProcessResult result;
        std::thread runner([&] {
            platform::ProcessOptions options;
            options.time_limit = 45000ms;
            options.output_file = dir.path() / "out.txt";
            result = platform::run_process({exe, c.routine}, options);
        });
        for (const std::string& window : c.windows) {
            if (window == "Scientific Visualization Image" && platform::find_program("gnuplot").empty()) continue;
            const bool shown = testing_support::x11_wait_window_shown(window, 40000ms);
            EXPECT_TRUE(shown) << window;
            if (shown) {
                EXPECT_TRUE(testing_support::x11_request_close(window)) << window;
            }
        }
        runner.join();
        EXPECT_TRUE(result.ok()) << "ends by itself once its windows are closed: " << result.error << "\n"
                                 << testing_support::read_file(dir.path() / "out.txt");
    }
}

}  // namespace
