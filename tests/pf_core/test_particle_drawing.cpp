/*
 * Checks that marked particles are drawn at the right pixels and that nothing is written outside
 * the image. The single-particle tests call the drawing function directly with a position and a
 * style, and the last test goes through a filter's records and sample buffer to see which
 * particles are picked. Most single-particle tests draw into a window cut out of a larger guarded
 * frame, because a stray write would otherwise land in memory no test looks at.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "pf_core/particle_drawing.h"
#include "pf_test_filters.h"

namespace {

// The drawn image is a view inside a larger frame filled with a guard value,
// so any write outside the view shows in the frame.
struct Guarded {
    // The frame must be declared before the view, since members are initialised in this order and
    // the view is a window onto the frame's pixels.
    cv::Mat frame{40, 40, CV_8UC3, cv::Scalar(7, 7, 7)};
    cv::Mat view = frame(cv::Rect(10, 10, 20, 20));
    Guarded() { view.setTo(cv::Scalar(0, 0, 0)); }
    // Builds a mask that is 255 in the border and 0 in the view, marks each byte that differs from
    // 7, and joins the three channels. A change in one channel of one border pixel is enough to
    // return false.
    bool guard_intact() const {
        cv::Mat mask(frame.size(), CV_8U, cv::Scalar(255));
        mask(cv::Rect(10, 10, 20, 20)).setTo(0);
        cv::Mat diff;
        cv::compare(frame, cv::Scalar(7, 7, 7), diff, cv::CMP_NE);
        std::vector<cv::Mat> ch;
        cv::split(diff, ch);
        cv::Mat any = ch[0] | ch[1] | ch[2];
        return cv::countNonZero(any & mask) == 0;
    }
};

TEST(ParticleDrawing, Style8MarksOnlyPixelsInsideTheImage) {
    struct Case {
        float x, y;
        bool marked;
    } cases[] = {
        {5.7f, 3.2f, true},    {0.f, 0.f, true},   {19.9f, 19.9f, true},
        {-0.5f, 4.f, true},  // truncates to column 0
        {-1.5f, 4.f, false},   {20.f, 4.f, false}, {4.f, 20.f, false},
        {-30.f, -30.f, false}, {1e9f, 5.f, false}, {std::nanf(""), 5.f, false},
    };
    for (const auto& c : cases) {
        Guarded g;
        draw_one_marked_particle(g.view, c.x, c.y, 0, 0, 1, 1, 10, 10, 8);
        EXPECT_TRUE(g.guard_intact()) << c.x << "," << c.y;
        // countNonZero takes a single channel, so the image is reshaped to count bytes instead of
        // pixels.
        EXPECT_EQ(cv::countNonZero(g.view.reshape(1)) > 0, c.marked) << c.x << "," << c.y;
        // The pixel is looked up for marked cases alone. The others lie outside the view, and
        // converting NaN to int is undefined.
        if (c.marked) {
            EXPECT_EQ(g.view.at<cv::Vec3b>(int(c.y), int(c.x)), cv::Vec3b(1, 1, 1));
        }
    }
}

TEST(ParticleDrawing, Style8KeepsFirstByteOfPureRedPixels) {
    cv::Mat img(4, 4, CV_8UC3, cv::Scalar(0, 0, 200));
    img.at<cv::Vec3b>(1, 2) = cv::Vec3b(50, 60, 70);
    draw_one_marked_particle(img, 1.5f, 1.5f, 0, 0, 1, 1, 4, 4, 8);
    draw_one_marked_particle(img, 2.5f, 1.5f, 0, 0, 1, 1, 4, 4, 8);
    // Coordinates are cut to whole pixels, so (1.5, 1.5) hits row 1, column 1. That pixel is (0,
    // 0, 200) in blue, green, red order and keeps its 0 in blue, while the mixed pixel gets 1 in
    // all three bytes.
    EXPECT_EQ(img.at<cv::Vec3b>(1, 1), cv::Vec3b(0, 1, 1));
    EXPECT_EQ(img.at<cv::Vec3b>(1, 2), cv::Vec3b(1, 1, 1));
}

TEST(ParticleDrawing, OutlineStyleNeedsBothCornersInside) {
    Guarded inside;
    draw_one_marked_particle(inside.view, 10.f, 10.f, 0, 0, 1, 1, 6, 4, 0);  // box (7,8)-(12,11)
    // The box is 6 columns by 4 rows, so its outline has 2 * 6 + 2 * 2 = 16 pixels. The colour (1,
    // 1, 255) has no zero byte, which gives 48 non-zero bytes.
    EXPECT_EQ(cv::countNonZero(inside.view.reshape(1)), 3 * (2 * 6 + 2 * 2));
    EXPECT_EQ(inside.view.at<cv::Vec3b>(8, 7), cv::Vec3b(1, 1, 255));
    EXPECT_EQ(inside.view.at<cv::Vec3b>(9, 9), cv::Vec3b(0, 0, 0));
    Guarded edge;
    // A width of 6 around x = 1 starts at column -2. The box is then left out as a whole, not
    // clipped to its visible part.
    draw_one_marked_particle(edge.view, 1.f, 10.f, 0, 0, 1, 1, 6, 4, 0);
    EXPECT_EQ(cv::countNonZero(edge.view.reshape(1)), 0);
    EXPECT_TRUE(edge.guard_intact());
}

TEST(ParticleDrawing, OnlyMarkedParticlesAreDrawn) {
    pf_test::fixed_clock();
    pf_test::VexoFilter f;
    ASSERT_EQ(f.init(10), 1);
    auto* r = f.add_subset(3);
    r->base_width = r->base_height = 2.f;
    r->particle_style = 8;
    for (int i = 0; i < 3; ++i) {
        f.m_sample_buf[i].x = float(i);
        f.m_sample_buf[i].y = 0.f;
    }
    // The three particles lie in columns 0 to 2 of row 0 and the middle one alone is flagged, so
    // one pixel of three bytes is expected.
    f.m_sample_buf[1].display_flag = 1;
    cv::Mat img(3, 3, CV_8UC3, cv::Scalar(0, 0, 0));
    draw_marked_particles(img, f.m_target_records, f.m_sample_buf);
    EXPECT_EQ(cv::countNonZero(img.reshape(1)), 3);
    EXPECT_EQ(img.at<cv::Vec3b>(0, 1), cv::Vec3b(1, 1, 1));
}

}  // namespace
