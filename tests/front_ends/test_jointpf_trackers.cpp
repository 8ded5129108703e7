// MRF-PF and MCMC tracker classes: names, joint sizing in init, the MCMC
// move deviations and plain-mean estimate, joint target creation up to 36
// targets, and targets that the tracking step never deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "front_end_test_support.h"
#include "front_ends/jpf_tracker.h"
#include "front_ends/mcmc_tracker.h"

namespace {

// Runs the two joint trackers through init, target creation, tracking and estimation, and reads
// their sample buffers directly to check the layout and the means. Each test builds its own
// trackers, but mcmc_first_call lives outside them and would outlast a test, so TearDown puts it
// back to 0.
class JointTrackers : public ::testing::Test {
protected:
    quiet_clock clock;
    void TearDown() override { mcmc_first_call = 0; }
};

TEST_F(JointTrackers, InitSizesTheJointSamplesOnceAndRefusesWhatItCannotSize) {
    // Generic, because the two trackers are different types that must keep the same rules. The
    // order counts: the refused calls come first and must leave the tracker uninitialised, since
    // init succeeds only once.
    auto check = [](auto& tracker, const char* name) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(tracker.name(), name);
        EXPECT_EQ(tracker.init(cv::Mat(), 8, 20), 0);
        EXPECT_EQ(tracker.init(index_image(), 8, 0), 0);  // no joint sample
        EXPECT_EQ(tracker.init(index_image(), 8, -3), 0);
        EXPECT_EQ(tracker.initialised, 0);
        EXPECT_EQ(tracker.add_one_target(index_image(), 10, 10, 10, 10, cv::Scalar(1, 2, 3), -1), 0);
        EXPECT_EQ(tracker.init(index_image(), 8, 20), 1);
        EXPECT_EQ(tracker.initialised, 1);
        EXPECT_EQ(tracker.m_prototype.m_joint_sample_count, 20);
        // The joint sample has no sub-particles until a target is added, yet the buffer already
        // has room for 36 per joint sample, 20 x 36 = 720.
        EXPECT_EQ(tracker.m_prototype.m_joint_particle_size, 0);
        EXPECT_EQ(tracker.m_prototype.m_max_sample_size, 20 * 36);
        EXPECT_EQ(tracker.global()->width, 320.f);
        EXPECT_EQ(tracker.global()->color_count, 8);
        EXPECT_EQ(tracker.init(index_image(), 8, 30), 0);
        // Still 20 although 30 was asked for: a refused init must not resize.
        EXPECT_EQ(tracker.m_prototype.m_joint_sample_count, 20);
    };
    jpf_tracker mrf;
    check(mrf, "MRF-PF");
    mcmc_tracker mcmc;
    check(mcmc, "MCMC");
}

TEST_F(JointTrackers, NoiseAndEstimationSwitchAfterInit) {
    jpf_tracker mrf;
    ASSERT_EQ(mrf.init(index_image(), 8, 10), 1);
    const float mrf_noise[6] = {1.f, 1.f, 0.f, 0.f, 0.f, 0.f};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(mrf.global()->noise[k], mrf_noise[k]) << k;
    EXPECT_EQ(mrf.estimation_switch, 0);
    EXPECT_EQ(mrf.m_prototype.random_walk, 0);

    mcmc_tracker mcmc;
    ASSERT_EQ(mcmc.init(index_image(), 8, 10), 1);
    // Besides the first two deviations, which are 0.5 here instead of 1, the MCMC tracker also
    // moves the last two.
    const float mcmc_noise[6] = {0.5f, 0.5f, 0.f, 0.f, 0.5f, 0.5f};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(mcmc.global()->noise[k], mcmc_noise[k]) << k;
    EXPECT_EQ(mcmc.estimation_switch, 1);
    EXPECT_EQ(mcmc.m_prototype.random_walk, 1);
    // A refused second init changes nothing: neither the values the driver
    // set since nor the estimation switch.
    mcmc.global()->noise[0] = 3.f;
    // The three values differ from what init writes (0.5, 0.5 and 0), as does the switch below
    // (1), so a second init that reset them would be noticed.
    mcmc.global()->noise[5] = 0.1f;
    mcmc.global()->noise[2] = 0.05f;
    mcmc.estimation_switch = 0;
    float before[6];
    // A snapshot, because noise is the tracker's own array and would change along with any reset.
    std::copy(mcmc.global()->noise, mcmc.global()->noise + 6, before);
    EXPECT_EQ(mcmc.init(index_image(), 8, 10), 0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(mcmc.global()->noise[k], before[k]) << k;
    EXPECT_EQ(mcmc.estimation_switch, 0);
}

TEST_F(JointTrackers, EveryTargetGetsOneSubParticlePerJointSampleUpTo36) {
    jpf_tracker tracker;
    ASSERT_EQ(tracker.init(index_image(640, 480), 8, 15), 1);
    // A grid of 9 columns and 4 rows, 60 pixels apart. The last target, t = 35, sits at (490,
    // 190), still inside the 640 x 480 image.
    for (int t = 0; t < 36; ++t)
        ASSERT_EQ(tracker.add_one_target(index_image(640, 480), 10 + (t % 9) * 60, 10 + (t / 9) * 60, 20, 30,
                                         cv::Scalar(1, 2, 3), -1),
                  1)
            << t;
    EXPECT_EQ(tracker.add_one_target(index_image(640, 480), 600, 400, 20, 30, cv::Scalar(1, 2, 3), -1), 0);
    ASSERT_EQ(tracker.target_count(), 36);
    auto& proto = tracker.m_prototype;
    // The loop below uses 36 as its stride, so it is meaningful only if this holds.
    ASSERT_EQ(proto.m_joint_particle_size, 36);
    // Sub-particles of one joint sample lie side by side in target order. Checking after the last
    // addition also shows that widening the joint samples kept the earlier targets' values.
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 36; ++j) {
            const tracker_particle_jpf& s = proto.m_sample_buf[i * 36 + j];
            const tracker_variable_parameter_jpf* r = tracker.targets()[std::size_t(j)];
            ASSERT_EQ(s.target, r);
            // The joint sample number sits above the low 12 bits, the target's id below: id 5 in
            // joint sample 2 gives 5 | 8192 = 8197. Ids must stay under 4096 to keep the two
            // apart.
            ASSERT_EQ(s.tag, r->id | (i << 12));
            // Positions are centres: left edge plus half of 20, top edge plus half of 30.
            ASSERT_EQ(s.x, 10 + (j % 9) * 60 + 10.f);
            ASSERT_EQ(s.y, 10 + (j / 9) * 60 + 15.f);
            ASSERT_EQ(s.sx, 1.f);
        }
}

