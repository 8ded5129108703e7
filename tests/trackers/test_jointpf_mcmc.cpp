// MCMC prototype: the parameter line and burn-in, the acceptance rule, the
// unclipped likelihood box, the chain starts and the output samples, and
// configurations with few samples or many targets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "joint_test_support.h"
#include "platform/console.h"
#include "tracker_test_support.h"

namespace {

using namespace joint_test;

class JointMcmc : public tracker_test::FixedClock {
protected:
    void SetUp() override {
        FixedClock::SetUp();
        mcmc_first_call = 1;
    }
    void TearDown() override {
        mcmc_first_call = 0;
        FixedClock::TearDown();
    }
    // Three targets of distinct colours on a 160 x 120 image, p joint samples.
    void start(tracker_prototype_mcmc& proto, int p, int targets = 3) {
        std::vector<std::pair<cv::Rect, int>> boxes;
        for (int t = 0; t < targets; ++t)
            boxes.push_back({cv::Rect(5 + (t % 6) * 26, 5 + (t / 6) * 19, 12, 12), 2 + t % 30});
        index = index_image(160, 120, 0, boxes);
        init_joint(proto, index, 32, p);
        float* n = proto.m_global->noise;
        n[0] = n[1] = 0.5f;
        n[4] = n[5] = 0.5f;
        for (const auto& b : boxes) ASSERT_NE(add_joint_target(proto, b.first), nullptr);
    }
    cv::Mat index;
};

TEST_F(JointMcmc, FirstStepOfTheRunPrintsChainsAndBurnIn) {
    struct Case {
        int samples;
        const char* line;
    };
    const Case cases[] = {
        {100, "MCMC parameters: N=10 Burn=25\n"},
        {30, "MCMC parameters: N=10 Burn=7\n"},  // 7.5 truncated
        {4, "MCMC parameters: N=4 Burn=1\n"},    // fewer samples than chains: one chain per sample
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        mcmc_first_call = 1;
        tracker_prototype_mcmc proto, second;
        start(proto, c.samples);
        start(second, c.samples);
        platform::ConsoleCapture console;
        proto.process_samples(0, -1);
        proto.process_samples(0, -1);
        second.process_samples(0, -1);
        EXPECT_EQ(console.text(), c.line);
        // Each prototype records its chain count, also after the line was printed.
        EXPECT_EQ(proto.m_recorded_sample_count, std::min(10, c.samples));
        EXPECT_EQ(second.m_recorded_sample_count, std::min(10, c.samples));
    }
}

TEST_F(JointMcmc, AcceptanceNeedsARatioStrictlyAboveTheDraw) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double proposed, current;
        float uniform;
        bool accepted;
    };
    const Case cases[] = {
        {2.0, 1.0, 0.5f, true},     {1.0, 2.0, 0.5f, false},  // ratio equal to the draw
        {1.0, 2.0, 0.25f, true},    {0.0, 1.0, 0.f, false},
        {1e-300, 0.0, 0.99f, true},  // an underflowed chain takes any positive proposal
        {0.0, 0.0, 0.f, false},      // 0 / 0 is not a number: rejected
        {inf, inf, 0.f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.proposed << " / " << c.current << " vs " << c.uniform);
        EXPECT_EQ(tracker_prototype_mcmc::accept_move(c.proposed, c.current, c.uniform), c.accepted);
    }
}

TEST_F(JointMcmc, LikelihoodBoxIsNotClippedAndStaysInRange) {
    struct Case {
        float x, y, s;
        cv::Rect box;
        bool on_target;
    };
    // Target box (5, 5, 12, 12) on a 160 x 120 image.
    const Case cases[] = {
        {11.f, 11.f, 1.f, {5, 5, 12, 12}, true},
        {2.f, 11.f, 1.f, {-4, 5, 12, 12}, false},        // the left part outside is kept
        {158.f, 118.f, 1.f, {152, 112, 12, 12}, false},  // reaching past both far edges
        {11.5f, 11.f, 1.f, {6, 5, 12, 12}, false},       // 5.5 rounds to even
        {11.f, 11.f, -1.f, {17, 17, -12, -12}, false},   // a negative scale: no pixel counted
        {1e9f, -1e9f, 1.f, {1 << 20, -(1 << 20), 12, 12}, false},
        {11.f, 11.f, 1e6f, {-(1 << 20), -(1 << 20), 46340, 46340}, false},
    };
    tracker_prototype_mcmc proto;
    start(proto, 10, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << " scale " << c.s);
        tracker_particle_mcmc p = sub(proto, 0, 0);
        p.x = c.x;
        p.y = c.y;
        p.sx = p.sy = c.s;
        const double L = proto.calc_likelihood(p);
        EXPECT_EQ(p.rect.rect(), c.box);
        EXPECT_EQ(p.rect.right, c.box.x + c.box.width - 1);
        EXPECT_EQ(p.rect.area, c.box.width * c.box.height);
        if (c.on_target)
            EXPECT_NEAR(L, 1.0, 1e-5);
        else
            EXPECT_LT(L, 0.9);
        EXPECT_GE(L, double(kWeightFloor));
    }
}

