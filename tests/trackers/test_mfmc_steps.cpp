// The MFMC and DMOT steps on hand-placed particles: worked examples of the
// mean-field and pairwise corrections, neighbour rules, the estimate of DMOT,
// the per-pair sharpness choice, the once-per-run parameter lines, and
// corrections whose potentials underflow.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tracker_test_support.h"

namespace {

using tracker_test::particle;
using tracker_test::record;

// A prototype whose particles stay where a test puts them and whose
// likelihoods come from a table (by target id; 1 for particles not listed).
// Being derived, its step calls the hooks below.
template <class Proto>
struct scripted : Proto {
    std::map<int, std::vector<float>> likelihoods;

    int on_generate_random_all(int) override { return 1; }
    void on_transition(int n) override {
        if (this->m_current_record) this->m_current_record->particles_in_image = n;
    }
    void on_observation(int n) override {
        record* r = this->m_current_record;
        auto it = likelihoods.find(r->id);
        for (int i = 0; i < n; ++i) {
            const float l =
                it != likelihoods.end() && std::size_t(i) < it->second.size() ? it->second[std::size_t(i)] : 1.f;
            this->m_current_sample[i].likelihood = this->m_current_sample[i].weight = l;
        }
    }

    // A target with one particle per box (centre of the box, scale 1, base
    // size of the first box), each of weight 1 so that resampling keeps them
    // in place.
    record* add(const std::vector<cv::Rect>& boxes, std::vector<float> l = {}) {
        record* r = this->add_subset(int(boxes.size()), nullptr);
        if (!r) return nullptr;
        r->base_width = float(boxes[0].width);
        r->base_height = float(boxes[0].height);
        r->region = cv::Rect(0, 0, 640, 480);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            particle p;
            p.x = boxes[i].x + boxes[i].width * 0.5f;
            p.y = boxes[i].y + boxes[i].height * 0.5f;
            p.vx = p.vy = 0.f;
            p.sx = p.sy = 1.f;
            p.box = boxes[i];
            p.rect.set(boxes[i]);
            p.target = r;
            p.weight = 1.f;
            this->m_sample_buf[r->start_index + int(i)] = p;
        }
        if (!l.empty()) likelihoods[r->id] = l;
        return r;
    }
    particle& at(const record* r, int i) { return this->m_sample_buf[r->start_index + i]; }
};

template <class Proto>
void set_up(scripted<Proto>& proto, int type, double alpha) {
    ASSERT_EQ(proto.init(64), 1);
    proto.m_global->width = 640.f;
    proto.m_global->height = 480.f;
    proto.m_potential.type = type;
    proto.m_potential.sharpness = alpha;
}

class MfmcDmotSteps : public tracker_test::FixedClock {
protected:
    void SetUp() override {
        FixedClock::SetUp();
        mfmc_parameters_pending = 0;
        dmot_parameters_pending = 0;
    }
    void TearDown() override {
        mfmc_parameters_pending = 1;
        dmot_parameters_pending = 1;
        FixedClock::TearDown();
    }
};

// Shared layout of the worked examples (10 x 10 boxes, type 2, alpha 2, so
// that half a box of overlap gives ln psi = -1 and a whole box -4).
const cv::Rect kOrigin(0, 0, 10, 10), kHalfRight(5, 0, 10, 10);

