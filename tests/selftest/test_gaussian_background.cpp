// The two-component Gaussian background model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "selftest/gaussian_background.h"
#include "selftest/selftest.h"
#include "tests/selftest/selftest_test_support.h"
#include "tests/support/scoped_threads.h"

namespace {

// One colour everywhere, so every pixel goes through the same steps and a test may look at a
// single one.
cv::Mat frame(int rows, int cols, cv::Scalar colour) { return cv::Mat(rows, cols, CV_8UC3, colour); }

}  // namespace

TEST(GaussianBackground, AFrameUnlikeTheBackgroundMakesASecondComponentAndIsForeground) {
    gaussian_background model;
    // A variance of 0.04 is a deviation of 0.2, so a jump of about 100 per channel is far from the
    // background. It has to be set before init, which refuses to start without it.
    model.m_init_var = 0.04f;
    ASSERT_EQ(model.init(frame(5, 5, {3, 2, 1})), 1);
    // 7 is neither of the two mask values, so a pixel that update skipped would show up in the
    // count.
    cv::Mat mask(5, 5, CV_8UC1, cv::Scalar(7));
    model.update(frame(5, 5, {103, 102, 100}), mask);
    EXPECT_EQ(cv::countNonZero(mask == 255), 25);
    const auto* first = model.ranked(2, 3, 0);
    const auto* second = model.ranked(2, 3, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->mean[0], 3.f);  // the old background keeps its rank
    // The background's weight 1 decays by 0.005 to 0.995 and the new component enters with 0.05.
    // Both are divided by their sum, 1.045, which gives about 0.952 and 0.048.
    EXPECT_NEAR(first->weight, 0.995 / 1.045, 1e-6);
    EXPECT_NEAR(second->weight, 0.05 / 1.045, 1e-6);
    EXPECT_EQ(second->mean[2], 100.f);
    EXPECT_FLOAT_EQ(second->variance, 0.04f);
    // The routine itself prints nothing.
    EXPECT_EQ(selftest_testing::capture(test_gaussian_background), "");
}

TEST(GaussianBackground, LearnsASyntheticSequenceAndFindsTheMovingSquare) {
    gaussian_background model;
    // Deviation 5 per channel: the noise of at most 2 stays well within it, while the square
    // differs by 70 or more.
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
        // At t = 0 the square covers columns 2 to 7, including the pixel at row 10, column 3
        // examined at the end. At t = 11 it ends at column 29, still inside the 32.
        const cv::Rect square(2 + 2 * t, 8, 6, 6);
        f(square).setTo(cv::Scalar(250, 250, 250));
        model.update(f, mask);
        EXPECT_EQ(cv::countNonZero(mask(square)), 36) << "frame " << t;
        // Taking away the count inside the square leaves the background pixels wrongly marked,
        // which must be none.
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
    // Halving takes even a weight of 1 below 0.001 in ten steps (1 / 1024), so 40 frames leave a
    // wide margin.
    for (int i = 0; i < 40; ++i) model.update(frame(1, 1, {10, 10, 10}), mask);
    EXPECT_EQ(mask.at<uchar>(0, 0), 0);
    // A dropped component can still be asked for by rank; it is recognised by a weight of exactly
    // 0.
    EXPECT_EQ(model.ranked(0, 0, 1)->weight, 0.f);  // dropped at 0.001 or below
    EXPECT_FLOAT_EQ(model.ranked(0, 0, 0)->weight, 1.f);
}

