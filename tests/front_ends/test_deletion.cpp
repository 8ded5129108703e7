// Deletion of targets: the three-quarters rule of the tracking step, the
// detection-free window of del_targets, and the per-call cap shared by both.
#include <algorithm>

#include <gtest/gtest.h>

#include "front_end_test_support.h"

namespace {

struct Deletion : ::testing::Test {
    quiet_clock clock;
    scripted_tracker tracker;
    cv::Mat image = index_image(640, 480);
    void SetUp() override {
        tracker.particle_per_object = 100;
        ASSERT_EQ(tracker.init(image, 10, 100), 1);
    }
    void add(int count) {
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(tracker.add_one_target(image, 20 + 60 * (k % 10), 20 + 60 * (k / 10), 20, 20,
                                             cv::Scalar(1, 1, 1, 0), -1),
                      1);
    }
    std::vector<int> ids() const {
        std::vector<int> out;
        for (const auto* r : tracker.targets()) out.push_back(r->id);
        return out;
    }
};

TEST_F(Deletion, ATargetWithFewerThanThreeQuartersOfItsParticlesInsideIsDeleted) {
    add(3);
    tracker.m_prototype.in_image = {{1, 75}, {2, 74}, {3, 100}};
    tracker.do_tracking(image);
    EXPECT_EQ(tracker.m_prototype.steps, 1);
    EXPECT_EQ(ids(), (std::vector<int>{1, 3}));
}

TEST_F(Deletion, EachCallDeletesAtMostHalfOfItsTargetsRoundedUp) {
    struct Case {
        const char* what;
        int targets;
        std::vector<int> lost;        // ids
        std::vector<int> left_after;  // number of targets after each call
    } cases[] = {
        // Half of the targets present at the call, rounded up: two of four,
        // then one of two, then the last.
        {"four, all lost", 4, {1, 2, 3, 4}, {2, 1, 0}},
        {"three, all lost", 3, {1, 2, 3}, {1, 0}},
        {"one, lost", 1, {1}, {0}},
        {"ten, four lost", 10, {2, 4, 6, 8}, {6, 6}},
    };
    for (const Case& c : cases) {
        scripted_tracker t;
        t.particle_per_object = 100;
        ASSERT_EQ(t.init(image, 10, 100), 1);
        for (int k = 0; k < c.targets; ++k)
            ASSERT_EQ(t.add_one_target(image, 20 + 60 * k, 20, 20, 20, cv::Scalar(1, 1, 1, 0), -1), 1);
        for (int id : c.lost) t.m_prototype.in_image[id] = 10;
        for (std::size_t call = 0; call < c.left_after.size(); ++call) {
            t.do_tracking(image);
            EXPECT_EQ(t.target_count(), c.left_after[call]) << c.what << ", call " << call + 1;
        }
        for (const auto* r : t.targets())
            EXPECT_EQ(std::count(c.lost.begin(), c.lost.end(), r->id), 0) << c.what << ": lost target " << r->id;
    }
}

TEST_F(Deletion, NoStepRunsWithoutTargets) {
    tracker.do_tracking(image);
    EXPECT_EQ(tracker.m_prototype.steps, 0);
    EXPECT_EQ(tracker.global()->image.data, image.data) << "the image is taken all the same";
}

TEST_F(Deletion, DelTargetsRemovesTargetsWithoutDetectionsOutsideTheWindow) {
    add(4);
    // Target 4 sits at the origin: its centre (1, 1) lies in the window.
    ASSERT_EQ(tracker.add_one_target(image, 0, 0, 2, 2, cv::Scalar(1, 1, 1, 0), -1), 1);
    auto& list = tracker.targets();
    list[0]->frames_without_detection = 10001;  // beyond the limit
    list[1]->frames_without_detection = 10000;  // at the limit: stays
    list[2]->frames_without_detection = 10001;
    list[2]->estimate_pointer = nullptr;  // no estimate yet: stays
    list[3]->frames_without_detection = 0;
    list[4]->frames_without_detection = 20000;  // inside the window: stays
    tracker.del_targets(0, 0, 1, 1, 10000);
    EXPECT_EQ(ids(), (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(Deletion, DelTargetsSharesTheCapOfTheTrackingStep) {
    add(4);
    for (auto* r : tracker.targets()) r->frames_without_detection = 50;
    tracker.del_targets(0, 0, 1, 1, 10);
    EXPECT_EQ(ids(), (std::vector<int>{3, 4}));
    tracker.del_targets(0, 0, 1, 1, 10);
    EXPECT_EQ(ids(), (std::vector<int>{4}));
    tracker.del_targets(0, 0, 1, 1, 10);
    EXPECT_TRUE(ids().empty());
}

TEST_F(Deletion, RangesOfDeletedTargetsAreNotHandedOutAgainBelowTheLastTarget) {
    add(3);
    tracker.delete_target(0);
    ASSERT_EQ(tracker.add_one_target(image, 500, 400, 20, 20, cv::Scalar(1, 1, 1, 0), -1), 1);
    const auto* newest = tracker.targets().back();
    EXPECT_EQ(newest->id, 4) << "ids are never reused";
    EXPECT_EQ(newest->start_index, 300);
    tracker.delete_target(7);  // no such position: nothing happens
    EXPECT_EQ(tracker.target_count(), 3);
}

TEST(JointDeletion, JointTargetsAreNeverLostByTheInImageRule) {
    quiet_clock clock;
    scripted_joint_tracker t;
    const cv::Mat image = index_image();
    ASSERT_EQ(t.init(image, 10, 8), 1);
    ASSERT_EQ(t.add_one_target(image, 10, 10, 20, 20, cv::Scalar(1, 1, 1, 0), -1), 1);
    ASSERT_EQ(t.add_one_target(image, 100, 10, 20, 20, cv::Scalar(1, 1, 1, 0), -1), 1);
    for (auto* r : t.targets()) r->particles_in_image = -1;
    t.do_tracking(image);
    EXPECT_EQ(t.target_count(), 2);
    // Deleting one by position takes its sub-particle out of every joint sample.
    t.delete_target(0);
    ASSERT_EQ(t.target_count(), 1);
    EXPECT_EQ(t.m_prototype.m_joint_particle_size, 1);
    EXPECT_EQ(t.m_prototype.m_sample_index[3][0].target, t.targets()[0]);
}

}  // namespace
