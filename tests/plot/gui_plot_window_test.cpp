// Window mode of gnuplot pictures (needs a display; runs under Xvfb).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/highgui.hpp>

#include "platform/console.h"
#include "platform/process.h"
#include "plot/CvPlot_Image.h"
#include "tests/support/test_support.h"

namespace {
const char* const kWindow = "Scientific Visualization Image";
}

TEST(PlotImageWindow, WindowModeShowsTheNewPictureAndOutlivesTheObject) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (platform::find_program("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not on PATH";
    testing_support::TempWorkDir dir("plot-window");
    {
        // No picture yet and gnuplot unreachable: nothing to show, and no crash.
        CvPlot_Image missing;
        missing.program_path.clear();
        platform::ConsoleCapture console;
        EXPECT_EQ(missing.show(PLOT_IMAGE_WINDOW), 0);
        EXPECT_EQ(missing.window_created, 1);
        EXPECT_EQ(missing.get_image(), nullptr);
    }
    // The toolkit's locale does not stay in force for numbers.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    {
        CvPlot_Image plot;
        plot.width = 320;
        plot.height = 240;
        plot.add_command("plot sin(x)");
        ASSERT_EQ(plot.show(PLOT_IMAGE_WINDOW), 1) << plot.last_error;
        cv::waitKey(100);
        const cv::Rect shown = cv::getWindowImageRect(kWindow);
        EXPECT_EQ(shown.width, 320);
        EXPECT_EQ(shown.height, 240);
    }
    cv::waitKey(10);
    EXPECT_GE(cv::getWindowProperty(kWindow, cv::WND_PROP_AUTOSIZE), 0.0) << "the window stays after destruction";
    cv::destroyWindow(kWindow);
    cv::waitKey(10);
}
