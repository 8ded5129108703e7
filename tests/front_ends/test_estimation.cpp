// Estimation: weighted means of each target's particles, the plain mean of
// the joint form, the fallback for weights without a usable sum, and the
// 40-entry history.
#include <cmath>

#include <gtest/gtest.h>

#include "front_end_test_support.h"

namespace {

// Holds one target with four particles. A test overwrites the particles through set(), calls
// estimate_targets() and reads the target's estimate back, so the expected means can be worked out
// by hand. A fatal failure in SetUp keeps the test body from running, which matters because
// target() reads the first list element unchecked.
struct Estimation : ::testing::Test {
    quiet_clock clock;
    scripted_tracker tracker;
    cv::Mat image = index_image(640, 480);
    static constexpr int kParticles = 4;
    void SetUp() override {
        // Set before the target is added, since set() addresses particles 0 to 3 and relies on the
        // target owning that many.
        tracker.particle_per_object = kParticles;
        ASSERT_EQ(tracker.init(image, 10, kParticles), 1);
        ASSERT_EQ(tracker.add_one_target(image, 100, 100, 20, 10, cv::Scalar(1, 1, 1, 0), -1), 1);
    }
    tracker_variable_parameter_vexo& target() { return *tracker.targets()[0]; }
    // Sets particle i of the target.
    void set(int i, float x, float y, float vx, float sx, float weight) {
        auto& p = tracker.particle_of(target(), i);
        p.x = x;
        p.y = y;
        p.vx = vx;
        p.vy = 0.f;
        p.sx = sx;
        p.sy = 1.f;
        p.weight = weight;
    }
};

TEST_F(Estimation, EqualWeightsGiveThePlainMean) {
    set(0, 10, 20, 1, 1.0f, 0.5f);
    set(1, 20, 30, 2, 1.2f, 0.5f);
    set(2, 30, 40, 3, 0.8f, 0.5f);
    set(3, 40, 50, 6, 1.0f, 0.5f);
    // A copy, not a reference: the call below writes to the same estimate, and a reference would
    // compare the rectangle with itself.
    const CvRectEx rect_before = target().estimate.rect;
    tracker.estimate_targets();
    const auto& e = target().estimate;
    EXPECT_FLOAT_EQ(e.x, 25.f);
    EXPECT_FLOAT_EQ(e.y, 35.f);
    EXPECT_FLOAT_EQ(e.sx, 1.f);
    // The velocity sum starts at 2^-23: (2^-23 + 0.5 * 12) / 2.
    EXPECT_FLOAT_EQ(e.vx, (kWeightFloor + 6.f) / 2.f);
    // Near 6 the starting value is lost in float rounding, so the vx check cannot show it. Here it
    // is the whole sum: 2^-23 / 2 = 2^-24.
    EXPECT_FLOAT_EQ(e.vy, kWeightFloor / 2.f) << "all velocities 0: not 0";
    // The raw sum 4 x 0.5, so the weights need not be normalised beforehand.
    EXPECT_DOUBLE_EQ(target().estimate_weight_sum, 2.0);
    EXPECT_EQ(e.rect.x, rect_before.x) << "the rectangle is not refreshed";
    EXPECT_EQ(e.rect.width, rect_before.width);
    EXPECT_EQ(target().estimate_pointer, &target().estimate);
}

// The divisor is 3 + 1 = 4: x = 100 / 4 = 25, y = 40 / 4 = 10, sx = (3 x 1 + 1 x 2) / 4 = 1.25.
// Particles of weight 0 add nothing.
TEST_F(Estimation, WeightsPullTheMeanTowardHeavierParticles) {
    set(0, 0, 0, 0, 1.f, 3.f);
    set(1, 100, 40, 0, 2.f, 1.f);
    set(2, 0, 0, 0, 1.f, 0.f);
    set(3, 0, 0, 0, 1.f, 0.f);
    tracker.estimate_targets();
    EXPECT_FLOAT_EQ(target().estimate.x, 25.f);
    EXPECT_FLOAT_EQ(target().estimate.y, 10.f);
    EXPECT_FLOAT_EQ(target().estimate.sx, 1.25f);
}

TEST_F(Estimation, WeightsWithoutAUsableSumGiveThePlainMeanNeverNaN) {
    const float bad[] = {0.f, INFINITY, NAN};
    // Only the zero case has four equal weights. For infinity and NaN, particle 2 weighs 1 and
    // particle 3 weighs 0, so one bad weight is enough to spoil the sum. The fallback counts each
    // particle once: (10 + 20 + 30 + 40) / 4 = 25.
    for (float w : bad) {
        set(0, 10, 20, 0, 1.f, w);
        set(1, 20, 20, 0, 1.f, w);
        set(2, 30, 20, 0, 1.f, w == 0.f ? 0.f : 1.f);
        set(3, 40, 20, 0, 1.f, 0.f);
        tracker.estimate_targets();
        const auto& e = target().estimate;
        EXPECT_FLOAT_EQ(e.x, 25.f) << "weights " << w;
        EXPECT_FLOAT_EQ(e.y, 20.f) << "weights " << w;
        EXPECT_TRUE(std::isfinite(e.vx) && std::isfinite(e.sx)) << "weights " << w;
        EXPECT_DOUBLE_EQ(target().estimate_weight_sum, 4.0) << "the divisor used";
    }
}

TEST_F(Estimation, ATargetWithoutParticlesKeepsItsEstimate) {
    target().particle_count = 0;
    const float x = target().estimate.x, y = target().estimate.y;
    tracker.estimate_targets();
    EXPECT_EQ(target().estimate.x, x);
    EXPECT_EQ(target().estimate.y, y);
    // The unchanged estimate is still recorded, so the history advances even without particles.
    EXPECT_EQ(target().estimate_history.entries.size(), 1u);
}

TEST_F(Estimation, TheHistoryKeepsTheLast40EstimatesOldestFirst) {
    for (int frame = 0; frame < 45; ++frame) {
        for (int i = 0; i < kParticles; ++i) set(i, float(frame), 0, 0, 1.f, 1.f);
        tracker.estimate_targets();
    }
    // A reference to the live history, so the checks after the extra call below see its new
    // contents.
    const auto& entries = target().estimate_history.entries;
    ASSERT_EQ(entries.size(), 40u);
    // Frames 0 to 4 were dropped: 45 - 40 = 5.
    EXPECT_EQ(entries.front().x, 5.f);
    EXPECT_EQ(entries.back().x, 44.f);
    EXPECT_EQ(entries.back().target, &target());
    // A second call without a step between appends an equal entry.
    tracker.estimate_targets();
    EXPECT_EQ(entries.size(), 40u);
    EXPECT_EQ(entries.back().x, 44.f);
    EXPECT_EQ(std::next(entries.rbegin())->x, 44.f);
    // The extra entry pushed out frame 5.
    EXPECT_EQ(entries.front().x, 6.f);
}

// Adding a target records nothing by itself; each estimate_targets() call appends one entry per
// target present, hence 2 and 1.
TEST_F(Estimation, ATargetAdmittedInTheSameDrawingStepHasOneHistoryEntry) {
    tracker.estimate_targets();
    ASSERT_EQ(tracker.add_one_target(image, 300, 300, 20, 20, cv::Scalar(1, 1, 1, 0), -1), 1);
    tracker.estimate_targets();
    EXPECT_EQ(tracker.targets()[1]->estimate_history.entries.size(), 1u);
    EXPECT_EQ(tracker.targets()[0]->estimate_history.entries.size(), 2u);
}

TEST(JointEstimation, TheEstimationSwitchChoosesThePlainOrTheWeightedMean) {
    quiet_clock clock;
    const cv::Mat image = index_image();
    for (int plain = 0; plain <= 1; ++plain) {
        scripted_joint_tracker t;
        t.estimation_switch = plain;
        ASSERT_EQ(t.init(image, 10, 2), 1);
        ASSERT_EQ(t.add_one_target(image, 10, 10, 20, 20, cv::Scalar(1, 1, 1, 0), -1), 1);
        ASSERT_EQ(t.add_one_target(image, 100, 100, 20, 20, cv::Scalar(1, 1, 1, 0), -1), 1);
        // Target 2 (position 1 in every joint sample): x 100 with weight 3 and
        // x 200 with weight 1.
        auto** index = t.m_prototype.m_sample_index;
        // The first index is the joint sample, the second the target's position. Plain mean: (100
        // + 200) / 2 = 150. Weighted: (3 x 100 + 1 x 200) / 4 = 125.
        index[0][1].x = 100.f;
        index[0][1].weight = 3.f;
        index[1][1].x = 200.f;
        index[1][1].weight = 1.f;
        t.estimate_targets();
        const auto& r = *t.targets()[1];
        EXPECT_FLOAT_EQ(r.estimate.x, plain ? 150.f : 125.f) << "switch " << plain;
        EXPECT_DOUBLE_EQ(r.estimate_weight_sum, plain ? 2.0 : 4.0);
        // Column 0 was left alone, so it still holds the starting centre 10 + 20 / 2.
        EXPECT_FLOAT_EQ(t.targets()[0]->estimate.x, 20.f) << "target 1 reads its own sub-particles";
    }
}

}  // namespace