TEST(GaussianBackground, RefusesFramesAndSettingsItCannotUse) {
    gaussian_background model;
    {
        // capture keeps the console text of the refused init out of the test output; the return
        // value is checked inside the lambda.
        selftest_testing::capture([&] { EXPECT_EQ(model.init(frame(5, 5, {0, 0, 0})), 0); });  // m_init_var unset
    }
    model.m_init_var = 0.04f;
    ASSERT_EQ(model.init(frame(5, 5, {1, 1, 1})), 1);
    cv::Mat mask(5, 5, CV_8UC1, cv::Scalar(9));
    // Each case breaks one condition: a frame size other than the model's, a three-channel mask, a
    // one-channel frame.
    struct Bad {
        cv::Mat src;
        cv::Mat mask;
    } cases[] = {
        {frame(4, 5, {200, 200, 200}), cv::Mat(4, 5, CV_8UC1, cv::Scalar(9))},
        {frame(5, 5, {200, 200, 200}), cv::Mat(5, 5, CV_8UC3, cv::Scalar(9))},
        {cv::Mat(5, 5, CV_8UC1, cv::Scalar(200)), mask.clone()},
    };
    for (Bad& b : cases) {
        // Copying a cv::Mat shares its pixels, so only a clone can show whether update wrote to
        // the mask.
        const cv::Mat before = b.mask.clone();
        model.update(b.src, b.mask);
        EXPECT_EQ(cv::norm(before, b.mask, cv::NORM_INF), 0.0);
    }
    // The model must be untouched as well: had one of the 200-valued frames been learned, a second
    // component would carry weight.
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
    // The first update takes the only weight to 0 and, without replacement, nothing takes its
    // place. The second starts from a sum of zero, where normalising could give a NaN.
    keep.update(frame(1, 1, {255, 255, 255}), m);
    keep.update(frame(1, 1, {255, 255, 255}), m);
    EXPECT_TRUE(std::isfinite(keep.ranked(0, 0, 0)->weight));
    EXPECT_EQ(m.at<uchar>(0, 0), 255);
}

namespace {

// FNV-1a over bytes.
void fnv(std::uint64_t& h, const void* p, std::size_t n) {
    // h is carried on from call to call, so many small pieces hash like one long stream, and the
    // order of the calls is part of the result.
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= b[i];
        // Unsigned overflow wraps modulo 2^64, which the hash relies on.
        h *= 1099511628211ull;
    }
}

}  // namespace

// Reference outputs on a fixed sequence: every frame's mask and, at the end,
// every pixel's two ranked components, bit for bit, with and without
// replacement and with a background image to start from.
TEST(GaussianBackground, MasksAndParametersMatchTheReferenceBitForBit) {
    struct Case {
        int replace, window;
        float init_var, match_sigmas, bg_threshold;
        bool start_image;
        std::uint64_t masks, parameters;
    };
    const Case cases[] = {
        {1, 200, 36.0f, 2.5f, 0.5f, false, 1501753714478546217ull, 14778443461380555068ull},
        {1, 12, 9.0f, 2.0f, 0.3f, true, 18020865717682978585ull, 1407749506621636981ull},
        {0, 30, 25.0f, 3.0f, 0.6f, false, 18245638315481883414ull, 2038248371231250326ull},
    };
    const int rows = 61, cols = 83;
    // The seed fixes the whole sequence. Background and noise draw from this one generator in
    // turn, so an extra or reordered draw changes every later frame and with it the reference
    // values.
    cv::RNG rng(404);
    cv::Mat background(rows, cols, CV_8UC3);
    rng.fill(background, cv::RNG::UNIFORM, 20, 236);
    cv::GaussianBlur(background, background, cv::Size(5, 5), 1.5);
    std::vector<cv::Mat> frames;
    for (int t = 0; t < 40; ++t) {
        cv::Mat f = background.clone();
        // Noise is negative as often as positive, hence the signed type; the add then clamps the
        // sum to 0..255.
        cv::Mat noise(rows, cols, CV_16SC3);
        // Frames 3, 10, 17 and so on get much stronger noise, to strain the matching.
        rng.fill(noise, cv::RNG::NORMAL, 0, t % 7 == 3 ? 20 : 3);
        cv::add(f, noise, f, cv::noArray(), CV_8UC3);
        // Objects crossing, one that stops for a while, a lighting change.
        cv::rectangle(f, cv::Rect(2 + 2 * t, 10, 12, 18), cv::Scalar(240, 30, 30), cv::FILLED);
        // The centre moves from x = 70 to x = 50 and stays there from frame 20 on, long enough to
        // be learned in part.
        cv::circle(f, cv::Point(70 - std::min(t, 20), 40), 7, cv::Scalar(10, 200, 90), cv::FILLED);
        if (t >= 25) f(cv::Rect(0, 45, cols, 16)) += cv::Scalar(30, 30, 30);
        frames.push_back(f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "replace " << c.replace << " window " << c.window);
        gaussian_background model;
        model.m_replace = c.replace;
        model.m_window = c.window;
        model.m_init_var = c.init_var;
        model.m_match_sigmas = c.match_sigmas;
        model.m_bg_threshold = c.bg_threshold;
        // The model is given a pointer, not a copy, and it must be set before init, which builds
        // the starting state.
        if (c.start_image) model.m_bg_image = &background;
        ASSERT_EQ(model.init(frames[0]), 1);
        // Two separate hashes tell whether a mismatch lies in the masks or in the learned
        // components.
        std::uint64_t masks = 1469598103934665603ull, parameters = 1469598103934665603ull;
        cv::Mat mask(rows, cols, CV_8UC1);
        for (const cv::Mat& f : frames) {
            model.update(f, mask);
            for (int r = 0; r < rows; ++r) fnv(masks, mask.ptr(r), std::size_t(cols));
        }
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < cols; ++col)
                for (int rank = 0; rank < 2; ++rank) {
                    const gaussian_background::component* k = model.ranked(r, col, rank);
                    ASSERT_NE(k, nullptr);
                    // Raw bytes are hashed, so the layout of component counts too: a new or moved
                    // field changes the result even when the values agree.
                    fnv(parameters, k, sizeof *k);
                }
        EXPECT_EQ(masks, c.masks);
        EXPECT_EQ(parameters, c.parameters);
    }
}

