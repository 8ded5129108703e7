// HoG filter module: it prepares and runs the detector on the colour
// filter's grey-level image and draws the gradient magnitude or the
// orientation bins; without a colour filter it does nothing.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "engine/mip_color_filter.h"
#include "engine/mip_hog_filter.h"
#include "platform/console.h"
#include "tests/engine/test_chain_fakes.h"
#include "tests/support/scoped_threads.h"

using chain_test::FakeApp;

namespace {

// A frame with gradients of every strength: a horizontal ramp in the top
// half, a bright disc (edges in all directions) and flat areas.
cv::Mat test_frame() {
    cv::Mat f(140, 90, CV_8UC3, cv::Scalar(30, 60, 90));
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) f.at<cv::Vec3b>(y, x) = cv::Vec3b::all(uchar(x * 2));
    cv::circle(f, cv::Point(45, 105), 20, cv::Scalar(240, 240, 240), cv::FILLED);
    return f;
}

struct Rig {
    testing_support::scoped_threads threads{2};
    FakeApp app;
    mip_color_filter colour;
    mip_HoG_filter hog;
    cv::Mat frame = test_frame();
    platform::ConsoleCapture quiet;  // the detector's traces

    explicit Rig(int show_mode, bool with_colour_role = true) {
        hog.m_show_mode = show_mode;
        colour.add_to_mip_list(&app);
        hog.add_to_mip_list(&app);
        if (with_colour_role) app.m_color_filter = &colour;
        app.m_hog_filter = &hog;
        app.set_src_image(frame);
        app.do_src_change();
    }
    void run() { app.run_frame(); }
};

}  // namespace

TEST(HoGFilter, ConstructedAsAnUntrackedTimedFilterWithTheDetectorDefaults) {
    mip_HoG_filter m;
    EXPECT_EQ(m.m_name, "HoG_Filter");
    EXPECT_EQ(m.m_show_mode, 0);
    EXPECT_EQ(m.m_is_tracker, 0);
    EXPECT_EQ(m.m_timed, 1);
    EXPECT_EQ(m.m_hog.min_scale, 0.5);
    EXPECT_EQ(m.m_hog.max_scale, 2.0);
    EXPECT_EQ(m.m_hog.verbose, 1);
    EXPECT_TRUE(m.m_hog.magnitude_image.empty());
}

