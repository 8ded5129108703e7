// Noise, transition, box rule and observation of the common prototype.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "scenes/CvDetection.h"
#include "tests/support/scoped_threads.h"
#include "tracker_test_support.h"

namespace {

using namespace tracker_test;

// Rounding goes to the nearest integer, halves to even, and the result is held within plus or
// minus 1073741824. 2.5 gives 2 while 1.5 also gives 2, and 0.49999999999999994 must give 0, which
// adding 0.5 and flooring would turn into 1. Infinities end at the matching bound and NaN ends at
// the lower one, so the result is a defined int for these inputs too.
TEST(TrackerBoxRule, PixelRoundingIsLrintHeldAtTwoToTheThirty) {
    struct Case {
        double v;
        int expected;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {0.49999999999999994, 0},
        {-0.49999999999999994, 0},
        {1073741823.4, 1073741823},
        {1073741823.5, 1073741824},
        {1073741824.0, 1073741824},
        {-1073741824.0, -1073741824},
        {1e300, 1073741824},
        {-1e300, -1073741824},
        {HUGE_VAL, 1073741824},
        {-HUGE_VAL, -1073741824},
        {std::nan(""), -1073741824},
    };
    // The loop below relies on the default rounding mode, because std::lrint follows the mode in
    // force. The tiny offsets of 1e-9 put values just beside each half, where a rule that is wrong
    // only near ties would differ.
    for (const Case& c : cases) EXPECT_EQ(tracker_round_pixel(c.v), c.expected) << c.v;
    // Everywhere inside the bounds, quarters and odd fractions: std::lrint.
    for (double v = -3000.0; v <= 3000.0; v += 0.125)
        for (double d : {0.0, 1e-9, -1e-9}) ASSERT_EQ(tracker_round_pixel(v + d), std::lrint(v + d)) << v + d;
}

// The box starts at the rounded value of centre minus half the scaled size: 10.5 - 5 = 5.5 becomes
// 6, and 50 - 2.5 = 47.5 becomes 48. The corner is then brought into the region and the size cut
// at the far edge, so 93 + 10 runs past 100 and leaves a width of 7. A box over the left edge is
// shifted to 0 but keeps its full width.
TEST(TrackerBoxRule, RoundsHalvesToEvenAndClipsIntoTheImage) {
    struct Case {
        // Printed when a row fails, since the numbers alone do not tell which rule was broken.
        const char* what;
        float x, y, sx, sy, bw, bh;
        cv::Rect expected;
    } cases[] = {
        {"plain box", 50.f, 40.f, 1.f, 1.f, 20.f, 10.f, {40, 35, 20, 10}},
        {"half pixel rounds to even", 10.5f, 10.5f, 1.f, 1.f, 10.f, 10.f, {6, 6, 10, 10}},
        {"scale rounds the size", 50.f, 50.f, 1.25f, 0.5f, 10.f, 10.f, {44, 48, 12, 5}},
        {"left of the image moves inside uncut", 15.f, 50.f, 1.f, 1.f, 50.f, 10.f, {0, 45, 50, 10}},
        {"right of the image keeps one column", 130.f, 50.f, 1.f, 1.f, 10.f, 10.f, {99, 45, 1, 10}},
        {"cut at the right edge", 98.f, 50.f, 1.f, 1.f, 10.f, 10.f, {93, 45, 7, 10}},
        {"zero width becomes one pixel", 50.f, 50.f, 0.f, 1.f, 10.f, 10.f, {50, 45, 1, 10}},
        {"negative scale becomes one pixel", 50.f, 50.f, -1.f, -1.f, 10.f, 10.f, {55, 55, 1, 1}},
        {"below the image", 50.f, 500.f, 1.f, 1.f, 10.f, 10.f, {45, 79, 10, 1}},
        {"huge centre stays defined", 1e30f, -1e30f, 1.f, 1.f, 10.f, 10.f, {99, 0, 1, 10}},
    };
    for (const Case& c : cases) {
        tracker_particle_vexo p;
        p.x = c.x;
        p.y = c.y;
        p.sx = c.sx;
        p.sy = c.sy;
        // The last four arguments are the region, 100 wide and 80 high from the origin. A size of
        // zero or less becomes 1 only after the corner is computed: scale -1 with width 10 gives
        // the corner 50 + 5 = 55, not 50.
        tracker_prototype_vexo::particle_box(p, c.bw, c.bh, 0, 0, 100, 80);
        EXPECT_EQ(p.box, c.expected) << c.what;
        EXPECT_EQ(p.rect.rect(), c.expected) << c.what;
        // The right side is inclusive, so the plain box from 40 with width 20 ends at 59. Code
        // that loops over the rectangle must include that column.
        EXPECT_EQ(p.rect.right, c.expected.x + c.expected.width - 1) << c.what;
        EXPECT_EQ(p.rect.area, c.expected.area()) << c.what;
    }
}

// Gives each test a fresh prototype on a 100 x 80 index image of value 1, with a 20 x 20 block of
// value 5 at (40, 30). Most targets are placed on exactly that block, so their colour model
// differs from the background.
class CommonTest : public FixedClock {
protected:
    tracker_prototype_vexo proto;
    cv::Mat image = index_image(100, 80, 1, {{{40, 30, 20, 20}, 5}});

