#include <gtest/gtest.h>

#include <vector>

#include "pf_test_filters.h"

namespace {

using namespace pf_test;

// A tracker with 100 particles per target and room for 36 targets.
class TargetSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixed_clock();
        ASSERT_EQ(f.init(3600), 1);
        f.m_subset_length = 100;
    }
    std::vector<int> starts() const {
        std::vector<int> s;
        for (auto* r : f.m_target_records) s.push_back(r->start_index);
        return s;
    }
    int position_of(int id) const {
        for (std::size_t i = 0; i < f.m_target_records.size(); ++i)
            if (f.m_target_records[i]->id == id) return int(i);
        return -1;
    }
    VexoFilter f;
};

TEST_F(TargetSlotsTest, RangesFollowEachOther) {
    auto* a = f.add_subset(-1);
    auto* b = f.add_subset(-1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->start_index, 0);
    EXPECT_EQ(b->start_index, 100);
    EXPECT_EQ(b->particle_count, 100);
    EXPECT_EQ(b->capacity, 100);
    EXPECT_EQ(b->end_index, 200);
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    EXPECT_EQ(b->global, f.m_global);
    EXPECT_EQ(f.m_global->target_id_counter, 2);
    // Deleting the first target: the next one still goes after the last.
    f.destroy_subset_at(0);
    auto* c = f.add_subset(-1);
    EXPECT_EQ(c->start_index, 200);
    EXPECT_EQ(c->id, 3);
    EXPECT_EQ(starts(), (std::vector<int>{100, 200}));
    // Once every target is gone, the next starts at 0 again.
    f.destroy_subset_at(1);
    f.destroy_subset_at(0);
    EXPECT_EQ(f.add_subset(-1)->start_index, 0);
}

TEST_F(TargetSlotsTest, FreedRangesAreReusedOnceTheEndIsReached) {
    for (int i = 0; i < 36; ++i) ASSERT_NE(f.add_subset(-1), nullptr) << i;
    EXPECT_EQ(f.add_subset(-1), nullptr);  // 36 targets: full
    EXPECT_EQ(f.add_subset(0), nullptr);   // even an empty range needs a slot in the buffer
    EXPECT_EQ(f.m_target_records.size(), 36u);
    // Free two ranges below the last one; new targets fill the lowest first.
    f.destroy_subset_at(position_of(11));  // range 1000..1099
    f.destroy_subset_at(position_of(4));   // range 300..399
    auto* a = f.add_subset(-1);
    auto* b = f.add_subset(-1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->start_index, 300);
    EXPECT_EQ(b->start_index, 1000);
    EXPECT_EQ(f.add_subset(-1), nullptr);
    EXPECT_EQ(f.check_target_list(), 1);
    // A gap too small for the request is not used.
    f.destroy_subset_at(position_of(20));
    EXPECT_EQ(f.add_subset(150), nullptr);
    EXPECT_NE(f.add_subset(60), nullptr);
    EXPECT_EQ(f.check_target_list(), 1);
    const int ids_before = f.m_global->target_id_counter;
    EXPECT_EQ(f.add_subset(-1), nullptr);
    EXPECT_EQ(f.m_global->target_id_counter, ids_before);  // a refusal uses no id
}

TEST_F(TargetSlotsTest, FailedListCheckUsesUpTheId) {
    auto* a = f.add_subset(-1);
    f.add_subset(-1);
    a->capacity = 150;  // a's range now reaches into b's
    EXPECT_EQ(f.add_subset(-1), nullptr);
    EXPECT_EQ(f.m_target_records.size(), 2u);
    a->capacity = 100;
    EXPECT_EQ(f.add_subset(-1)->id, 4);
}