// Rows are shared out over threads: the model and the masks do not depend on
// how many, and match the reference bit for bit.
TEST(GaussianBackground, ResultsDoNotDependOnTheThreadCount) {
    const int rows = 240, cols = 331;
    cv::RNG rng(9);
    cv::Mat background(rows, cols, CV_8UC3);
    rng.fill(background, cv::RNG::UNIFORM, 20, 236);
    std::vector<std::uint64_t> results;
    for (int threads : {1, 3, 8}) {
        // The object needs a name: an unnamed temporary would be destroyed at the end of this
        // statement, before the model runs.
        const testing_support::scoped_threads in_force(threads);
        gaussian_background model;
        model.m_init_var = 16.0f;
        model.m_window = 10;
        ASSERT_EQ(model.init(background), 1);
        std::uint64_t h = 1469598103934665603ull;
        cv::Mat mask(rows, cols, CV_8UC1);
        // Seeded anew for each thread count, so all three passes see the same frames.
        cv::RNG frames(3);
        for (int t = 0; t < 6; ++t) {
            cv::Mat f = background.clone(), noise(rows, cols, CV_16SC3);
            frames.fill(noise, cv::RNG::NORMAL, 0, 6);
            cv::add(f, noise, f, cv::noArray(), CV_8UC3);
            cv::rectangle(f, cv::Rect(10 + 20 * t, 30, 40, 90), cv::Scalar(250, 20, 20), cv::FILLED);
            model.update(f, mask);
            for (int r = 0; r < rows; ++r) fnv(h, mask.ptr(r), std::size_t(cols));
        }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (int rank = 0; rank < 2; ++rank)
                    fnv(h, model.ranked(r, c, rank), sizeof(gaussian_background::component));
        results.push_back(h);
    }
    // The fixed value catches a change that alters all thread counts alike, which comparing the
    // passes with each other would not.
    EXPECT_EQ(results[0], 14299582394285326433ull);  // the reference: masks and parameters on one thread
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}