TEST_F(MfmcDmotSteps, MeanFieldWorkedExample) {
    // T: p0 at the origin, p1 far away; U: q0 half over p0, q1 right on it.
    // Observation weights: T (0.5, 0.5), U (0.75, 0.25). One iteration:
    //   a(p0) = 1 + 0.75 (-1) + 0.25 (-4) = -0.75, a(p1) = 1
    //   a(q0) = 1 + 0.5 (-1) = 0.5,                a(q1) = 1 + 0.5 (-4) = -1
    struct Case {
        int iterations;
        float t0, t1, u0, u1;
    } cases[] = {
        {0, 0.5f, 0.5f, 0.75f, 0.25f},
        {1, 0.14804720f, 0.85195280f, 0.93077222f, 0.06922778f},
    };
    for (const Case& c : cases) {
        scripted<tracker_prototype_mfmc> proto;
        set_up(proto, 2, 2.0);
        proto.mean_field_iterations = c.iterations;
        record* t = proto.add({kOrigin, cv::Rect(100, 0, 10, 10)}, {1.f, 1.f});
        record* u = proto.add({kHalfRight, kOrigin}, {3.f, 1.f});
        ASSERT_EQ(proto.process_samples(0, -1), 1);
        EXPECT_NEAR(proto.at(t, 0).weight, c.t0, 1e-6) << c.iterations;
        EXPECT_NEAR(proto.at(t, 1).weight, c.t1, 1e-6) << c.iterations;
        EXPECT_NEAR(proto.at(u, 0).weight, c.u0, 1e-6) << c.iterations;
        EXPECT_NEAR(proto.at(u, 1).weight, c.u1, 1e-6) << c.iterations;
        // likelihood keeps the normalised observation weight
        EXPECT_FLOAT_EQ(proto.at(t, 0).likelihood, 0.5f);
        EXPECT_FLOAT_EQ(proto.at(u, 0).likelihood, 0.75f);
        ASSERT_EQ(t->neighbours.size(), 1u);
        EXPECT_EQ(t->neighbours[0], u);
        // the pointer slices lead with the heaviest particle
        const particle* t_first = proto.m_sample_index[t->start_index];
        const particle* u_first = proto.m_sample_index[u->start_index];
        EXPECT_EQ(t_first, c.iterations ? &proto.at(t, 1) : t_first);
        EXPECT_EQ(u_first, &proto.at(u, 0));
    }
}

TEST_F(MfmcDmotSteps, MeanFieldNeighbourWithFewerParticlesUsesOnlyItsOwn) {
    // U holds one particle, half over T's p0; T holds three. Only U's own
    // particle (weight 1) is heard: a(p0) = 1 - 1 = 0, a(p1) = a(p2) = 1.
    scripted<tracker_prototype_mfmc> proto;
    set_up(proto, 2, 2.0);
    proto.mean_field_iterations = 1;
    record* t = proto.add({kOrigin, cv::Rect(100, 0, 10, 10), cv::Rect(200, 0, 10, 10)});
    proto.add({kHalfRight});
    ASSERT_EQ(proto.process_samples(0, -1), 1);
    const double e = std::exp(1.0);
    const double sum = 1.0 + 2.0 * e;
    EXPECT_NEAR(proto.at(t, 0).weight, 1.0 / sum, 1e-6);
    EXPECT_NEAR(proto.at(t, 1).weight, e / sum, 1e-6);
    EXPECT_NEAR(proto.at(t, 2).weight, e / sum, 1e-6);
}

TEST_F(MfmcDmotSteps, PairCorrectionWorkedExample) {
    // T: p0 far (outside every estimate), p1 at the origin; U: q0 far, q1
    // half over the origin. With two particles an estimate is particle 1, so
    // est T = origin box and est U = q1's box. Each pair runs from both
    // lists: (T, U) then (U, T).
    struct Case {
        int iterations;
        float t0, t1, u0, u1;
    } cases[] = {
        {0, 0.25f, 0.75f, 0.5f, 0.5f},
        {1, 0.71123459f, 0.28876541f, 0.88079708f, 0.11920292f},
    };
    for (const Case& c : cases) {
        scripted<tracker_prototype_dmot> proto;
        set_up(proto, 2, 2.0);
        proto.dmot_iterations = c.iterations;
        record* t = proto.add({cv::Rect(200, 0, 10, 10), kOrigin}, {1.f, 3.f});
        record* u = proto.add({cv::Rect(300, 0, 10, 10), kHalfRight}, {1.f, 1.f});
        ASSERT_EQ(proto.process_samples(0, -1), 1);
        EXPECT_NEAR(proto.at(t, 0).weight, c.t0, 1e-6) << c.iterations;
        EXPECT_NEAR(proto.at(t, 1).weight, c.t1, 1e-6) << c.iterations;
        EXPECT_NEAR(proto.at(u, 0).weight, c.u0, 1e-6) << c.iterations;
        EXPECT_NEAR(proto.at(u, 1).weight, c.u1, 1e-6) << c.iterations;
        EXPECT_EQ(t->estimate_particle.rect.rect(), kOrigin);
        EXPECT_EQ(u->estimate_particle.rect.rect(), kHalfRight);
        ASSERT_EQ(u->neighbours.size(), 1u);
        EXPECT_EQ(u->neighbours[0], t);
    }
}

