// The VEXO, MIPF and VEX-PF tracker classes: names, their sizing and
// prototype settings, target creation, VEX-PF's retiring deletion, refusals,
// and a few frames of real tracking; every tracker class on the common
// prototype steps in the batched passes.
#include <cmath>

#include <gtest/gtest.h>

#include "front_end_test_support.h"
#include "front_ends/dmot_tracker.h"
#include "front_ends/mfmc_tracker.h"
#include "front_ends/tracker_classes.h"
#include "tests/support/scoped_threads.h"

namespace {

// Passed as the colour of each target made below; no expectation depends on its value.
const cv::Scalar kColour(0, 0, 255, 0);

TEST(TrackerClasses, NamesAreTheShortTrackerNames) {
    quiet_clock clock;
    EXPECT_STREQ(vexo_tracker().name(), "VEXO");
    EXPECT_STREQ(mipf_tracker().name(), "MIPF");
    EXPECT_STREQ(vex_jpf_tracker().name(), "VEX-PF");
}

TEST(TrackerClasses, TheQuantileMaskFollowsTheParticleCount) {
    quiet_clock clock;
    const cv::Mat image = index_image(64, 48);
    // Neighbouring counts straddle each step of the mask. VEXO's steps up at 201, 600 and 1000,
    // VEX-PF's at 201, 401 and 601, so a comparison that is off by one fails in at least one row.
    // Each mask is a power of two less one.
    struct Case {
        int particles, vexo_mask, vex_pf_mask;
    } cases[] = {
        {200, 1023, 1023}, {201, 2047, 2047}, {400, 2047, 2047}, {401, 2047, 4095},  {599, 2047, 4095},
        {600, 4095, 4095}, {601, 4095, 8191}, {999, 4095, 8191}, {1000, 8191, 8191},
    };
    for (const Case& c : cases) {
        // Both trackers are built anew for each count because a second init on the same tracker is
        // refused.
        vexo_tracker vexo;
        ASSERT_EQ(vexo.init(image, 10, c.particles), 1);
        EXPECT_EQ(vexo.m_prototype.m_quantile_mask, c.vexo_mask) << c.particles;
        EXPECT_EQ(vexo.m_prototype.m_particles_per_target, c.particles);
        EXPECT_EQ(vexo.m_prototype.m_max_targets, 36);
        EXPECT_EQ(vexo.m_prototype.m_target_random.m_stream_count, 36);
        // The sample limit leaves room for 36 targets at the full particle count: 200 particles
        // give 7200.
        EXPECT_EQ(vexo.m_prototype.m_max_sample_size, c.particles * 36);
        vex_jpf_tracker vex_pf;
        ASSERT_EQ(vex_pf.init(image, 10, c.particles), 1);
        EXPECT_EQ(vex_pf.m_prototype.m_quantile_mask, c.vex_pf_mask) << c.particles;
    }
}

TEST(TrackerClasses, InitRefusalsLeaveTheTrackerUninitialised) {
    quiet_clock clock;
    const cv::Mat image = index_image(64, 48);
    vexo_tracker vexo;
    mipf_tracker mipf;
    vex_jpf_tracker vex_pf;
    vexo_tracker_interface* vexo_family[] = {&vexo, &mipf};
    // The same two trackers go through both refusals in turn, so neither an empty image nor a
    // particle count of zero may leave them half set up. Adding a target afterwards must return 0
    // as well.
    for (auto* t : vexo_family) {
        EXPECT_EQ(t->init(cv::Mat(), 10, 50), 0) << t->name();
        EXPECT_EQ(t->init(image, 10, 0), 0) << t->name() << ": no particles";
        EXPECT_EQ(t->initialised, 0) << t->name();
        EXPECT_EQ(t->add_one_target(image, 5, 5, 10, 10, kColour, -1), 0) << t->name();
    }
    EXPECT_EQ(vex_pf.init(image, 10, 0), 0);
    EXPECT_EQ(vex_pf.initialised, 0);
    EXPECT_EQ(vex_pf.add_one_target(image, 5, 5, 10, 10, kColour, -1), 0);

    vexo_tracker fresh;
    ASSERT_EQ(fresh.init(image, 10, 50), 1);
    // Both arguments differ from those of the first call, so reading back 10 colours and 50
    // particles shows that the refused call changed neither.
    EXPECT_EQ(fresh.init(image, 12, 60), 0) << "second init";
    EXPECT_EQ(fresh.global()->color_count, 10);
    EXPECT_EQ(fresh.m_prototype.m_subset_length, 50);
}

TEST(TrackerClasses, MipfRunsWithoutInteractionAndWithoutQuantileTables) {
    quiet_clock clock;
    const cv::Mat image = index_image(64, 48);
    mipf_tracker mipf;
    // An unlikely value set before init: finding 0 afterwards shows that init overwrites the
    // setting instead of relying on its default.
    mipf.m_prototype.m_interaction_iterations = 777;
    mipf.particle_per_object = 20;
    ASSERT_EQ(mipf.init(image, 10, 20), 1);
    EXPECT_EQ(mipf.m_prototype.m_interaction_iterations, 0);
    ASSERT_EQ(mipf.add_one_target(image, 5, 5, 10, 10, kColour, -1), 1);
    EXPECT_EQ(mipf.targets()[0]->quantile_table, nullptr);
    EXPECT_EQ(mipf.targets()[0]->particle_count, 20);
}

TEST(TrackerClasses, VexoTargetsGetAZeroedQuantileTable) {
    quiet_clock clock;
    const cv::Mat image = index_image(64, 48);
    vexo_tracker vexo;
    vexo.particle_per_object = 300;
    ASSERT_EQ(vexo.init(image, 10, 300), 1);
    ASSERT_EQ(vexo.add_one_target(image, 5, 5, 10, 10, kColour, -1), 1);
    const auto& r = *vexo.targets()[0];
    // One entry for each value the mask can give: 300 particles fall in VEXO's 2047 range, hence
    // 2047 + 1 = 2048.
    ASSERT_EQ(r.quantile_size, 2048);
    ASSERT_NE(r.quantile_table, nullptr);
    int zero = 0;
    // The entries are pointers, and the sum counts the null ones, so 2048 means that none is set
    // before the first tracking step.
    for (int i = 0; i < r.quantile_size; ++i) zero += r.quantile_table[i] == nullptr;
    EXPECT_EQ(zero, 2048);
    // Capacity for 36 neighbours matches the 36 targets the prototype allows.
    EXPECT_GE(r.neighbours.capacity(), 36u);
    // A target's particles form one unbroken run of the shared sample buffer from start_index on,
    // and each must point back to its own record.
    for (int i = 0; i < r.particle_count; ++i) EXPECT_EQ(vexo.m_prototype.m_sample_buf[r.start_index + i].target, &r);
}

TEST(TrackerClasses, VexPfRetiresDeletedTargetsUntilTheLastGoes) {
    quiet_clock clock;
    const cv::Mat image = index_image(320, 240);
    vex_jpf_tracker t;
    t.particle_per_object = 20;
    ASSERT_EQ(t.init(image, 10, 20), 1);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(t.add_one_target(image, 10 + 60 * k, 10, 20, 20, kColour, -1), 1);
    // The argument is a position in the target list, not an id: position 1 holds the second target
    // made, whose id is 2.
    t.delete_target(1);
    EXPECT_EQ(t.target_count(), 2);
    ASSERT_EQ(t.m_prototype.m_spare_records.size(), 1u);
    EXPECT_EQ(t.m_prototype.m_spare_records[0]->id, 2);
    t.delete_target(0);
    EXPECT_EQ(t.m_prototype.m_spare_records.size(), 2u);
    // Deleting position 0 twice works because the remaining targets close up. This call removes
    // the last one, which also empties the spare records.
    t.delete_target(0);
    EXPECT_EQ(t.target_count(), 0);
    EXPECT_TRUE(t.m_prototype.m_spare_records.empty());
    // Retired records are never revived: a new target takes a new id.
    ASSERT_EQ(t.add_one_target(image, 10, 10, 20, 20, kColour, -1), 1);
    EXPECT_EQ(t.targets()[0]->id, 4);
}

// The shipped tracker classes hold their prototypes as they are, so their
// steps move and weigh all targets in the batched passes rather than through
// the per-target hooks.
TEST(TrackerClasses, TrackersOnTheCommonPrototypeStepInBatches) {
    quiet_clock clock;
    // These flags are global, so they are cleared for the mfmc and dmot trackers here and set to 1
    // again at the end for the tests that follow.
    mfmc_parameters_pending = dmot_parameters_pending = 0;
    const cv::Mat image = index_image(64, 48);
    vexo_tracker vexo;
    mipf_tracker mipf;
    vex_jpf_tracker vex_pf;
    mfmc_tracker mfmc;
    dmot_tracker dmot;
    // A failed ASSERT returns from this lambda only, so the other trackers are still checked and
    // the flags are still set back.
    auto check = [&](auto& t) {
        t.particle_per_object = 20;
        ASSERT_EQ(t.init(image, 10, 20), 1) << t.name();
        ASSERT_EQ(t.add_one_target(image, 5, 5, 10, 10, kColour, -1), 1) << t.name();
        EXPECT_TRUE(t.m_prototype.batches_step()) << t.name();
        t.do_tracking(image);
        // Asked again after a step, since tracking itself must not switch the batched passes off.
        EXPECT_TRUE(t.m_prototype.batches_step()) << t.name();
    };
    check(vexo);
    check(mipf);
    check(vex_pf);
    check(mfmc);
    check(dmot);
    mfmc_parameters_pending = dmot_parameters_pending = 1;
}

// A block of colour 5 on colour 0 moving 2 pixels per frame to the right: the
// trackers follow it.
TEST(TrackerClasses, TrackersFollowAMovingBlock) {
    quiet_clock clock;
    const testing_support::scoped_threads in_force(2);
    vexo_tracker vexo;
    mipf_tracker mipf;
    vex_jpf_tracker vex_pf;
    vexo_tracker_interface* family[] = {&vexo, &mipf};
    // The moving block starts at x = 40 + 2k and fills rows 50 to 69. The other fills rows 20 to
    // 39, so the two never overlap.
    auto frame = [](int k) {
        cv::Mat img = index_image(160, 120);
        img(cv::Rect(40 + 2 * k, 50, 20, 20)).setTo(5);
        img(cv::Rect(100, 20, 20, 20)).setTo(3);  // a second object of another colour
        return img;
    };
    auto run = [&](auto& t) {
        t.particle_per_object = 100;
        ASSERT_EQ(t.init(frame(0), 10, 100), 1);
        t.global()->noise[0] = 2.f;
        t.global()->noise[1] = 2.f;
        // Fewer interaction iterations than the default keep the test quick.
        if (t.m_prototype.m_interaction_iterations > 0) t.m_prototype.m_interaction_iterations = 300;
        // Both boxes fit their blocks exactly, so each target's colour model is learnt from a
        // single colour, 5 for the first and 3 for the second.
        ASSERT_EQ(t.accept_detection(frame(0), 40, 50, 20, 20, kColour, -1), 1);
        ASSERT_EQ(t.accept_detection(frame(0), 100, 20, 20, 20, kColour, -1), 1);
        for (int k = 1; k <= 10; ++k) {
            // Particles are moved and weighed on the new frame before the estimate is taken from
            // them, so each estimate belongs to frame k.
            t.do_tracking(frame(k));
            t.estimate_targets();
        }
        ASSERT_EQ(t.target_count(), 2) << t.name();
        const auto& moving = *t.targets()[0];
        // Estimates are box centres: in frame 10 the block starts at x = 60, and half its width of
        // 20 brings the centre to 70. The same sum gives y = 50 + 10 = 60.
        EXPECT_NEAR(moving.estimate.x, 70.f, 4.f) << t.name();
        EXPECT_NEAR(moving.estimate.y, 60.f, 4.f) << t.name();
        // One entry for each of the ten estimate calls; accepting the detection on frame 0 adds
        // none.
        EXPECT_EQ(moving.estimate_history.entries.size(), 10u);
        const auto& still = *t.targets()[1];
        EXPECT_NEAR(still.estimate.x, 110.f, 4.f) << t.name();
        EXPECT_NEAR(still.estimate.y, 30.f, 4.f) << t.name();
        cv::Mat dst = cv::Mat::zeros(120, 160, CV_8UC3);
        t.draw_particles_to_dst(dst);
        t.draw_target_boxes(dst, -1);
        // countNonZero takes a single channel only, so the three channels are laid out as one. The
        // image began black, so a non-zero value must have been drawn.
        EXPECT_GT(cv::countNonZero(dst.reshape(1)), 0);
    };
    for (auto* t : family) run(*t);
    // Run apart because the array holds pointers to the interface of the other two; the generic
    // lambda is instantiated again for this type.
    run(vex_pf);
}

}  // namespace
