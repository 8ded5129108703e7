// The JPDA tracker class: initialisation, the spread flag of new targets,
// the gating ellipses, and tracking moving objects from their detections.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "front_ends/mcjpdaf_tracker.h"
#include "platform/console.h"
#include "scenes/CvImageFeatureManagerBase.h"
#include "tests/front_ends/front_end_test_support.h"
#include "tests/support/scoped_threads.h"

namespace {

using detection_list = CvImageFeatureManagerBase<DetectionPoint>;

DetectionPoint detection_at(int frame, float cx, float cy) {
    DetectionPoint d;
    d.frame_index = frame;
    d.x = int(cx) - 7;
    d.y = int(cy) - 7;
    d.width = d.height = 15;
    d.rect.set(d.x, d.y, 15, 15);
    d.rect.cx = cx;
    d.rect.cy = cy;
    d.score = 1.f;
    d.count = 1;
    d.valid = 1;
    return d;
}

}  // namespace

TEST(JpdaTracker, InitSizesTheSampleSetOnceAndRefusesBadCalls) {
    quiet_clock clock;
    {
        mcjpdaf_tracker t;
        EXPECT_STREQ(t.name(), "JPDA");
        ASSERT_EQ(t.init(index_image(), 45, 50), 1);
        // Room for 36 targets of 50 particles, 1800 in all; the subset length is one target's
        // share.
        EXPECT_EQ(t.m_prototype.m_max_sample_size, 50 * 36);
        EXPECT_EQ(t.m_prototype.m_subset_length, 50);
        EXPECT_EQ(t.global()->color_count, 45);
        EXPECT_EQ(t.init(index_image(), 45, 50), 0) << "a second init";
        EXPECT_EQ(t.m_prototype.m_max_sample_size, 50 * 36);
        // Matches the count given to init, so a new target fills exactly one subset of 50.
        t.particle_per_object = 50;
        ASSERT_EQ(t.accept_detection(index_image(), 10, 10, 15, 15, cv::Scalar(-1, 255, -1, 0), -1), 1);
        EXPECT_EQ(t.targets()[0]->particle_count, 50);
    }
    struct Case {
        const char* what;
        cv::Mat image;
        int particles;
    };
    const Case refused[] = {
        {"empty image", cv::Mat(), 50}, {"no particles", index_image(), 0}, {"negative particles", index_image(), -1}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // A new tracker per case, so each refusal is seen from the untouched state. The refused
        // init must also leave the tracker unable to accept a detection.
        mcjpdaf_tracker t;
        EXPECT_EQ(t.init(c.image, 45, c.particles), 0);
        EXPECT_EQ(t.initialised, 0);
        EXPECT_EQ(t.accept_detection(index_image(), 10, 10, 15, 15, cv::Scalar(-1, 255, -1, 0), -1), 0);
        EXPECT_EQ(t.target_count(), 0);
    }
}

// With the spread flag a new target's particles move by 18 times the noise
// draws; without it they take one transition step (the draws themselves).
TEST(JpdaTracker, SpreadFlagSpreadsNewParticlesByEighteenTimesTheNoise) {
    quiet_clock clock;
    for (int spread : {0, 1}) {
        SCOPED_TRACE(spread);
        mcjpdaf_tracker t;
        // Set before the target is added, because the particles are spread at that moment.
        t.spread_flag = spread;
        ASSERT_EQ(t.init(index_image(), 45, 40), 1);
        t.particle_per_object = 40;
        ASSERT_EQ(t.add_one_target(index_image(), 100, 80, 20, 10, cv::Scalar(0, 0, 255, 0), -1), 1);
        auto* r = t.targets()[0];
        // Points the random draws at this target's stretch of the buffer, so it must come before
        // random_float. The draws are still those used when the target was added, which lets the
        // test recompute each position.
        t.m_prototype.select_subset(r->start_index, r);
        const float* nx = t.m_prototype.random_float(0);
        const float* ny = t.m_prototype.random_float(1);
        const float factor = spread ? 18.f : 1.f;
        double spread_x = 0.0;
        for (int i = 0; i < r->particle_count; ++i) {
            const tracker_particle_mcjpdaf& p = t.m_prototype.m_sample_buf[r->start_index + i];
            // The start is the rectangle's centre, 100 + 20 / 2 = 110 and 80 + 10 / 2 = 85. A draw
            // of 0.5 puts x at 119 with the flag and at 110.5 without it.
            EXPECT_FLOAT_EQ(p.x, 110.f + factor * nx[i]) << i;
            EXPECT_FLOAT_EQ(p.y, 85.f + factor * ny[i]) << i;
            EXPECT_EQ(p.target, r);
            spread_x += std::fabs(p.x - 110.f);
        }
        // If the draws were all 0, both factors would give the same positions and the checks above
        // would prove nothing.
        EXPECT_GT(spread_x, 0.0);
    }
}