TEST(HoGFilter, ScansTheGreyLevelImageOfTheColourFilterEveryFrame) {
    Rig rig(2);
    ASSERT_EQ(rig.hog.m_hog.magnitude_image.size(), rig.frame.size());
    rig.run();
    // The detector saw the colour filter's grey image: its magnitudes are
    // those of a detector run directly on that image.
    CvHoG direct;
    direct.verbose = 0;
    direct.min_scale = direct.max_scale = 1.0;
    ASSERT_EQ(direct.init(&rig.colour.m_gray_image), 1);
    ASSERT_EQ(direct.process(&rig.colour.m_gray_image), 1);
    EXPECT_EQ(cv::norm(direct.magnitude_image, rig.hog.m_hog.magnitude_image, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(direct.bin_image, rig.hog.m_hog.bin_image, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::countNonZero(rig.hog.m_hog.magnitude_image), 0);
    // The scan printed its traces (the detector's console messages are on).
    EXPECT_NE(rig.quiet.text().find("scale="), std::string::npos);
    // Nothing reaches the engine's hook from this module.
    for (const FakeApp::Event& e : rig.app.events) EXPECT_NE(e.module, &rig.hog);
}

TEST(HoGFilter, ShowModesDrawMagnitudeOrBinColoursOrLeaveTheFrame) {
    for (int mode : {1, 2, 3, 4, -1}) {
        SCOPED_TRACE(mode);
        Rig rig(mode);
        rig.run();
        const cv::Mat& dst = *rig.hog.m_dst;
        ASSERT_EQ(dst.size(), rig.frame.size());
        const cv::Mat& magnitude = rig.hog.m_hog.magnitude_image;
        const cv::Mat& bins = rig.hog.m_hog.bin_image;
        int wrong = 0, white = 0, coloured = 0;
        for (int y = 0; y < dst.rows; ++y)
            for (int x = 0; x < dst.cols; ++x) {
                const cv::Vec3b got = dst.at<cv::Vec3b>(y, x);
                const uchar m = magnitude.at<uchar>(y, x);
                cv::Vec3b want = rig.frame.at<cv::Vec3b>(y, x);
                if (mode == 2) want = cv::Vec3b(m, m, m);
                if (mode == 3) {
                    if (m >= 21) {
                        const cv::Scalar c = rig.hog.m_hog.bin_color(bins.at<uchar>(y, x));
                        want = cv::Vec3b(uchar(c[0]), uchar(c[1]), uchar(c[2]));
                        ++coloured;
                    } else {
                        want = cv::Vec3b(255, 255, 255);
                        ++white;
                    }
                }
                if (got != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        if (mode == 3) {
            // Both kinds occur in the test frame: the ramp stays below 21, the disc edge above.
            EXPECT_GT(white, 0);
            EXPECT_GT(coloured, 0);
        }
    }
}

TEST(HoGFilter, MagnitudeTwentyIsWhiteAndTheNextLevelIsColoured) {
    // Magnitude bytes come from bucket centres of the two derivatives (21
    // itself never occurs: 20 and 22 are neighbours); find ramps (a per
    // column, b per row) whose centred differences (2a, 2b) give byte 20 and
    // the smallest byte above it, and lay each ramp over a 3 x 3 patch.
    Rig rig(3);
    cv::Point2i ramp[2] = {{-1, -1}, {-1, -1}};
    int above = 256;
    for (int a = 0; a < 60; ++a)
        for (int b = 0; b < 60; ++b) {
            const int m = rig.hog.m_hog.lut.lookup(2 * a, 2 * b).magnitude;
            if (m == 20 && ramp[0].x < 0) ramp[0] = {a, b};
            if (m > 20 && m < above) {
                above = m;
                ramp[1] = {a, b};
            }
        }
    EXPECT_EQ(above, 22);
    ASSERT_GE(ramp[0].x, 0);
    ASSERT_GE(ramp[1].x, 0);
    cv::Mat frame(140, 90, CV_8UC3, cv::Scalar::all(100));
    const cv::Point centre[2] = {{30, 30}, {60, 100}};
    for (int k = 0; k < 2; ++k)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                frame.at<cv::Vec3b>(centre[k].y + dy, centre[k].x + dx) =
                    cv::Vec3b::all(uchar(100 + ramp[k].x * dx + ramp[k].y * dy));
    frame.copyTo(rig.app.m_src);
    rig.run();
    EXPECT_EQ(rig.hog.m_hog.magnitude_image.at<uchar>(centre[0]), 20);
    EXPECT_EQ(rig.hog.m_hog.magnitude_image.at<uchar>(centre[1]), above);
    EXPECT_EQ(rig.hog.m_dst->at<cv::Vec3b>(centre[0]), cv::Vec3b(255, 255, 255));
    const cv::Scalar c = rig.hog.m_hog.bin_color(rig.hog.m_hog.bin_image.at<uchar>(centre[1]));
    EXPECT_EQ(rig.hog.m_dst->at<cv::Vec3b>(centre[1]), cv::Vec3b(uchar(c[0]), uchar(c[1]), uchar(c[2])));
}

TEST(HoGFilter, WithoutAColourFilterNothingIsScannedOrDrawn) {
    Rig rig(2, false);
    EXPECT_TRUE(rig.hog.m_hog.magnitude_image.empty());
    rig.run();
    EXPECT_TRUE(rig.hog.m_hog.raw_hits.empty());
    ASSERT_NE(rig.hog.m_dst, nullptr);
    EXPECT_EQ(cv::norm(*rig.hog.m_dst, rig.frame, cv::NORM_INF), 0.0);

    // In a plain engine (no roles) the module is just as quiet.
    CvEngine_of_Image_Processing plain;
    mip_HoG_filter lone;
    lone.m_show_mode = 3;
    lone.add_to_mip_list(&plain);
    plain.set_src_image(test_frame());
    plain.do_src_change();
    plain.do_image_processing();
    plain.do_draw_to_dst_img();
    EXPECT_TRUE(lone.m_hog.magnitude_image.empty());
}
