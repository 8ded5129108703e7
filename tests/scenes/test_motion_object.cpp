/*
 * Puts a single motion object in a known state, steps it by calling update_and_draw with rising
 * frame numbers, and checks its position, mode and reported events. The stepping tests pass
 * nullptr as the image, so they look at motion alone. The later tests call draw directly on small
 * frames filled with one value, where a changed pixel stands out from the fill. Order matters in
 * the stepping tests: velocity and mode are set first, then the trip or time-out is requested,
 * then frames are counted up, because a frame number that has already been used does not move the
 * object again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scenes/CvImageGenerator.h"
#include "tests/scenes/scene_test_fixture.h"

namespace {

// A plain object inside a 640 x 480 scene rectangle.
void place(CvImageGenerator_MotionObject& o, double x, double y) {
    // A non-zero id lets the arrival test tell that an event carries its sender's id and not a
    // default 0.
    o.id = 7;
    o.width = o.height = 10.f;
    o.scene_rect = CvSceneRect{0, 0, 640, 480};
    o.state.x = x;
    o.state.y = y;
}

}  // namespace

using MotionGoTo = FixedClockTest;

// The trip is 365 - 261 = 104 pixels at 2 pixels a step, which makes 52 steps.
TEST_F(MotionGoTo, ArrivesAfterFiftyTwoStepsSnapsAndStops) {
    CvImageGenerator_MotionObject o;
    place(o, 365, 160);
    o.state.vx = -2.0;
    o.send_to(261, 160);
    CvMotionEventList events;
    int arrived_at = -1;
    // The loop leaves at the first arrival. The limit of 80 turns an object that never arrives
    // into a failed check on -1 instead of an endless loop.
    for (int f = 1; f <= 80 && arrived_at < 0; ++f) {
        if (o.update_and_draw(nullptr, f, &events) == event_reach_destination) arrived_at = f;
    }
    EXPECT_EQ(arrived_at, 52);
    // This has to be an ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().code, event_reach_destination);
    EXPECT_EQ(events.front().object_id, 7);
    // Exact comparison is intended: arrival writes the destination into the position, so no
    // rounding error may remain.
    EXPECT_EQ(o.state.x, 261.0);
    EXPECT_EQ(o.state.y, 160.0);
    EXPECT_EQ(o.state.mode, motion_stopped);
    EXPECT_EQ(o.pending.code, action_none);
    // Stopped for good: nothing further happens.
    for (int f = 53; f < 60; ++f) EXPECT_EQ(o.update_and_draw(nullptr, f, &events), 0);
    EXPECT_EQ(o.state.x, 261.0);
}

TEST_F(MotionGoTo, FastWalkerLandsOnItsDestinationWithoutPassingIt) {
    struct Case {
        double speed, distance;
        int steps;
    } cases[] = {
        {5.0, 12.0, 3},  // 12 -> 7 -> 2 -> lands
        {3.0, 10.0, 3},  // 10 -> 7 -> 4 -> 1 (within the arrival radius)
        {7.0, 7.0, 1},   // exactly one step
        {40.0, 3.0, 1},  // far faster than the distance
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        CvImageGenerator_MotionObject o;
        place(o, 300, 200);
        o.state.vx = c.speed;
        o.state.vy = 0;
        o.send_to(static_cast<int>(300 + c.distance), 200);
        const double dest = 300 + c.distance;
        CvMotionEventList events;
        // f lives outside the loop because its final value is needed. The loop increments it once
        // more after the arriving step, so 12 pixels at speed 5 arrive at f = 3, leave with f = 4,
        // and f - 1 is the number of steps.
        int f = 1;
        for (; f <= 20 && events.empty(); ++f) {
            o.update_and_draw(nullptr, f, &events);
            // Checked at each step and not just at the end, so an overshoot that is corrected one
            // frame later also fails.
            EXPECT_LE(o.state.x, dest) << "passed the destination at step " << f;
            EXPECT_GE(o.state.x, 300.0);
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_LE(f - 1, c.steps);
        EXPECT_EQ(o.state.x, dest);
        EXPECT_EQ(o.state.mode, motion_stopped);
        // The walker keeps its speed for the next trip.
        EXPECT_NEAR(std::hypot(o.state.vx, o.state.vy), c.speed, 1e-9);
    }
}

// The distance is 0 here, so a direction found by dividing by the distance would be 0/0. The
// resulting NaN would spread into position and velocity, which is why both are tested for being
// finite.
TEST_F(MotionGoTo, StepOnTheDestinationItselfStaysFinite) {
    CvImageGenerator_MotionObject o;
    place(o, 100, 100);
    o.state.vx = -2.0;
    o.send_to(100, 100);
    CvMotionEventList events;
    EXPECT_EQ(o.update_and_draw(nullptr, 1, &events), event_reach_destination);
    EXPECT_TRUE(std::isfinite(o.state.x) && std::isfinite(o.state.y));
    EXPECT_TRUE(std::isfinite(o.state.vx) && std::isfinite(o.state.vy));
    EXPECT_EQ(o.state.x, 100.0);
    EXPECT_EQ(o.state.y, 100.0);
    EXPECT_EQ(o.state.mode, motion_stopped);
}

using MotionGate = FixedClockTest;

TEST_F(MotionGate, MovesAtMostOncePerFrameAndNotOnFrameZero) {
    CvImageGenerator_MotionObject o;
    place(o, 100, 100);
    o.state.mode = motion_drift;
    o.state.vx = 3.0;
    o.state.vy = 0;
    o.update_and_draw(nullptr, 0, nullptr);
    EXPECT_EQ(o.state.x, 100.0);
    o.update_and_draw(nullptr, 1, nullptr);
    // The repeated frame number must have no effect: x goes from 100 to 103, not to 106.
    o.update_and_draw(nullptr, 1, nullptr);
    EXPECT_EQ(o.state.x, 103.0);
    // A lagging gate catches up one step per call.
    o.update_and_draw(nullptr, 5, nullptr);
    o.update_and_draw(nullptr, 5, nullptr);
    // 103 plus two steps of 3 is 109. Jumping straight to frame 5 would give 115, and allowing one
    // step per frame number would give 106.
    EXPECT_EQ(o.state.x, 109.0);
}

TEST_F(MotionGate, TimeOutFiresOnceItIsDueWhateverTheMode) {
    // A stopped object is in the list on purpose: its time-out must still fall due although it
    // does not move.
    for (int mode : {motion_random_walk, motion_drift, motion_stopped, motion_bezier}) {
        SCOPED_TRACE(mode);
        CvImageGenerator_MotionObject o;
        place(o, 100, 100);
        o.state.mode = mode;
        o.time_out_at(4);
        CvMotionEventList events;
        for (int f = 1; f <= 3; ++f) EXPECT_EQ(o.update_and_draw(nullptr, f, &events), 0);
        EXPECT_EQ(o.update_and_draw(nullptr, 4, &events), event_timeout);
        EXPECT_EQ(o.state.mode, motion_stopped);
        // The time-out is used up when it fires, so the next frame reports nothing and the list
        // stays at one event.
        EXPECT_EQ(o.update_and_draw(nullptr, 5, &events), 0);
        EXPECT_EQ(events.size(), 1u);
    }
}

// One step takes x from 639 to 641, past the right edge at 640. The object reports this and keeps
// drifting; whoever handles the event must call clamp_to_scene to bring it back.
TEST_F(MotionGate, BorderEventNeitherStopsNorClamps) {
    CvImageGenerator_MotionObject o;
    place(o, 639, 100);
    o.state.mode = motion_drift;
    o.state.vx = 2.0;
    o.state.vy = 0;
    CvMotionEventList events;
    EXPECT_EQ(o.update_and_draw(nullptr, 1, &events), event_reach_border);
    EXPECT_EQ(o.state.x, 641.0);
    EXPECT_EQ(o.state.mode, motion_drift);
    o.clamp_to_scene();
    EXPECT_EQ(o.state.x, 640.0);
}

TEST_F(MotionGate, NoiseStepsAreStandardNormal) {
    CvImageGenerator_MotionObject o;
    place(o, 0, 0);
    // With 20000 samples the standard error is about 0.007 for the mean and 0.01 for the variance,
    // so the tolerance of 0.05 leaves at least five standard errors of room.
    const int n = 20000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
        const double v = o.draw_normal(i % 2);
        sum += v;
        sum2 += v * v;
    }
    // Variance is taken as the mean of the squares minus the square of the mean, so one pass over
    // the samples is enough.
    const double mean = sum / n, var = sum2 / n - mean * mean;
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(var, 1.0, 0.05);
}

TEST(MotionBezier, ReachesTheLastPointAtTheLastStepThenPinsTheDestination) {
    CvImageGenerator_MotionObject o;
    o.state.mode = motion_bezier;
    o.path.init();
    o.path.p[0] = {155.f, 127.f};
    o.path.p[1] = {155.f, 212.f};
    o.path.p[2] = {365.f, 212.f};
    o.path.p[3] = {365.f, 127.f};
    o.path.steps = 100;
    cv::Point2f start;
    // begin reports the start point through its argument, and the test then places the object
    // there itself.
    o.path.begin(&start);
    EXPECT_EQ(start, cv::Point2f(155.f, 127.f));
    o.state.x = 155;
    o.state.y = 127;
    for (int f = 1; f <= 100; ++f) o.update_and_draw(nullptr, f, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(o.state.x), 365.f);
    EXPECT_FLOAT_EQ(static_cast<float>(o.state.y), 127.f);
    // The path needs one call beyond its 100 steps: step 100 reaches the last point, and this call
    // stores that point as the destination and sets the index to -1.
    o.update_and_draw(nullptr, 101, nullptr);
    EXPECT_EQ(o.pending.destination, cv::Point(365, 127));
    EXPECT_EQ(o.path.index, -1);
}

// ---------------------------------------------------------------------------
// Sprite drawing

namespace {

// 6 x 4 sprite whose pixel (c, r) is (r, c, 100), with a few special pixels.
cv::Mat numbered_sprite() {
    // Unequal sides expose swapped rows and columns. The 100 in the third channel keeps the
    // numbered pixels different from the fill of 7 used by the tests.
    cv::Mat s(4, 6, CV_8UC3);
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.cols; ++c) s.at<cv::Vec3b>(r, c) = cv::Vec3b(r, c, 100);
    // Transparency is an exact match on this one colour; the neighbour that is one level darker
    // must be drawn.
    s.at<cv::Vec3b>(1, 1) = cv::Vec3b(255, 0, 0);  // transparent
    s.at<cv::Vec3b>(1, 2) = cv::Vec3b(254, 0, 0);  // not transparent
    return s;
}

}  // namespace

TEST(MotionSprite, CopiesTheVisiblePartPixelForPixel) {
    const cv::Mat sprite = numbered_sprite();
    const cv::Vec3b fill(7, 7, 7);
    // Box corners (x0, y0) for the centre; the box is 6 x 4.
    struct Case {
        double x, y;
    } cases[] = {
        {10, 10},  // inside
        {1, 10},   // partly beyond the left edge (x0 = -2)
        {10, 0},   // partly beyond the top edge (y0 = -2)
        {1, 1},    // beyond both
        {30, 21},  // partly beyond the right and bottom edges
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        cv::Mat frame(22, 32, CV_8UC3, cv::Scalar(7, 7, 7));
        CvImageGenerator_MotionObject o;
        o.set_sprite(&sprite);
        o.state.x = c.x;
        o.state.y = c.y;
        o.draw(frame);
        // The expected image is built from the object's own box, so this test checks that drawing
        // agrees with get_rect. How the box is rounded is checked in BoxRoundsHalvesToEven.
        const cv::Rect box = o.get_rect();
        for (int r = 0; r < frame.rows; ++r)
            for (int col = 0; col < frame.cols; ++col) {
                const cv::Point p(col, r);
                cv::Vec3b want = fill;
                if (box.contains(p)) {
                    // Subtracting the box corner gives the sprite pixel. With box.x = -2, frame
                    // column 0 shows sprite column 2, so clipping must skip sprite columns and not
                    // shift them.
                    const cv::Vec3b s = sprite.at<cv::Vec3b>(r - box.y, col - box.x);
                    if (s != cv::Vec3b(255, 0, 0)) want = s;
                }
                ASSERT_EQ(frame.at<cv::Vec3b>(r, col), want) << "pixel " << col << "," << r;
            }
    }
}

TEST(MotionSprite, ObjectOutsideTheImageDrawsNothing) {
    const cv::Mat sprite = numbered_sprite();
    // One position beyond each side: left, top, right and bottom.
    for (cv::Point2d at : {cv::Point2d(-20, 5), cv::Point2d(5, -20), cv::Point2d(60, 5), cv::Point2d(5, 60)}) {
        cv::Mat frame(22, 32, CV_8UC3, cv::Scalar(7, 7, 7));
        CvImageGenerator_MotionObject o;
        o.set_sprite(&sprite);
        o.state.x = at.x;
        o.state.y = at.y;
        o.draw(frame);
        // countNonZero accepts single-channel data only, so the three channels are laid out as
        // one.
        EXPECT_EQ(cv::countNonZero(frame.reshape(1) != 7), 0) << at;
    }
}

TEST(MotionSprite, SpriteOfAnotherTypeIsNotDrawn) {
    const cv::Mat grey(4, 6, CV_8UC1, cv::Scalar(200));
    cv::Mat frame(22, 32, CV_8UC3, cv::Scalar(7, 7, 7));
    CvImageGenerator_MotionObject o;
    o.set_sprite(&grey);
    o.state.x = 10;
    o.state.y = 10;
    o.draw(frame);
    EXPECT_EQ(cv::countNonZero(frame.reshape(1) != 7), 0);
}

TEST(MotionShape, BoxRoundsHalvesToEven) {
    CvImageGenerator_MotionObject o;
    o.width = 15.f;
    o.height = 20.f;
    o.state.x = 100;
    o.state.y = 50;
    // x0 = round(92.5) = 92, y0 = round(40) = 40.
    EXPECT_EQ(o.get_rect(), cv::Rect(92, 40, 15, 20));
    // Both halves are needed: rounding halves up would turn 92.5 into 93, and truncating would
    // turn 93.5 into 93.
    o.state.x = 101;  // round(93.5) = 94
    EXPECT_EQ(o.get_rect().x, 94);
}

TEST(MotionShape, OutlinePixelsWriteOnlyNonZeroChannelsAndOnlyWhenInside) {
    CvImageGenerator_MotionObject o;
    o.width = o.height = 4.f;
    o.state.x = 5;
    o.state.y = 5;
    o.colour = cv::Scalar(0, 200, 0);
    o.kind = shape_outline_pixels;
    cv::Mat frame(12, 12, CV_8UC3, cv::Scalar(9, 9, 9));
    o.draw(frame);
    EXPECT_EQ(frame.at<cv::Vec3b>(3, 3), cv::Vec3b(9, 200, 9));  // corner of the outline
    EXPECT_EQ(frame.at<cv::Vec3b>(4, 4), cv::Vec3b(9, 9, 9));    // inside, untouched
    // The box now starts at 1 - 2 = -1. Unlike a sprite, this outline is not clipped but left out
    // entirely.
    o.state.x = 1;                                               // box starts left of the image: refused
    cv::Mat other(12, 12, CV_8UC3, cv::Scalar(9, 9, 9));
    o.draw(other);
    EXPECT_EQ(cv::countNonZero(other.reshape(1) != 9), 0);
}