    // An override replaces the base SetUp, so it has to be called by hand, and it comes before the
    // prototype is initialised.
    void SetUp() override {
        FixedClock::SetUp();
        init_prototype(proto, image, 10, 20, 0);
    }
    // Normal deviates that stream k would give next.
    std::vector<float> next_normals(int k, int count) const {
        // Works on a copy of the stream, so looking ahead does not advance the prototype's own
        // generator. With a reference the expected values would be used up and the prototype would
        // deliver later ones.
        CvRandomGenerator::Stream s = proto.m_random.m_state[k];
        std::vector<float> v;
        for (int i = 0; i < count; ++i) v.push_back(CvRandomGenerator::normal(s));
        return v;
    }
};

// Buffers 0 and 1 are always scaled by their own sigmas, while buffers 2 and 3 have three
// outcomes. With a scale sigma they get n scaled deviates, without one and with n = 1 they get a
// single unscaled deviate, and otherwise they are left untouched.
TEST_F(CommonTest, NoiseFillsAndScalesTheBuffersBySigma) {
    struct Case {
        // Buffer 3 is scaled by ss and not by s4. The third row sets s4 to 9 beside ss = 0.05 so
        // that a mix-up of the two would show.
        float sx, sy, ss, s4;
        int n;
        bool scale_buffers;  // buffers 2 and 3 receive n deviates scaled by ss
        bool single;         // buffers 2 and 3 receive one unscaled deviate
    } cases[] = {
        {1.f, 2.f, 0.f, 0.f, 5, false, false},
        {1.f, 2.f, 0.f, 0.f, 1, false, true},
        {3.f, 3.f, 0.05f, 9.f, 5, true, false},
        {0.f, 0.5f, 0.f, 0.f, 5, false, false},
    };
    for (const Case& c : cases) {
        proto.m_global->noise[0] = c.sx;
        proto.m_global->noise[1] = c.sy;
        proto.m_global->noise[2] = c.ss;
        proto.m_global->noise[3] = c.s4;
        proto.select_subset(0, nullptr);
        for (int k = 0; k < 4; ++k) {
            // The marker -99 fills 8 entries, more than the largest n of 5, so entry n still holds
            // it unless the generator writes too far. The type tag is reset as well, because an
            // earlier case may have set it.
            std::fill(proto.random_float(k), proto.random_float(k) + 8, -99.f);
            proto.m_random.m_type[k] = CvRandomGenerator::TYPE_INIT;
        }
        std::vector<float> expect[4];
        // The look-ahead has to come before the call, which advances the streams.
        for (int k = 0; k < 4; ++k) expect[k] = next_normals(k, c.n);
        const CvRandomGenerator::Stream before2 = proto.m_random.m_state[2];
        EXPECT_EQ(proto.on_generate_random_all(c.n), 1);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(proto.random_float(0)[i], expect[0][i] * c.sx);
            EXPECT_EQ(proto.random_float(1)[i], expect[1][i] * c.sy);
        }
        EXPECT_EQ(proto.random_float(0)[c.n], -99.f);
        for (int k = 2; k < 4; ++k) {
            if (c.scale_buffers) {
                for (int i = 0; i < c.n; ++i) EXPECT_EQ(proto.random_float(k)[i], expect[k][i] * c.ss);
                EXPECT_EQ(proto.m_random.m_type[k], CvRandomGenerator::TYPE_NORMAL);
            } else if (c.single) {
                EXPECT_EQ(proto.random_float(k)[0], expect[k][0]);  // unscaled
                EXPECT_EQ(proto.m_random.m_type[k], CvRandomGenerator::TYPE_NORMAL);
            } else {
                EXPECT_EQ(proto.random_float(k)[0], -99.f);
                EXPECT_EQ(proto.m_random.m_type[k], CvRandomGenerator::TYPE_INIT);
            }
        }
        // An untouched buffer must also leave its stream where it was; otherwise turning the scale
        // noise off would still change the later random numbers of that stream.
        if (!c.scale_buffers && !c.single) {
            EXPECT_EQ(proto.m_random.m_state[2].value, before2.value);
        }
        EXPECT_EQ(proto.m_random.m_type[0], CvRandomGenerator::TYPE_NORMAL);
    }
}

