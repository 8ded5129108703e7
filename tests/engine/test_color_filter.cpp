// Colour filter module: colour counts, index layout, the quantiser settings
// it chooses, and what each display mode draws.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "engine/mip_color_filter.h"
#include "tests/engine/test_chain_fakes.h"

using chain_test::FakeApp;

namespace {

// A 4 x 2 frame: pure red, a dark pixel (value 2), a dim blue (value 60,
// luminance 7: coloured with a threshold of 3, dark with 10), a weakly
// saturated pixel (saturation about 50), then white, black, green and blue.
cv::Mat test_frame() {
    cv::Mat f(2, 4, CV_8UC3);
    f.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 255);
    f.at<cv::Vec3b>(0, 1) = cv::Vec3b(2, 2, 2);
    f.at<cv::Vec3b>(0, 2) = cv::Vec3b(60, 0, 0);
    f.at<cv::Vec3b>(0, 3) = cv::Vec3b(160, 160, 200);
    f.at<cv::Vec3b>(1, 0) = cv::Vec3b(255, 255, 255);
    f.at<cv::Vec3b>(1, 1) = cv::Vec3b(0, 0, 0);
    f.at<cv::Vec3b>(1, 2) = cv::Vec3b(0, 255, 0);
    f.at<cv::Vec3b>(1, 3) = cv::Vec3b(255, 0, 0);
    return f;
}

struct Rig {
    FakeApp app;
    mip_color_filter filter;
    cv::Mat frame = test_frame();

    explicit Rig(int show_mode, int hue_sat_flag = 0) {
        filter.m_show_mode = show_mode;
        filter.m_hue_sat_flag = hue_sat_flag;
        filter.add_to_mip_list(&app);
        app.set_src_image(frame);
        app.do_src_change();
    }
    // One frame through the engine: process, copy the frame into the
    // destinations, draw.
    void run() { app.run_frame(); }
};

}  // namespace

TEST(ColorFilter, ColourCountForEveryBinSetting) {
    mip_color_filter filter;
    EXPECT_EQ(filter.m_color_count, 45);
    EXPECT_EQ(filter.m_name, "ColorFilter");
    EXPECT_EQ(filter.m_show_mode, 0);
    EXPECT_EQ(filter.m_is_tracker, 0);
    EXPECT_EQ(filter.m_timed, 1);
    struct Case {
        int hue, sat, count;
    };
    for (const Case& c : {Case{15, 15, 234}, Case{180, 1, 189}, Case{18, 10, 189}, Case{90, 1, 99}, Case{36, 1, 45}}) {
        SCOPED_TRACE(::testing::Message() << c.hue << "x" << c.sat);
        filter.set_color_range(c.hue, c.sat);
        EXPECT_EQ(filter.m_color_count, c.count);
        EXPECT_EQ(filter.m_quantizer.hue_bins, c.hue);
        EXPECT_EQ(filter.m_quantizer.saturation_bins, c.sat);
    }
}