TEST(JpdaTracker, GatingEllipsesAreGreyAroundEachTargetsParticleMean) {
    quiet_clock clock;
    mcjpdaf_tracker t;
    ASSERT_EQ(t.init(index_image(), 45, 10), 1);
    t.particle_per_object = 10;
    cv::Mat image(240, 320, CV_8UC3, cv::Scalar(0, 0, 0));
    t.m_prototype.draw_jpda_to_dst(image);
    // countNonZero takes a single channel, so the three colour channels are laid out as one.
    EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0) << "no target, no ellipse";

    ASSERT_EQ(t.add_one_target(index_image(), 100, 100, 20, 20, cv::Scalar(0, 0, 255, 0), -1), 1);
    auto* r = t.targets()[0];
    r->particle_mean[0] = 160.5f;  // rounds to 160 (halves to even)
    r->particle_mean[1] = 119.6f;  // rounds to 120
    const float covariance[4] = {400.f, 0.f, 0.f, 100.f};
    // Mean and covariance are written by hand after the target is added, so the ellipse has a
    // known place and size whatever the particles are. Zero off-diagonal terms keep its axes
    // level.
    std::copy(covariance, covariance + 4, r->particle_covariance);
    t.m_prototype.draw_jpda_to_dst(image);
    // Half-axes 10 x 0.25 x sqrt(variance): 50 across, 25 down.
    const cv::Vec3b grey(100, 100, 100);
    // Looks in a 5 x 5 window, so the line may land up to two pixels from the computed point.
    auto grey_near = [&](int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (image.at<cv::Vec3b>(y + dy, x + dx) == grey) return true;
        return false;
    };
    // The four extreme points, from the centre (160, 120): 160 + 50, 160 - 50, 120 + 25 and 120 -
    // 25.
    EXPECT_TRUE(grey_near(210, 120));
    EXPECT_TRUE(grey_near(110, 120));
    EXPECT_TRUE(grey_near(160, 145));
    EXPECT_TRUE(grey_near(160, 95));
    EXPECT_FALSE(grey_near(160, 120)) << "the inside stays untouched";
    // (15 / 50)^2 + (5 / 25)^2 = 0.13, far below the 1 of the outline, so a filled ellipse would
    // fail here.
    EXPECT_FALSE(grey_near(175, 125)) << "well inside the ellipse";
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const cv::Vec3b v = image.at<cv::Vec3b>(y, x);
            // Two colours only, which rules out blended edge pixels and anything else drawn into
            // the picture.
            ASSERT_TRUE(v == grey || v == cv::Vec3b(0, 0, 0)) << x << "," << y;
        }
}

// Three objects moving on straight lines, each seen by one detection per
// frame at its centre: the estimates stay within a few pixels of them (a
// constant-velocity model with 2 pixels of noise), and no target is lost.
TEST(JpdaTracker, FollowsMovingObjectsFromTheirDetections) {
    quiet_clock clock;
    const testing_support::scoped_threads in_force(2);
    struct Object {
        cv::Point2f start, velocity;
    };
    const Object objects[] = {{{60, 60}, {2.f, 1.f}}, {{250, 80}, {-1.5f, 1.5f}}, {{150, 200}, {1.f, -0.5f}}};
    // Object 0, for example, is at (60 + 2 x 40, 60 + 40) = (140, 100) in frame 40.
    auto centre = [&](int k, int frame) { return objects[k].start + objects[k].velocity * float(frame); };

    // Declared before the tracker, which keeps only a pointer to it, so the list outlives its
    // user. It holds the detections of all 41 frames at once.
    detection_list list;
    for (int frame = 0; frame <= 40; ++frame)
        for (int k = 0; k < 3; ++k)
            list.m_features.push_back(detection_at(frame, centre(k, frame).x, centre(k, frame).y));

    mcjpdaf_tracker t;
    t.particle_per_object = 100;
    const cv::Mat index = index_image();
    ASSERT_EQ(t.init(index, 45, 100), 1);
    // After init, so that these deviations are the ones in force while tracking.
    t.global()->noise[0] = t.global()->noise[1] = 2.f;
    t.global()->detections = &list;
    for (int k = 0; k < 3; ++k) {
        const cv::Point2f c = centre(k, 0);
        ASSERT_EQ(t.accept_detection(index, int(c.x) - 7, int(c.y) - 7, 15, 15, cv::Scalar(-1, 255, -1, 0), -1), 1);
    }
    double error_sum = 0.0;
    for (int frame = 1; frame <= 40; ++frame) {
        // Selects which of the stored detections count as current, so it must be set before
        // do_tracking; otherwise the objects would be matched with another frame's positions.
        list.m_frame_index = frame;
        t.do_tracking(index);
        t.estimate_targets();
        // Fatal, because the loop below indexes three targets.
        ASSERT_EQ(t.target_count(), 3) << frame;
        for (int k = 0; k < 3; ++k) {
            const auto* r = t.targets()[std::size_t(k)];
            const cv::Point2f c = centre(k, frame);
            const double error = std::hypot(r->estimate.x - c.x, r->estimate.y - c.y);
            EXPECT_LT(error, 5.0) << "object " << k << " frame " << frame;
            error_sum += error;
            // A NaN or infinite association probability could go unnoticed in the estimate of a
            // single frame.
            for (float v : r->marginal_association_posterior) EXPECT_TRUE(std::isfinite(v));
        }
    }
    // Over 3 x 40 = 120 errors the mean must stay within half the limit set for a single one, so a
    // steady lag fails even when no frame does.
    EXPECT_LT(error_sum / (3 * 40), 2.5);
}