// With zero particles no deviate is drawn, so the state stays the same, yet both position streams
// are marked as normal and the call still returns 1.
TEST_F(CommonTest, NoiseOfNoParticleStillTagsTheStreams) {
    proto.m_random.m_type[0] = proto.m_random.m_type[1] = CvRandomGenerator::TYPE_INIT;
    const CvRandomGenerator::Stream before = proto.m_random.m_state[0];
    EXPECT_EQ(proto.on_generate_random_all(0), 1);
    EXPECT_EQ(proto.m_random.m_state[0].value, before.value);
    EXPECT_EQ(proto.m_random.m_type[0], CvRandomGenerator::TYPE_NORMAL);
    EXPECT_EQ(proto.m_random.m_type[1], CvRandomGenerator::TYPE_NORMAL);
}

// One particle per case, moved by noise values written straight into the
// buffers; the region is the whole 100 x 80 image.
TEST_F(CommonTest, TransitionMovesAndCountsDepartures) {
    // Six particles leave room for either pass below, the larger of which uses five.
    record* r = add_target(proto, {40, 30, 20, 20}, 6);
    ASSERT_NE(r, nullptr);
    // In the velocity model the noise is added to the velocity first and the new velocity to the
    // position: vx 1 + 0.5 = 1.5 moves x from 50 to 51.5. The far limits are inclusive, so x = 100
    // is still inside and y = 80.5 is not. In a random walk the noise is added straight to the
    // position and no departure is counted.
    struct Case {
        const char* what;
        float x, y, vx, vy, a, b;
        int random_walk;
        // Whether the particle should be counted as having left the region. Leaving on both axes
        // still counts once.
        bool left;
        float nx, ny, nvx, nvy;
    } cases[] = {
        {"inside", 50.f, 40.f, 1.f, 2.f, 0.5f, -1.f, 0, false, 51.5f, 41.f, 1.5f, 1.f},
        {"on the right edge counts as inside", 99.f, 40.f, 0.5f, 0.f, 0.5f, 0.f, 0, false, 100.f, 40.f, 1.f, 0.f},
        {"just left of the image", 0.f, 40.f, -0.25f, 0.f, -0.25f, 0.f, 0, true, -0.5f, 40.f, -0.5f, 0.f},
        {"left on both axes counted once", 0.f, 0.f, -1.f, -1.f, 0.f, 0.f, 0, true, -1.f, -1.f, -1.f, -1.f},
        {"below the image", 50.f, 80.f, 0.f, 0.5f, 0.f, 0.f, 0, true, 50.f, 80.5f, 0.f, 0.5f},
        {"random walk keeps velocity", 0.f, 0.f, 3.f, 4.f, -5.f, -5.f, 1, false, -5.f, -5.f, 3.f, 4.f},
    };
    for (int rw = 0; rw < 2; ++rw) {
        proto.random_walk = rw;
        particle* ps = particles(proto, r);
        int expected_left = 0, count = 0;
        for (const Case& c : cases) {
            // Rows of the other motion model are skipped in all three loops by the same test, so
            // index i refers to the same row in the particles, the noise buffers and the checks.
            if (c.random_walk != rw) continue;
            ps[count].x = c.x;
            ps[count].y = c.y;
            ps[count].vx = c.vx;
            ps[count].vy = c.vy;
            ps[count].sx = ps[count].sy = 1.f;
            ps[count].moved = 0;
            ++count;
            expected_left += c.left ? 1 : 0;
        }
        // The particle count found by the transition is stored in the record selected here.
        proto.select_subset(r->start_index, r);
        int i = 0;
        for (const Case& c : cases) {
            if (c.random_walk != rw) continue;
            proto.random_float(0)[i] = c.a;
            proto.random_float(1)[i] = c.b;
            proto.random_float(2)[i] = 7.f;  // not read with sigma s = 0
            proto.random_float(3)[i] = 7.f;
            ++i;
        }
        proto.on_transition(count);
        // The first pass has five rows of which three leave, so 2 remain; the second has one row
        // and keeps it, although it ends at (-5, -5).
        EXPECT_EQ(r->particles_in_image, count - expected_left) << "random walk " << rw;
        i = 0;
        for (const Case& c : cases) {
            if (c.random_walk != rw) continue;
            const particle& p = ps[i++];
            EXPECT_EQ(p.x, c.nx) << c.what;
            EXPECT_EQ(p.y, c.ny) << c.what;
            EXPECT_EQ(p.vx, c.nvx) << c.what;
            EXPECT_EQ(p.vy, c.nvy) << c.what;
            EXPECT_EQ(p.moved, rw ? 0 : 1) << c.what;
            EXPECT_EQ(p.sx, 1.f) << c.what;
            // The box has to follow the new centre, not the old one: x = 51.5 with width 20 starts
            // at 41.5, which rounds to 42.
            EXPECT_EQ(p.box, tracker_box_rule(p.x, p.y, 1.f, 1.f, 20.f, 20.f, 0, 0, 100, 80)) << c.what;
        }
    }
}

