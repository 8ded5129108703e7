/*
 * Drives an image generator through its public calls and checks the pixels, object positions, ids
 * and events that come out. The tests set up a background first, then add targets and background
 * objects, which live in separate lists but draw ids from one counter. Object state is set through
 * the returned pointers, after which next_frame advances the scene and fills the frame in place.
 * The re-rendered background has to match that frame wherever no target shows, so background
 * objects must appear in both images at the same position.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "scenes/CvImageGenerator.h"
#include "tests/scenes/scene_test_fixture.h"

using GeneratorTest = FixedClockTest;

TEST_F(GeneratorTest, BackgroundFromPictureOrPlainBlack) {
    testing_support::TempWorkDir dir("generator");
    {
        CvImageGenerator g;
        EXPECT_EQ(g.init_background(640, 480, ".\\missing.jpg"), 1);
        EXPECT_EQ(g.has_picture, 0);
        EXPECT_EQ(g.frame.size(), cv::Size(640, 480));
        EXPECT_EQ(cv::countNonZero(g.frame.reshape(1)), 0);
    }
    {
        CvImageGenerator g;
        // A width of 1 with no picture is refused, and the frame stays unallocated.
        EXPECT_EQ(g.init_background(1, 480, ""), 0);
        EXPECT_TRUE(g.frame.empty());
    }
    {
        cv::imwrite("pic.png", cv::Mat(30, 50, CV_8UC3, cv::Scalar(1, 2, 3)));
        CvImageGenerator g;
        // The same tiny size is accepted here because the picture sets the frame size: 30 rows by
        // 50 columns become 50x30, and the object limits below follow it.
        EXPECT_EQ(g.init_background(1, 1, ".\\pic.png"), 1);
        EXPECT_EQ(g.has_picture, 1);
        EXPECT_EQ(g.frame.size(), cv::Size(50, 30));
        const int id = g.add_object(4, 4, shape_filled_rectangle);
        const auto* o = g.get_object(id);
        EXPECT_EQ(o->scene_rect.x_max, 50);
        EXPECT_EQ(o->scene_rect.y_max, 30);
    }
}

TEST_F(GeneratorTest, FirstFrameDrawsObjectsWhereTheyWerePlaced) {
    CvImageGenerator g;
    g.init_background(64, 48, "");
    const int id = g.add_object(4, 4, shape_filled_rectangle);
    auto* o = g.get_object(id);
    o->state.x = 20;
    o->state.y = 20;
    o->state.mode = motion_drift;
    o->state.vx = 3;
    // Taken before the first frame so that the check after two frames can prove the buffer was
    // never reallocated.
    const uchar* data = g.frame.data;
    EXPECT_EQ(g.next_frame(), 0);
    EXPECT_EQ(g.frame_counter, 1);
    EXPECT_EQ(o->state.x, 20.0);
    EXPECT_EQ(g.frame.at<cv::Vec3b>(20, 20), cv::Vec3b(255, 255, 255));
    // Motion starts with the second frame: 20 + 3 = 23.
    g.next_frame();
    EXPECT_EQ(o->state.x, 23.0);
    EXPECT_EQ(g.frame.data, data) << "the rendered frame is filled in place";
}

TEST_F(GeneratorTest, IdsAreSharedRisingAndSearchedPerList) {
    CvImageGenerator g;
    g.init_background(64, 48, "");
    const int t = g.add_object(4, 4, 3);
    const int b = g.add_background_object(4, 4, 3);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(b, 2);
    EXPECT_NE(g.get_object(t), nullptr);
    EXPECT_EQ(g.get_object(b), nullptr);
    EXPECT_NE(g.find_object(b), nullptr);
    EXPECT_EQ(g.find_object(t), nullptr);
    g.clear_objects();
    // Clearing the lists does not restart the counter, so ids 1 and 2 are not reused.
    EXPECT_EQ(g.add_object(4, 4, 3), 3);
}

TEST_F(GeneratorTest, ObjectCursorAndEventOrder) {
    CvImageGenerator g;
    g.init_background(64, 48, "");
    EXPECT_EQ(g.begin_objects(), 0);
    EXPECT_EQ(g.next_object(), nullptr);

    // Targets time out at frame 1 and report in list order; a background
    // object in between does not disturb the order.
    const int t1 = g.add_object(4, 4, 3);
    g.add_background_object(4, 4, 3);
    const int t2 = g.add_object(4, 4, 3);
    // The time-outs are set in reverse, t2 before t1, so the expected order can only come from the
    // list.
    for (auto* o : {g.get_object(t2), g.get_object(t1)}) o->time_out_at(1);
    EXPECT_EQ(g.next_frame(), 0);
    // The return value matches the two events popped below.
    EXPECT_EQ(g.next_frame(), 2);
    CvImageGenerator_MotionEvent e;
    std::vector<int> order;
    while (g.pop_event(e)) order.push_back(e.object_id);
    EXPECT_EQ(order, (std::vector<int>{t1, t2}));
    EXPECT_EQ(g.pop_event(e), 0);

    ASSERT_NE(g.begin_objects(), 0);
    EXPECT_EQ(g.next_object()->id, t1);
    EXPECT_EQ(g.next_object()->id, t2);
    EXPECT_EQ(g.next_object(), nullptr);
}

TEST_F(GeneratorTest, BackgroundFrameShowsMovingBackgroundObjectsWhereTheFrameDoes) {
    // A drifting background object, no targets: after every frame the
    // re-rendered background must equal the rendered frame, or a background
    // comparison would see foreground where nothing is.
    CvImageGenerator g;
    g.init_background(80, 40, "");
    const int id = g.add_background_object(6, 6, shape_filled_rectangle);
    auto* o = g.find_object(id);
    o->state.x = 10;
    o->state.y = 20;
    o->state.mode = motion_drift;
    o->state.vx = 3;
    o->state.vy = 0;
    for (int f = 0; f < 8; ++f) {
        g.next_frame();
        // Rendering the background must not advance the motion, so x is compared across the call.
        const double x = o->state.x;
        const cv::Mat& bg = g.render_background();
        EXPECT_EQ(o->state.x, x) << "frame " << f;
        // countNonZero takes a single channel, hence the reshape of the three-channel comparison.
        EXPECT_EQ(cv::countNonZero(cv::Mat(bg != g.frame).reshape(1)), 0) << "frame " << f;
    }
    // Eight frames make seven moves, 10 + 21 = 31, as the first frame draws the starting position.
    EXPECT_EQ(o->state.x, 10.0 + 3 * 7);
}

TEST_F(GeneratorTest, BackgroundObjectsCoverTargetsInBothFrames) {
    CvImageGenerator g;
    g.init_background(40, 40, "");
    const int t = g.add_object(6, 6, shape_filled_rectangle);
    const int b = g.add_background_object(10, 10, shape_filled_rectangle);
    for (auto* o : {g.get_object(t), g.find_object(b)}) {
        o->state.x = 20;
        o->state.y = 20;
        o->state.mode = motion_stopped;
    }
    // Colours are in BGR order: the target is red and the larger object covering it green, so the
    // centre pixel tells which was drawn last.
    g.get_object(t)->colour = cv::Scalar(0, 0, 255);
    g.find_object(b)->colour = cv::Scalar(0, 255, 0);
    g.next_frame();
    EXPECT_EQ(g.frame.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(g.background_frame.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 255, 0));
}
