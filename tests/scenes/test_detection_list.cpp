// Per-frame detection list: numbering on first selection, rebuild only when
// the frame changes, no stale records, and the box shrink.
#include <gtest/gtest.h>

#include "scenes/CvDetection.h"

namespace {

DetectionPoint record_of_frame(int frame, int x) {
    DetectionPoint d;
    d.frame_index = frame;
    d.x = x;
    d.width = d.height = 10;
    d.score = 1.0f;
    d.valid = 1;
    return d;
}

// Counts selections so that tests can see when the list rebuilds.
class CountingDetection : public CvDetection {
public:
    int selections = 0;
    void select_frame_features() override {
        ++selections;
        CvDetection::select_frame_features();
    }
};

TEST(DetectionList, IdsAreHandedOutWhenAFrameIsFirstSelectedAndStayWithTheRecord) {
    CvDetection list;
    list.m_features = {record_of_frame(1, 10), record_of_frame(1, 20), record_of_frame(2, 30)};

    list.m_frame_index = 2;
    std::vector<DetectionPoint>* f = list.get_frame_features();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->size(), 1u);
    EXPECT_EQ((*f)[0].id, 1);
    EXPECT_EQ((*f)[0].x, 30);

    list.m_frame_index = 1;
    f = list.get_frame_features();
    ASSERT_EQ(f->size(), 2u);
    EXPECT_EQ((*f)[0].id, 2);
    EXPECT_EQ((*f)[0].x, 10);
    EXPECT_EQ((*f)[1].id, 3);

    list.m_frame_index = 2;
    f = list.get_frame_features();
    ASSERT_EQ(f->size(), 1u);
    EXPECT_EQ((*f)[0].id, 1);
    EXPECT_EQ(list.m_next_id, 4);
    // The numbers live in the list of all frames too.
    EXPECT_EQ(list.m_features[0].id, 2);
    EXPECT_EQ(list.m_features[2].id, 1);
}

TEST(DetectionList, RebuildsOnlyWhenTheFrameChanges) {
    CountingDetection list;
    list.m_features = {record_of_frame(5, 1), record_of_frame(6, 2)};
    list.m_frame_index = 5;
    std::vector<DetectionPoint>* f = list.get_frame_features();
    ASSERT_NE(f, nullptr);
    // The trackers' association marks the frame's records; a second request in
    // the same frame must hand out the marked copies, not fresh ones.
    (*f)[0].valid = 0;
    (*f)[0].candidate_count = 2;
    f = list.get_frame_features();
    EXPECT_EQ(list.selections, 1);
    EXPECT_EQ((*f)[0].valid, 0);
    EXPECT_EQ((*f)[0].candidate_count, 2);

    list.m_frame_index = 6;
    f = list.get_frame_features();
    EXPECT_EQ(list.selections, 2);
    ASSERT_EQ(f->size(), 1u);
    EXPECT_EQ((*f)[0].x, 2);
    EXPECT_EQ((*f)[0].valid, 1);
}

TEST(DetectionList, FrameWithoutRecordsGivesAnEmptyListAndNoRecordsGivesNone) {
    CvDetection list;
    EXPECT_EQ(list.get_frame_features(), nullptr);

    list.m_features = {record_of_frame(1, 1)};
    list.m_frame_index = 7;
    std::vector<DetectionPoint>* f = list.get_frame_features();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->empty());
}

TEST(DetectionList, NeverHandsOutAnEarlierFramesRecordsAfterTheRecordsAreGone) {
    CvDetection list;
    list.m_features = {record_of_frame(3, 1), record_of_frame(3, 2)};
    list.m_frame_index = 3;
    ASSERT_EQ(list.get_frame_features()->size(), 2u);

    // The next frame brings no records at all (the blob detector found none).
    list.m_features.clear();
    list.m_frame_index = 4;
    std::vector<DetectionPoint>* f = list.get_frame_features();
    EXPECT_TRUE(f == nullptr || f->empty());

    // The detection module selects by itself when the frame changed.
    list.m_features = {record_of_frame(5, 9)};
    list.m_frame_index = 5;
    list.m_selected_frame = 5;
    list.select_frame_features();
    ASSERT_EQ(list.m_frame_features.size(), 1u);
    list.m_features.clear();
    list.m_frame_index = 6;
    list.m_selected_frame = 6;
    list.select_frame_features();
    EXPECT_TRUE(list.m_frame_features.empty());
}

struct ShrinkCase {
    float fx, fy;
    int x, y, w, h;
    int ex, ey, ew, eh;
    float ecx, ecy;
};

TEST(DetectionList, ShrinkMovesTheCornerAndNarrowsTheBoxBySeparatelyRoundedAmounts) {
    const ShrinkCase cases[] = {
        {4, 10, 100, 50, 40, 100, 110, 60, 20, 80, 119.5f, 99.5f},
        // 30 / 4 = 7.5 rounds to 8, 60 / 4 = 15 exactly: not centred.
        {4, 10, 0, 0, 30, 10, 8, 1, 15, 8, 15.0f, 4.5f},
        // 26 / 4 = 6.5 rounds to even 6.
        {4, 10, 0, 0, 26, 26, 6, 3, 13, 21, 12.0f, 13.0f},
        // The divisors of two of the video clips.
        {3, 6, 100, 50, 40, 100, 113, 67, 13, 67, 119.0f, 100.0f},
    };
    for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "box " << c.x << "," << c.y << "," << c.w << "," << c.h);
        CvDetection list;
        list.m_fx = c.fx;
        list.m_fy = c.fy;
        DetectionPoint d;
        d.x = c.x;
        d.y = c.y;
        d.width = c.w;
        d.height = c.h;
        list.adjust_feature(d);
        EXPECT_EQ(d.box_before_shrink, cv::Rect(c.x, c.y, c.w, c.h));
        EXPECT_EQ(cv::Rect(d.x, d.y, d.width, d.height), cv::Rect(c.ex, c.ey, c.ew, c.eh));
        EXPECT_EQ(d.rect.rect(), cv::Rect(c.ex, c.ey, c.ew, c.eh));
        EXPECT_EQ(d.rect.area, c.ew * c.eh);
        EXPECT_EQ(d.rect.right, c.ex + c.ew - 1);
        EXPECT_EQ(d.rect.bottom, c.ey + c.eh - 1);
        EXPECT_FLOAT_EQ(d.rect.cx, c.ecx);
        EXPECT_FLOAT_EQ(d.rect.cy, c.ecy);
    }
}

}  // namespace