TEST_F(CommonTest, TransitionWithScaleNoise) {
    record* r = add_target(proto, {40, 30, 20, 20}, 2);
    // A scale sigma other than zero makes the transition read buffers 2 and 3. Its size does not
    // matter here, because the buffers are taken as already scaled.
    proto.m_global->noise[2] = 0.05f;
    particle* ps = particles(proto, r);
    for (int rw = 0; rw < 2; ++rw) {
        proto.random_walk = rw;
        // The previous pass has moved and rescaled the particles, so both are set up again before
        // each motion model.
        ps[0].x = 50.f, ps[0].y = 40.f, ps[0].vx = 0.f, ps[0].vy = 0.f, ps[0].sx = 1.f, ps[0].sy = 1.f;
        ps[1] = ps[0];
        ps[1].x = 200.f;  // outside; a random walk never counts it
        proto.select_subset(r->start_index, r);
        for (int i = 0; i < 2; ++i) {
            proto.random_float(0)[i] = 1.f;
            proto.random_float(1)[i] = 0.f;
            proto.random_float(2)[i] = 0.5f;
            proto.random_float(3)[i] = -0.25f;
        }
        proto.on_transition(2);
        EXPECT_EQ(ps[0].sx, 1.5f);
        EXPECT_EQ(ps[0].sy, 0.75f);
        // The centre moves to (51, 40) and the size becomes 20 * 1.5 = 30 by 20 * 0.75 = 15. The
        // corner is 51 - 15 = 36 and 40 - 7.5 = 32.5, which rounds to the even 32. Both motion
        // models give this, since the starting velocity is zero.
        EXPECT_EQ(ps[0].box, cv::Rect(36, 32, 30, 15));
        EXPECT_EQ(r->particles_in_image, rw ? 2 : 1);
    }
}

// Moving particles without a selected record is allowed. The count then has nowhere to go, and the
// marker -7 shows that the record owning the particles is not changed behind the caller's back.
TEST_F(CommonTest, TransitionWithoutCurrentRecordStoresNoCount) {
    record* r = add_target(proto, {40, 30, 20, 20}, 4);
    r->particles_in_image = -7;
    proto.select_subset(r->start_index, nullptr);
    proto.on_transition(4);
    EXPECT_EQ(r->particles_in_image, -7);
}

