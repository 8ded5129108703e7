// MRF-PF prototype: noise, the three transition modes, clipped boxes, joint
// weights of potentials and likelihoods, and the joint step's bookkeeping.
#include <gtest/gtest.h>

#include <cmath>

#include "joint_test_support.h"
#include "tracker_test_support.h"

namespace {

using namespace joint_test;
using tracker_test::FixedClock;

using JointMrf = FixedClock;

TEST_F(JointMrf, NoiseScalesBuffersAndLeavesTheScaleBuffersAloneWithoutScaleNoise) {
    const cv::Mat index = index_image(100, 80, 0);
    // Equal clocks give equal seeds, so the three prototypes draw the same deviates.
    tracker_prototype_jpf unit, scaled, with_scale;
    for (auto* p : {&unit, &scaled, &with_scale}) {
        init_joint(*p, index, 4, 20);
        add_joint_target(*p, cv::Rect(10, 10, 10, 10));
        add_joint_target(*p, cv::Rect(40, 10, 10, 10));
        for (int k = 2; k < 4; ++k)
            for (int i = 0; i < 41; ++i) p->random_float(k)[i] = 7.f;
    }
    float* n = unit.m_global->noise;
    n[0] = n[1] = 1.f;
    n[2] = 0.f;
    n = scaled.m_global->noise;
    n[0] = 2.f;
    n[1] = 3.f;
    n[2] = 0.5f;
    n = with_scale.m_global->noise;
    n[0] = n[1] = 1.f;
    n[2] = 1.f;
    // The scaled buffers are each stream's next deviates, one at a time, times
    // the noise in single precision, and the streams end where those draws end.
    CvRandomGenerator::Stream oracle[4];
    for (int k = 0; k < 4; ++k) oracle[k] = scaled.m_random.m_state[k];
    for (auto* p : {&unit, &scaled, &with_scale}) EXPECT_EQ(p->on_generate_random_all(20), 1);
    const float sigma[4] = {2.f, 3.f, 0.5f, 0.5f};
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 40; ++i) {
            float x = CvRandomGenerator::normal(oracle[k]);
            x *= sigma[k];
            ASSERT_EQ(scaled.random_float(k)[i], x) << "stream " << k << ", value " << i;
        }
        EXPECT_EQ(scaled.m_random.m_state[k].value, oracle[k].value) << k;
        EXPECT_EQ(scaled.m_random.m_state[k].carry, oracle[k].carry) << k;
    }

    int differing = 0;
    for (int i = 0; i < 40; ++i) {  // 20 joint samples x 2 targets
        EXPECT_EQ(scaled.random_float(0)[i], 2.f * unit.random_float(0)[i]);
        EXPECT_EQ(scaled.random_float(1)[i], 3.f * unit.random_float(1)[i]);
        EXPECT_EQ(unit.random_float(2)[i], 7.f);
        EXPECT_EQ(unit.random_float(3)[i], 7.f);
        EXPECT_EQ(scaled.random_float(2)[i], 0.5f * with_scale.random_float(2)[i]);
        EXPECT_EQ(scaled.random_float(3)[i], 0.5f * with_scale.random_float(3)[i]);
        differing += unit.random_float(0)[i] != unit.random_float(0)[(i + 1) % 40];
    }
    EXPECT_GT(differing, 30);
    // One value per sub-particle: the slot after the last one is untouched.
    EXPECT_EQ(with_scale.random_float(2)[40], 7.f);
}

