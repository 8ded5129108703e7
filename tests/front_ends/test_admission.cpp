// Initialisation and admission of targets: crowding, exclusion regions,
// palette colours, the target limit, refusals and what a new target holds.
#include <gtest/gtest.h>

#include "front_end_test_support.h"
#include "pf_core/target_colour_model.h"
#include "ui/object_palette.h"

namespace {

// Given as the colour of an offered box, it makes the target take the next palette colour; a real
// colour such as (1, 2, 3) is stored as it is.
const cv::Scalar kNoColour(-1, 0, 0, 0);

// Tests begin with a tracker of 20 particles per target on a blank 640 x 480 index image with 10
// colours. The clock is declared before the tracker, so the fixed ticks are in force when the
// tracker is built and until it is destroyed.
struct Admission : ::testing::Test {
    quiet_clock clock;
    scripted_tracker tracker;
    cv::Mat image = index_image(640, 480);
    void SetUp() override {
        tracker.particle_per_object = 20;  // as the driver sets it
        ASSERT_EQ(tracker.init(image, 10, tracker.particle_per_object), 1);
    }
    // Goes through accept_detection, where crowding, exclusion regions and palette colours are
    // handled. The final -1 means that the box has no ground-truth id.
    int offer(int x, int y, int w, int h, cv::Scalar colour = kNoColour) {
        return tracker.accept_detection(image, x, y, w, h, colour, -1);
    }
};

// The side cases come in pairs one pixel apart, so each pair pins one border. A box 20 wide at x
// 74 ends at 93 and is admitted; at x 75 it ends at 94, the first column of the enlarged box, and
// is refused.
TEST_F(Admission, BoxesNearATargetAreRefusedInsideItsEnlargedBox) {
    // A 50 x 40 target at (100, 100): margins 5 + 1 left and right, 4 + 1 top
    // and bottom, so the enlarged box spans x 94..155 and y 95..144.
    struct Case {
        const char* what;
        int x, y, w, h;
        int admitted;
    } cases[] = {
        {"one pixel right of the enlarged box", 156, 100, 20, 20, 1},
        {"one column of overlap on the right", 155, 100, 20, 20, 0},
        {"ends one pixel before the left side", 74, 100, 20, 20, 1},
        {"one column of overlap on the left", 75, 100, 20, 20, 0},
        {"ends one pixel above", 100, 75, 20, 20, 1},
        {"one row of overlap at the top", 100, 76, 20, 20, 0},
        {"one pixel below", 100, 145, 20, 20, 1},
        {"one row of overlap at the bottom", 100, 144, 20, 20, 0},
        {"a single corner pixel", 155, 144, 20, 20, 0},
    };
    for (const Case& c : cases) {
        // A new tracker per case: the admitted box at (156, 100) would also overlap the next one
        // at (155, 100) and hide which box caused the refusal.
        scripted_tracker fresh;
        ASSERT_EQ(fresh.init(image, 10, 20), 1);
        ASSERT_EQ(fresh.accept_detection(image, 100, 100, 50, 40, kNoColour, -1), 1);
        EXPECT_EQ(fresh.accept_detection(image, c.x, c.y, c.w, c.h, kNoColour, -1), c.admitted) << c.what;
        EXPECT_EQ(fresh.target_count(), 1 + c.admitted) << c.what;
        EXPECT_EQ(fresh.palette_counter, 1 + c.admitted) << c.what;
    }
}

TEST_F(Admission, CrowdingUsesTheLatestEstimateNotTheAdmittedBox) {
    ASSERT_EQ(offer(100, 100, 50, 40), 1);
    auto* r = tracker.targets()[0];
    // Only x is written. The estimate's rect and last_update_box still describe the old place, so
    // the second admission holds only if the check works from the estimate's centre.
    r->estimate.x = 400.f;  // the target has moved away
    EXPECT_EQ(offer(100, 100, 50, 40), 1);
}

// The centre here is that of the pixels, x + (w - 1) / 2, while a new target's estimate uses x + w
// / 2. For x 90 and w 21 the region is therefore tested against 100.0, although the estimate would
// start at 100.5.
TEST_F(Admission, CentresStrictlyInsideAnExclusionRegionAreRefused) {
    tracker.exclusion_regions.push_back(cv::Rect(100, 0, 50, 400));
    struct Case {
        const char* what;
        int x, w;  // centre x = x + (w - 1) / 2
        int admitted;
    } cases[] = {
        {"centre 100.0, on the left border", 90, 21, 1},
        {"centre 100.5, half a pixel inside", 90, 22, 0},
        {"centre 149.5, inside", 140, 20, 0},
        {"centre 150.0, on the right border", 140, 21, 1},
    };
    int row = 0;
    for (const Case& c : cases) {
        const int before = tracker.target_count();
        // Rows 60 pixels apart keep an admitted box from crowding out the next. The centres lie at
        // y 19.5 to 199.5, well inside the region's 0..400, so x alone decides.
        EXPECT_EQ(offer(c.x, 10 + 60 * row++, c.w, 20), c.admitted) << c.what;
        EXPECT_EQ(tracker.target_count(), before + c.admitted) << c.what;
    }
}

TEST_F(Admission, PaletteColoursFollowTheCounterAndGivenColoursStay) {
    const cv::Scalar given(1, 2, 3, 0);
    // 20 boxes on a grid, far enough apart; the third keeps its own colour.
    for (int k = 0; k < 20; ++k)
        ASSERT_EQ(offer(20 + 60 * (k % 10), 20 + 100 * (k / 10), 20, 20, k == 2 ? given : kNoColour), 1);
    ASSERT_EQ(tracker.target_count(), 20);
    // The box with its own colour still advances the counter. Box k = 3 therefore gets palette
    // colour 3, not the colour 2 that box k = 2 left unused.
    EXPECT_EQ(tracker.palette_counter, 20);
    for (int k = 0; k < 20; ++k) {
        const cv::Scalar expected = k == 2 ? given : get_object_color(unsigned(k));
        EXPECT_EQ(tracker.targets()[std::size_t(k)]->colour, expected) << "target " << k;
    }
    // After 18 admissions the palette repeats.
    EXPECT_EQ(tracker.targets()[18]->colour, tracker.targets()[0]->colour);
}

TEST_F(Admission, ATrackerHoldsAtMost36Targets) {
    int admitted = 0;
    // Boxes of 10 x 10 at a pitch of 60 do not crowd each other, so the last four offers fail on
    // the target limit alone. The sum counts admissions because an offer returns 1 or 0.
    for (int k = 0; k < 40; ++k) admitted += offer(10 + 60 * (k % 10), 10 + 60 * (k / 10), 10, 10);
    EXPECT_EQ(admitted, 36);
    EXPECT_EQ(tracker.target_count(), 36);
    EXPECT_EQ(tracker.palette_counter, 36) << "refused boxes take no palette colour";
    // Ids are handed out once, in order.
    for (int k = 0; k < 36; ++k) EXPECT_EQ(tracker.targets()[std::size_t(k)]->id, k + 1);
}

TEST_F(Admission, BadBoxesAndImagesAreRefused) {
    struct Case {
        const char* what;
        int w, h;
        bool empty_image;
    } cases[] = {
        {"width 0", 0, 20, false},          {"height 0", 20, 0, false},    {"negative width", -5, 20, false},
        {"negative height", 20, -1, false}, {"empty image", 20, 20, true},
    };
    for (const Case& c : cases) {
        const cv::Mat use = c.empty_image ? cv::Mat() : image;
        EXPECT_EQ(tracker.accept_detection(use, 50, 50, c.w, c.h, kNoColour, -1), 0) << c.what;
        // add_one_target can be called without accept_detection, so it has to refuse the same
        // input by itself.
        EXPECT_EQ(tracker.add_one_target(use, 50, 50, c.w, c.h, cv::Scalar(1, 1, 1, 0), -1), 0) << c.what;
    }
    EXPECT_EQ(tracker.target_count(), 0);
    EXPECT_EQ(tracker.palette_counter, 0);
}

TEST(Initialisation, RefusalsLeaveTheTrackerAsItWas) {
    quiet_clock clock;
    const cv::Mat image = index_image();
    {
        scripted_tracker t;
        EXPECT_EQ(t.accept_detection(image, 10, 10, 20, 20, kNoColour, -1), 0) << "before init";
        EXPECT_EQ(t.target_count(), 0);
        EXPECT_EQ(t.init(cv::Mat(), 10, 20), 0) << "empty image";
        // The flag must stay 0 after a failed init: scripted_tracker::init refuses once it is 1,
        // and the valid call below would then fail.
        EXPECT_EQ(t.initialised, 0);
        ASSERT_EQ(t.init(image, 10, 20), 1);
        EXPECT_EQ(t.global()->width, 320.f);
        EXPECT_EQ(t.global()->height, 240.f);
        EXPECT_EQ(t.global()->color_count, 10);
        // Size and colour count both differ from the first init, so a refusal that came after a
        // partial overwrite would show in the values checked next.
        EXPECT_EQ(t.init(index_image(64, 48), 5, 20), 0) << "second init";
        EXPECT_EQ(t.global()->width, 320.f);
        EXPECT_EQ(t.global()->color_count, 10);
    }
    {
        scripted_tracker t;  // sizing fails: no particles per target
        EXPECT_EQ(t.init(image, 10, 0), 0);
        EXPECT_EQ(t.initialised, 0);
        EXPECT_EQ(t.add_one_target(image, 10, 10, 20, 20, cv::Scalar(1, 1, 1, 0), -1), 0);
        // Tracking without a successful init must return before the filter is stepped; steps
        // counts the calls of process_samples.
        t.do_tracking(image);
        EXPECT_EQ(t.m_prototype.steps, 0);
    }
}

TEST_F(Admission, ANewTargetHoldsItsBoxColourModelAndEstimate) {
    const cv::Scalar colour(10, 20, 30, 0);
    ASSERT_EQ(tracker.add_one_target(image, 30, 40, 21, 10, colour, -1), 1);
    const auto& r = *tracker.targets()[0];
    EXPECT_EQ(r.id, 1);
    EXPECT_EQ(r.base_width, 21.f);
    EXPECT_EQ(r.base_height, 10.f);
    EXPECT_EQ(r.colour, colour);
    EXPECT_EQ(r.region, cv::Rect(0, 0, 640, 480));
    EXPECT_EQ(r.particle_style, 0);
    EXPECT_EQ(r.estimate_history.limit, 40);
    EXPECT_TRUE(r.estimate_history.entries.empty());
    // The full particle count, which is also what the scripted transition stores when in_image has
    // no entry for the id.
    EXPECT_EQ(r.particles_in_image, 20);
    EXPECT_EQ(r.last_ground_truth_id, 1) << "a negative id remembers the target's own";
    EXPECT_EQ(r.last_update_box, cv::Rect(30, 40, 21, 10));
    // Width squared plus height squared: 441 + 100 = 541.
    EXPECT_EQ(r.reference_size, 21.0 * 21 + 10 * 10);
    // Centre at x + w / 2 (half the width, not half of width - 1).
    EXPECT_EQ(r.estimate.x, 40.5f);
    EXPECT_EQ(r.estimate.y, 45.f);
    EXPECT_EQ(r.estimate.sx, 1.f);
    EXPECT_EQ(r.estimate.vx, 0.f);
    EXPECT_EQ(r.estimate.weight, 1.f);
    EXPECT_EQ(r.estimate.likelihood, 1.f);
    // The right edge is inclusive: 30 + 21 - 1 = 50.
    EXPECT_EQ(r.estimate.rect.right, 50);
    // Both pointers lead back into the record itself, so a memberwise copy of a record would still
    // refer to the original.
    EXPECT_EQ(r.estimate_pointer, &r.estimate);
    EXPECT_EQ(r.estimate.target, &r);
    EXPECT_EQ(r.estimate_particle.x, r.estimate.x);
    EXPECT_EQ(r.work_particles[1].y, r.estimate.y);
    for (int i = 0; i < r.particle_count; ++i) {
        const auto& p = tracker.particle_of(r, i);
        EXPECT_EQ(p.x, 40.5f);
        EXPECT_EQ(p.target, &r);
    }
    // Creation itself runs one transition and one observation for the new particles, before any
    // call of do_tracking.
    EXPECT_EQ(tracker.m_prototype.transitions, 1);
    EXPECT_EQ(tracker.m_prototype.observations, 1);
    ASSERT_EQ(tracker.add_one_target(image, 300, 300, 10, 10, colour, 17), 1);
    EXPECT_EQ(tracker.targets()[1]->last_ground_truth_id, 17);
}

TEST_F(Admission, SpreadFlagMovesParticlesByPlainNoiseInsteadOfTheTransition) {
    tracker.spread_flag = 1;
    tracker.m_prototype.noise_x = {0.f, 0.5f, -1.f};
    tracker.m_prototype.noise_y = {1.f, 0.f, 0.25f};
    ASSERT_EQ(tracker.add_one_target(image, 100, 100, 20, 20, cv::Scalar(1, 1, 1, 0), -1), 1);
    EXPECT_EQ(tracker.m_prototype.transitions, 0);
    const auto& r = *tracker.targets()[0];
    // The noise is scaled by 18 and added to the centre 110: 0.5 moves a particle by 9, -1 by -18
    // and 0.25 by 4.5. The buffers repeat after three values, so six particles cover two rounds.
    const float dx[3] = {0.f, 9.f, -18.f}, dy[3] = {18.f, 0.f, 4.5f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(tracker.particle_of(r, i).x, 110.f + dx[i % 3]) << i;
        EXPECT_FLOAT_EQ(tracker.particle_of(r, i).y, 110.f + dy[i % 3]) << i;
    }
    EXPECT_EQ(r.estimate.x, 110.f) << "the estimate is the initial particle";
}

TEST_F(Admission, ColourModelCountsTheClippedBoxAndIgnoresIndicesBeyondTheColourCount) {
    // Colour count 10. The box rows 0..3 hold index 3, rows 4..7 index 7, and
    // one column holds 12 (not a colour of this image): it must not count.
    cv::Mat img = index_image(640, 480);
    img(cv::Rect(200, 200, 10, 4)).setTo(3);
    img(cv::Rect(200, 204, 10, 4)).setTo(7);
    // Taken as a plain offset, 12 in the upper rows would land in bin 12, which is colour 2 of the
    // lower half. Leaving the column out gives 36 counted pixels per half, 36 / 72 = 0.5 for each
    // of the two bins.
    img(cv::Rect(209, 200, 1, 8)).setTo(12);
    // The switch is shared by the whole program, so its value is kept here and put back at the
    // end.
    const int halves = colour_model_halves;
    colour_model_halves = 1;
    ASSERT_EQ(tracker.add_one_target(img, 200, 200, 10, 8, cv::Scalar(1, 1, 1, 0), -1), 1);
    const auto& m = tracker.targets()[0]->colour_model;
    ASSERT_EQ(m.m_length, 20);
    for (int k = 0; k < 20; ++k) {
        const float expected = (k == 3 || k == 10 + 7) ? 0.5f : 0.f;
        EXPECT_FLOAT_EQ(m.m_bins[k], expected) << "bin " << k;
    }
    EXPECT_EQ(m.m_normalized, 1);

    // A box that reaches past the image is clipped before counting.
    colour_model_halves = 0;
    cv::Mat edge = index_image(64, 48);
    edge(cv::Rect(60, 40, 4, 8)).setTo(5);
    scripted_tracker t;
    ASSERT_EQ(t.init(edge, 10, 4), 1);
    // Only 4 x 8 pixels of the 30 x 30 box lie in the 64 x 48 image. They all hold index 5, so
    // that bin gets the full weight of 1.
    ASSERT_EQ(t.add_one_target(edge, 60, 40, 30, 30, cv::Scalar(1, 1, 1, 0), -1), 1);
    const auto& r = *t.targets()[0];
    EXPECT_EQ(r.last_update_box, cv::Rect(60, 40, 4, 8));
    ASSERT_EQ(r.colour_model.m_length, 10);
    EXPECT_FLOAT_EQ(r.colour_model.m_bins[5], 1.f);
    colour_model_halves = halves;
}

TEST(JointAdmission, JointTargetsGetOneSubParticlePerJointSample) {
    quiet_clock clock;
    scripted_joint_tracker t;
    const cv::Mat image = index_image();
    ASSERT_EQ(t.init(image, 10, 5), 1);
    ASSERT_EQ(t.accept_detection(image, 10, 10, 20, 20, kNoColour, -1), 1);
    ASSERT_EQ(t.accept_detection(image, 100, 100, 20, 20, kNoColour, -1), 1);
    ASSERT_EQ(t.m_prototype.m_joint_particle_size, 2);
    for (int k = 0; k < 5; ++k) {
        const auto* sample = t.m_prototype.m_sample_index[k];
        EXPECT_EQ(sample[0].target, t.targets()[0]);
        EXPECT_EQ(sample[1].target, t.targets()[1]);
        EXPECT_EQ(sample[1].x, 110.f);
        // The tag joins the target's id in the low bits with the index of the joint sample from
        // bit 12 upwards: for k = 3 it is 2 | 12288 = 12290.
        EXPECT_EQ(sample[1].tag, 2 | (k << 12));
    }
}

}  // namespace