TEST_F(CommonTest, ObservationOfTheModelBoxIsOne) {
    record* r = add_target(proto, {40, 30, 20, 20}, 3);
    particle* ps = particles(proto, r);
    for (int i = 0; i < 3; ++i) {
        // The box is set by hand because the observation reads it as it stands. It equals the
        // region the colour model was built from, so the comparison has to give full agreement.
        ps[i].box = cv::Rect(40, 30, 20, 20);
        ps[i].weight = 0.f;
    }
    ps[2].box = cv::Rect(0, 0, 20, 20);  // background only
    proto.select_subset(r->start_index, r);
    proto.on_observation(3);
    EXPECT_NEAR(ps[0].likelihood, 1.0, 2e-6);
    EXPECT_EQ(ps[0].weight, ps[0].likelihood);
    // A box that shares no colour with the model gets almost nothing but not zero; the floor keeps
    // its weight usable as a divisor or draw weight.
    EXPECT_LT(ps[2].likelihood, 1e-3f);
    EXPECT_GE(ps[2].likelihood, kWeightFloor);
}

// Walks through the degraded inputs one after another on the same record, so each step builds on
// the state left by the one before.
TEST_F(CommonTest, ObservationFallbacks) {
    record* r = add_target(proto, {40, 30, 20, 20}, 2);
    particle* ps = particles(proto, r);
    proto.select_subset(r->start_index, r);

    // An index image that cannot be counted: every histogram is empty.
    proto.m_global->image = cv::Mat(80, 100, CV_32FC1, cv::Scalar(0));
    proto.on_observation(2);
    // An empty histogram agrees with the model in nothing and gives exp(-20), about 2.06e-9, plus
    // the floor.
    EXPECT_NEAR(ps[0].likelihood, float(std::exp(-20.0)) + kWeightFloor, 1e-12);

    // No colour model ever built: the floor.
    proto.m_global->image = image;
    // Both the per-thread histograms and the normalised flag are cleared, which puts the record in
    // the state of one whose model was never made.
    r->thread_histograms.clear();
    r->colour_model.m_normalized = 0;
    proto.on_observation(2);
    EXPECT_EQ(ps[1].likelihood, kWeightFloor);

    // No current record, or an unknown likelihood type: nothing is written.
    ps[0].likelihood = ps[0].weight = 0.25f;
    // Two separate reasons to write nothing are tried in turn: no record, then a record with
    // likelihood type 7. The preset 0.25 must survive both.
    proto.select_subset(r->start_index, nullptr);
    proto.on_observation(2);
    proto.select_subset(r->start_index, r);
    proto.likelihood_type = 7;
    proto.on_observation(2);
    EXPECT_EQ(ps[0].likelihood, 0.25f);
    EXPECT_EQ(ps[0].weight, 0.25f);
}