TEST_F(JointMrf, TransitionModesFollowScaleNoiseAndRandomWalk) {
    struct Case {
        float sigma_s;
        int random_walk;
        float x, y, vx, vy, sx, sy;
        int moved;
    };
    // From x 10, y 20, v (3, 4), scale 1, with buffer values a 1, b 2, c 0.125, d 0.25.
    const Case cases[] = {
        {0.5f, 1, 14.f, 26.f, 4.f, 6.f, 1.125f, 1.25f, 1},  // scale noise: constant velocity despite the walk
        {0.5f, 0, 14.f, 26.f, 4.f, 6.f, 1.125f, 1.25f, 1},
        {0.f, 1, 11.f, 22.f, 3.f, 4.f, 1.f, 1.f, 0},  // random walk: velocity and flag kept
        {0.f, 0, 14.f, 26.f, 4.f, 6.f, 1.f, 1.f, 1},  // constant velocity, no scale change
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sigma_s " << c.sigma_s << " walk " << c.random_walk);
        tracker_prototype_jpf proto;
        init_joint(proto, index_image(100, 80, 0), 4, 5);
        add_joint_target(proto, cv::Rect(10, 10, 10, 10));
        add_joint_target(proto, cv::Rect(40, 10, 10, 10));
        proto.m_global->noise[2] = c.sigma_s;
        proto.random_walk = c.random_walk;
        for (int i = 0; i < 10; ++i) {
            tracker_particle_jpf& p = proto.m_sample_buf[i];
            p.x = 10.f;
            p.y = 20.f;
            p.vx = 3.f;
            p.vy = 4.f;
            p.sx = p.sy = 1.f;
            p.moved = 0;
            proto.random_float(0)[i] = 1.f;
            proto.random_float(1)[i] = 2.f;
            proto.random_float(2)[i] = 0.125f;
            proto.random_float(3)[i] = 0.25f;
        }
        proto.on_transition(5);
        for (int i = 0; i < 10; ++i) {
            const tracker_particle_jpf& p = proto.m_sample_buf[i];
            EXPECT_EQ(p.x, c.x);
            EXPECT_EQ(p.y, c.y);
            EXPECT_EQ(p.vx, c.vx);
            EXPECT_EQ(p.vy, c.vy);
            EXPECT_EQ(p.sx, c.sx);
            EXPECT_EQ(p.sy, c.sy);
            EXPECT_EQ(p.moved, c.moved);
        }
    }
}

TEST_F(JointMrf, ObservationBoxesAreClippedToTheImageWithAtLeastOnePixel) {
    struct Case {
        float x, y, s;
        cv::Rect box;
    };
    // Image 100 x 80, base size 10 x 10.
    const Case cases[] = {
        {50.f, 40.f, 1.f, {45, 35, 10, 10}},
        {50.5f, 40.f, 1.f, {46, 35, 10, 10}},  // 45.5 rounds to even
        {2.f, 40.f, 1.f, {0, 35, 10, 10}},     // left of the image: the width is kept
        {-50.f, -50.f, 1.f, {0, 0, 10, 10}},
        {150.f, 40.f, 1.f, {99, 35, 1, 10}},  // right of the image: the last column
        {50.f, 78.f, 1.f, {45, 73, 10, 7}},   // the bottom edge shortens the height
        {50.f, 40.f, 0.04f, {50, 40, 1, 1}},  // a size that rounds to 0
        {50.f, 40.f, -1.f, {55, 45, 1, 1}},
    };
    const int n = int(std::size(cases));
    tracker_prototype_jpf proto;
    init_joint(proto, index_image(100, 80, 0), 4, n);
    add_joint_target(proto, cv::Rect(45, 35, 10, 10));
    for (int i = 0; i < n; ++i) {
        tracker_particle_jpf& p = sub(proto, i, 0);
        p.x = cases[i].x;
        p.y = cases[i].y;
        p.sx = p.sy = cases[i].s;
    }
    proto.on_observation(n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const CvRectEx& r = sub(proto, i, 0).rect;
        EXPECT_EQ(r.rect(), cases[i].box);
        EXPECT_EQ(r.area, cases[i].box.area());
        EXPECT_EQ(r.right, cases[i].box.x + cases[i].box.width - 1);
    }
    // The sub-particle on the creation box matches its model exactly.
    EXPECT_NEAR(sub(proto, 0, 0).likelihood, 1.0, 1e-5);
}

// Potential of an overlap o between boxes of areas a (the one weighed) and b.
double expected_phi(int type, double alpha, double o, double a, double b) {
    double r;
    switch (type) {
        case 1: r = o * o / (a * b); break;
        case 2:
        case 3: r = o / a; break;
        case 99: r = o * (0.5 / a + 0.5 / b); break;
        default: return 1.0;
    }
    return std::exp(-(alpha * r) * (alpha * r));
}

