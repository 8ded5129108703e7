/*
 * Drives VexoFilter, JpfJoint and McmcJoint through init, refused or failed init, select_subset
 * and reset_samples, and reads their buffers directly after each call. The expected state comes
 * from default_sample() of the particle type, which two comparison helpers check field by field.
 * The last test needs no filter: it checks the starting state of the target records and their
 * quantile table.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pf_core/CvAlloc.h"
#include "pf_test_filters.h"

namespace {

using namespace pf_test;

// Allocation failures are armed globally, so TearDown clears them even when an ASSERT leaves a
// test early; otherwise the next test's init could fail.
class SampleSetTest : public ::testing::Test {
protected:
    void SetUp() override { fixed_clock(); }
    void TearDown() override { pf_memory::reset_allocation_failures(); }
};

// Field-by-field equality of two particles of the VEXO layout.
template <class P>
void expect_vexo_like_equal(const P& a, const P& b) {
    EXPECT_EQ(a.likelihood, b.likelihood);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.interaction_sum, b.interaction_sum);
    EXPECT_EQ(a.prior_potential, b.prior_potential);
    EXPECT_EQ(a.display_flag, b.display_flag);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.vx, b.vx);
    EXPECT_EQ(a.vy, b.vy);
    EXPECT_EQ(a.sx, b.sx);
    EXPECT_EQ(a.rect.area, b.rect.area);
    EXPECT_EQ(a.target, b.target);
}
// Compares tag, which the VEXO helper does not, and leaves x and vy out.
template <class P>
void expect_joint_equal(const P& a, const P& b) {
    EXPECT_EQ(a.likelihood, b.likelihood);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.tag, b.tag);
    EXPECT_EQ(a.vx, b.vx);
    EXPECT_EQ(a.sx, b.sx);
    EXPECT_EQ(a.target, b.target);
}

TEST_F(SampleSetTest, DefaultSamplesOfEachFamily) {
    const tracker_particle_vexo v = tracker_particle_vexo::default_sample();
    EXPECT_EQ(v.likelihood, 0.f);
    EXPECT_EQ(v.weight, 1.f);
    EXPECT_EQ(v.interaction_sum, 0.f);
    EXPECT_EQ(v.prior_potential, 1.0);
    EXPECT_EQ(v.vx, 1.1920929e-7f);
    EXPECT_EQ(v.sx, 0.f);
    EXPECT_EQ(v.target, nullptr);
    const tracker_particle_jpf j = tracker_particle_jpf::default_sample();
    // Joint tags are built as id | (sample << 12). -4096 has zero in its low 12 bits and -1 above
    // them, so it equals no tag of a real target, whose ids start at 1.
    EXPECT_EQ(j.tag, -4096);
    EXPECT_EQ(j.weight, 1.f);
    EXPECT_EQ(j.vy, 1.1920929e-7f);
    // The neutral particle of the records differs only in the accumulator.
    EXPECT_EQ(tracker_particle_vexo().interaction_sum, 1.1920929e-7f);
}

// An ASSERT in here returns only from this helper, so the caller still goes on to the next filter
// type.
template <class Filter>
void check_fresh_set(int max) {
    Filter f;
    ASSERT_EQ(f.init(max), 1);
    const auto sample = Filter::particle_type::default_sample();
    for (int i = 0; i < max; ++i) {
        // The branch not taken is never instantiated, so a particle type needs only the fields its
        // own helper reads.
        if constexpr (std::is_same<typename Filter::particle_type, tracker_particle_vexo>::value)
            expect_vexo_like_equal(f.m_sample_buf[i], sample);
        else
            expect_joint_equal(f.m_sample_buf[i], sample);
        ASSERT_EQ(f.m_sample_index[i], f.m_sample_buf + i);
    }
    // -1 is no valid start, so even a first select_subset(0, ...) counts as a change and sets the
    // current positions.
    EXPECT_EQ(f.m_current_start, -1);
    EXPECT_EQ(f.m_current_sample, f.m_sample_buf);
    ASSERT_NE(f.m_global, nullptr);
}

TEST_F(SampleSetTest, InitLaysOutDefaultSamplesAndIndex) {
    check_fresh_set<VexoFilter>(300);
    check_fresh_set<JpfJoint>(120);
    check_fresh_set<McmcJoint>(50);
}

// A refused size leaves the filter untouched, so the same object can still be initialised with 10
// afterwards. A failed allocation, tested next, does not allow that.
TEST_F(SampleSetTest, InitRefusals) {
    VexoFilter f;
    EXPECT_EQ(f.init(0), 0);
    EXPECT_EQ(f.m_max_sample_size, 0);
    EXPECT_EQ(f.m_sample_buf, nullptr);
    EXPECT_EQ(f.init(-3), 0);
    ASSERT_EQ(f.init(10), 1);
    tracker_particle_vexo* buf = f.m_sample_buf;
    // Even the same size is refused the second time, and the buffer stays where it was, so
    // pointers into it remain valid.
    EXPECT_EQ(f.init(10), 0);
    EXPECT_EQ(f.m_sample_buf, buf);
    EXPECT_EQ(f.m_max_sample_size, 10);
}

TEST_F(SampleSetTest, FailedAllocationIsNeverSuccess) {
    // Allocation k of init fails: the generator block (0), the sample block
    // (1), the core block (2). Every case returns 0, leaves no buffers, and
    // keeps the set from being initialised again.
    for (int k = 0; k < 3; ++k) {
        VexoFilter f;
        // Armed after the filter is constructed, so the count starts with the allocations of init.
        pf_memory::fail_allocations(k);
        EXPECT_EQ(f.init(100), 0) << k;
        // Disarmed before the second init, so its 0 comes from the filter's own state and not from
        // another forced failure.
        pf_memory::reset_allocation_failures();
        EXPECT_EQ(f.m_sample_buf, nullptr) << k;
        EXPECT_EQ(f.m_sample_index, nullptr) << k;
        // The size stays set although no buffer exists, so a nonzero size alone does not prove
        // that init succeeded.
        EXPECT_EQ(f.m_max_sample_size, 100) << k;
        EXPECT_EQ(f.init(100), 0) << k;
        // A step on the failed filter does nothing harmful.
        EXPECT_EQ(f.add_subset(10), nullptr);
    }
    pf_test::JpfJoint joint;
    pf_memory::fail_allocations(3);  // the sub-particle pointer array
    EXPECT_EQ(joint.init(10, 100), 0);
}

TEST_F(SampleSetTest, RandomBuffersAndGlobalRecord) {
    Logging<VexoFilter> f;
    ASSERT_EQ(f.init(3600), 1);  // 100 particles per target x 36
    EXPECT_EQ(f.log, (std::vector<std::string>{"random(1)-"}));
    const char* base = static_cast<const char*>(f.m_random_base[0]);
    // The four random arrays lie back to back, each with one float per particle: 3600 * 4 bytes =
    // 14400.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(static_cast<const char*>(f.m_random_base[i]) - static_cast<const char*>(f.m_random_base[i - 1]),
                  14400);
    EXPECT_GE(base, reinterpret_cast<const char*>(f.m_sample_buf + 3600));
    EXPECT_EQ(f.m_random.m_stream_count, 4);
    EXPECT_EQ(f.m_core_random.m_stream_count, 2);
    const tracker_global_parameter& g = *f.m_global;
    EXPECT_EQ(g.target_id_counter, 0);
    EXPECT_GT(g.text_size.width, 0);
    EXPECT_GT(g.text_size.height, 0);
    EXPECT_TRUE(g.image.empty());
    EXPECT_EQ(g.detections, nullptr);
    for (float n : g.noise) EXPECT_EQ(n, 0.f);
}

TEST_F(SampleSetTest, SelectSubsetMovesEveryCurrentPosition) {
    VexoFilter f;
    ASSERT_EQ(f.init(100), 1);
    tracker_variable_parameter_vexo rec;
    f.select_subset(40, &rec);
    EXPECT_EQ(f.m_current_start, 40);
    EXPECT_EQ(f.m_current_sample, f.m_sample_buf + 40);
    EXPECT_EQ(f.m_current_index, f.m_sample_index + 40);
    EXPECT_EQ(f.m_current_work, f.m_work_buf + 40);
    // Each random array moves by the same 40 entries as the samples, so a particle and its random
    // numbers share one offset.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.random_float(i), static_cast<float*>(f.m_random_base[i]) + 40);
    EXPECT_EQ(f.m_current_record, &rec);
    // Same start: only the record changes.
    f.m_current_sample = nullptr;
    // The pointer cleared above is a probe: had this call set the positions again, it would be
    // back at m_sample_buf + 40.
    f.select_subset(40, nullptr);
    EXPECT_EQ(f.m_current_sample, nullptr);
    EXPECT_EQ(f.m_current_record, nullptr);
}

TEST_F(SampleSetTest, ResetSamplesRestoresDefaults) {
    VexoFilter f;
    ASSERT_EQ(f.init(20), 1);
    // Starting at 1 gives particle 0 a non-default x too, so a reset that skipped it would show.
    for (int i = 0; i < 20; ++i) f.m_sample_buf[i].x = float(i + 1);
    // Entry 3 normally points at particle 3; aiming it at 7 shows whether the reset rebuilds the
    // index.
    f.m_sample_index[3] = f.m_sample_buf + 7;
    f.reset_samples();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(f.m_sample_buf[i].x, 0.f);
    EXPECT_EQ(f.m_sample_index[3], f.m_sample_buf + 7);  // index untouched
}

TEST(TrackerRecord, FreshRecord) {
    tracker_variable_parameter_vexo r;
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(r.ground_truth_id, -1);
    EXPECT_EQ(r.last_ground_truth_id, -1);
    EXPECT_EQ(r.estimate_history.limit, 0);
    EXPECT_TRUE(r.estimate_history.entries.empty());
    EXPECT_EQ(r.estimate.weight, 1.f);
    EXPECT_EQ(r.estimate.x, 0.f);
    EXPECT_EQ(r.particle_style, 0);
    // Room for 36 entries is reserved up front, so filling up to that count moves no storage.
    EXPECT_GE(r.candidates.capacity(), 36u);
    EXPECT_FALSE(r.m2);
    EXPECT_EQ(r.quantile_table, nullptr);
    ASSERT_EQ(r.allocate_quantile_table(1024), 1);
    EXPECT_EQ(r.quantile_size, 1024);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(r.quantile_table[i], nullptr);
    // A size of 0 is refused and the recorded size of the earlier table stays at 1024.
    EXPECT_EQ(r.allocate_quantile_table(0), 0);
    EXPECT_EQ(r.quantile_size, 1024);
    tracker_variable_parameter_mcjpdaf j;
    // A record's estimate starts as a default-constructed particle, not as default_sample(), whose
    // accumulator is exactly 0.
    EXPECT_EQ(j.estimate.interaction_sum, 1.1920929e-7f);
    tracker_variable_parameter_jpf jp;
    EXPECT_EQ(jp.estimate.tag, -4096);
}

}  // namespace