TEST_F(TargetSlotsTest, RetiredRecordsAreReusedOrDropped) {
    auto* a = f.add_subset(-1);
    auto* b = f.add_subset(-1);
    f.add_subset(-1);
    const int a_id = a->id;
    EXPECT_EQ(f.delete_subset(999), 0);
    ASSERT_EQ(f.delete_subset(a_id), 1);
    ASSERT_EQ(f.m_spare_records.size(), 1u);
    // With an initial particle, the pair score (0) never revives a record.
    tracker_particle_vexo init;
    init.x = 5.f;
    auto* d = f.add_subset(-1, &init);
    EXPECT_NE(d, a);
    EXPECT_EQ(d->start_index, 300);
    // Without one, the first retired record with room is reused, new id.
    auto* e = f.add_subset(80);
    EXPECT_EQ(e, a);
    EXPECT_EQ(e->start_index, 0);
    EXPECT_EQ(e->particle_count, 80);
    EXPECT_EQ(e->end_index, 80);
    EXPECT_EQ(e->id, 5);
    EXPECT_TRUE(f.m_spare_records.empty());
    EXPECT_EQ(starts(), (std::vector<int>{0, 100, 200, 300}));
    // Deleting the last target destroys the retired ones with it.
    f.delete_subset(b->id);
    ASSERT_EQ(f.m_spare_records.size(), 1u);
    while (!f.m_target_records.empty()) f.delete_subset(f.m_target_records.front()->id);
    EXPECT_TRUE(f.m_spare_records.empty());
}

// The last target going takes every retired record with it. Destroying one
// retired record must never look into another that is already gone (caught by
// AddressSanitizer as a use after free when the spare list was walked while
// its records were being freed).
TEST_F(TargetSlotsTest, LastTargetGoingDestroysSeveralRetiredRecords) {
    auto* a = f.add_subset(-1);
    auto* b = f.add_subset(-1);
    auto* c = f.add_subset(-1);
    auto* d = f.add_subset(-1);
    ASSERT_TRUE(a && b && c && d);
    // Retired records that still name each other and the last target.
    a->neighbours = {b, c, d};
    a->neighbour_sharpness = {1.0, 2.0, 3.0};
    b->neighbours = {a, c};
    c->neighbours = {a, b, d};
    ASSERT_EQ(f.delete_subset(a->id), 1);
    ASSERT_EQ(f.delete_subset(b->id), 1);
    ASSERT_EQ(f.delete_subset(c->id), 1);
    ASSERT_EQ(f.m_spare_records.size(), 3u);
    f.m_current_record = f.m_spare_records[1];
    ASSERT_EQ(f.delete_subset(d->id), 1);
    EXPECT_TRUE(f.m_target_records.empty());
    EXPECT_TRUE(f.m_spare_records.empty());
    EXPECT_EQ(f.m_current_record, nullptr);
    // The buffer is free again from its start.
    auto* e = f.add_subset(-1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->start_index, 0);
    EXPECT_TRUE(e->neighbours.empty());
}

TEST_F(TargetSlotsTest, NewRangeOverARetiredRecordDropsIt) {
    f.add_subset(-1);
    auto* b = f.add_subset(-1);
    auto* c = f.add_subset(-1);
    f.delete_subset(c->id);                     // retired, range 200..299
    f.delete_subset(b->id);                     // retired, range 100..199
    f.m_spare_records[0]->particle_count = 10;  // too small to be reused
    f.m_spare_records[1]->particle_count = 10;
    auto* n = f.add_subset(150);  // goes after the last target: 100..249
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->start_index, 100);
    // Both retired records start inside the new range: destroyed.
    EXPECT_TRUE(f.m_spare_records.empty());
}

TEST_F(TargetSlotsTest, DeletedTargetsLeaveNoNeighbourPointer) {
    auto* a = f.add_subset(-1);
    auto* b = f.add_subset(-1);
    a->neighbours = {b};
    a->neighbour_sharpness = {2.0};
    b->neighbours = {a};
    f.destroy_subset_at(1);
    EXPECT_TRUE(a->neighbours.empty());
    EXPECT_TRUE(a->neighbour_sharpness.empty());
}

