// JPDA prototype: the per-detection observation with its gate statistics,
// the joint association over hypotheses, and the step that couples them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "scenes/CvImageFeatureManagerBase.h"
#include "tests/support/scoped_threads.h"
#include "tests/support/shared/tracker_setup.h"
#include "trackers/MyTracker_Common.h"
#include "trackers/tracker_prototype_mcjpdaf.h"

namespace {

using record = tracker_variable_parameter_mcjpdaf;
using particle = tracker_particle_mcjpdaf;
using detection_list = CvImageFeatureManagerBase<DetectionPoint>;

constexpr double kLambda = 1.0 / (640.0 * 480.0);

// A JPDA prototype over a 640 x 480 index image with its own detection list.
struct Rig {
    tracker_prototype_mcjpdaf proto;
    detection_list list;
    cv::Mat index{480, 640, CV_8UC1, cv::Scalar(0)};

    explicit Rig(int p) {
        EXPECT_EQ(proto.init(p * 36), 1);
        tracker_global_parameter& g = *proto.m_global;
        g.width = 640.f;
        g.height = 480.f;
        g.color_count = 45;
        g.noise[0] = g.noise[1] = 1.f;
        g.image = index;
        g.detections = &list;
        proto.m_subset_length = p;
    }

    // A target of 11 x 11 pixels whose particles all sit at (cx, cy).
    record* add(float cx, float cy, int count = -1) {
        record* r = proto.add_subset(count, nullptr);
        if (!r) return nullptr;
        r->base_width = r->base_height = 11.f;
        r->region = cv::Rect(0, 0, 640, 480);
        particle p;
        p.x = cx;
        p.y = cy;
        p.vx = p.vy = 0.f;
        p.sx = p.sy = 1.f;
        p.target = r;
        proto.set_subset_particles(r->id, p);
        return r;
    }
    particle* particles(record* r) { return proto.m_sample_buf + r->start_index; }
    void place(record* r, const std::vector<cv::Point2f>& at) {
        for (std::size_t i = 0; i < at.size(); ++i) {
            particles(r)[i].x = at[i].x;
            particles(r)[i].y = at[i].y;
        }
    }

    // The detections of frame `frame`, centred at the given points.
    void detections(const std::vector<cv::Point2f>& centres, int frame = 0) {
        list.m_features.erase(std::remove_if(list.m_features.begin(), list.m_features.end(),
                                             [frame](const DetectionPoint& d) { return d.frame_index == frame; }),
                              list.m_features.end());
        for (const cv::Point2f& c : centres) {
            DetectionPoint d = shared_support::detection_centred_at(c);
            d.frame_index = frame;
            d.score = 1.f;
            d.count = 1;
            d.valid = 1;
            list.m_features.push_back(d);
        }
        list.m_frame_index = frame;
        list.m_selected_frame = -1;
    }
    std::vector<DetectionPoint>& frame() { return *list.get_frame_features(); }

    void observe(record* r) {
        proto.select_subset(r->start_index, r);
        proto.on_observation(r->particle_count);
    }
};

class Jpda : public ::testing::Test {
protected:
    void SetUp() override { platform::install_fixed_ticks({31337}); }
    void TearDown() override { platform::reset_clock(); }
};

double gauss(double dx, double dy) { return std::exp(-0.5 * (dx * dx + dy * dy) / 225.0); }

}  // namespace

// ---- observation -------------------------------------------------------------