TEST_F(JointTrackers, TrackingNeverDeletesJointTargets) {
    // The step moves every sub-particle far out of the image; the in-image
    // rule reads the targets' particle counts, which joint targets do not have.
    jpf_tracker tracker;
    ASSERT_EQ(tracker.init(index_image(), 8, 10), 1);
    ASSERT_EQ(tracker.add_one_target(index_image(), 10, 10, 10, 10, cv::Scalar(1, 2, 3), -1), 1);
    ASSERT_EQ(tracker.add_one_target(index_image(), 100, 10, 10, 10, cv::Scalar(1, 2, 3), -1), 1);
    // 20 = 10 joint samples x 2 targets, the whole buffer in use.
    for (int i = 0; i < 20; ++i) tracker.m_prototype.m_sample_buf[i].vx = 5000.f;
    for (int frame = 0; frame < 3; ++frame) tracker.do_tracking(index_image());
    EXPECT_EQ(tracker.target_count(), 2);
    // Proves that the samples did leave the 320 pixel wide image; without it the test would pass
    // even if nothing had moved.
    EXPECT_GT(tracker.m_prototype.m_sample_buf[0].x, 320.f);
}

TEST_F(JointTrackers, McmcEstimateIsThePlainMeanOverTheJointSamples) {
    mcmc_first_call = 0;
    cv::Mat image = index_image();
    // The patches match the two target rectangles exactly and carry different values, 3 and 5.
    image(cv::Rect(10, 10, 10, 10)).setTo(cv::Scalar(3));
    image(cv::Rect(100, 10, 10, 10)).setTo(cv::Scalar(5));
    mcmc_tracker tracker;
    ASSERT_EQ(tracker.init(image, 8, 12), 1);
    ASSERT_EQ(tracker.add_one_target(image, 10, 10, 10, 10, cv::Scalar(1, 2, 3), -1), 1);
    ASSERT_EQ(tracker.add_one_target(image, 100, 10, 10, 10, cv::Scalar(1, 2, 3), -1), 1);
    // Must follow init, which writes 0.5 here.
    tracker.global()->noise[0] = tracker.global()->noise[1] = 3.f;
    tracker.do_tracking(image);
    tracker.estimate_targets();
    auto& proto = tracker.m_prototype;
    // The joint weights (first sub-particles) differ; the mean ignores them.
    bool weights_differ = false;
    for (int d = 1; d < 12; ++d)
        weights_differ |= proto.m_sample_index[d][0].weight != proto.m_sample_index[0][0].weight;
    // With equal weights the plain and the weighted mean would agree, and the checks below could
    // not tell them apart.
    EXPECT_TRUE(weights_differ);
    for (int t = 0; t < 2; ++t) {
        double x = 0, y = 0;
        for (int d = 0; d < 12; ++d) {
            x += proto.m_sample_index[d][t].x;
            y += proto.m_sample_index[d][t].y;
        }
        const tracker_variable_parameter_mcmc& r = *tracker.targets()[std::size_t(t)];
        // The divisor is the number of joint samples, not a sum of their weights.
        EXPECT_EQ(r.estimate_weight_sum, 12.0);
        EXPECT_NEAR(r.estimate.x, x / 12, 1e-4);
        EXPECT_NEAR(r.estimate.y, y / 12, 1e-4);
        // Only estimate_targets() records history; the tracking step before it adds no entry.
        EXPECT_EQ(r.estimate_history.entries.size(), 1u);
    }
}

}  // namespace