TEST_F(TargetSlotsTest, SetSubsetParticles) {
    f.add_subset(-1);
    auto* b = f.add_subset(-1);
    tracker_particle_vexo p;
    p.x = 33.f;
    EXPECT_EQ(f.set_subset_particles(77, p), 0);
    EXPECT_EQ(f.set_subset_particles(b->id, p), 1);
    EXPECT_EQ(f.m_sample_buf[99].x, 0.f);
    EXPECT_EQ(f.m_sample_buf[100].x, 33.f);
    EXPECT_EQ(f.m_sample_buf[199].x, 33.f);
    EXPECT_EQ(f.m_sample_buf[200].x, 0.f);
}

TEST(TargetList, Check) {
    struct Range {
        int start, count;
    };
    struct Case {
        const char* name;
        std::vector<Range> ranges;
        bool duplicate;
        int valid;
    } cases[] = {
        {"one record", {{5, 3}}, false, 1},
        {"touching ranges", {{0, 10}, {10, 5}}, false, 1},
        {"overlapping ranges", {{0, 10}, {9, 5}}, false, 0},
        {"record listed twice", {{0, 10}, {20, 5}}, true, 0},
    };
    for (const auto& c : cases) {
        std::vector<tracker_variable_parameter_vexo> recs(c.ranges.size());
        std::vector<tracker_variable_parameter_vexo*> list;
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            recs[i].start_index = c.ranges[i].start;
            recs[i].particle_count = recs[i].capacity = c.ranges[i].count;
            list.push_back(&recs[i]);
        }
        if (c.duplicate) list.push_back(list.front());
        EXPECT_EQ(check_target_list(list), c.valid) << c.name;
    }
}

// --- joint form

class JointSlotsTest : public ::testing::Test {
protected:
    void SetUp() override { fixed_clock(); }
    static tracker_particle_jpf particle_at(float x) {
        tracker_particle_jpf p;
        p.x = x;
        return p;
    }
};

TEST_F(JointSlotsTest, TargetsJoinEveryJointSample) {
    JpfJoint f;
    ASSERT_EQ(f.init(50, 50 * 36), 1);
    EXPECT_EQ(f.m_joint_particle_size, 0);
    auto* t1 = f.add_subset(particle_at(1.f));
    ASSERT_NE(t1, nullptr);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(f.m_sample_buf[i].tag, 1 | (i << 12));
        EXPECT_EQ(f.m_sample_buf[i].target, t1);
    }
    auto* t2 = f.add_subset(particle_at(2.f));
    EXPECT_EQ(f.m_joint_particle_size, 2);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(f.m_sample_buf[2 * i].x, 1.f);
        EXPECT_EQ(f.m_sample_buf[2 * i + 1].x, 2.f);
        EXPECT_EQ(f.m_sample_buf[2 * i + 1].tag, 2 | (i << 12));
        EXPECT_EQ(f.m_sample_index[i], f.m_sample_buf + 2 * i);
    }
    EXPECT_EQ(t2->start_index, 0);
    EXPECT_EQ(t2->particle_count, 0);
    EXPECT_EQ(f.m_current_start, -1);
    for (int k = 3; k <= 36; ++k) ASSERT_NE(f.add_subset(particle_at(float(k))), nullptr);
    EXPECT_EQ(f.add_subset(particle_at(37.f)), nullptr);  // a 37th target is refused
    EXPECT_EQ(f.m_global->target_id_counter, 37);         // its id is used up
    EXPECT_EQ(f.m_joint_particle_size, 36);
}