// Type 2 replaces the old value by the mean over the frame's detections of score times nearness. A
// second detection 550 pixels away adds next to nothing but still counts in the mean, so 1 becomes
// 0.5. Type 1 mixes in the detection term with a small share: a perfect detection over a floor
// colour value yields about 0.05. With no detection in the frame type 2 keeps the value it finds.
TEST_F(CommonTest, DetectionTermMixesNearnessToDetections) {
    record* r = add_target(proto, {40, 30, 20, 20}, 1);
    particle& p = particles(proto, r)[0];
    p.rect.set(40, 30, 21, 21);  // centre (50, 40)
    CvDetection detections;
    auto add = [&](int cx, int cy, float score) {
        DetectionPoint d;
        d.frame_index = 0;
        // The odd size of 11 with a corner 5 pixels back puts the centre on the whole pixel (cx,
        // cy), so the distances in the table are exact.
        d.x = cx - 5, d.y = cy - 5, d.width = 11, d.height = 11;
        d.rect.set(d.x, d.y, d.width, d.height);
        d.score = score;
        d.valid = 1;
        detections.m_features.push_back(d);
    };
    struct Case {
        const char* what;
        int type;
        std::vector<std::tuple<int, int, float>> dets;
        float before, expected;
    } cases[] = {
        {"centred detection", 2, {{50, 40, 1.f}}, 0.3f, 1.f + kWeightFloor},
        {"15 pixels away", 2, {{65, 40, 1.f}}, 0.3f, float(std::exp(-0.5) + kWeightFloor)},
        {"score scales", 2, {{50, 40, 0.5f}}, 0.3f, 0.5f + kWeightFloor},
        {"one near, one far", 2, {{50, 40, 1.f}, {600, 40, 1.f}}, 0.3f, float(0.5 + kWeightFloor)},
        {"mixture with a floor colour value", 1, {{50, 40, 1.f}}, 0.f, 0.0500002f},
        {"no detection in the frame", 2, {}, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        // One detection object serves all cases, so the per-frame list and the selected frame are
        // reset along with the records. Otherwise a selection made for an earlier case could
        // outlive the data it came from.
        detections.m_features.clear();
        detections.m_frame_features.clear();
        detections.m_selected_frame = -1;
        for (const auto& d : c.dets) add(std::get<0>(d), std::get<1>(d), std::get<2>(d));
        if (c.dets.empty()) {  // records of another frame only
            add(50, 40, 1.f);
            detections.m_features[0].frame_index = 3;
        }
        proto.m_global->detections = &detections;
        proto.likelihood_type = c.type;
        p.likelihood = p.weight = c.before;
        // Mode 1 recomputes the colour value: use an image whose colours the
        // model never saw, so the colour value is the floor.
        proto.m_global->image = c.type == 1 ? index_image(100, 80, 9) : image;
        proto.select_subset(r->start_index, r);
        proto.on_observation(1);
        EXPECT_NEAR(p.likelihood, c.expected, 2e-7) << c.what;
        EXPECT_EQ(p.weight, p.likelihood) << c.what;
    }
    // The detections are local to this test while the prototype belongs to the fixture and lives
    // longer, so the pointer is taken back before the object goes.
    proto.m_global->detections = nullptr;
}

TEST_F(CommonTest, ResultsDoNotDependOnTheThreadCount) {
    // A VEX-PF filter with two interacting targets and one alone.
    auto run = [&](int threads) {
        // The thread count holds for this scope only, and it is set before the filter is built.
        const testing_support::scoped_threads in_force(threads);
        tracker_prototype_vex_jpf f;
        init_prototype(f, image, 10, 200, 300);
        f.m_global->noise[2] = 0.01f;
        f.set_algorithm_type(1);
        f.m_parameters[0] = 0.5;
        // The first two boxes share the columns 45 to 54 and the rows 30 to 44, so their targets
        // interact. The third touches neither.
        add_target(f, {35, 25, 20, 20});
        add_target(f, {45, 30, 20, 20});
        add_target(f, {5, 50, 20, 20});
        // Several steps are run because a small difference in one step is carried into the next,
        // where it is easier to see.
        for (int step = 0; step < 3; ++step) f.process_samples(0, -1);
        std::vector<float> out;
        for (record* r : f.m_target_records) {
            for (int i = 0; i < r->particle_count; ++i) {
                out.push_back(particles(f, r)[i].x);
                out.push_back(particles(f, r)[i].likelihood);
                out.push_back(particles(f, r)[i].weight);
            }
            out.push_back(float(r->particles_in_image));
        }
        return out;
    };
    // The same counts on every machine (more threads than CPUs only share them).
    const auto one = run(1);
    for (int threads : {2, 3, 4}) {
        const auto many = run(threads);
        ASSERT_EQ(one.size(), many.size());
        // The bytes are compared, not the values, so even a difference in the last bit or in the
        // sign of a zero fails. Summing in an order that depends on the threads would typically
        // break this.
        EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0) << threads << " threads";
    }
}

}  // namespace

