/*
 * Checks the filter that lets several targets influence each other by drawing particles in turn
 * and weighing each draw by its overlap with neighbouring targets. A step prepares the neighbour
 * lists, bounds, estimates and sharpness values, builds for each target a quantile table that
 * turns a number into a particle in proportion to weight, and then collects the potentials of the
 * draws as new weights. The tests take these stages one at a time before running whole steps. In
 * the full runs all particles of a target share one box, so the totals do not depend on which
 * particles are drawn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pf_test_filters.h"

namespace {

using namespace pf_test;

class PseudoJointTest : public ::testing::Test {
protected:
    void SetUp() override { fixed_clock(); }

    // A filter with one target per entry of `sizes`; every record has a
    // quantile table of K + 1 entries.
    void make(const std::vector<int>& sizes, int K) {
        // A failed assertion here leaves just this helper, not the test that called it.
        ASSERT_EQ(f.init(200), 1);
        f.m_quantile_mask = K;
        for (int n : sizes) {
            auto* r = f.add_subset(n);
            ASSERT_NE(r, nullptr);
            // The table needs K + 1 places because its entries are numbered 0 to K, both included.
            ASSERT_EQ(r->allocate_quantile_table(K + 1), 1);
            r->base_width = 10.f;
            r->base_height = 10.f;
        }
    }
    // Places every particle of record r at box (x, y, 10, 10), scale 1.
    void place(tracker_variable_parameter_vexo* r, int x, int y) {
        for (int i = 0; i < r->particle_count; ++i) {
            tracker_particle_vexo& p = f.m_sample_buf[r->start_index + i];
            // The rectangle is set first, since the box and the centre are read back from it. The
            // x and y of a particle are the centre, while the arguments give the top left corner.
            p.rect.set(x, y, 10, 10);
            p.box = p.rect.rect();
            p.x = p.rect.cx;
            p.y = p.rect.cy;
            p.sx = p.sy = 1.f;
            p.weight = 1.f;
        }
    }
    VexoPseudoJoint f;
};

// The quantile table of a range with these weights (after a range of 3, so
// that it does not start at the buffer's start), as particle positions in
// the range.
void build_table(const std::vector<float>& weights, int K, std::vector<int>& table) {
    VexoPseudoJoint g;
    // The buffer holds the three leading particles plus the tested ones, and at least 20 so that
    // short inputs fit easily.
    ASSERT_EQ(g.init(std::max(20, int(weights.size()) + 3)), 1);
    g.m_quantile_mask = K;
    ASSERT_NE(g.add_subset(3), nullptr);
    auto* r = g.add_subset(int(weights.size()));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->allocate_quantile_table(K + 1), 1);
    for (std::size_t i = 0; i < weights.size(); ++i) g.m_sample_buf[r->start_index + i].weight = weights[i];
    g.build_quantile_table(r);
    table.clear();
    // The table holds pointers. Subtracting the start of the range turns them into positions, and
    // an entry pointing into the leading range would come out negative.
    for (int i = 0; i <= K; ++i) table.push_back(int(r->quantile_table[i] - (g.m_sample_buf + r->start_index)));
}

TEST_F(PseudoJointTest, QuantileTables) {
    // For the weights 1 0 1 2 and K = 3 the bounds are 0, 1.33, 2.67 and 4, and the running
    // weights are 1, 1, 2 and 4. The first to exceed each bound are particles 0, 2 and 3. Nothing
    // exceeds 4, so the last entry falls back to particle 0.
    struct Case {
        const char* name;
        std::vector<float> weights;
        int K;
        std::vector<int> table;  // particle positions in the range
    } cases[] = {
        {"weights 1 0 1 2", {1, 0, 1, 2}, 3, {0, 2, 3, 0}},
        {"equal weights", {1, 1, 1, 1}, 3, {0, 1, 2, 0}},
        {"leading zero weight", {0, 1, 1, 0}, 3, {1, 1, 2, 0}},
        {"one heavy particle", {0, 0, 5, 0}, 7, {2, 2, 2, 2, 2, 2, 2, 0}},
        {"all weights zero", {0, 0, 0}, 3, {0, 0, 0, 0}},
        {"no particle", {}, 3, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> got;
        // The wrapper stops this test when an assertion inside the helper failed, because the
        // table would then be incomplete.
        ASSERT_NO_FATAL_FAILURE(build_table(c.weights, c.K, got));
        EXPECT_EQ(got, c.table);
    }
}

// The table as the running scan over the particles fills it: entry i is the
// first particle whose running weight exceeds i * sum / K, and the entries
// the scan never reaches are the first particle.
std::vector<int> scanned_table(const std::vector<float>& w, int K) {
    // The sum is kept in double, as is the running weight, so both gather the same roundings and
    // end on the same value.
    double sum = 0.0;
    for (float v : w) sum += v;
    const double step = sum / K;
    std::vector<int> t;
    double running = 0.0;
    // One heavy particle may fill several entries in a row. A particle of weight 0 does not raise
    // the running weight and so fills none. The comparison is strict, so a running weight equal to
    // a bound leaves that entry to the next particle.
    for (std::size_t j = 0; int(t.size()) <= K && j < w.size(); ++j) {
        running += w[j];
        while (int(t.size()) <= K && running > double(t.size()) * step) t.push_back(int(j));
    }
    while (int(t.size()) <= K) t.push_back(0);
    return t;
}

TEST_F(PseudoJointTest, QuantileTablesEqualTheRunningScan) {
    // The seed is fixed, but the distributions may give other numbers with another standard
    // library. That does no harm, since the expected table is computed from the same weights.
    std::mt19937 gen(20261218);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    std::exponential_distribution<float> tail(0.05f);
    struct Case {
        std::string name;
        std::vector<float> weights;
        int K;
    };
    std::vector<Case> cases;
    // The values of K run from far fewer entries than particles to far more, so both many
    // particles for one entry and many entries for one particle occur.
    for (int K : {1, 3, 7, 1023, 2047, 5000})
        for (int n : {1, 2, 5, 299, 300, 700}) {
            std::vector<float> w(static_cast<std::size_t>(n));
            for (float& v : w) v = unit(gen);
            cases.push_back({"uniform", w, K});
            for (float& v : w) v = tail(gen) * tail(gen);
            cases.push_back({"heavy tail", w, K});
            // Every third weight is 0 and another third is tiny beside 1, so the running weight
            // stands still or barely moves between the large steps.
            for (std::size_t j = 0; j < w.size(); ++j) w[j] = j % 3 == 0 ? 0.f : j % 3 == 1 ? 1.f : 1.1920929e-07f;
            cases.push_back({"zeros, ties and the floor", w, K});
            std::fill(w.begin(), w.end(), 0.25f);  // running sums fall exactly on entry bounds
            cases.push_back({"equal weights", w, K});
            std::fill(w.begin(), w.end(), 0.f);
            // Entries 0 to K - 1 must all name the last particle, and entry K falls back to the
            // first.
            w.back() = 3.f;
            cases.push_back({"one weight at the end", w, K});
            // Beside 1e30 the 3 at the end is too small to change a double, so the running weight
            // stays flat after the first particle.
            w[0] = 1e30f;
            cases.push_back({"one huge weight", w, K});
        }
    // Weights the running sum can fall or stall on take the scan itself.
    cases.push_back({"a negative weight", {1.f, -0.5f, 2.f, 0.25f, 1.f}, 7});
    // A NaN in the sum makes each bound NaN, and comparisons with NaN are false, so the whole
    // table falls back to the first particle.
    cases.push_back({"a NaN weight", {1.f, std::nanf(""), 2.f}, 7});
    // The step is infinite and the bound of entry 0 is 0 times infinity, which is NaN. The scan
    // therefore sticks at entry 0.
    cases.push_back({"an infinite weight", {1.f, INFINITY, 2.f}, 7});
    cases.push_back({"all weights zero", {0.f, 0.f, 0.f}, 7});
    // The running weights -1, -3 and -2.5 do not exceed the first bound of 0, so no entry is
    // reached.
    cases.push_back({"negative sum", {-1.f, -2.f, 0.5f}, 7});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ", " + std::to_string(c.weights.size()) + " particles, K " + std::to_string(c.K));
        std::vector<int> got;
        ASSERT_NO_FATAL_FAILURE(build_table(c.weights, c.K, got));
        EXPECT_EQ(got, scanned_table(c.weights, c.K));
    }
}

TEST_F(PseudoJointTest, NeighbourLists) {
    struct Case {
        const char* name;
        int symmetric;
        bool same_id;
        // Each vector holds the number of listed neighbours first and the has_neighbours flag
        // second.
        std::vector<std::size_t> first, second;  // neighbour counts, flags
    } cases[] = {
        {"symmetric: both list each other", 1, false, {1, 1}, {1, 1}},
        {"one-sided: only the earlier lists", 0, false, {1, 0}, {1, 1}},
        {"same id: never neighbours", 1, true, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VexoPseudoJoint g;
        ASSERT_EQ(g.init(20), 1);
        g.m_symmetric_neighbours = c.symmetric;
        auto* a = g.add_subset(2);
        auto* b = g.add_subset(2);
        auto* far = g.add_subset(2);
        if (c.same_id) b->id = a->id;
        // The boxes are 10 wide, so a covers columns 0 to 9 and b covers 9 to 18. They share just
        // column 9, the smallest overlap that still counts, while the third target is out of
        // reach.
        for (auto [r, x] : {std::pair{a, 0}, std::pair{b, 9}, std::pair{far, 100}})
            for (int i = 0; i < 2; ++i) g.m_sample_buf[r->start_index + i].rect.set(x, 0, 10, 10);
        g.prepare_interaction();
        EXPECT_EQ(a->neighbours.size(), c.first[0]);
        EXPECT_EQ(b->neighbours.size(), c.first[1]);
        EXPECT_EQ(a->has_neighbours, int(c.second[0]));
        // In the one-sided mode b has an empty list yet its flag is 1, so the flag cannot be
        // derived from the list's size.
        EXPECT_EQ(b->has_neighbours, int(c.second[1]));
        EXPECT_TRUE(far->neighbours.empty());
        EXPECT_EQ(far->has_neighbours, 0);
        if (!a->neighbours.empty()) {
            EXPECT_EQ(a->neighbours[0], b);
        }
        // The two lists run in parallel: entry i of the sharpness belongs to neighbour i.
        EXPECT_EQ(a->neighbour_sharpness.size(), a->neighbours.size());
    }
}

TEST_F(PseudoJointTest, PreparationResetsAccumulatorsAndBounds) {
    make({3}, 3);
    auto* r = f.m_target_records[0];
    // The left edge comes from the second particle and the top and right edges from the third, so
    // no single particle gives the result. Right and bottom are the last pixels inside: 12 + 4 - 1
    // = 15 and 8 + 5 - 1 = 12.
    const int xs[3] = {5, 0, 12};
    for (int i = 0; i < 3; ++i) {
        tracker_particle_vexo& p = f.m_sample_buf[i];
        p.rect.set(xs[i], 10 - i, 4, 3 + i);
        // Leftover values of an earlier step, which the preparation has to replace.
        p.interaction_sum = 9.f;
        p.prior_potential = 0.f;
    }
    f.prepare_interaction();
    EXPECT_EQ(r->bounding_box.x, 0);
    EXPECT_EQ(r->bounding_box.y, 8);
    EXPECT_EQ(r->bounding_box.right, 15);
    EXPECT_EQ(r->bounding_box.bottom, 12);
    EXPECT_EQ(r->first_particle, f.m_sample_buf);
    for (int i = 0; i < 3; ++i) {
        // The sum starts at the weight floor and not at 0, so a particle that is not drawn still
        // keeps a positive weight.
        EXPECT_EQ(f.m_sample_buf[i].interaction_sum, kWeightFloor);
        EXPECT_EQ(f.m_sample_buf[i].prior_potential, 1.0);
    }
}

TEST_F(PseudoJointTest, EstimateParticleIsAWeightedMeanAndNeverNaN) {
    // The mean leaves out the first particle: (10 * 1 + 30 * 3) / 4 = 25, although that particle
    // sits at 100. When the others weigh nothing in total there is no mean to form, and the first
    // particle stands in for it.
    struct Case {
        const char* name;
        std::vector<float> xs, ws;
        float expect_x;
    } cases[] = {
        {"mean from the second particle on", {100, 10, 30}, {1, 1, 3}, 25.f},
        {"single particle: itself", {42}, {1}, 42.f},
        {"weights summing to 0: the first particle", {7, 10, 30}, {1, 0, 0}, 7.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VexoPseudoJoint g;
        ASSERT_EQ(g.init(20), 1);
        auto* r = g.add_subset(int(c.xs.size()));
        r->base_width = 20.f;
        r->base_height = 10.f;
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            tracker_particle_vexo& p = g.m_sample_buf[r->start_index + i];
            p.x = c.xs[i];
            p.y = 50.f;
            p.sx = p.sy = 1.f;
            p.weight = c.ws[i];
        }
        g.prepare_interaction();
        const tracker_particle_vexo& e = r->estimate_particle;
        EXPECT_FLOAT_EQ(e.x, c.expect_x);
        EXPECT_FLOAT_EQ(e.y, 50.f);
        EXPECT_TRUE(std::isfinite(e.vx) && std::isfinite(e.sx));
        EXPECT_EQ(e.rect.width, 20);
        // The rectangle is laid around the estimated centre with the base size times the scale:
        // for x = 25 and width 20 it starts at 15, and for y = 50 and height 10 at 45.
        EXPECT_EQ(e.rect.x, int(std::lrint(c.expect_x - 10.f)));
        EXPECT_EQ(e.rect.y, 45);
    }
}

TEST_F(PseudoJointTest, AdaptiveSharpnessPerNeighbour) {
    make({4, 4}, 3);
    auto* a = f.m_target_records[0];
    auto* b = f.m_target_records[1];
    place(a, 0, 0);
    place(b, 5, 0);  // b's particles all overlap a's estimate box
    // One of a's four particles lies away from b's estimate box (x 5..14):
    // 1/4 of a's particles miss it, above the threshold 0.01.
    f.m_sample_buf[0].rect.set(-20, 0, 10, 10);
    f.m_potential.threshold_of_sharpness = 0.01;
    f.prepare_interaction();
    ASSERT_EQ(a->neighbour_sharpness.size(), 1u);
    ASSERT_EQ(b->neighbour_sharpness.size(), 1u);
    // One miss in four is 0.25, above the threshold, so a takes the base sharpness. None of b's
    // particles miss a's estimate, so b takes the minimum. The moved particle changed its
    // rectangle but not its x and y, so a's estimate stays where it was.
    EXPECT_EQ(a->neighbour_sharpness[0], f.m_potential.base_sharpness);
    EXPECT_EQ(b->neighbour_sharpness[0], f.m_potential.min_sharpness);
    // Switching the adaptive sharpness off must not affect how neighbours are found.
    f.m_adaptive_sharpness = 0;
    f.prepare_interaction();
    EXPECT_EQ(a->neighbours.size(), 1u);
}

// With no neighbour nothing is penalised, so each draw adds the prior potential of 1 to the
// particle it picks. The draws may fall anywhere, but 300 of them add up to 300.
TEST_F(PseudoJointTest, SingleTargetCollectsItsPriorPerDraw) {
    make({8}, 7);
    place(f.m_target_records[0], 20, 20);
    ASSERT_EQ(f.m_target_random.init(36), 1);
    f.m_interaction_iterations = 300;
    f.process_samples(0, -1);
    double total = 0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(f.m_sample_buf[i].weight, f.m_sample_buf[i].interaction_sum);
        // The floor each sum started with is taken off again, leaving what the draws added.
        total += f.m_sample_buf[i].interaction_sum - kWeightFloor;
    }
    EXPECT_NEAR(total, 300.0, 1e-3);
}

TEST_F(PseudoJointTest, OverlappingDrawsArePenalised) {
    make({4, 4}, 3);
    place(f.m_target_records[0], 0, 0);
    place(f.m_target_records[1], 0, 0);  // identical boxes: phi = exp(-alpha^2)
    ASSERT_EQ(f.m_target_random.init(36), 1);
    // The adaptive choice is off so that the sharpness of 2 set below is the one used.
    f.m_adaptive_sharpness = 0;
    f.m_potential.type = 2;
    f.m_potential.sharpness = 2.0;
    f.m_interaction_iterations = 100;
    f.process_samples(0, -1);
    for (auto* r : f.m_target_records) {
        double total = 0;
        for (int i = 0; i < 4; ++i) total += f.m_sample_buf[r->start_index + i].weight - kWeightFloor;
        // Each draw adds exp(-4), about 0.0183, because the boxes coincide whichever particles are
        // picked. 100 draws for each target give about 1.83.
        EXPECT_NEAR(total, 100 * std::exp(-4.0), 1e-4);
    }
}

TEST_F(PseudoJointTest, ZeroIterationsKeepObservationWeights) {
    make({4}, 3);
    f.m_interaction_iterations = 0;
    for (int i = 0; i < 4; ++i) f.m_sample_buf[i].weight = 0.5f;
    // A null entry serves as a marker that building the table would overwrite. With no iterations
    // the step must skip both the table and the replacing of weights.
    f.m_target_records[0]->quantile_table[1] = nullptr;
    f.process_samples(0, -1);
    EXPECT_EQ(f.m_target_records[0]->quantile_table[1], nullptr);  // not rebuilt
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.m_sample_buf[i].weight, 0.5f);
}

// The result is exp(-(alpha * share)^2), where the share is the common area relative to a box
// area. For type 2 with boxes of 400 and 100 pixels it is 100 / 400, so alpha 2 gives exp(-0.25).
// For type 99 it is the mean of both shares, (1 + 0.25) / 2 = 0.625. Boxes that just touch share
// no pixel and give 1, as does type 4 even for equal boxes.
TEST(TrackerPotential, Examples) {
    struct Case {
        int type;
        double alpha;
        cv::Rect a, b;
        double phi;
    } cases[] = {
        {2, 2.0, {0, 0, 10, 10}, {0, 0, 10, 10}, std::exp(-4.0)},
        {1, 2.0, {0, 0, 10, 10}, {0, 0, 10, 10}, std::exp(-4.0)},
        {99, 2.0, {0, 0, 10, 10}, {0, 0, 10, 10}, std::exp(-4.0)},
        {2, 2.0, {0, 0, 20, 20}, {0, 0, 10, 10}, std::exp(-0.25)},
        {1, 2.0, {0, 0, 10, 10}, {0, 0, 20, 20}, std::exp(-0.25)},
        {99, 1.0, {0, 0, 10, 10}, {0, 0, 20, 20}, std::exp(-0.625 * 0.625)},
        {1, 1.0, {0, 0, 300, 300}, {0, 0, 300, 300}, std::exp(-1.0)},
        {2, 2.0, {0, 0, 10, 10}, {10, 0, 10, 10}, 1.0},
        {4, 2.0, {0, 0, 10, 10}, {0, 0, 10, 10}, 1.0},
    };
    for (const auto& c : cases) {
        tracker_potential pot;
        pot.type = c.type;
        pot.sharpness = c.alpha;
        tracker_particle_vexo a, b;
        a.rect.set(c.a);
        b.rect.set(c.b);
        EXPECT_NEAR(pot.calc(a, &b), c.phi, 1e-12) << c.type;
    }
    tracker_potential pot;
    tracker_particle_vexo a;
    // The 7 is a marker: without a neighbour the result is a neutral 1 and the stored overlap must
    // stay as it was.
    pot.last_overlap = 7;
    EXPECT_EQ(pot.calc(a, static_cast<const tracker_particle_vexo*>(nullptr)), 1.0);
    EXPECT_EQ(pot.last_overlap, 7);
}

}  // namespace