// Twelve objects whose particle clouds have spread over the whole picture:
// every detection lies in every gate (5.3e10 joint hypotheses). The step
// returns at once, leaving the weights of the observation (the likelihood of
// the frame's last detection, normalised), and the console notes it once.
TEST(JpdaTracker, CloudsCoveringThePictureSkipTheAssociationWithOneNote) {
    quiet_clock clock;
    const testing_support::scoped_threads in_force(2);
    // A flag outside the tracker, set so that the note is due whatever ran earlier, and set again
    // at the end for later tests.
    jpda_cluster_note_pending = 1;
    platform::ConsoleCapture console;
    detection_list list;
    for (int frame = 0; frame <= 3; ++frame)
        for (int k = 0; k < 12; ++k)
            list.m_features.push_back(detection_at(frame, 30.f + 25.f * float(k), 60.f + 10.f * float(k % 5)));

    mcjpdaf_tracker t;
    t.particle_per_object = 50;
    const cv::Mat index = index_image();
    ASSERT_EQ(t.init(index, 45, 50), 1);
    t.global()->detections = &list;
    // The corners are the detection centres of frame 0 less 7 pixels: 30 - 7 = 23 and 60 - 7 = 53.
    for (int k = 0; k < 12; ++k)
        ASSERT_EQ(t.accept_detection(index, 23 + 25 * k, 53 + 10 * (k % 5), 15, 15, cv::Scalar(-1, 255, -1, 0), -1), 1);
    // Noise of 150 pixels spreads each cloud over the 320 x 240 picture.
    t.global()->noise[0] = t.global()->noise[1] = 150.f;
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        list.m_frame_index = frame;
        t.do_tracking(index);
        ASSERT_EQ(t.target_count(), 12);
        ASSERT_EQ(t.m_prototype.m_last_walk, 2);
        // Detections were stored frame by frame, twelve each, so frame 1 ends at index 23. That
        // one is k = 11, centred at (305, 70).
        const DetectionPoint& last = list.m_features[std::size_t(frame * 12 + 11)];
        for (const auto* r : t.targets()) {
            const tracker_particle_mcjpdaf* ps = t.m_prototype.m_sample_buf + r->start_index;
            std::vector<double> expected;
            double sum = 0.0;
            for (int i = 0; i < r->particle_count; ++i) {
                const double dx = last.rect.cx - ps[i].x, dy = last.rect.cy - ps[i].y;
                // A particle 15 pixels away gets exp(-0.5 x 225 / 225), about 0.607. The small
                // added term keeps far particles above 0, so the sum can be divided by. The cast
                // to float rounds the value before it is summed.
                expected.push_back(float(std::exp(-0.5 * (dx * dx + dy * dy) / 225.0) + 1.1920929e-7));
                sum += expected.back();
            }
            // The tolerance is relative, because a far particle's weight is so small that a fixed
            // one would accept almost anything.
            for (int i = 0; i < r->particle_count; ++i)
                ASSERT_NEAR(ps[i].weight, expected[std::size_t(i)] / sum, 1e-5 * expected[std::size_t(i)] / sum) << i;
        }
    }
    // The whole captured text is compared, so a second note from frame 2 or 3 would fail as surely
    // as a missing one.
    EXPECT_EQ(console.text(),
              "JPDA: 12 targets share their gates with 12 detections, more than 262144 association hypotheses; "
              "such frames keep the weights of the observation\n");
    jpda_cluster_note_pending = 1;
}