namespace {

// The sparse per-particle evaluation gives exactly what counting the whole
// box histogram, normalising it and comparing it with the model gives, for
// both histogram layouts, one- and two-channel images and clipped boxes.
TEST(SparseColourLikelihood, EqualsTheFullHistogramComparison) {
    cv::RNG rng(7);
    for (int halves : {0, 1}) {
        // This is a global switch and selects the histogram layout, so it must be set before the
        // model is built and stay the same for both evaluations.
        colour_model_halves = halves;
        for (int channels : {1, 2}) {
            cv::Mat image(60, 80, CV_8UC(channels));
            rng.fill(image, cv::RNG::UNIFORM, 0, 12);  // a few values past the 10 colours
            image(cv::Rect(20, 20, 15, 15)).setTo(cv::Scalar(3, 4));
            tracker_variable_parameter_vexo r;
            set_processor_count(1);
            r.init_colour_model(10);
            r.make_colour_model(image, 20, 20, 15, 15);
            // A reference into the record's vector, valid only while that vector is not resized.
            // It serves both as the target of the full count and as an argument of the sparse
            // evaluation.
            histogram_triple& set = r.thread_histograms[0];
            std::vector<uint32_t> counts(kSparseCountBins, 0);
            // Besides the model's own box the list has boxes over the right and lower edges, one
            // with a negative corner, single pixels at two opposite corners of the image and a box
            // one row high.
            const cv::Rect boxes[] = {{20, 20, 15, 15}, {22, 19, 15, 15}, {0, 0, 1, 1},   {70, 50, 30, 30},
                                      {-5, -5, 12, 9},  {79, 59, 1, 1},   {10, 30, 7, 5}, {5, 5, 40, 1}};
            for (const cv::Rect& b : boxes) {
                box_histogram(set, image, b);
                const float expected = colour_likelihood(r.colour_model, set);
                // The bins are copied before the sparse call, which gets the same histogram set
                // and must leave its whole histogram as it was.
                std::vector<float> expected_bins(set.whole.m_bins, set.whole.m_bins + set.whole.m_length);
                const float got = sparse_box_likelihood(r.colour_model, set, image, b, counts.data());
                EXPECT_EQ(got, expected) << "halves " << halves << " channels " << channels << " box " << b;
                EXPECT_EQ(std::vector<float>(set.whole.m_bins, set.whole.m_bins + set.whole.m_length), expected_bins);
                // The counts are scratch space that has to be all zero on entry. Each call clears
                // what it used, or the next box would start with counts of this one.
                EXPECT_EQ(std::count(counts.begin(), counts.end(), 0u), kSparseCountBins);
            }
        }
    }
    // Both settings are global and would otherwise carry over into later tests.
    colour_model_halves = 1;
    set_processor_count(0);
}

}  // namespace

namespace {

// The per-target cache of box likelihoods gives for every box what the
// sparse evaluation gives, for repeated boxes, for more boxes than it has
// slots (those are computed every time), and after start() for a changed
// model (nothing of the old model is served).
TEST(BoxLikelihoodCache, GivesTheSparseValueOfEveryBox) {
    colour_model_halves = 1;
    cv::RNG rng(11);
    cv::Mat image(120, 160, CV_8UC1);
    rng.fill(image, cv::RNG::UNIFORM, 0, 10);
    image(cv::Rect(40, 40, 20, 20)).setTo(cv::Scalar(3));
    tracker_variable_parameter_vexo r;
    set_processor_count(1);
    r.init_colour_model(10);
    r.make_colour_model(image, 40, 40, 20, 20);
    histogram_triple& set = r.thread_histograms[0];
    std::vector<uint32_t> counts(kSparseCountBins, 0);
    auto cache = std::make_unique<box_likelihood_cache>();
    std::vector<cv::Rect> boxes;
    // The 2500 entries cover 625 positions. A shift of 25 in x or y keeps the position but changes
    // the width, so each position appears with three widths and one of them twice: 1875 different
    // boxes and 625 repeats in a single pass.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) boxes.push_back({30 + x % 25, 30 + y % 25, 9 + (x + y) % 3, 11});
    for (int model = 0; model < 2; ++model) {
        // The second model comes from another part of the image, so a value kept from the first
        // model would generally be wrong.
        if (model == 1) r.make_colour_model(image, 0, 0, 30, 30);
        // Has to follow each change of the model, since the cached values depend on it and get()
        // is not told about a new one.
        cache->start();
        // The second pass asks for boxes already seen, so values held in the cache are checked as
        // well as fresh ones.
        for (int pass = 0; pass < 2; ++pass)
            for (const cv::Rect& b : boxes) {
                const float expected = sparse_box_likelihood(r.colour_model, set, image, b, counts.data());
                ASSERT_EQ(cache->get(r.colour_model, set, image, b, counts.data()), expected)
                    << "model " << model << " pass " << pass << " box " << b;
            }
    }
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0u), kSparseCountBins);
    set_processor_count(0);
}

}  // namespace
