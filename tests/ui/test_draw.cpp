// Eigen-solver, covariance ellipse, cross markers and the magnified view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ui/TKADraw.h"

namespace {

// For integer points the rectangle counts pixels inclusively: x from 30 to 70 gives width 41, so
// the last column is x + width - 1.
cv::Rect bounds(const std::vector<cv::Point>& points) { return cv::boundingRect(points); }

TEST(JacobiEigen, TwoByTwoExample) {
    float a[4] = {4, 1, 1, 1};
    float v[4], e[2];
    ASSERT_EQ(jacobi_eigen(a, v, e, 2, 0.0f), 1);
    // The trace is 5 and the determinant 4 * 1 - 1 * 1 = 3, so the eigenvalues are (5 + sqrt(13))
    // / 2 = 4.3028 and (5 - sqrt(13)) / 2 = 0.6972.
    EXPECT_NEAR(e[0], 4.3028f, 1e-3);
    EXPECT_NEAR(e[1], 0.6972f, 1e-3);
    // For 4.3028 the first row gives y = 0.3028 x; scaled to length 1 that is (0.9571, 0.2898).
    // The sign matters as well, because the ellipse test below expects its first point on this
    // side.
    EXPECT_NEAR(v[0], 0.9571f, 1e-3);
    EXPECT_NEAR(v[1], 0.2898f, 1e-3);
    // Row i of V is the unit eigenvector of E[i].
    const float m[4] = {4, 1, 1, 1};
    for (int i = 0; i < 2; ++i) {
        float x = v[2 * i], y = v[2 * i + 1];
        EXPECT_NEAR(x * x + y * y, 1.0f, 1e-5);
        EXPECT_NEAR(m[0] * x + m[1] * y, e[i] * x, 1e-4);
        EXPECT_NEAR(m[2] * x + m[3] * y, e[i] * y, 1e-4);
    }
}

// With nothing off the diagonal the vectors stay the identity and the values keep their places, 1,
// 7, 3. No rounding enters, which is why exact comparison works here. A caller that wants the
// largest value first has to look for it.
TEST(JacobiEigen, DiagonalNeedsNoRotationAndStaysUnsorted) {
    float a[9] = {1, 0, 0, 0, 7, 0, 0, 0, 3};
    float v[9], e[3];
    ASSERT_EQ(jacobi_eigen(a, v, e, 3, 1e-9f), 1);
    EXPECT_EQ(e[0], 1.0f);
    EXPECT_EQ(e[1], 7.0f);
    EXPECT_EQ(e[2], 3.0f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(v[i * 3 + j], i == j ? 1.0f : 0.0f);
}

TEST(JacobiEigen, FourByFourEigenpairs) {
    const float m[16] = {4, 1, 2, 0.5f, 1, 3, 0, 1, 2, 0, 5, 1.5f, 0.5f, 1, 1.5f, 2};
    float a[16], v[16], e[4];
    std::copy(m, m + 16, a);
    ASSERT_EQ(jacobi_eigen(a, v, e, 4, 0.0f), 1);
    float trace = 0, sum = 0;
    for (int i = 0; i < 4; ++i) {
        // Index i * 5 walks the diagonal of a 4 x 4 matrix: 4 + 3 + 5 + 2 = 14. Rotations keep the
        // trace, so the eigenvalues must add up to the same number.
        trace += m[i * 5];
        sum += e[i];
        for (int r = 0; r < 4; ++r) {
            float av = 0;
            for (int c = 0; c < 4; ++c) av += m[r * 4 + c] * v[i * 4 + c];
            EXPECT_NEAR(av, e[i] * v[i * 4 + r], 1e-3) << "pair " << i << " row " << r;
        }
    }
    EXPECT_NEAR(sum, trace, 1e-4);
}

TEST(JacobiEigen, RefusesMissingBuffersAndEmptySize) {
    // The matrix is valid, so each call below is refused for its one bad argument alone.
    float a[4] = {1, 0, 0, 1}, v[4], e[2];
    EXPECT_EQ(jacobi_eigen(nullptr, v, e, 2, 0), 0);
    EXPECT_EQ(jacobi_eigen(a, nullptr, e, 2, 0), 0);
    EXPECT_EQ(jacobi_eigen(a, v, nullptr, 2, 0), 0);
    EXPECT_EQ(jacobi_eigen(a, v, e, 0, 0), 0);
}

TEST(CovarianceEllipse, SixtyThreePointsFirstAlongTheLargeAxis) {
    const float cov[4] = {4, 1, 1, 1};
    std::vector<cv::Point> points;
    ASSERT_TRUE(covariance_ellipse_points(cov, 0.25f, 100, 100, points));
    ASSERT_EQ(points.size(), 63u);
    // The large half axis is 10 * 0.25 * sqrt(4.3028) = 5.19 long. Along (0.9571, 0.2898) it ends
    // 4.96 to the right and 1.50 up, as image y grows downwards: (104.96, 98.50), cut to (104, 98)
    // and not rounded.
    EXPECT_EQ(points[0], cv::Point(104, 98));
}

TEST(CovarianceEllipse, AxisParallelHalfAxesFollowTheScale) {
    const float cov[4] = {16, 0, 0, 4};
    // The cached unit circle must follow every change of scale.
    for (float scale : {0.25f, 1.0f, 0.5f, 0.25f}) {
        std::vector<cv::Point> points;
        ASSERT_TRUE(covariance_ellipse_points(cov, scale, 200, 150, points));
        ASSERT_EQ(points.size(), 63u) << "scale " << scale;
        cv::Rect box = bounds(points);
        // A half axis is 10 * scale * the square root of its eigenvalue, here sqrt(16) = 4 and
        // sqrt(4) = 2. At scale 0.25 that is 10 by 5, so the box runs from 190 to 210 and from 145
        // to 155. The tolerance of 1.5 covers the cut to whole pixels and points that miss the
        // exact extremes.
        double ax = 10 * scale * 4, ay = 10 * scale * 2;
        EXPECT_NEAR(box.x, 200 - ax, 1.5) << "scale " << scale;
        EXPECT_NEAR(box.x + box.width - 1, 200 + ax, 1.5) << "scale " << scale;
        EXPECT_NEAR(box.y, 150 - ay, 1.5) << "scale " << scale;
        EXPECT_NEAR(box.y + box.height - 1, 150 + ay, 1.5) << "scale " << scale;
    }
}

TEST(CovarianceEllipse, NegativeEigenvalueFlattensInsteadOfGivingGarbage) {
    const float cov[4] = {4, 0, 0, -9};
    std::vector<cv::Point> points;
    ASSERT_TRUE(covariance_ellipse_points(cov, 1.0f, 50, 50, points));
    ASSERT_EQ(points.size(), 63u);
    cv::Rect box = bounds(points);
    // The eigenvalue -9 has no real square root and counts as a half axis of 0, so all points
    // share row 50. The other axis is intact: 10 * 1 * sqrt(4) = 20 on each side, from 30 to 70.
    EXPECT_EQ(box.y, 50);
    EXPECT_EQ(box.height, 1);
    EXPECT_NEAR(box.x, 30, 1.5);
    EXPECT_NEAR(box.x + box.width - 1, 70, 1.5);

    cv::Mat image(100, 100, CV_8UC3, cv::Scalar::all(0));
    draw_covariance_ellipse(image, cov, 1.0f, 50, 50, cv::Scalar(255, 255, 255), 1);
    cv::Mat grey;
    // boundingRect accepts a mask only with one channel, hence the conversion.
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    cv::Rect ink = cv::boundingRect(grey);
    EXPECT_EQ(ink.y, 50);
    EXPECT_EQ(ink.height, 1);
}

TEST(CovarianceEllipse, NonFiniteCovarianceDrawsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The last matrix is finite, but its half axes would be 10 * sqrt(1e38) = 1e20 pixels, far
    // beyond an int coordinate, so it must be refused as well.
    const float cases[][4] = {{nan, 0, 0, 1}, {1, inf, inf, 1}, {1e38f, 0, 0, 1e38f}};
    for (const auto& cov : cases) {
        std::vector<cv::Point> points;
        EXPECT_FALSE(covariance_ellipse_points(cov, 1.0f, 50, 50, points));
        EXPECT_TRUE(points.empty());
        cv::Mat image(100, 100, CV_8UC1, cv::Scalar(0));
        draw_covariance_ellipse(image, cov, 1.0f, 50, 50, cv::Scalar(255), 1);
        EXPECT_EQ(cv::countNonZero(image), 0);
    }
}

TEST(CovarianceEllipse, DrawsTheClosedPolygonAndIgnoresAnEmptyImage) {
    const float cov[4] = {9, 0, 0, 9};
    cv::Mat image(60, 60, CV_8UC1, cv::Scalar(0));
    // The radius is 10 * 1 * 3 = 30, so the circle spans 0 to 60 and just leaves the 60-pixel
    // image. Drawing therefore has to cope with clipping too.
    draw_covariance_ellipse(image, cov, 1.0f, 30, 30, cv::Scalar(255), 1);
    std::vector<cv::Point> points;
    ASSERT_TRUE(covariance_ellipse_points(cov, 1.0f, 30, 30, points));
    cv::Mat expected(60, 60, CV_8UC1, cv::Scalar(0));
    cv::polylines(expected, std::vector<std::vector<cv::Point>>{points}, true, cv::Scalar(255), 1, 8);
    EXPECT_EQ(cv::countNonZero(image != expected), 0);

    cv::Mat empty;
    draw_covariance_ellipse(empty, cov, 1.0f, 30, 30, cv::Scalar(255), 1);
    EXPECT_TRUE(empty.empty());
    TKADraw unbound;
    unbound.draw_covariance_ellipse(cov, 1.0f, 30, 30, cv::Scalar(255), 1);  // no image: nothing
}

TEST(Markers, CrossAndRotatedCross) {
    TKADraw draw;
    EXPECT_EQ(draw.set_image(cv::Mat()), 0);
    draw.draw_cross(10, 10, cv::Scalar(255), 1);  // unbound: nothing happens

    cv::Mat plus(40, 40, CV_8UC1, cv::Scalar(0));
    ASSERT_EQ(draw.set_image(plus), 1);
    draw.draw_cross(20, 20, cv::Scalar(255), 1);
    // Each arm reaches 5 pixels to both sides of the centre, which makes 11 pixels per line; the
    // two share the centre, so 11 + 11 - 1 = 21.
    EXPECT_EQ(cv::countNonZero(plus), 21);
    EXPECT_EQ(cv::boundingRect(plus), cv::Rect(15, 15, 11, 11));

    // A rotated cross at angle 0 is the plain cross; at 45 degrees its ends
    // lie on the diagonals, marker_size away from the centre.
    cv::Mat rotated(40, 40, CV_8UC1, cv::Scalar(0));
    draw.set_image(rotated);
    draw.draw_rotated_cross(20, 20, cv::Scalar(255), 1, 0.0f);
    EXPECT_EQ(cv::countNonZero(rotated != plus), 0);

    cv::Mat diagonal(40, 40, CV_8UC1, cv::Scalar(0));
    draw.set_image(diagonal);
    draw.draw_rotated_cross(20, 20, cv::Scalar(255), 1, static_cast<float>(CV_PI / 4));
    // At 45 degrees the ends lie 5 * 0.7071 = 3.54 from the centre on each axis: 16.46 and 23.54,
    // cut to 16 and 23.
    EXPECT_EQ(diagonal.at<uchar>(16, 16), 255);
    EXPECT_EQ(diagonal.at<uchar>(23, 23), 255);
    // Row 20, column 24 is on an arm of the upright cross, so a marker that ignored the angle
    // would light it.
    EXPECT_EQ(diagonal.at<uchar>(20, 24), 0);
}

TEST(MagnifyImage, RefusalsLeaveTheDestinationAlone) {
    TKADraw draw;
    cv::Mat src8(8, 10, CV_8UC1, cv::Scalar(7));
    // The odd size and the value 42 show whether a refused call reallocated or painted the
    // destination.
    cv::Mat dst(3, 3, CV_8UC1, cv::Scalar(42));
    struct Case {
        const char* what;
        cv::Mat src;
        int cell, method;
    };
    const Case cases[] = {
        {"cell 4 is even", src8, 4, 1},
        {"cell 1 is too small", src8, 1, 1},
        {"unknown method", src8, 5, 3},
        {"16-bit source for method 1", cv::Mat(8, 10, CV_16UC1, cv::Scalar(1)), 5, 1},
        {"3-channel source for method 2", cv::Mat(8, 10, CV_8UC3, cv::Scalar::all(1)), 5, 2},
    };
    // Passed in every case, so that the method 2 case fails for its source type and not for absent
    // options.
    MagnifyOptions options;
    for (const Case& c : cases) {
        EXPECT_EQ(draw.drawMagnifyImage(c.src, dst, c.cell, 1, cv::Scalar(255), c.method, &options), 0) << c.what;
        EXPECT_EQ(dst.size(), cv::Size(3, 3)) << c.what;
        EXPECT_EQ(dst.at<uchar>(1, 1), 42) << c.what;
    }
    EXPECT_EQ(draw.cell_pitch, 0);
    // Before any magnified view a point maps to itself (no division by zero).
    EXPECT_EQ(draw.scale_point(69, 55), cv::Point(69, 55));
}

TEST(MagnifyImage, MethodOneEnlargesCellsWithAGrid) {
    TKADraw draw;
    cv::Mat src(8, 10, CV_8UC1);
    // Every source pixel gets its own value, 0 to 79, so a swapped row and column or a shifted
    // cell shows up.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c) src.at<uchar>(r, c) = static_cast<uchar>(r * 10 + c);
    cv::Mat dst;
    ASSERT_EQ(draw.drawMagnifyImage(src, dst, 5, 1, cv::Scalar(255), 1, nullptr), 1);
    EXPECT_EQ(dst.size(), cv::Size(70, 56));
    EXPECT_EQ(dst.type(), CV_8UC1);
    // The pitch is the cell plus a grid line on both sides, 5 + 2 * 1 = 7, which gives 10 * 7 = 70
    // by 8 * 7 = 56 pixels. scale_point divides by it and drops the rest: 69 / 7 is 9 and 13 / 7
    // is 1.
    EXPECT_EQ(draw.cell_pitch, 7);
    EXPECT_EQ(draw.scale_point(69, 55), cv::Point(9, 7));
    EXPECT_EQ(draw.scale_point(7, 13), cv::Point(1, 1));
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c) ASSERT_EQ(dst.at<uchar>(r * 7 + 3, c * 7 + 3), src.at<uchar>(r, c));
    EXPECT_EQ(dst.at<uchar>(3, 7), 255) << "grid line at x = 7";
    EXPECT_EQ(dst.at<uchar>(14, 3), 255) << "grid line at y = 14";

    // A destination of the right size is reused.
    uchar* before = dst.data;
    ASSERT_EQ(draw.drawMagnifyImage(src, dst, 5, 1, cv::Scalar(255), 1, nullptr), 1);
    EXPECT_EQ(dst.data, before);
}

TEST(MagnifyImage, MethodOneScalesFloatsToTheMaximum) {
    TKADraw draw;
    cv::Mat src = (cv::Mat_<float>(1, 3) << 0.5f, 1.0f, 2.0f);
    cv::Mat dst;
    ASSERT_EQ(draw.drawMagnifyImage(src, dst, 3, 0, cv::Scalar(0), 1, nullptr), 1);
    EXPECT_EQ(dst.size(), cv::Size(9, 3));
    // The maximum 2.0 maps to 255, a factor of 127.5: 0.5 gives 63.75, rounded to 64, and 1.0
    // gives 127.5, rounded to 128. Without a grid the pitch is 3, so the cell centres are at x =
    // 1, 4 and 7.
    EXPECT_EQ(dst.at<uchar>(1, 1), 64);
    EXPECT_EQ(dst.at<uchar>(1, 4), 128);
    EXPECT_EQ(dst.at<uchar>(1, 7), 255);

    cv::Mat zeros(2, 2, CV_32FC1, cv::Scalar(-1.0f));
    ASSERT_EQ(draw.drawMagnifyImage(zeros, dst, 3, 0, cv::Scalar(0), 1, nullptr), 1);
    // dst still held the bright picture from above, so this also shows that it was painted anew.
    EXPECT_EQ(cv::countNonZero(dst), 0) << "no positive maximum: scale 0";
}

TEST(MagnifyImage, MethodTwoDrawsDirectionSegments) {
    TKADraw draw;
    MagnifyOptions options;
    options.use_fill_color = 1;
    options.fill_color = cv::Scalar(10, 20, 30);
    options.angle_unit = 90;
    options.segment_color = cv::Scalar(0, 0, 255);
    options.segment_thickness = 1;

    // Direction index 2 x 90 degrees - 180 degrees = 0: a segment to the right;
    // -1 marks an empty element.
    cv::Mat field(1, 2, CV_16SC2);
    // Both elements carry 255 and differ only in the direction index, so the index alone decides
    // that the second stays empty.
    field.at<cv::Vec2s>(0, 0) = cv::Vec2s(2, 255);
    field.at<cv::Vec2s>(0, 1) = cv::Vec2s(-1, 255);
    cv::Mat dst;
    ASSERT_EQ(draw.drawMagnifyImage(field, dst, 9, 0, cv::Scalar(0), 2, &options), 1);
    ASSERT_EQ(dst.size(), cv::Size(18, 9));
    EXPECT_EQ(dst.type(), CV_8UC3);
    // half = 9 / 2 + 1 = 5: from (5, 5) to (10, 5).
    EXPECT_EQ(dst.at<cv::Vec3b>(5, 10), cv::Vec3b(0, 0, 255));
    // The second cell begins at x = 9, so the segment's end at x = 10 lies inside it. The check
    // above holds only while that cell's background does not cover the segment.
    EXPECT_EQ(dst.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 255));
    // One pixel left of the start is still background: the segment runs from the centre in one
    // direction only.
    EXPECT_EQ(dst.at<cv::Vec3b>(5, 4), cv::Vec3b(10, 20, 30));
    EXPECT_EQ(dst.at<cv::Vec3b>(5, 14), cv::Vec3b(10, 20, 30)) << "empty element: no segment";

    // Float field below the magnitude floor draws nothing; the background
    // comes from the grey image when no fill colour is asked for.
    options.use_fill_color = 0;
    options.background = cv::Mat(1, 1, CV_8UC1, cv::Scalar(77));
    cv::Mat flat(1, 1, CV_32FC2, cv::Scalar(1e-7f, 0.0f));
    ASSERT_EQ(draw.drawMagnifyImage(flat, dst, 5, 0, cv::Scalar(0), 2, &options), 1);
    // reshape(1) lays the three channels side by side, because countNonZero takes one channel and
    // the comparison must cover blue, green and red alike.
    EXPECT_EQ(cv::countNonZero(dst.reshape(1) != 77), 0);

    EXPECT_EQ(draw.drawMagnifyImage(field, dst, 9, 0, cv::Scalar(0), 2, nullptr), 0) << "method 2 needs options";
}

}  // namespace