TEST_F(Jpda, ObservationGivesSharesGateStatisticsAndPredictiveLikelihoods) {
    Rig rig(4);
    record* r = rig.add(100.f, 100.f);
    rig.place(r, {{100, 100}, {110, 100}, {100, 120}, {90, 80}});
    rig.detections({{100, 100}, {130, 100}, {150, 130}});
    rig.observe(r);

    // Mean (100, 100); covariance by n, not n - 1.
    EXPECT_FLOAT_EQ(r->particle_mean[0], 100.f);
    EXPECT_FLOAT_EQ(r->particle_mean[1], 100.f);
    EXPECT_FLOAT_EQ(r->particle_covariance[0], 50.f);  // (0 + 100 + 0 + 100) / 4
    EXPECT_FLOAT_EQ(r->particle_covariance[1], 50.f);  // (0 + 0 + 0 + 200) / 4
    EXPECT_FLOAT_EQ(r->particle_covariance[2], 50.f);
    EXPECT_FLOAT_EQ(r->particle_covariance[3], 200.f);  // (0 + 0 + 400 + 400) / 4
    const double det = 50.0 * 200.0 - 50.0 * 50.0;
    EXPECT_FLOAT_EQ(r->inverse_covariance[0], float(200.0 / det));
    EXPECT_FLOAT_EQ(r->inverse_covariance[1], float(-50.0 / det));
    EXPECT_FLOAT_EQ(r->inverse_covariance[2], float(-50.0 / det));
    EXPECT_FLOAT_EQ(r->inverse_covariance[3], float(50.0 / det));
    EXPECT_DOUBLE_EQ(rig.proto.false_alarm_density, kLambda);

    const cv::Point2f dets[3] = {{100, 100}, {130, 100}, {150, 130}};
    const particle* ps = rig.particles(r);
    for (int j = 0; j < 3; ++j) {
        double S = 0.0, e[4];
        for (int i = 0; i < 4; ++i) S += e[i] = gauss(dets[j].x - ps[i].x, dets[j].y - ps[i].y);
        EXPECT_FLOAT_EQ(r->predictive_likelihood[j + 1], float(S / 4)) << j;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(ps[i].per_detection_likelihood[j], float(float(e[i] + 1.1920929e-7) / S)) << j << i;
    }
    // A detection on the particle's centre: e = 1, so its share is (1 + floor) / S.
    EXPECT_GT(ps[0].per_detection_likelihood[0], ps[1].per_detection_likelihood[0]);
    // The weight and likelihood hold the last detection's value (with the floor).
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(ps[i].weight, float(gauss(150 - ps[i].x, 130 - ps[i].y) + 1.1920929e-7));
        EXPECT_EQ(ps[i].likelihood, ps[i].weight);
    }
    // Every detection of the frame is marked used and numbered in list order.
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(rig.frame()[std::size_t(j)].valid, 0);
        EXPECT_EQ(rig.frame()[std::size_t(j)].jpda_index, j + 1);
    }
}

TEST_F(Jpda, ObservationWithoutDetectionsChangesNothing) {
    Rig rig(3);
    record* r = rig.add(50.f, 60.f);
    for (int i = 0; i < 3; ++i) rig.particles(r)[i].weight = 0.25f * float(i + 1);
    r->predictive_likelihood[1] = 0.5f;
    rig.observe(r);  // the list holds no record at all
    rig.detections({{10, 10}}, 7);
    rig.list.m_frame_index = 3;  // a frame without detections
    rig.list.m_selected_frame = -1;
    rig.observe(r);
    EXPECT_EQ(r->predictive_likelihood[1], 0.5f);
    EXPECT_EQ(r->particle_mean[0], 0.f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.particles(r)[i].weight, 0.25f * float(i + 1));
}

