// Scoring against ground truth: the choice of source, errors and
// tolerances, matches on both sides, lost-tracking and occlusion notes,
// identity switches and the run's mean error.
#include <string>

#include <gtest/gtest.h>

#include "front_end_test_support.h"
#include "platform/console.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "scenes/CvImageGenerator.h"

namespace {

// Scores target estimates against either a scene's moving objects or a set of recorded points, and
// checks what the scoring leaves behind. A test places targets, objects and records by hand, then
// calls check_tracking, which returns the frame's mean error and writes the matches into the
// targets, the records and the scene matches. count_changed_objects must follow each check, as it
// compares the current match of a target with the one it remembers. The tracker also accumulates
// frame counts and errors, from which mean_error gives the figure for the run.
struct Scoring : ::testing::Test {
    quiet_clock clock;
    scripted_tracker tracker;
    CvImageGenerator scene;
    CvGroundTrueDataSet truth;
    cv::Mat image = index_image(640, 480);

    void SetUp() override {
        tracker.particle_per_object = 4;
        ASSERT_EQ(tracker.init(image, 10, 4), 1);
    }
    // A target whose estimate centre is (x, y), with the given id.
    tracker_variable_parameter_vexo& target_at(float x, float y, int id = 0) {
        // Ids are handed out by counting up, so the counter is set one below the wanted id. With
        // id 0 the running sequence continues.
        if (id > 0) tracker.global()->target_id_counter = id - 1;
        EXPECT_EQ(tracker.add_one_target(image, 600, 400, 10, 10, cv::Scalar(1, 1, 1, 0), -1), 1);
        // The new target is the last in the list. Its estimate is overwritten, so the place where
        // it was added does not affect the scores.
        auto* r = tracker.targets().back();
        r->estimate.x = x;
        r->estimate.y = y;
        return *r;
    }
    CvImageGenerator_MotionObject& object_at(double x, double y, int w, int h) {
        const int id = scene.add_object(w, h, 1);
        auto* o = scene.get_object(id);
        o->state.x = x;
        o->state.y = y;
        return *o;
    }
    void record_at(int frame, int x, int y, int object_id) {
        GroundTruePoint p;
        p.frame_index = frame;
        p.x = x;
        p.y = y;
        p.object_id = object_id;
        truth.m_points.push_back(p);
    }
};

TEST_F(Scoring, WithoutGroundTruthTheResultIsMinusOneAndNothingChanges) {
    auto& t = target_at(100, 100);
    t.ground_truth_id = 5;
    // Three ways to have no ground truth: no source at all, two empty sources, and an empty scene
    // alone. The old match of 5 must survive each of them.
    EXPECT_EQ(tracker.check_tracking(nullptr, nullptr, nullptr), -1.0);
    EXPECT_EQ(tracker.check_tracking(nullptr, &scene, &truth), -1.0) << "no object, no record";
    EXPECT_EQ(tracker.check_tracking(nullptr, &scene, nullptr), -1.0);
    EXPECT_EQ(t.ground_truth_id, 5);
    EXPECT_EQ(tracker.frames_counted, 0);
    EXPECT_EQ(tracker.objects_counted, 0);
    EXPECT_EQ(tracker.mean_error(), -1.0);
}

// Unlike an empty set, a set with records for other frames counts as ground truth, so the result
// is 0 and not -1. The scene object lies exactly on the target and would match it if the scene
// were consulted.
TEST_F(Scoring, ASetWithoutRecordsForThisFrameGivesZeroAndClearsTheMatches) {
    auto& t = target_at(100, 100);
    t.ground_truth_id = 5;
    record_at(3, 100, 100, 1);
    object_at(100, 100, 20, 20);  // the set takes precedence over the scene
    for (int frame : {4, -1}) {
        truth.m_frame_index = frame;
        EXPECT_EQ(tracker.check_tracking(nullptr, &scene, &truth), 0.0) << "frame " << frame;
        EXPECT_EQ(t.ground_truth_id, -1);
        EXPECT_EQ(tracker.frames_counted, 0);
    }
}

TEST_F(Scoring, ObjectsWithoutTargetsCostTheirTolerance) {
    object_at(100, 100, 30, 40);
    object_at(300, 100, 50, 20);
    platform::ConsoleCapture capture;
    tracker.report_level = 2;
    // A scene object's tolerance is its longer side: 40 and 50, with a mean of 45.
    EXPECT_DOUBLE_EQ(tracker.check_tracking(nullptr, &scene, nullptr), 45.0);
    EXPECT_EQ(tracker.objects_counted, 2);
    EXPECT_EQ(capture.text(), "") << "no note without targets";

    // A fresh tracker keeps the counts of the scene check out of this one. Records carry no size,
    // so each unmatched one costs a fixed 15.
    scripted_tracker other;
    ASSERT_EQ(other.init(image, 10, 4), 1);
    record_at(0, 10, 10, 1);
    record_at(0, 20, 20, 2);
    truth.m_frame_index = 0;
    EXPECT_DOUBLE_EQ(other.check_tracking(nullptr, nullptr, &truth), 15.0);
    // A spare of -1 marks a record without a target; otherwise it holds the id of the matched
    // target.
    EXPECT_EQ(truth.m_points[0].spare, -1);
}

TEST_F(Scoring, EachTargetTakesAtMostOneRecordPerFrame) {
    auto& a = target_at(100, 103);
    auto& b = target_at(200, 104);
    record_at(7, 100, 100, 11);
    record_at(7, 200, 100, 12);
    record_at(7, 300, 100, 13);
    record_at(8, 100, 100, 11);  // another frame: not visited
    truth.m_frame_index = 7;
    // The third record finds no free target nearby and costs the tolerance of 15, so the mean is
    // 22 / 3. The record of frame 8 must not enter the divisor.
    EXPECT_DOUBLE_EQ(tracker.check_tracking(nullptr, nullptr, &truth), (3.0 + 4.0 + 15.0) / 3);
    EXPECT_EQ(tracker.objects_counted, 3);
    EXPECT_EQ(truth.m_points[0].spare, a.id);
    EXPECT_EQ(truth.m_points[1].spare, b.id);
    EXPECT_EQ(truth.m_points[2].spare, -1);
    EXPECT_EQ(a.ground_truth_id, 11);
    EXPECT_EQ(b.ground_truth_id, 12);
}

// The near target is 4 pixels from the first object and 6 from the second, so both take it and the
// mean is 5. This differs from recorded points, where a target is used up by its first match.
TEST_F(Scoring, SceneObjectsMayShareTheirNearestTarget) {
    auto& near = target_at(104, 100);
    target_at(400, 400);
    auto& first = object_at(100, 100, 20, 20);
    auto& second = object_at(110, 100, 20, 20);
    scene.frame_counter = 7;
    tracker.report_level = 2;
    platform::ConsoleCapture capture;
    EXPECT_DOUBLE_EQ(tracker.check_tracking(nullptr, &scene, nullptr), (4.0 + 6.0) / 2);
    EXPECT_EQ(tracker.scene_match(first.id).matched_target_id, near.id);
    EXPECT_EQ(tracker.scene_match(second.id).matched_target_id, near.id);
    EXPECT_EQ(near.ground_truth_id, second.id) << "the later object keeps the target";
    // The number after the name is the scene's frame counter, and the id printed is that of the
    // shared target, not of a scene object.
    EXPECT_EQ(capture.text(), "TEST.7: heavy occlusion detected! object_id=" + std::to_string(near.id) + "\n");
    // The next check remembers the previous matches.
    tracker.check_tracking(nullptr, &scene, nullptr);
    EXPECT_EQ(tracker.scene_match(first.id).previous_matched_target_id, near.id);
}

// The target is 500 pixels away from an object whose longer side is 40. At level 0 the match is
// kept all the same; at level 1 it is dropped on both sides and a note is printed. The error is
// the full distance in both cases, not the tolerance.
TEST_F(Scoring, TheReportLevelDecidesWhetherAFarObjectIsLost) {
    struct Case {
        int level;
        bool lost;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        scripted_tracker t;
        ASSERT_EQ(t.init(image, 10, 4), 1);
        ASSERT_EQ(t.add_one_target(image, 600, 400, 10, 10, cv::Scalar(1, 1, 1, 0), -1), 1);
        auto& r = *t.targets()[0];
        r.estimate.x = 600.f;
        r.estimate.y = 100.f;
        CvImageGenerator s;
        const int id = s.add_object(40, 30, 1);
        s.get_object(id)->state.x = 100;
        s.get_object(id)->state.y = 100;
        s.frame_counter = 9;
        t.report_level = c.level;
        platform::ConsoleCapture capture;
        EXPECT_DOUBLE_EQ(t.check_tracking(nullptr, &s, nullptr), 500.0) << "level " << c.level;
        EXPECT_EQ(t.scene_match(id).matched_target_id, c.lost ? -1 : r.id) << "level " << c.level;
        EXPECT_EQ(r.ground_truth_id, c.lost ? -1 : id) << "level " << c.level;
        EXPECT_EQ(capture.text(),
                  c.lost ? "TEST.9: lost tracking detected! mo_id=" + std::to_string(id) + "\n" : std::string())
            << "level " << c.level;
    }
}

// Target 3 sees 3, -1, 3: no change at first, then two. Target 7 sees the same matches but starts
// from 7, so the first one already counts, which makes three.
TEST_F(Scoring, IdentitySwitchesCountEveryChangeOfMatch) {
    // One target matched to object 3, then to nothing, then to object 3 again,
    // with a count after each check. Target 3 starts remembering 3 (its own
    // id), target 7 remembers 7.
    struct Case {
        int target_id;
        int switches;
    } cases[] = {{3, 2}, {7, 3}};
    for (const Case& c : cases) {
        scripted_tracker t;
        ASSERT_EQ(t.init(image, 10, 4), 1);
        t.global()->target_id_counter = c.target_id - 1;
        ASSERT_EQ(t.add_one_target(image, 100, 100, 10, 10, cv::Scalar(1, 1, 1, 0), -1), 1);
        ASSERT_EQ(t.targets()[0]->id, c.target_id);
        CvGroundTrueDataSet set;
        GroundTruePoint p;
        p.x = 105;
        p.y = 105;
        p.object_id = 3;
        p.frame_index = 1;
        set.m_points.push_back(p);
        p.frame_index = 3;
        set.m_points.push_back(p);
        // Frame 2 has no record, so its check resets the match to -1. Counting after every check
        // is what makes this short loss visible.
        for (int frame = 1; frame <= 3; ++frame) {
            set.m_frame_index = frame;
            t.check_tracking(nullptr, nullptr, &set);
            t.count_changed_objects(nullptr);
        }
        EXPECT_EQ(t.identity_switches, c.switches) << "target " << c.target_id;
    }
}

// While has_neighbours is set, the remembered match is left alone as well as the count. The target
// goes to 5 and back to 3 during the overlap, so nothing has changed when it ends.
TEST_F(Scoring, NoSwitchIsCountedWhileATargetOverlapsAnother) {
    auto& t = target_at(100, 100, 3);
    const int matches[] = {3, 5, 3, 3};
    const int overlapping[] = {0, 1, 1, 0};
    for (int frame = 0; frame < 4; ++frame) {
        t.ground_truth_id = matches[frame];
        t.has_neighbours = overlapping[frame];
        tracker.count_changed_objects(nullptr);
    }
    EXPECT_EQ(tracker.identity_switches, 0);
    // A change made while overlapping is counted once the overlap clears.
    t.has_neighbours = 1;
    // The remembered match is still 3 here, so the 5 is noticed only by the call made after the
    // overlap.
    t.ground_truth_id = 5;
    EXPECT_EQ(tracker.count_changed_objects(nullptr), 0);
    t.has_neighbours = 0;
    EXPECT_EQ(tracker.count_changed_objects(nullptr), 1);
}

TEST_F(Scoring, ASwitchPaintsTheTargetBoxRed) {
    auto& t = target_at(50.5f, 40.f);
    t.base_width = 10.f;
    t.base_height = 6.f;
    // A match that differs from the one the target starts with, so that the first count already
    // finds a switch.
    t.ground_truth_id = 9;
    cv::Mat colour = cv::Mat::zeros(100, 100, CV_8UC3);
    EXPECT_EQ(tracker.count_changed_objects(&colour), 1);
    // left = round(45.5) = 46 (halves to even), top 37, 10 x 6 pixels.
    EXPECT_EQ(cv::countNonZero(colour.reshape(1) != 0), 60);
    // The image is blue, green, red, and at takes the row first. The box covers columns 46 to 55
    // and rows 37 to 42, so these are its first and last pixels. Reshaping to one channel counts
    // bytes, and 60 for 60 pixels means that only red was set.
    EXPECT_EQ(colour.at<cv::Vec3b>(37, 46), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(colour.at<cv::Vec3b>(42, 55), cv::Vec3b(0, 0, 255));
    // One column past the right edge must stay black.
    EXPECT_EQ(colour.at<cv::Vec3b>(42, 56), cv::Vec3b(0, 0, 0));
}

// The target is 10 pixels from the first record and 20 from the second. The second distance
// exceeds 15 but is charged in full, since a target was available.
TEST_F(Scoring, TheRunMeanSurvivesALastFrameWithoutGroundTruth) {
    target_at(100, 110);
    record_at(1, 100, 100, 1);
    record_at(2, 100, 130, 1);
    truth.m_frame_index = 1;
    EXPECT_DOUBLE_EQ(tracker.check_tracking(nullptr, nullptr, &truth), 10.0);
    truth.m_frame_index = 2;
    EXPECT_DOUBLE_EQ(tracker.check_tracking(nullptr, nullptr, &truth), 20.0);
    EXPECT_DOUBLE_EQ(tracker.mean_error(), 15.0);
    truth.m_frame_index = 3;  // no records in this frame
    EXPECT_EQ(tracker.check_tracking(nullptr, nullptr, &truth), 0.0);
    // Counting the empty frame as a zero would lower the mean to 30 / 3 = 10; it must stay at 30 /
    // 2.
    EXPECT_DOUBLE_EQ(tracker.mean_error(), 15.0);
    EXPECT_EQ(tracker.frames_counted, 2);
}

}  // namespace