TEST_F(JointSlotsTest, RemovingATargetLeavesNoPointerToIt) {
    McmcJoint f;
    ASSERT_EQ(f.init(3, 3 * 36), 1);
    auto* a = f.add_subset(tracker_particle_mcmc());
    auto* b = f.add_subset(tracker_particle_mcmc());
    auto* c = f.add_subset(tracker_particle_mcmc());
    EXPECT_EQ(f.remove_target(99), 0);
    ASSERT_EQ(f.remove_target(b->id), 1);
    EXPECT_EQ(f.m_joint_particle_size, 2);
    ASSERT_EQ(f.m_target_records.size(), 2u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f.m_sample_buf[2 * k].target, a);
        EXPECT_EQ(f.m_sample_buf[2 * k + 1].target, c);
        EXPECT_EQ(f.m_sample_buf[2 * k + 1].tag, c->id | (k << 12));
        EXPECT_EQ(f.m_sample_index[k], f.m_sample_buf + 2 * k);
    }
    for (int i = 6; i < 9; ++i) {  // the freed slots hold the empty particle
        EXPECT_EQ(f.m_sample_buf[i].target, nullptr);
        EXPECT_EQ(f.m_sample_buf[i].tag, -4096);
    }
    // A step afterwards only reaches live records.
    f.process_samples(0, -1);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(f.m_sample_buf[i].target == a || f.m_sample_buf[i].target == c);
    // A new target after the removal joins at the end of each joint sample.
    auto* d = f.add_subset(tracker_particle_mcmc());
    EXPECT_EQ(f.m_sample_buf[2].target, d);
    EXPECT_EQ(f.m_sample_buf[3].target, a);
}

// Joint step: whole joint samples are resampled by the weight of their first
// sub-particle and re-tagged with their new sample index.
class JointWeights : public JpfJoint {
public:
    std::vector<float> next;  // weight of joint sample k after the observation
    std::vector<std::string> log;
    void on_transition(int n) override { log.push_back("transition " + std::to_string(n)); }
    void on_observation(int n) override {
        for (int k = 0; k < n && k < int(next.size()); ++k) m_sample_buf[k * m_joint_particle_size].weight = next[k];
    }
};

TEST_F(JointSlotsTest, JointStepResamplesWholeSamples) {
    for (int start : {0, 5}) {  // the start argument has no effect
        JointWeights f;
        ASSERT_EQ(f.init(3, 3 * 36), 1);
        f.add_subset(particle_at(0.f));
        f.add_subset(particle_at(0.f));
        // Mark the joint samples by x = 10 * sample + member; weights 0, 0.8, 0.2.
        const float w[3] = {0.f, 0.8f, 0.2f};
        for (int k = 0; k < 3; ++k) {
            for (int q = 0; q < 2; ++q) f.m_sample_buf[2 * k + q].x = float(10 * k + q);
            f.m_sample_buf[2 * k].weight = w[k];
        }
        f.select_subset(1, nullptr);  // joint sample 1 is sub-particles 2 and 3
        EXPECT_EQ(f.m_current_sample, f.m_sample_buf + 2);
        f.next = {0.1f, 0.5f, 0.3f};
        ASSERT_EQ(f.process_samples(start, -1), 1);
        // Index order before the step is 0, 1, 2: sample 0 (weight 0) gets
        // no copy, sample 1 round(2.4) = 2, sample 2 round(0.6) = 1.
        std::vector<int> xs;
        for (int i = 0; i < 6; ++i) xs.push_back(int(f.m_sample_buf[i].x));
        EXPECT_EQ(xs, (std::vector<int>{10, 11, 10, 11, 20, 21}));
        for (int k = 0; k < 3; ++k)
            for (int q = 0; q < 2; ++q) EXPECT_EQ(f.m_sample_buf[2 * k + q].tag, (q + 1) | (k << 12));
        // Sorted by the new weights: 0.5 (sample 1), 0.3 (2), 0.1 (0).
        EXPECT_EQ(f.m_sample_index[0], f.m_sample_buf + 2);
        EXPECT_EQ(f.m_sample_index[1], f.m_sample_buf + 4);
        EXPECT_EQ(f.m_sample_index[2], f.m_sample_buf + 0);
        EXPECT_EQ(f.log, (std::vector<std::string>{"transition 3"}));
    }
}

TEST_F(JointSlotsTest, StepWithoutTargetsTouchesNothing) {
    JointWeights f;
    ASSERT_EQ(f.init(4, 40), 1);
    EXPECT_EQ(f.process_samples(0, -1), 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"transition 4"}));
    EXPECT_EQ(f.m_sample_buf[0].tag, -4096);
}

}  // namespace
