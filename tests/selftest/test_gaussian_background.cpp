// The two-component Gaussian background model.
#include <gtest/gtest.h>

#include <cmath>

#include "selftest/gaussian_background.h"
#include "selftest/selftest.h"
#include "tests/selftest/selftest_test_support.h"

namespace {

cv::Mat frame(int rows, int cols, cv::Scalar colour) { return cv::Mat(rows, cols, CV_8UC3, colour); }

}  // namespace

TEST(GaussianBackground, AFrameUnlikeTheBackgroundMakesASecondComponentAndIsForeground) {
    gaussian_background model;
    model.m_init_var = 0.04f;
    ASSERT_EQ(model.init(frame(5, 5, {3, 2, 1})), 1);
    cv::Mat mask(5, 5, CV_8UC1, cv::Scalar(7));
    model.update(frame(5, 5, {103, 102, 100}), mask);
    EXPECT_EQ(cv::countNonZero(mask == 255), 25);
    const auto* first = model.ranked(2, 3, 0);
    const auto* second = model.ranked(2, 3, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->mean[0], 3.f);  // the old background keeps its rank
    EXPECT_NEAR(first->weight, 0.995 / 1.045, 1e-6);
    EXPECT_NEAR(second->weight, 0.05 / 1.045, 1e-6);
    EXPECT_EQ(second->mean[2], 100.f);
    EXPECT_FLOAT_EQ(second->variance, 0.04f);
    // The routine itself prints nothing.
    EXPECT_EQ(selftest_testing::capture(test_gaussian_background), "");
}

TEST(GaussianBackground, LearnsASyntheticSequenceAndFindsTheMovingSquare) {
    gaussian_background model;
    model.m_init_var = 25.0f;
    model.m_window = 20;
    const cv::Scalar background(60, 120, 180);
    ASSERT_EQ(model.init(frame(24, 32, background)), 1);
    cv::Mat mask(24, 32, CV_8UC1);
    for (int t = 0; t < 12; ++t) {
        cv::Mat f = frame(24, 32, background);
        // Small noise on the background, a bright square moving right.
        for (int r = 0; r < f.rows; ++r)
            for (int c = 0; c < f.cols; ++c) f.at<cv::Vec3b>(r, c)[0] = uchar(60 + ((r * 7 + c * 3 + t) % 5) - 2);
        const cv::Rect square(2 + 2 * t, 8, 6, 6);
        f(square).setTo(cv::Scalar(250, 250, 250));
        model.update(f, mask);
        EXPECT_EQ(cv::countNonZero(mask(square)), 36) << "frame " << t;
        EXPECT_EQ(cv::countNonZero(mask) - cv::countNonZero(mask(square)), 0) << "frame " << t;
    }
    // Where the square has passed, the background component still leads.
    EXPECT_EQ(model.ranked(10, 3, 0)->mean[2], 180.f);
}

TEST(GaussianBackground, DecayDropsWeakComponentsAndEqualFitsKeepTheirOrder) {
    gaussian_background model;
    model.m_init_var = 0.04f;
    model.m_window = 2;  // rho 0.5: fast decay
    ASSERT_EQ(model.init(frame(1, 1, {10, 10, 10})), 1);
    cv::Mat mask(1, 1, CV_8UC1);
    model.update(frame(1, 1, {200, 200, 200}), mask);  // second component made
    EXPECT_EQ(mask.at<uchar>(0, 0), 255);
    for (int i = 0; i < 40; ++i) model.update(frame(1, 1, {10, 10, 10}), mask);
    EXPECT_EQ(mask.at<uchar>(0, 0), 0);
    EXPECT_EQ(model.ranked(0, 0, 1)->weight, 0.f);  // dropped at 0.001 or below
    EXPECT_FLOAT_EQ(model.ranked(0, 0, 0)->weight, 1.f);
}

TEST(GaussianBackground, RefusesFramesAndSettingsItCannotUse) {
    gaussian_background model;
    {
        selftest_testing::capture([&] { EXPECT_EQ(model.init(frame(5, 5, {0, 0, 0})), 0); });  // m_init_var unset
    }
    model.m_init_var = 0.04f;
    ASSERT_EQ(model.init(frame(5, 5, {1, 1, 1})), 1);
    cv::Mat mask(5, 5, CV_8UC1, cv::Scalar(9));
    struct Bad {
        cv::Mat src;
        cv::Mat mask;
    } cases[] = {
        {frame(4, 5, {200, 200, 200}), cv::Mat(4, 5, CV_8UC1, cv::Scalar(9))},
        {frame(5, 5, {200, 200, 200}), cv::Mat(5, 5, CV_8UC3, cv::Scalar(9))},
        {cv::Mat(5, 5, CV_8UC1, cv::Scalar(200)), mask.clone()},
    };
    for (Bad& b : cases) {
        const cv::Mat before = b.mask.clone();
        model.update(b.src, b.mask);
        EXPECT_EQ(cv::norm(before, b.mask, cv::NORM_INF), 0.0);
    }
    EXPECT_FLOAT_EQ(model.ranked(0, 0, 0)->weight, 1.f);
    EXPECT_EQ(model.ranked(0, 0, 1)->weight, 0.f);

    // Without replacement every weight decays; an all-zero pixel stays
    // finite instead of dividing by zero.
    gaussian_background keep;
    keep.m_init_var = 0.04f;
    keep.m_replace = 0;
    keep.m_window = 1;  // rho 1: one step empties the weights
    ASSERT_EQ(keep.init(frame(1, 1, {0, 0, 0})), 1);
    cv::Mat m(1, 1, CV_8UC1);
    keep.update(frame(1, 1, {255, 255, 255}), m);
    keep.update(frame(1, 1, {255, 255, 255}), m);
    EXPECT_TRUE(std::isfinite(keep.ranked(0, 0, 0)->weight));
    EXPECT_EQ(m.at<uchar>(0, 0), 255);
}
