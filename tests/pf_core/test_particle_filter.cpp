/*
 * Checks the particle filter's step and its parts: resampling, sorting by weight, the order of the
 * hooks, weight statistics and independence from the thread count. Particles live in one sample
 * buffer, and each target owns a range of it plus the matching range of an index of pointers that
 * sorting puts in descending weight. Resampling reads that index to choose which particles to
 * copy, so the tests that call it directly must fill the index heaviest first. Small filters
 * derived from the shared test filter replace single hooks to record calls or to set known
 * weights.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "pf_test_filters.h"
#include "platform/chunk_pool.h"
#include "platform/threads.h"
#include "tests/support/scoped_threads.h"

namespace {

using namespace pf_test;

class ParticleFilterTest : public ::testing::Test {
protected:
    // Runs ahead of each test body, so the clock is already fixed when the filters are built.
    void SetUp() override { fixed_clock(); }
};

// Resampling: particles are told apart by x (their position in the range);
// the index lists them heaviest first as the previous sort left them.
TEST_F(ParticleFilterTest, ResamplingExamples) {
    // An entry gets its weight times n copies, rounded with halves to even. For 0.7, 0.2 and 0.1
    // with n = 3 that is 2.1, 0.6 and 0.3, so 2, 1 and 0 copies. With 0.9 the first entry takes
    // all three places. Four entries of 0.22 with n = 6 give 1.32 each, so 4 copies, and the two
    // places left are filled from the top of the index.
    struct Case {
        const char* name;
        std::vector<float> weights;  // in index order
        std::vector<int> copies;     // x of the resampled range, in order
    } cases[] = {
        {"0.7 twice, 0.2 once, 0.1 vanishes", {0.7f, 0.2f, 0.1f}, {0, 0, 1}},
        {"equal weights: one copy each", {0.25f, 0.25f, 0.25f, 0.25f}, {0, 1, 2, 3}},
        {"copies cut off at n", {0.9f, 0.05f, 0.05f}, {0, 0, 0}},
        {"0.55 and 0.45: each once", {0.55f, 0.45f}, {0, 1}},
        {"shortfall filled from entries 0, 1", {0.22f, 0.22f, 0.22f, 0.22f, 0.06f, 0.06f}, {0, 1, 2, 3, 0, 1}},
        {"halves round to even", {0.375f, 0.375f, 0.125f, 0.125f}, {0, 0, 1, 1}},
        {"zero sum: entries in index order", {0.f, 0.f, 0.f}, {0, 1, 2}},
        {"single particle", {0.f}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VexoFilter f;
        const int n = int(c.weights.size());
        // The range starts at 2 and the buffer has 4 spare places, leaving two particles before it
        // and two behind it as guards.
        ASSERT_EQ(f.init(n + 4), 1);
        f.select_subset(2, nullptr);
        // Index entry i points at the particle with x = i, stored in reverse.
        for (int i = 0; i < n; ++i) {
            // Reverse storage makes copying in place fail visibly. For the copies 0, 0, 1 the
            // second write lands on the slot that holds particle 1, which is still needed for the
            // third.
            tracker_particle_vexo& p = f.m_current_sample[n - 1 - i];
            p.x = float(i);
            p.weight = c.weights[std::size_t(i)];
            f.m_current_index[i] = &p;
        }
        f.resample(n);
        std::vector<int> got;
        for (int i = 0; i < n; ++i) got.push_back(int(f.m_current_sample[i].x));
        EXPECT_EQ(got, c.copies);
        // Slot n + 2 is the first one behind the range, since the range covers slots 2 to n + 1.
        EXPECT_EQ(f.m_sample_buf[0].x, 0.f);  // outside the range: untouched
        EXPECT_EQ(f.m_sample_buf[n + 2].x, 0.f);
    }
}

TEST_F(ParticleFilterTest, JointSamplesAreResampledWhole) {
    VexoFilter f;
    ASSERT_EQ(f.init(12), 1);
    // The joint size has to be set before the range is selected, because the start is counted in
    // joint samples and multiplied by this size.
    f.m_joint_particle_size = 2;
    f.select_subset(0, nullptr);  // start 0 x 2
    // Three joint samples of two particles; x = 10 * sample + member.
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 2; ++q) f.m_sample_buf[2 * k + q].x = float(10 * k + q);
    const float w[3] = {0.f, 0.8f, 0.2f};  // joint sample 0 weighs 0: no copy
    // The first member carries the weight of the whole joint sample, and the index points at first
    // members.
    for (int k = 0; k < 3; ++k) f.m_sample_buf[2 * k].weight = w[k];
    f.m_current_index[0] = f.m_sample_buf + 2;
    f.m_current_index[1] = f.m_sample_buf + 4;
    f.m_current_index[2] = f.m_sample_buf;
    f.resample(3);
    std::vector<int> got;
    for (int i = 0; i < 6; ++i) got.push_back(int(f.m_sample_buf[i].x));
    // The weights 0.8 and 0.2 with n = 3 give 2.4 and 0.6, so two copies and one. Both members
    // move together in each copy.
    EXPECT_EQ(got, (std::vector<int>{10, 11, 10, 11, 20, 21}));
    // Puts the index back into buffer order, one entry for each joint sample, so the entries step
    // by 2 particles.
    f.reset_pointers(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.m_current_index[i], f.m_sample_buf + 2 * i);
}

TEST_F(ParticleFilterTest, SortOrdersByDescendingWeight) {
    std::mt19937 rng(7);
    // The sizes lie on both sides of 8, below which insertion sort is used, and reach up to 1000.
    // With ties set, the weights are just 0 to 4, so large inputs hold long runs of equal keys.
    for (int n : {1, 2, 7, 8, 9, 40, 41, 200, 1000}) {
        for (int ties : {0, 1}) {
            std::vector<tracker_particle_vexo> parts(static_cast<std::size_t>(n));
            std::vector<tracker_particle_vexo*> index;
            std::vector<float> expect;
            for (auto& p : parts) {
                p.weight = ties ? float(rng() % 5) : float(rng() % 100000) / 1000.f;
                // The vector got its full size up front and does not grow, so these addresses stay
                // valid.
                index.push_back(&p);
                expect.push_back(p.weight);
            }
            VexoFilter::sort_by_weight(index.data(), n);
            std::sort(expect.begin(), expect.end(), std::greater<float>());
            for (int i = 0; i < n; ++i) ASSERT_EQ(index[std::size_t(i)]->weight, expect[std::size_t(i)]) << n;
            // Matching weights alone would not notice one particle listed twice and another of
            // equal weight lost. Sorting the pointers brings duplicates together.
            std::vector<tracker_particle_vexo*> seen(index);
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());  // each particle once
        }
    }
    // Fewer than 8 entries: insertion sort keeps equal weights in order.
    tracker_particle_vexo p[5];
    const float w[5] = {1, 3, 1, 3, 2};
    tracker_particle_vexo* idx[5];
    for (int i = 0; i < 5; ++i) {
        p[i].weight = w[i];
        idx[i] = &p[i];
    }
    VexoFilter::sort_by_weight(idx, 5);
    // The weights in this order are 3, 3, 2, 1, 1, and within each tie the earlier particle comes
    // first.
    const tracker_particle_vexo* expect[5] = {&p[1], &p[3], &p[4], &p[0], &p[2]};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(idx[i], expect[i]);
}

TEST_F(ParticleFilterTest, StepOrderOfHooks) {
    struct Case {
        // Without pre-observation each target finishes all its hooks before the next one starts.
        // With it, the targets are first all moved, then the shared hook runs once, then each is
        // observed. A log entry holds the hook, the particle count and the target, or a dash when
        // there is none.
        bool pre;
        std::vector<std::string> log;
    } cases[] = {
        {false, {"random(3)1", "transition(3)1", "observation(3)1", "random(2)2", "transition(2)2", "observation(2)2"}},
        {true,
         {"random(3)1", "transition(3)1", "random(2)2", "transition(2)2", "pre", "observation(3)1", "observation(2)2"}},
    };
    for (const auto& c : cases) {
        LoggingPre<VexoFilter> f;
        ASSERT_EQ(f.init(10), 1);
        f.m_use_pre_observation = c.pre;
        ASSERT_NE(f.add_subset(3), nullptr);
        ASSERT_NE(f.add_subset(2), nullptr);
        // The log is emptied after setting up, so the comparison covers the hooks of the step
        // alone.
        f.log.clear();
        EXPECT_EQ(f.process_samples(0, -1), 1);
        EXPECT_EQ(f.log, c.log);
    }
}

TEST_F(ParticleFilterTest, WithoutTargetsTheCoreStepRunsOverTheGivenRange) {
    LoggingPre<VexoFilter> f;
    ASSERT_EQ(f.init(10), 1);
    f.log.clear();
    // A count of -1 means the rest of the buffer: 10 - 4 = 6 particles. The current sample pointer
    // still marks the start of that range after the step.
    EXPECT_EQ(f.process_samples(4, -1), 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"random(6)-", "transition(6)-", "observation(6)-"}));
    EXPECT_EQ(f.m_current_sample, f.m_sample_buf + 4);
    f.log.clear();
    f.process_samples(2, 3);
    EXPECT_EQ(f.log, (std::vector<std::string>{"random(3)-", "transition(3)-", "observation(3)-"}));
}

// A step leaves the range sorted: index entries point into the range by
// descending weight.
class WeighByX : public VexoFilter {
public:
    // The weight follows the position in the range, repeating 0, 1, 2. That is out of order and
    // full of ties, so an index left unsorted would fail: six particles must come out as 2, 2, 1,
    // 1, 0, 0.
    void on_observation(int n) override {
        for (int i = 0; i < n; ++i) m_current_sample[i].weight = m_current_sample[i].likelihood = float(i % 3);
    }
};

TEST_F(ParticleFilterTest, StepSortsEachTargetsIndexEntries) {
    WeighByX f;
    ASSERT_EQ(f.init(20), 1);
    auto* a = f.add_subset(6);
    auto* b = f.add_subset(5);
    f.process_samples(0, -1);
    for (auto* r : {a, b}) {
        float last = 1e9f;
        for (int i = 0; i < r->particle_count; ++i) {
            tracker_particle_vexo* p = f.m_sample_index[r->start_index + i];
            // The two bounds make sure that a target's entries point to its own particles and that
            // sorting did not mix the targets.
            ASSERT_GE(p, f.m_sample_buf + r->start_index);
            ASSERT_LT(p, f.m_sample_buf + r->end_index);
            EXPECT_LE(p->weight, last);
            last = p->weight;
        }
    }
}

TEST_F(ParticleFilterTest, WeightStatistics) {
    // The deviation divides by the number of particles, not by one less: 1 and 3 lie 1 away from
    // their mean 2, which gives 1.0. The statistics are taken from the likelihoods, since the test
    // sets no weights.
    struct Case {
        std::vector<float> likelihoods;
        double max, min, sum, mean, sd;
    } cases[] = {
        {{0.5f}, 0.5, 0.5, 0.5, 0.5, 0.0},
        {{1.f, 3.f}, 3.0, 1.0, 4.0, 2.0, 1.0},
        {{}, 0, 0, 0, 0, 0},  // no particle: defined zeros, never NaN
    };
    for (const auto& c : cases) {
        VexoFilter f;
        ASSERT_EQ(f.init(10), 1);
        auto* r = f.add_subset(int(c.likelihoods.size()));
        ASSERT_NE(r, nullptr);
        for (std::size_t i = 0; i < c.likelihoods.size(); ++i)
            f.m_sample_buf[r->start_index + i].likelihood = c.likelihoods[i];
        f.compute_weight_statistics();
        const double expect[5] = {c.max, c.min, c.sum, c.mean, c.sd};
        for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(r->weight_statistics[k], expect[k]) << k;
        EXPECT_EQ(f.m_current_record, nullptr);
    }
}

// A tracker-like filter: normal noise from the random buffers, a transition
// with a departure count and an observation, each a pass of the shared pool
// over pieces of the particles on platform::thread_count() threads.
class ThreadedTracker : public VexoFilter {
public:
    // Pieces have a fixed size, whatever the thread count, so the work is split the same way in
    // each run.
    static constexpr int kPiece = 16;
    // Rounds up so the rest gets a piece of its own: 100 particles make 7 pieces, the last with 4.
    static int pieces(int n) { return (n + kPiece - 1) / kPiece; }

    // Fills the random buffers one after another before any pool pass starts, so which thread
    // handles a particle has no influence on its noise.
    int on_generate_random_all(int n) override {
        for (int b = 0; b < 4; ++b) m_random.randn_float(random_float(b), b, n);
        return 1;
    }
    void on_transition(int n) override {
        const float* a = random_float(0);
        const float* b = random_float(1);
        tracker_particle_vexo* p = m_current_sample;
        // Each piece counts in its own slot, so the threads share no counter.
        std::vector<int> left(static_cast<std::size_t>(pieces(n)), 0);  // per piece, summed afterwards
        platform::run_chunks(pieces(n), platform::thread_count(), [&](int piece, int) {
            for (int i = piece * kPiece; i < std::min(n, (piece + 1) * kPiece); ++i) {
                const float nx = (a[i] * 3.f + p[i].x) + p[i].vx;
                const float ny = (b[i] * 3.f + p[i].y) + p[i].vy;
                if (nx < 0 || nx > 640) ++left[static_cast<std::size_t>(piece)];
                // The speed is the new position minus the old one, so it must be stored before x
                // and y are overwritten.
                p[i].vx = nx - p[i].x;
                p[i].vy = ny - p[i].y;
                p[i].x = nx;
                p[i].y = ny;
            }
        });
        int gone = 0;
        for (int k : left) gone += k;
        // There is no record when the step runs over a plain range without targets.
        if (m_current_record) m_current_record->particles_in_image = n - gone;
    }
    void on_observation(int n) override {
        tracker_particle_vexo* p = m_current_sample;
        platform::run_chunks(pieces(n), platform::thread_count(), [&](int piece, int) {
            for (int i = piece * kPiece; i < std::min(n, (piece + 1) * kPiece); ++i) {
                // The likelihood falls off with the squared distance from the point (300, 200): at
                // a squared distance of 5000 it is exp(-1), about 0.368. The added floor keeps the
                // weight above 0 where the exponential vanishes.
                const double d = (p[i].x - 300.0) * (p[i].x - 300.0) + (p[i].y - 200.0) * (p[i].y - 200.0);
                p[i].likelihood = p[i].weight = float(std::exp(-d / 5000.0)) + kWeightFloor;
            }
        });
    }
};

// Runs the same five steps with the given thread count and returns all results as one flat list.
// The fixed ticks are installed again before the filter is built, so each run starts from the same
// clock.
std::vector<float> run_steps(int threads) {
    const testing_support::scoped_threads in_force(threads);
    platform::install_fixed_ticks({777});
    ThreadedTracker f;
    f.init(400);
    for (int t = 0; t < 4; ++t) {
        auto* r = f.add_subset(100);
        for (int i = 0; i < 100; ++i) {
            f.m_sample_buf[r->start_index + i].x = 100.f + 80.f * t;
            f.m_sample_buf[r->start_index + i].y = 150.f;
        }
    }
    for (int step = 0; step < 5; ++step) f.process_samples(0, -1);
    std::vector<float> out;
    for (int i = 0; i < 400; ++i) {
        out.push_back(f.m_sample_buf[i].x);
        out.push_back(f.m_sample_buf[i].y);
        out.push_back(f.m_sample_buf[i].weight);
        // The weight seen through the index is stored too, so a different sort result shows up
        // even when the particles themselves agree.
        out.push_back(f.m_sample_index[i]->weight);
    }
    for (auto* r : f.m_target_records) out.push_back(float(r->particles_in_image));
    return out;
}

TEST_F(ParticleFilterTest, StepResultsDoNotDependOnThreadCount) {
    const std::vector<float> one = run_steps(1);
    for (int threads : {2, 3, 8}) {
        const std::vector<float> many = run_steps(threads);
        ASSERT_EQ(one.size(), many.size());
        // Comparing bytes demands identical bits, with no tolerance for sums or roundings taken in
        // another order.
        EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * sizeof(float))) << threads;
    }
}

}  // namespace