TEST_F(MfmcDmotSteps, BoxesTouchingInOnePixelAreNeighbours) {
    // T's boxes end at column 9; U starts at column `left`.
    struct Case {
        int left;
        bool neighbours;
    } cases[] = {{9, true}, {10, false}, {-9, true}, {-10, false}};
    for (const Case& c : cases) {
        scripted<tracker_prototype_mfmc> mfmc;
        set_up(mfmc, 1, 4.0);
        record* a = mfmc.add({cv::Rect(0, 100, 10, 10), cv::Rect(0, 100, 10, 10)});
        record* b = mfmc.add({cv::Rect(c.left, 100, 10, 10), cv::Rect(c.left, 105, 10, 10)});
        scripted<tracker_prototype_dmot> dmot;
        set_up(dmot, 1, 4.0);
        record* d = dmot.add({cv::Rect(0, 100, 10, 10), cv::Rect(0, 100, 10, 10)});
        record* e = dmot.add({cv::Rect(c.left, 100, 10, 10), cv::Rect(c.left, 105, 10, 10)});
        mfmc.process_samples(0, -1);
        dmot.process_samples(0, -1);
        const std::size_t expected = c.neighbours ? 1u : 0u;
        for (record* r : {a, b, d, e}) EXPECT_EQ(r->neighbours.size(), expected) << "left " << c.left;
    }
}

TEST_F(MfmcDmotSteps, TargetsWithoutNeighboursKeepTheirNormalisedObservation) {
    scripted<tracker_prototype_mfmc> mfmc;
    set_up(mfmc, 1, 16.0);
    mfmc.mean_field_iterations = 5;
    scripted<tracker_prototype_dmot> dmot;
    set_up(dmot, 1, 16.0);
    dmot.dmot_iterations = 5;
    const std::vector<cv::Rect> one = {cv::Rect(10, 10, 10, 10), cv::Rect(12, 11, 10, 10), cv::Rect(14, 10, 10, 10)};
    const std::vector<cv::Rect> two = {cv::Rect(50, 10, 10, 10), cv::Rect(52, 11, 10, 10), cv::Rect(54, 10, 10, 10)};
    record* m1 = mfmc.add(one, {1.f, 2.f, 5.f});
    mfmc.add(two, {1.f, 1.f, 2.f});
    record* d1 = dmot.add(one, {1.f, 2.f, 5.f});
    dmot.add(two, {1.f, 1.f, 2.f});
    mfmc.process_samples(0, -1);
    dmot.process_samples(0, -1);
    const float expected[] = {0.125f, 0.25f, 0.625f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(mfmc.at(m1, i).weight, expected[i]);
        EXPECT_FLOAT_EQ(mfmc.at(m1, i).likelihood, expected[i]);
        EXPECT_FLOAT_EQ(dmot.at(d1, i).weight, expected[i]);
    }
    EXPECT_TRUE(m1->neighbours.empty());
    EXPECT_TRUE(d1->neighbours.empty());
}