TEST_F(JointMcmc, OutputSamplesAreChainStatesTaggedInOrder) {
    for (int walk : {1, 0}) {
        SCOPED_TRACE(::testing::Message() << "random walk " << walk);
        tracker_prototype_mcmc proto;
        start(proto, 60);
        proto.random_walk = walk;
        proto.m_global->noise[2] = proto.m_global->noise[3] = 0.05f;
        for (int step = 0; step < 3; ++step) {
            ASSERT_EQ(proto.process_samples(0, -1), 1);
            for (int o = 0; o < 60; ++o) {
                ASSERT_EQ(proto.m_sample_index[o], &sub(proto, o, 0));
                for (int j = 0; j < 3; ++j) {
                    tracker_particle_mcmc& s = sub(proto, o, j);
                    ASSERT_EQ(s.target, proto.m_target_records[std::size_t(j)]);
                    ASSERT_EQ(s.tag & 0xFFF, s.target->id);
                    ASSERT_EQ(s.tag >> 12, o);
                    // A rejected move leaves the whole sub-particle as it was:
                    // likelihood and box always belong to the current position.
                    tracker_particle_mcmc copy = s;
                    const float L = float(proto.calc_likelihood(copy));
                    ASSERT_EQ(s.likelihood, L);
                    ASSERT_EQ(s.rect.rect(), copy.rect.rect());
                    if (walk) {
                        // Random-walk starts and the chain moves leave scale and velocity.
                        ASSERT_EQ(s.sx, 1.f);
                        ASSERT_EQ(s.sy, 1.f);
                        ASSERT_EQ(s.vx, 0.f);
                        ASSERT_EQ(s.moved, 0);
                    } else {
                        // Constant-velocity starts add the scale noise and set the velocity.
                        ASSERT_NE(s.sx, 1.f);
                        ASSERT_EQ(s.moved, 1);
                    }
                }
            }
        }
    }
}

TEST_F(JointMcmc, SingleTargetPosteriorIsItsLikelihood) {
    tracker_prototype_mcmc proto;
    start(proto, 40, 1);
    proto.m_potential.type = 3;
    for (int step = 0; step < 4; ++step) proto.process_samples(0, -1);
    // Every chain accepted moves during the step; a chain's weight is the
    // posterior of its last accepted state, and with one target that is
    // the likelihood of the state it holds until its next acceptance.
    int equal = 0;
    for (int o = 30; o < 40; ++o) equal += sub(proto, o, 0).weight == sub(proto, o, 0).likelihood;
    EXPECT_GE(equal, 5);
    tracker_particle_mcmc s = sub(proto, 0, 0);
    EXPECT_EQ(proto.chain_posterior(&s, 1), double(s.likelihood));
}

TEST_F(JointMcmc, FewSamplesAndManyTargetsStayInsideTheBuffers) {
    struct Case {
        int samples, targets;
    };
    // 36 targets of 10 samples draw 2 + 10 + 720 values per buffer, twice
    // what the buffers of 360 sub-particles hold.
    const Case cases[] = {{4, 3}, {1, 2}, {10, 36}, {21, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.samples << " samples, " << c.targets << " targets");
        tracker_prototype_mcmc proto;
        start(proto, c.samples, c.targets);
        ASSERT_EQ(int(proto.m_target_records.size()), c.targets);
        for (int step = 0; step < 3; ++step) ASSERT_EQ(proto.process_samples(0, -1), 1);
        for (int o = 0; o < c.samples; ++o)
            for (int j = 0; j < c.targets; ++j) {
                const tracker_particle_mcmc& s = sub(proto, o, j);
                ASSERT_EQ(s.target, proto.m_target_records[std::size_t(j)]);
                ASSERT_EQ(s.tag >> 12, o);
                ASSERT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
                ASSERT_LT(std::hypot(s.x - s.target->estimate.x, s.y - s.target->estimate.y), 1e3);
            }
    }
}

TEST_F(JointMcmc, StepWithoutTargetsDoesNothing) {
    tracker_prototype_mcmc proto;
    init_joint(proto, index_image(50, 50, 0), 8, 20);
    platform::ConsoleCapture console;
    EXPECT_EQ(proto.process_samples(0, -1), 1);
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(proto.m_recorded_sample_count, 0);
}

}  // namespace
