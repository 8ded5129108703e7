// Foreground blobs of a mask as detections.
#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "scenes/my_detection.h"

namespace {

// The limit applies to the box area and is strict: 10 x 10 = 100 is dropped, 10 x 11 = 110 is
// kept. The 1 x 200 case shows that a thin blob passes on area alone.
TEST(BlobDetection, OnlyBoxesOfMoreThanAHundredPixelsBecomeRecords) {
    struct Case {
        int w, h;
        bool found;
    };
    const Case cases[] = {{10, 10, false}, {10, 11, true}, {1, 200, true}, {100, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        cv::Mat mask = cv::Mat::zeros(240, 320, CV_8UC1);
        mask(cv::Rect(30, 40, c.w, c.h)).setTo(255);
        my_detection det;
        // An unusual frame number shows that the record takes its index from the detector.
        det.m_frame_index = 9;
        det.detect_features(&mask);
        ASSERT_EQ(det.m_features.size(), c.found ? 1u : 0u);
        if (!c.found) continue;
        const DetectionPoint& d = det.m_features[0];
        // The record holds the box twice, as plain fields and in rect, and both must agree.
        EXPECT_EQ(cv::Rect(d.x, d.y, d.width, d.height), cv::Rect(30, 40, c.w, c.h));
        EXPECT_EQ(d.rect.rect(), cv::Rect(30, 40, c.w, c.h));
        EXPECT_EQ(d.rect.area, c.w * c.h);
        EXPECT_EQ(d.frame_index, 9);
        EXPECT_EQ(d.scale, 1.0f);
        EXPECT_EQ(d.count, 1);
        EXPECT_EQ(d.score, 1.0f);
        EXPECT_EQ(d.valid, 1);
        EXPECT_EQ(d.id, 0);
        EXPECT_EQ(d.box_before_shrink, cv::Rect());
    }
}

TEST(BlobDetection, OneRecordPerOuterBlobAndHolesAddNothing) {
    cv::Mat mask = cv::Mat::zeros(200, 200, CV_8UC1);
    cv::rectangle(mask, cv::Rect(10, 10, 50, 40), cv::Scalar(255), cv::FILLED);
    // The hole's 300 pixels exceed the size limit, so size alone would not keep it out of the
    // records.
    mask(cv::Rect(20, 20, 20, 15)).setTo(0);  // a hole
    mask(cv::Rect(25, 24, 5, 5)).setTo(1);    // an island in the hole
    // The value 7 shows that any non-zero pixel counts as foreground. Radius 20 around 150 covers
    // 130 to 170, hence a box 41 pixels wide.
    cv::circle(mask, cv::Point(150, 150), 20, cv::Scalar(7), cv::FILLED);
    my_detection det;
    det.detect_features(&mask);
    ASSERT_EQ(det.m_features.size(), 2u);
    std::vector<cv::Rect> boxes;
    for (const DetectionPoint& d : det.m_features) boxes.emplace_back(d.x, d.y, d.width, d.height);
    // The boxes are searched for, so the test does not depend on the order of the records.
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), cv::Rect(10, 10, 50, 40)), boxes.end());
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), cv::Rect(130, 130, 41, 41)), boxes.end());
}

TEST(BlobDetection, NoMaskKeepsLoadedRecordsAndAnEmptyMaskClearsTheFrame) {
    my_detection det;
    DetectionPoint loaded;
    loaded.frame_index = 1;
    loaded.valid = 1;
    det.m_features.push_back(loaded);
    // A null pointer and a Mat without data both mean that there is no mask, which differs from a
    // black mask: the latter is a real result with no blobs.
    det.detect_features(nullptr);
    cv::Mat none;
    det.detect_features(&none);
    EXPECT_EQ(det.m_features.size(), 1u);

    // Frame 1 has a blob; frame 2's mask is black: frame 2 must not show frame 1's blob.
    cv::Mat mask = cv::Mat::zeros(100, 100, CV_8UC1);
    mask(cv::Rect(5, 5, 20, 20)).setTo(255);
    det.m_frame_index = 1;
    det.detect_features(&mask);
    std::vector<DetectionPoint>* f = det.get_frame_features();
    ASSERT_NE(f, nullptr);
    // The loaded record also belongs to frame 1, so a size of 1 shows that detection replaced it
    // instead of adding to it.
    ASSERT_EQ(f->size(), 1u);
    EXPECT_EQ((*f)[0].id, 1);

    mask.setTo(0);
    det.m_frame_index = 2;
    det.detect_features(&mask);
    f = det.get_frame_features();
    // Either form is accepted as having no features in this frame.
    EXPECT_TRUE(f == nullptr || f->empty());
}

}  // namespace