TEST_F(JointMrf, JointWeightIsThePairProductTimesTheLikelihoods) {
    // Target A: 20 x 20 of colour 5; target B: 10 x 30 of colour 9.
    const cv::Rect a_box(40, 40, 20, 20), b_box(70, 40, 10, 30);
    const cv::Mat index = index_image(200, 150, 0, {{a_box, 5}, {b_box, 9}});
    for (int type : {1, 2, 3, 99, 0}) {
        SCOPED_TRACE(::testing::Message() << "potential type " << type);
        tracker_prototype_jpf proto;
        init_joint(proto, index, 16, 2);
        add_joint_target(proto, a_box);
        add_joint_target(proto, b_box);
        proto.m_potential.type = type;
        proto.m_potential.sharpness = 2.0;
        // Sample 0: B moved onto A's right part (columns 53..62, rows 40..69):
        // an overlap of 7 x 20 = 140 pixels. Sample 1: both on their own boxes.
        sub(proto, 0, 1).x = 58.f;
        sub(proto, 0, 1).y = 55.f;
        proto.on_observation(2);

        const double L0 = sub(proto, 0, 0).likelihood, L1 = sub(proto, 0, 1).likelihood;
        EXPECT_NEAR(L0, 1.0, 1e-5);
        EXPECT_LT(L1, 0.5);  // B's box holds mostly A's colour and the background
        double phi = expected_phi(type, 2.0, 140, 400, 300);
        if (type != 1) phi *= expected_phi(type, 2.0, 140, 300, 400);
        EXPECT_FLOAT_EQ(sub(proto, 0, 0).weight, float(phi * L0 * L1));
        EXPECT_EQ(sub(proto, 0, 1).weight, sub(proto, 0, 0).weight);

        // Apart, the potentials are 1: the weight is the product of the likelihoods.
        const double M0 = sub(proto, 1, 0).likelihood, M1 = sub(proto, 1, 1).likelihood;
        EXPECT_NEAR(M1, 1.0, 1e-5);
        EXPECT_FLOAT_EQ(sub(proto, 1, 0).weight, float(M0 * M1));
        EXPECT_EQ(sub(proto, 1, 1).weight, sub(proto, 1, 0).weight);
    }
}

TEST_F(JointMrf, ObservationWithoutColourModelGivesTheFloor) {
    tracker_prototype_jpf proto;
    init_joint(proto, index_image(100, 80, 3), 0, 3);  // colour count 0: no model is built
    add_joint_target(proto, cv::Rect(10, 10, 10, 10));
    proto.on_observation(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sub(proto, i, 0).likelihood, kWeightFloor);
        EXPECT_EQ(sub(proto, i, 0).weight, kWeightFloor);
    }
}

TEST_F(JointMrf, StepKeepsEverySubParticleWithItsTargetAndTagsItsSample) {
    const cv::Rect boxes[] = {{20, 20, 12, 12}, {60, 20, 12, 12}, {40, 50, 12, 12}};
    const cv::Mat index = index_image(120, 90, 0, {{boxes[0], 3}, {boxes[1], 6}, {boxes[2], 9}});
    tracker_prototype_jpf proto;
    init_joint(proto, index, 12, 50);
    for (const cv::Rect& b : boxes) ASSERT_NE(add_joint_target(proto, b), nullptr);
    proto.m_potential.type = 1;
    for (int step = 0; step < 3; ++step) {
        ASSERT_EQ(proto.process_samples(5, -1), 1);  // the start argument is not read
        for (int i = 0; i < 50; ++i)
            for (int j = 0; j < 3; ++j) {
                const tracker_particle_jpf& s = sub(proto, i, j);
                ASSERT_EQ(s.target, proto.m_target_records[std::size_t(j)]);
                ASSERT_EQ(s.tag & 0xFFF, s.target->id);
                ASSERT_EQ(s.tag >> 12, i);
                ASSERT_EQ(s.weight, sub(proto, i, 0).weight);
            }
        // The index points at joint samples, heaviest first.
        for (int d = 1; d < 50; ++d) ASSERT_GE(proto.m_sample_index[d - 1]->weight, proto.m_sample_index[d]->weight);
        for (int d = 0; d < 50; ++d) ASSERT_EQ((proto.m_sample_index[d] - proto.m_sample_buf) % 3, 0);
    }
}

}  // namespace