TEST_F(MfmcDmotSteps, UnderflowingPotentialsLeaveFiniteNormalisedWeights) {
    // Alpha 100: a box covered by a neighbour's gets a potential (or a
    // message) that underflows to 0. Without care this turns into 0 x ln 0,
    // 0 / 0 and a NaN estimate.
    struct Case {
        const char* what;
        std::vector<cv::Rect> t, u;
    } cases[] = {
        {"one particle of each covered", {kOrigin, cv::Rect(100, 0, 10, 10)}, {kOrigin, kHalfRight}},
        {"every particle covered", {kOrigin, kOrigin, kOrigin}, {kOrigin, kOrigin, kOrigin}},
    };
    auto check = [](auto& proto, const record* r, const char* what) {
        double sum = 0.0;
        for (int i = 0; i < r->particle_count; ++i) {
            const float w = proto.at(r, i).weight;
            EXPECT_TRUE(std::isfinite(w)) << what;
            sum += w;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5) << what;
        EXPECT_TRUE(std::isfinite(r->estimate_particle.x)) << what;
    };
    for (const Case& c : cases) {
        scripted<tracker_prototype_mfmc> mfmc;
        set_up(mfmc, 1, 100.0);
        mfmc.mean_field_iterations = 3;
        mfmc.mfmc_adaptive_alpha = 0;
        record* a = mfmc.add(c.t);
        record* b = mfmc.add(c.u);
        mfmc.process_samples(0, -1);
        mfmc.process_samples(0, -1);
        check(mfmc, a, c.what);
        check(mfmc, b, c.what);

        scripted<tracker_prototype_dmot> dmot;
        set_up(dmot, 1, 100.0);
        dmot.dmot_iterations = 3;
        record* d = dmot.add(c.t);
        record* e = dmot.add(c.u);
        dmot.process_samples(0, -1);
        dmot.process_samples(0, -1);
        check(dmot, d, c.what);
        check(dmot, e, c.what);
    }
}

TEST_F(MfmcDmotSteps, EstimateLeavesOutTheFirstParticle) {
    struct Case {
        const char* what;
        std::vector<float> x, w;
        float expected_x;
    } cases[] = {
        {"heaviest first particle", {100.f, 10.f, 20.f}, {0.9f, 0.05f, 0.05f}, 15.f},
        {"weighted mean of the rest", {0.f, 10.f, 40.f}, {0.2f, 0.6f, 0.2f}, 17.5f},
        {"single particle", {30.f}, {1.f}, 30.f},
        {"the rest weigh nothing", {30.f, 90.f}, {1.f, 0.f}, 30.f},
    };
    for (const Case& c : cases) {
        record r;
        r.base_width = 10.f;
        r.base_height = 20.f;
        std::vector<particle> p(c.x.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            p[i].x = c.x[i];
            p[i].y = 50.f;
            p[i].sx = p[i].sy = 1.f;
            p[i].vx = p[i].vy = 0.f;
            p[i].weight = c.w[i];
            p[i].likelihood = 0.5f;
        }
        tracker_prototype_dmot::build_estimate(r, p.data(), int(p.size()));
        const particle& e = r.estimate_particle;
        EXPECT_NEAR(e.x, c.expected_x, 1e-4) << c.what;
        EXPECT_NEAR(e.y, 50.f, 1e-4) << c.what;
        EXPECT_NEAR(e.sx, 1.f, 1e-6) << c.what;
        EXPECT_EQ(e.weight, c.w[0]) << c.what << ": the other fields come from the first particle";
        EXPECT_EQ(e.rect.rect(), cv::Rect(cvRound(c.expected_x - 5.f), 40, 10, 20)) << c.what;
        EXPECT_EQ(e.box, e.rect.rect()) << c.what;
    }
}