// Covariances whose inverse cannot be used give a zero inverse, so every
// detection passes the target's gate; no NaN reaches the gate.
TEST_F(Jpda, DegenerateCloudsGiveAZeroInverse) {
    struct Case {
        const char* what;
        std::vector<cv::Point2f> at;
    };
    const Case cases[] = {
        {"two particles on one point", {{200, 200}, {200, 200}}},
        {"particles on a horizontal line", {{200, 200}, {210, 200}}},
        {"particles on a diagonal", {{200.f, 200.f}, {200.f + 1e-3f, 200.f + 1e-3f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(2);
        record* r = rig.add(0.f, 0.f);
        rig.place(r, c.at);
        rig.detections({{600, 20}});
        rig.observe(r);
        for (float v : r->inverse_covariance) EXPECT_TRUE(std::isfinite(v));
        for (float v : r->inverse_covariance) EXPECT_EQ(v, 0.f);
        rig.proto.data_association();
        EXPECT_EQ(rig.proto.m_Q[0][1], 1) << "a zero inverse gates every detection";
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::isfinite(rig.particles(r)[i].weight));
    }
}

TEST_F(Jpda, InverseBeyondTheFloatRangeIsTakenAsSingular) {
    Rig rig(3);
    record* r = rig.add(0.f, 0.f);
    // A cloud 1e-20 pixels wide: its covariance is fine in double precision,
    // its inverse (about 2e40) is not a float.
    rig.place(r, {{0.f, 0.f}, {1e-20f, 2e-20f}, {2e-20f, 1e-20f}});
    rig.detections({{300, 300}});
    rig.observe(r);
    for (float v : r->inverse_covariance) EXPECT_EQ(v, 0.f);
    rig.proto.data_association();
    EXPECT_EQ(rig.proto.m_Q[0][1], 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(rig.particles(r)[i].weight));
}

// A detection beyond the reach of the particles' Gaussians (they underflow to
// 0, or so near 0 that the floor over their sum is no float) gets equal
// shares rather than x / 0 or infinities; gated in by a point-like cloud, it
// leaves the weights finite.
TEST_F(Jpda, DetectionOutOfReachGetsEqualSharesAndFiniteWeights) {
    struct Case {
        const char* what;
        cv::Point2f at, detection;
        float predictive;
    };
    const Case cases[] = {
        {"every Gaussian is 0", {5, 5}, {635, 475}, 0.f},
        {"the Gaussians are about 1e-186", {200, 200}, {600, 20}, 0.f},
        {"a detection in reach", {200, 200}, {203, 204}, float(gauss(3, 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(4);
        record* r = rig.add(c.at.x, c.at.y);
        rig.detections({c.detection});
        rig.observe(r);
        EXPECT_FLOAT_EQ(r->predictive_likelihood[1], c.predictive);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rig.particles(r)[i].per_detection_likelihood[0], 0.25f);
        // Without noise the cloud stays a point through the step, gating the
        // detection.
        rig.proto.m_global->noise[0] = rig.proto.m_global->noise[1] = 0.f;
        ASSERT_EQ(rig.proto.process_samples(0, -1), 1);
        EXPECT_EQ(rig.proto.m_Q[0][1], 1);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rig.particles(r)[i].weight, 0.25f);
    }
}

// 13 detections: only the 12 slots of each particle are written, the next
// particle in the buffer keeps its value, and the association leaves the
// weights of the observation (the twelfth detection's likelihood).
TEST_F(Jpda, ThirteenDetectionsStayWithinTheTwelveSlots) {
    Rig rig(2);
    record* a = rig.add(100.f, 100.f);
    record* b = rig.add(300.f, 300.f);
    ASSERT_EQ(b->start_index, a->start_index + 2);
    std::vector<cv::Point2f> centres;
    for (int j = 0; j < 13; ++j) centres.push_back(cv::Point2f(100.f + 3.f * j, 100.f));
    rig.detections(centres);
    rig.particles(b)[0].likelihood = 0.123f;
    rig.observe(a);
    EXPECT_EQ(rig.particles(b)[0].likelihood, 0.123f);
    EXPECT_EQ(rig.frame()[12].jpda_index, 13);
    EXPECT_EQ(rig.frame()[12].valid, 0);
    const float twelfth = float(gauss(33.0, 0.0) + 1.1920929e-7);
    rig.proto.select_subset(b->start_index, b);
    rig.proto.on_observation(2);
    rig.proto.data_association();
    for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(rig.particles(a)[i].weight, twelfth);
}

// ---- association -------------------------------------------------------------

namespace {

// Two-particle targets with the association's inputs written directly: gate
// (mean, unit inverse: a gate of radius 3 pixels), predictive likelihoods and
// per-particle shares.
struct AssociationRig : Rig {
    AssociationRig() : Rig(2) { proto.false_alarm_density = 0.01; }
    record* target(float cx, float cy, std::vector<float> predictive, std::vector<cv::Vec2f> shares) {
        record* r = add(cx, cy);
        r->particle_mean[0] = cx;
        r->particle_mean[1] = cy;
        const float inverse[4] = {1.f, 0.f, 0.f, 1.f};
        std::memcpy(r->inverse_covariance, inverse, sizeof inverse);
        for (std::size_t j = 0; j < predictive.size(); ++j) r->predictive_likelihood[j + 1] = predictive[j];
        for (std::size_t j = 0; j < shares.size(); ++j)
            for (int i = 0; i < 2; ++i) particles(r)[i].per_detection_likelihood[j] = shares[j][i];
        return r;
    }
};

}  // namespace

TEST_F(Jpda, AssociationWorkedExamples) {
    const double lam = 0.01;
    {
        SCOPED_TRACE("one target, its detection inside the gate");
        AssociationRig rig;
        record* r = rig.target(100, 100, {0.3f}, {{0.75f, 0.25f}});
        rig.detections({{101, 101}});
        rig.proto.data_association();
        EXPECT_FLOAT_EQ(r->marginal_association_posterior[0], float(lam));
        EXPECT_FLOAT_EQ(r->marginal_association_posterior[1], 0.3f);
        EXPECT_FLOAT_EQ(rig.particles(r)[0].weight, float(lam + 0.3f * 0.75f));
        EXPECT_FLOAT_EQ(rig.particles(r)[1].weight, float(lam + 0.3f * 0.25f));
    }
    {
        SCOPED_TRACE("one target, its detection outside the gate");
        AssociationRig rig;
        record* r = rig.target(100, 100, {0.3f}, {{0.75f, 0.25f}});
        rig.detections({{104, 100}});
        rig.proto.data_association();
        EXPECT_FLOAT_EQ(r->marginal_association_posterior[0], float(lam));
        EXPECT_EQ(r->marginal_association_posterior[1], 0.f);
        for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(rig.particles(r)[i].weight, float(lam));
    }
    {
        SCOPED_TRACE("a detection at squared distance exactly 9 is outside");
        AssociationRig rig;
        rig.target(100, 100, {0.3f}, {{0.5f, 0.5f}});
        rig.detections({{103, 100}});
        rig.proto.data_association();
        EXPECT_EQ(rig.proto.m_Q[0][1], 0);
        rig.detections({{102.9f, 100}});
        rig.proto.data_association();
        EXPECT_EQ(rig.proto.m_Q[0][1], 1);
    }
    {
        SCOPED_TRACE("two targets whose gates hold one detection: it goes to one of them at a time");
        AssociationRig rig;
        record* a = rig.target(100, 100, {0.2f}, {{0.5f, 0.5f}});
        record* b = rig.target(102, 100, {0.4f}, {{0.5f, 0.5f}});
        rig.detections({{101, 100}});
        rig.proto.data_association();
        // Hypotheses: both undetected (lambda), to a (0.2), to b (0.4).
        EXPECT_FLOAT_EQ(a->marginal_association_posterior[0], float(lam + 0.4f));
        EXPECT_FLOAT_EQ(a->marginal_association_posterior[1], 0.2f);
        EXPECT_FLOAT_EQ(b->marginal_association_posterior[0], float(lam + 0.2f));
        EXPECT_FLOAT_EQ(b->marginal_association_posterior[1], 0.4f);
    }
    {
        SCOPED_TRACE("two targets, two detections, all gated: the joint hypotheses");
        AssociationRig rig;
        record* a = rig.target(100, 100, {0.2f, 0.1f}, {{0.5f, 0.5f}, {0.5f, 0.5f}});
        record* b = rig.target(101, 100, {0.3f, 0.6f}, {{0.5f, 0.5f}, {0.5f, 0.5f}});
        rig.detections({{100.5f, 100}, {100.5f, 101}});
        rig.proto.data_association();
        // Seven hypotheses; P = lambda^(clutter) x the assigned likelihoods.
        const double l2 = lam * lam;
        const double a0 = l2 + lam * 0.3 + lam * 0.6;  // a undetected
        const double a1 = lam * 0.2 + 0.2 * 0.6;       // a takes detection 1
        const double a2 = lam * 0.1 + 0.1 * 0.3;       // a takes detection 2
        const double b0 = l2 + lam * 0.2 + lam * 0.1;
        const double b1 = lam * 0.3 + 0.1 * 0.3;
        const double b2 = lam * 0.6 + 0.2 * 0.6;
        EXPECT_NEAR(a->marginal_association_posterior[0], a0, 1e-7);
        EXPECT_NEAR(a->marginal_association_posterior[1], a1, 1e-7);
        EXPECT_NEAR(a->marginal_association_posterior[2], a2, 1e-7);
        EXPECT_NEAR(b->marginal_association_posterior[0], b0, 1e-7);
        EXPECT_NEAR(b->marginal_association_posterior[1], b1, 1e-7);
        EXPECT_NEAR(b->marginal_association_posterior[2], b2, 1e-7);
    }
}

TEST_F(Jpda, AssociationLeavesFramesBeyondItsLimitsAlone) {
    struct Case {
        const char* what;
        int targets, detections;
    };
    const Case cases[] = {{"13 targets", 13, 1}, {"13 detections", 1, 13}, {"no detection", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AssociationRig rig;
        std::vector<record*> rs;
        for (int t = 0; t < c.targets; ++t) rs.push_back(rig.target(20.f + 40.f * t, 100, {0.5f}, {{0.5f, 0.5f}}));
        std::vector<cv::Point2f> centres;
        for (int j = 0; j < c.detections; ++j) centres.push_back(cv::Point2f(20.f + 40.f * j, 100.f));
        rig.detections(centres);
        for (record* r : rs) {
            rig.particles(r)[0].weight = 0.7f;
            rig.particles(r)[1].weight = 0.3f;
        }
        rig.proto.data_association();
        for (record* r : rs) {
            EXPECT_EQ(rig.particles(r)[0].weight, 0.7f);
            EXPECT_EQ(rig.particles(r)[1].weight, 0.3f);
        }
    }
}

// With many clutter detections every hypothesis probability falls below the
// smallest float: the float posteriors are 0, yet the weights keep the
// proportions of the exact posteriors.
TEST_F(Jpda, TinyHypothesisProbabilitiesStillGiveTheirWeights) {
    AssociationRig rig;
    rig.proto.false_alarm_density = kLambda;
    std::vector<float> predictive(12, 0.f);
    std::vector<cv::Vec2f> shares(12, cv::Vec2f(0.5f, 0.5f));
    predictive[0] = 0.5f;
    shares[0] = cv::Vec2f(0.9f, 0.1f);
    record* r = rig.target(100, 100, predictive, shares);
    std::vector<cv::Point2f> centres{{100, 100}};
    for (int j = 1; j < 12; ++j) centres.push_back(cv::Point2f(200.f + 30.f * j, 400.f));
    rig.detections(centres);
    rig.proto.data_association();
    EXPECT_EQ(r->marginal_association_posterior[0], 0.f) << "lambda^12 underflows a float";
    const double ratio = 0.5 / kLambda;  // beta_1 / beta_0
    const double w0 = 1.0 + ratio * 0.9, w1 = 1.0 + ratio * 0.1;
    const particle* ps = rig.particles(r);
    ASSERT_GT(ps[1].weight, 0.f);
    EXPECT_NEAR(ps[0].weight / ps[1].weight, w0 / w1, 1e-4 * (w0 / w1));

    // Through the whole step: normalised, finite weights.
    Rig step(3);
    record* s = step.add(100.f, 100.f);
    step.proto.m_global->noise[0] = step.proto.m_global->noise[1] = 3.f;
    step.detections(centres);
    ASSERT_EQ(step.proto.process_samples(0, -1), 1);
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(step.particles(s)[i].weight));
        sum += step.particles(s)[i].weight;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

// ---- step --------------------------------------------------------------------

TEST_F(Jpda, StepWithoutTargetsReturnsZero) {
    Rig rig(5);
    EXPECT_EQ(rig.proto.process_samples(0, -1), 0);
}

TEST_F(Jpda, StepKeepsScaleAndCountsEveryParticleInside) {
    Rig rig(20);
    record* edge = rig.add(1.f, 240.f);
    record* inner = rig.add(320.f, 240.f);
    tracker_global_parameter& g = *rig.proto.m_global;
    g.noise[0] = g.noise[1] = 10.f;
    g.noise[2] = g.noise[3] = 0.3f;
    rig.detections({{320, 240}});
    ASSERT_EQ(rig.proto.process_samples(0, -1), 1);
    EXPECT_EQ(g.noise[2], 0.f);
    EXPECT_EQ(g.noise[3], 0.f);
    for (record* r : {edge, inner}) {
        EXPECT_EQ(r->particles_in_image, r->particle_count);
        double sum = 0.0;
        for (int i = 0; i < r->particle_count; ++i) {
            const particle& p = rig.particles(r)[i];
            EXPECT_EQ(p.sx, 1.f);
            EXPECT_EQ(p.sy, 1.f);
            EXPECT_EQ(p.likelihood, p.weight);
            sum += p.weight;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    int left = 0;
    for (int i = 0; i < edge->particle_count; ++i) left += rig.particles(edge)[i].x < 0.f;
    EXPECT_GT(left, 0) << "some particles of the edge target left the image";
}

TEST_F(Jpda, StepWithoutDetectionsRenormalisesTheResampledWeights) {
    Rig rig(4);
    record* r = rig.add(300.f, 200.f);
    const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
    for (int i = 0; i < 4; ++i) rig.particles(r)[i].weight = 2.f * w[i];
    ASSERT_EQ(rig.proto.process_samples(0, -1), 1);
    // Resampling copies 0.8 x 2 (round 1.6), 0.6 x 1 and 0.4 x 1,
    // so the copies carry 0.8, 0.8, 0.6, 0.4 before the normalisation.
    std::vector<float> got;
    for (int i = 0; i < 4; ++i) got.push_back(rig.particles(r)[i].weight);
    std::sort(got.begin(), got.end());
    EXPECT_FLOAT_EQ(got[0], 0.4f / 2.6f);
    EXPECT_FLOAT_EQ(got[1], 0.6f / 2.6f);
    EXPECT_FLOAT_EQ(got[2], 0.8f / 2.6f);
    EXPECT_FLOAT_EQ(got[3], 0.8f / 2.6f);
}

TEST_F(Jpda, StepGivesTheSameParticlesWithOneAndTwoThreads) {
    auto run = [](int threads) {
        platform::install_fixed_ticks({777});
        const testing_support::scoped_threads in_force(threads);
        auto rig = std::make_unique<Rig>(200);
        rig->proto.m_global->noise[0] = rig->proto.m_global->noise[1] = 2.f;
        rig->add(100.f, 100.f);
        rig->add(110.f, 104.f);
        rig->add(400.f, 300.f);
        for (int frame = 0; frame < 6; ++frame) {
            rig->detections({{100.f + frame, 100.f}, {111.f, 104.f + frame}, {400.f - frame, 300.f}}, frame);
            rig->proto.process_samples(0, -1);
        }
        std::vector<float> values;
        for (int i = 0; i < 600; ++i) {
            const particle& p = rig->proto.m_sample_buf[i];
            values.insert(values.end(), {p.x, p.y, p.vx, p.vy, p.sx, p.sy, p.weight, p.likelihood});
            values.insert(values.end(), p.per_detection_likelihood, p.per_detection_likelihood + 12);
        }
        return values;
    };
    EXPECT_TRUE(run(1) == run(2));
}

// ---- reference run -------------------------------------------------------------

namespace {

// FNV-1a over the bytes of a run's results.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    void add(float v) { add(&v, sizeof v); }
    void add(double v) { add(&v, sizeof v); }
};

// Seven targets in two groups whose gates overlap and two alone, eight
// detections a frame (one near each target, one clutter far from all),
// twelve frames with a fixed seed: the digest of every particle's state and
// every target's association results after each frame.
std::uint64_t reference_run_digest() {
    platform::install_fixed_ticks({20240611});
    const testing_support::scoped_threads in_force(2);
    auto rig = std::make_unique<Rig>(60);
    rig->proto.m_global->noise[0] = rig->proto.m_global->noise[1] = 2.f;
    const cv::Point2f at[7] = {{100, 100}, {112, 104}, {106, 116}, {300, 200}, {309, 207}, {500, 400}, {560, 90}};
    std::vector<record*> rs;
    for (const cv::Point2f& p : at) rs.push_back(rig->add(p.x, p.y));
    Digest digest;
    for (int frame = 0; frame < 12; ++frame) {
        std::vector<cv::Point2f> centres;
        for (int k = 0; k < 7; ++k)
            centres.push_back(at[k] + cv::Point2f(0.7f * float(frame) * float(k % 3 - 1), 0.5f * float(frame % 4)));
        centres.push_back(cv::Point2f(20.f, 450.f - 3.f * float(frame)));
        rig->detections(centres, frame);
        EXPECT_EQ(rig->proto.process_samples(0, -1), 1);
        for (record* r : rs) {
            for (int j = 0; j <= 8; ++j) digest.add(r->marginal_association_posterior[j]);
            for (int j = 0; j <= 8; ++j) digest.add(r->predictive_likelihood[j]);
            digest.add(r->particle_mean, sizeof r->particle_mean);
            digest.add(r->inverse_covariance, sizeof r->inverse_covariance);
            for (int i = 0; i < r->particle_count; ++i) {
                const particle& p = rig->particles(r)[i];
                for (float v : {p.x, p.y, p.vx, p.vy, p.sx, p.sy, p.weight, p.likelihood}) digest.add(v);
                digest.add(p.per_detection_likelihood, 8 * sizeof(float));
            }
        }
    }
    platform::reset_clock();
    return digest.h;
}

}  // namespace

// The results of a fixed run, kept from one version of the tracker to the
// next: a change of arithmetic or order shows here.
TEST_F(Jpda, ReferenceRunKeepsItsResults) {
    const std::uint64_t got = reference_run_digest();
    EXPECT_EQ(got, 0xb5d63a8600fbf6c8ull) << std::hex << got;
}

// ---- gate clusters -------------------------------------------------------------

namespace {

// Number of partial matchings of the validation matrix: the hypotheses of
// the walk over all targets.
std::uint64_t count_matchings(const tracker_prototype_mcjpdaf& proto, int t, int T, int D, unsigned used) {
    if (t == T) return 1;
    std::uint64_t n = count_matchings(proto, t + 1, T, D, used);
    for (int j = 1; j <= D; ++j)
        if (proto.m_Q[t][j] && !(used & (1u << j))) n += count_matchings(proto, t + 1, T, D, used | (1u << j));
    return n;
}

// A target for the cluster cases: a gate of `radius` pixels around its mean,
// predictive likelihoods that differ per target and detection, and shares
// that differ per particle.
record* cluster_target(AssociationRig& rig, cv::Point2f at, float radius, int index, int D) {
    std::vector<float> predictive;
    std::vector<cv::Vec2f> shares;
    for (int j = 0; j < D; ++j) {
        predictive.push_back(0.05f + 0.04f * float((index * 7 + j * 3) % 11));
        const float a = 0.2f + 0.05f * float((index + 2 * j) % 9);
        shares.push_back(cv::Vec2f(a, 1.f - a));
    }
    record* r = rig.target(at.x, at.y, predictive, shares);
    r->inverse_covariance[0] = r->inverse_covariance[3] = 9.f / (radius * radius);
    return r;
}

struct Posteriors {
    std::vector<double> exact;  // m_beta
    std::vector<float> beta;    // the records' posteriors
    std::vector<float> weight;  // the particles' weights
};

Posteriors posteriors(AssociationRig& rig, const std::vector<record*>& rs, int D) {
    Posteriors p;
    for (std::size_t t = 0; t < rs.size(); ++t) {
        for (int j = 0; j <= D; ++j) {
            p.exact.push_back(rig.proto.m_beta[t][j]);
            p.beta.push_back(rs[t]->marginal_association_posterior[j]);
        }
        for (int i = 0; i < 2; ++i) p.weight.push_back(rig.particles(rs[t])[i].weight);
    }
    return p;
}

}  // namespace

// Walked cluster by cluster, the association gives the posteriors and weights
// of the walk over all targets: the same sums, regrouped as one cluster's sum
// times the masses of the others and lambda per detection outside every
// gate. When one cluster holds every target and detection the products and
// sums run in the same order and the double posteriors are the same bits.
// Otherwise the regrouped products differ in their last bits (1e-14); the
// float posteriors differ more, because the walk over all targets rounds
// them to float after every hypothesis while the clusters round the exact
// sum once (within hypotheses x 2^-24 of each other: a few float steps,
// 1e-6, for these few dozen hypotheses).
TEST_F(Jpda, ClustersGiveThePosteriorsOfTheWholeWalk) {
    struct Target {
        cv::Point2f at;
        float radius;
    };
    struct Case {
        const char* what;
        std::vector<Target> targets;
        std::vector<cv::Point2f> detections;
        std::vector<const char*> gates;  // row per target, column per detection
        int clusters;
        bool same_bits;
    };
    const Case cases[] = {
        {"every gate alone, a lone detection and a lone target",
         {{{100, 100}, 5}, {{200, 100}, 5}, {{300, 100}, 5}, {{500, 300}, 5}},
         {{101, 100}, {199, 101}, {300, 102}, {400, 100}},
         {"1000", "0100", "0010", "0000"},
         3,
         false},
        {"a chain through every target and detection",
         {{{110, 100}, 15}, {{130, 100}, 15}, {{150, 100}, 15}},
         {{100, 100}, {120, 100}, {140, 100}, {160, 100}},
         {"1100", "0110", "0011"},
         1,
         true},
        {"all gated, one cluster",
         {{{101, 100}, 20}, {{102, 100}, 20}, {{103, 100}, 20}},
         {{100, 100}, {102, 100}, {104, 100}},
         {"111", "111", "111"},
         1,
         true},
        {"two blocks with their detections interleaved, clutter and a lone target",
         {{{105, 100}, 10}, {{303, 100}, 10}, {{106, 101}, 10}, {{600, 400}, 5}, {{306, 100}, 10}},
         {{300, 100}, {100, 100}, {500, 100}, {110, 100}, {310, 100}},
         {"01010", "10001", "01010", "00000", "10001"},
         2,
         false},
        {"one target gating two detections, one of them in another gate",
         {{{115, 100}, 20}, {{160, 100}, 5}, {{130, 100}, 5}},
         {{100, 100}, {130, 100}, {160, 100}, {400, 100}},
         {"1100", "0010", "0100"},
         2,
         false},
        {"a target that gates nothing beside a full cluster",
         {{{600, 50}, 5}, {{101, 100}, 20}, {{102, 100}, 20}},
         {{100, 100}, {102, 100}},
         {"00", "11", "11"},
         1,
         false},
    };
    for (const Case& c : cases) {
        for (double lambda : {kLambda, 0.01}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(lambda);
            const int T = int(c.targets.size()), D = int(c.detections.size());
            Posteriors walked[2];
            for (int clustered = 0; clustered < 2; ++clustered) {
                AssociationRig rig;
                rig.proto.false_alarm_density = lambda;
                std::vector<record*> rs;
                for (int t = 0; t < T; ++t)
                    rs.push_back(cluster_target(rig, c.targets[t].at, c.targets[t].radius, t, D));
                rig.detections(c.detections);
                rig.proto.full_walk_limit = clustered ? 0 : UINT64_MAX;
                rig.proto.data_association();
                ASSERT_EQ(rig.proto.m_last_walk, clustered);
                for (int t = 0; t < T; ++t)
                    for (int j = 1; j <= D; ++j)
                        ASSERT_EQ(rig.proto.m_Q[t][j], c.gates[t][j - 1] - '0') << "target " << t << " detection " << j;
                ASSERT_EQ(rig.proto.m_cluster_count, c.clusters);
                std::uint64_t product = 1;
                for (int k = 0; k < c.clusters; ++k) product *= rig.proto.m_cluster_hypotheses[k];
                EXPECT_EQ(product, count_matchings(rig.proto, 0, T, D, 0));
                walked[clustered] = posteriors(rig, rs, D);
            }
            const Posteriors& whole = walked[0];
            const Posteriors& parts = walked[1];
            for (std::size_t i = 0; i < whole.exact.size(); ++i) {
                if (c.same_bits)
                    EXPECT_EQ(parts.exact[i], whole.exact[i]) << i;
                else
                    EXPECT_NEAR(parts.exact[i], whole.exact[i], 1e-14 * whole.exact[i]) << i;
                EXPECT_EQ(parts.exact[i] == 0.0, whole.exact[i] == 0.0) << i;
                EXPECT_NEAR(parts.beta[i], whole.beta[i], 1e-6 * whole.beta[i]) << i;
            }
            for (std::size_t i = 0; i < whole.weight.size(); ++i)
                EXPECT_NEAR(parts.weight[i], whole.weight[i], 1e-6 * whole.weight[i]) << i;
        }
    }
}

namespace {

// `targets` targets in groups of `group` around points 130 pixels apart, one
// detection per target near its group: every gate holds every detection of
// its group and none of the others.
std::vector<record*> grouped_targets(AssociationRig& rig, int targets, int group) {
    std::vector<record*> rs;
    std::vector<cv::Point2f> centres;
    for (int k = 0; k < targets; ++k) {
        const int g = k / group;
        const cv::Point2f c(60.f + 130.f * float(g % 4), 60.f + 130.f * float(g / 4));
        rs.push_back(cluster_target(rig, c + cv::Point2f(float(k % group), 0.f), 30.f, k, targets));
        centres.push_back(c + cv::Point2f(0.f, float(k % group)));
    }
    rig.detections(centres);
    return rs;
}

}  // namespace

// Frames larger than the bound of the walk over all targets are walked in
// clusters when every cluster stays within its bound, with the posteriors of
// the whole walk.
TEST_F(Jpda, FramesBeyondTheWholeWalkAreWalkedInClusters) {
    struct Case {
        int group;
        int walk;
    };
    // Groups of 1 and 2: 4096 and 117649 hypotheses; groups of 3: 34^4.
    const Case cases[] = {{1, 0}, {2, 0}, {3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        AssociationRig rig;
        rig.proto.false_alarm_density = kLambda;
        std::vector<record*> rs = grouped_targets(rig, 12, c.group);
        rig.proto.data_association();
        ASSERT_EQ(rig.proto.m_last_walk, c.walk);
        EXPECT_EQ(rig.proto.m_cluster_count, 12 / c.group);
        if (c.walk == 0) continue;
        const Posteriors parts = posteriors(rig, rs, 12);

        AssociationRig whole_rig;
        whole_rig.proto.false_alarm_density = kLambda;
        std::vector<record*> ws = grouped_targets(whole_rig, 12, c.group);
        whole_rig.proto.full_walk_limit = UINT64_MAX;
        whole_rig.proto.data_association();
        ASSERT_EQ(whole_rig.proto.m_last_walk, 0);
        const Posteriors whole = posteriors(whole_rig, ws, 12);
        // 1.3 million hypotheses summed in another order: the double sums
        // agree to 1e-11 (1e-13 seen), the float sums of the whole walk carry
        // their own rounding, one per hypothesis (2e-5 seen).
        for (std::size_t i = 0; i < whole.exact.size(); ++i) {
            EXPECT_NEAR(parts.exact[i], whole.exact[i], 1e-11 * whole.exact[i]) << i;
            EXPECT_NEAR(parts.beta[i], whole.beta[i], 1e-4 * whole.beta[i]) << i;
        }
        for (std::size_t i = 0; i < whole.weight.size(); ++i)
            EXPECT_NEAR(parts.weight[i], whole.weight[i], 1e-4 * whole.weight[i]) << i;
    }
}

// Every detection in every gate of 12 targets (5.3e10 hypotheses): the
// association skips the frame as it does beyond 12 targets, leaving the
// posteriors and the weights, and notes it once per program run.
TEST_F(Jpda, ClusterBeyondTheBoundSkipsTheFrameWithOneNote) {
    jpda_cluster_note_pending = 1;
    platform::ConsoleCapture console;
    AssociationRig rig;
    rig.proto.false_alarm_density = kLambda;
    std::vector<record*> rs = grouped_targets(rig, 12, 12);
    for (record* r : rs) {
        std::fill(std::begin(r->marginal_association_posterior), std::end(r->marginal_association_posterior), 0.5f);
        rig.particles(r)[0].weight = 0.7f;
        rig.particles(r)[1].weight = 0.3f;
    }
    for (int frame = 0; frame < 2; ++frame) {
        rig.proto.data_association();
        ASSERT_EQ(rig.proto.m_last_walk, 2);
        ASSERT_EQ(rig.proto.m_cluster_count, 1);
        EXPECT_EQ(rig.proto.m_cluster_hypotheses[0], 53334454417ull);
        for (record* r : rs) {
            for (float b : r->marginal_association_posterior) EXPECT_EQ(b, 0.5f);
            EXPECT_EQ(rig.particles(r)[0].weight, 0.7f);
            EXPECT_EQ(rig.particles(r)[1].weight, 0.3f);
        }
    }
    EXPECT_EQ(console.text(),
              "JPDA: 12 targets share their gates with 12 detections, more than 262144 association hypotheses; "
              "such frames keep the weights of the observation\n");
    EXPECT_EQ(jpda_cluster_note_pending, 0);

    // The bound is the cluster's: a smaller one skips a frame of small clusters.
    console.clear();
    AssociationRig small;
    grouped_targets(small, 4, 2);
    small.proto.full_walk_limit = 0;
    small.proto.cluster_limit = 6;  // a 2 x 2 cluster has 7 hypotheses
    small.proto.data_association();
    EXPECT_EQ(small.proto.m_last_walk, 2);
    small.proto.cluster_limit = 7;
    small.proto.data_association();
    EXPECT_EQ(small.proto.m_last_walk, 1);
    EXPECT_EQ(console.text(), "") << "one note per run";
    jpda_cluster_note_pending = 1;
}