TEST(ColorFilter, IndexImageHasOneOrTwoChannelsByTheFlagAtTheSourceChangeAndIsMadeOnce) {
    for (int flag : {0, 1, 7}) {
        SCOPED_TRACE(flag);
        Rig rig(0, flag);
        ASSERT_EQ(rig.filter.m_hue_image.size(), rig.frame.size());
        EXPECT_EQ(rig.filter.m_hue_image.type(), flag ? CV_8UC2 : CV_8UC1);
        EXPECT_EQ(rig.filter.m_gray_image.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(rig.filter.m_gray_image), 0);

        // After a frame, a later flag change and a second source change keep
        // both images and their contents.
        rig.run();
        const cv::Mat hue = rig.filter.m_hue_image.clone(), grey = rig.filter.m_gray_image.clone();
        const uchar* hue_data = rig.filter.m_hue_image.data;
        rig.filter.m_hue_sat_flag = !flag;
        rig.app.do_src_change();
        EXPECT_EQ(rig.filter.m_hue_image.data, hue_data);
        EXPECT_EQ(rig.filter.m_hue_image.type(), flag ? CV_8UC2 : CV_8UC1);
        EXPECT_EQ(cv::norm(rig.filter.m_hue_image.reshape(1), hue.reshape(1), cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(rig.filter.m_gray_image, grey, cv::NORM_INF), 0.0);
    }
}

TEST(ColorFilter, QuantisesWithValueThreshold3AndSaturationThreshold70) {
    Rig rig(0);
    rig.run();
    const cv::Mat& q = rig.filter.m_hue_image;
    // 36 hue levels: dark bin 39, grey bin 42.
    EXPECT_EQ(q.at<uchar>(0, 0), 0);   // red: hue index 0
    EXPECT_EQ(q.at<uchar>(0, 1), 39);  // value 2 < 3: dark
    EXPECT_EQ(q.at<uchar>(0, 2), 23);  // dim blue: luminance 7 is above the threshold of 3
    EXPECT_EQ(q.at<uchar>(0, 3), 42);  // saturation about 50 < 70: grey
    EXPECT_EQ(q.at<uchar>(1, 0), 42);  // white
    EXPECT_EQ(q.at<uchar>(1, 1), 39);  // black
    EXPECT_EQ(q.at<uchar>(1, 2), 12);  // green: hue 60 of 180 on 36 levels
    EXPECT_EQ(q.at<uchar>(1, 3), 23);  // blue: hue 120
    EXPECT_EQ(rig.filter.m_gray_image.at<uchar>(1, 0), 255);
    EXPECT_EQ(rig.filter.m_gray_image.at<uchar>(1, 1), 0);
}

TEST(ColorFilter, RefusedSourceLeavesBothImagesAsTheyWere) {
    Rig rig(0);
    rig.run();
    const cv::Mat hue = rig.filter.m_hue_image.clone(), grey = rig.filter.m_gray_image.clone();
    cv::Mat other_size(3, 3, CV_8UC3, cv::Scalar(0, 255, 0));
    cv::Mat one_channel(2, 4, CV_8UC1, cv::Scalar(9));
    for (const cv::Mat* src : {&other_size, &one_channel}) {
        rig.app.set_src_image(*src);
        rig.app.do_image_processing();
        EXPECT_EQ(cv::norm(rig.filter.m_hue_image, hue, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(rig.filter.m_gray_image, grey, cv::NORM_INF), 0.0);
    }
}

TEST(ColorFilter, ProcessingBeforeTheSourceChangeDoesNothing) {
    FakeApp app;
    mip_color_filter filter;
    filter.add_to_mip_list(&app);
    cv::Mat frame = test_frame();
    app.set_src_image(frame);
    app.do_image_processing();
    EXPECT_TRUE(filter.m_hue_image.empty());
    EXPECT_TRUE(filter.m_gray_image.empty());
}

TEST(ColorFilter, DisplayModesDrawTheChosenImage) {
    const cv::Vec3b black(0, 0, 0), white(255, 255, 255);
    for (int mode : {0, 1, 2, 3, 4, 9}) {
        SCOPED_TRACE(mode);
        Rig rig(mode);
        rig.run();
        ASSERT_NE(rig.filter.m_dst, nullptr);
        const cv::Mat& dst = *rig.filter.m_dst;
        if (mode == 0) {
            // Its destination is the engine's working image, which must stay the frame.
            EXPECT_EQ(rig.filter.m_dst->data, rig.app.m_work_owned.data);
            EXPECT_EQ(cv::norm(dst, rig.frame, cv::NORM_INF), 0.0);
        } else if (mode == 2) {
            for (int y = 0; y < dst.rows; ++y)
                for (int x = 0; x < dst.cols; ++x) {
                    const uchar g = rig.filter.m_gray_image.at<uchar>(y, x);
                    EXPECT_EQ(dst.at<cv::Vec3b>(y, x), cv::Vec3b(g, g, g)) << x << "," << y;
                }
            EXPECT_EQ(dst.at<cv::Vec3b>(0, 0)[0], 76);  // luminance of pure red
        } else {
            EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));  // red bin at full saturation
            EXPECT_EQ(dst.at<cv::Vec3b>(0, 1), black);                 // dark bin
            EXPECT_EQ(dst.at<cv::Vec3b>(0, 3), white);                 // grey bin
            EXPECT_EQ(dst.at<cv::Vec3b>(1, 0), white);
            EXPECT_EQ(dst.at<cv::Vec3b>(1, 1), black);
            // Green and blue bins in their (quantised) hues at full value.
            const cv::Vec3b g = dst.at<cv::Vec3b>(1, 2), b = dst.at<cv::Vec3b>(1, 3);
            EXPECT_EQ(g[1], 255);
            EXPECT_LT(g[0] + g[2], 40);
            EXPECT_EQ(b[0], 255);
            EXPECT_LT(b[1] + b[2], 40);
            EXPECT_EQ(dst.at<cv::Vec3b>(0, 2), b);  // the dim blue shows in its bin's colour
        }
        // The engine hook comes with every drawing, also when nothing is drawn.
        ASSERT_EQ(rig.app.events.size(), 1u);
        EXPECT_EQ(rig.app.events[0].module, &rig.filter);
        EXPECT_EQ(rig.app.events[0].event, 1);
    }
}

TEST(ColorFilter, TwoChannelDrawingPassesTheSaturationIndex) {
    // With one channel the saturation index is -1 (full saturation); with two
    // the stored saturation index shades the colour (pure red: 17 of 36 steps
    // of 255 per two, about 248 of 255).
    Rig one(1, 0), two(1, 1);
    one.run();
    two.run();
    EXPECT_EQ(two.filter.m_hue_image.at<cv::Vec2b>(0, 0), cv::Vec2b(0, 17));
    EXPECT_EQ(one.filter.m_dst->at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
    const cv::Vec3b shaded = two.filter.m_dst->at<cv::Vec3b>(0, 0);
    EXPECT_EQ(shaded[2], 255);
    EXPECT_EQ(shaded[0], shaded[1]);
    EXPECT_GT(shaded[0], 0);
    EXPECT_LT(shaded[0], 20);
    // Grey and dark bins ignore the second channel.
    EXPECT_EQ(two.filter.m_dst->at<cv::Vec3b>(1, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(two.filter.m_dst->at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 0));
}

TEST(ColorFilter, DrawingWithoutADestinationStillCallsTheHook) {
    FakeApp app;
    mip_color_filter filter;
    filter.m_show_mode = 1;
    filter.add_to_mip_list(&app);
    app.do_draw_to_dst_img();  // no source yet: no destination
    EXPECT_EQ(filter.m_dst, nullptr);
    EXPECT_EQ(app.events.size(), 1u);
}