TEST_F(MfmcDmotSteps, SharpnessOfAPairFollowsTheShareOfMissingParticles) {
    tracker_potential potential;  // threshold 0.01, base 2.0, min 0.8
    particle reference;
    reference.rect.set(0, 0, 10, 10);
    struct Case {
        int outside, n;
        double expected;
    } cases[] = {{0, 100, 0.8}, {1, 100, 0.8}, {2, 100, 2.0}, {0, 0, 0.8}};
    for (const Case& c : cases) {
        std::vector<particle> p(std::size_t(std::max(c.n, 1)));
        for (int i = 0; i < c.n; ++i) p[std::size_t(i)].rect.set(i < c.outside ? 10 : 5, 5, 10, 10);
        EXPECT_EQ(potential.choose_sharpness(p.data(), reference, c.n), c.expected) << c.outside << " of " << c.n;
    }
}

TEST_F(MfmcDmotSteps, AdaptiveAlphaGivesEachPairItsSharpness) {
    // With two particles a target's estimate is its particle 1. "covering":
    // every particle of each target touches the other's estimate, so both
    // pairs take min_sharpness. "apart": T's particles both miss U's
    // estimate, and half of U's miss T's, so both take base_sharpness.
    struct Case {
        const char* what;
        std::vector<cv::Rect> t, u;
        double expected;
    } cases[] = {
        {"covering", {kOrigin, kOrigin}, {kHalfRight, kHalfRight}, 0.5},
        {"apart", {kOrigin, cv::Rect(40, 0, 10, 10)}, {cv::Rect(45, 0, 10, 10), cv::Rect(100, 0, 10, 10)}, 3.0},
    };
    for (const Case& c : cases) {
        scripted<tracker_prototype_mfmc> proto;
        set_up(proto, 1, 4.0);
        proto.mfmc_adaptive_alpha = 1;
        proto.m_potential.min_sharpness = 0.5;
        proto.m_potential.base_sharpness = 3.0;
        record* t = proto.add(c.t);
        record* u = proto.add(c.u);
        ASSERT_EQ(proto.process_samples(0, -1), 1);
        ASSERT_EQ(t->neighbour_sharpness.size(), 1u) << c.what;
        ASSERT_EQ(u->neighbour_sharpness.size(), 1u) << c.what;
        EXPECT_EQ(t->neighbour_sharpness[0], c.expected) << c.what;
        EXPECT_EQ(u->neighbour_sharpness[0], c.expected) << c.what;
        EXPECT_EQ(t->estimate_particle.rect.rect(), c.t[1]) << c.what;
        // the configured sharpness is not restored after the step
        EXPECT_EQ(proto.m_potential.sharpness, c.expected) << c.what;
    }
}

TEST_F(MfmcDmotSteps, EmptyStepsPrintNothingAndTheParameterLinePrintsOnce) {
    mfmc_parameters_pending = 1;
    dmot_parameters_pending = 1;
    platform::ConsoleCapture capture;
    scripted<tracker_prototype_mfmc> mfmc, mfmc2;
    scripted<tracker_prototype_dmot> dmot;
    set_up(mfmc, 1, 4.0);
    set_up(mfmc2, 1, 4.0);
    set_up(dmot, 1, 4.0);
    mfmc.mean_field_iterations = 7;
    dmot.dmot_iterations = 6;
    EXPECT_EQ(mfmc.process_samples(0, -1), 0);
    EXPECT_EQ(dmot.process_samples(0, -1), 0);
    EXPECT_EQ(capture.text(), "");
    mfmc.add({kOrigin});
    mfmc2.add({kOrigin});
    dmot.add({kOrigin});
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(mfmc.process_samples(0, -1), 1);
        EXPECT_EQ(mfmc2.process_samples(0, -1), 1);
        EXPECT_EQ(dmot.process_samples(0, -1), 1);
    }
    EXPECT_EQ(capture.text(), "MFMC parameters: K=7\nDMOT parameters: K=6\n");
}

}  // namespace
