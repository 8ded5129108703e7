// The histogram bar chart: bins, grid rows, bar pixels, scaling, the window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "plot/CvHistogramImage.h"
#include "ui/display.h"

namespace {

const cv::Vec3b kBackground(220, 220, 220);
const cv::Vec3b kBar(100, 100, 255);
const cv::Vec3b kDark(70, 70, 70);
const cv::Vec3b kLight(100, 100, 100);

class HistogramImageTest : public ::testing::Test {
protected:
    std::shared_ptr<ui::FakeDisplay> screen = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride use{screen};
};

// Colour of each row of one column.
std::vector<cv::Vec3b> column(const cv::Mat& img, int x) {
    std::vector<cv::Vec3b> out;
    for (int y = 0; y < img.rows; ++y) out.push_back(img.at<cv::Vec3b>(y, x));
    return out;
}

// The rows of a column that hold grid colours, with which colour.
std::vector<std::pair<int, bool>> grid_rows(const cv::Mat& img, int x) {
    std::vector<std::pair<int, bool>> rows;  // (row, dark)
    for (int y = 0; y < img.rows; ++y) {
        const cv::Vec3b p = img.at<cv::Vec3b>(y, x);
        if (p == kDark || p == kLight) rows.push_back({y, p == kDark});
    }
    return rows;
}

}  // namespace

TEST(HistogramImageBins, CountAndAdd) {
    CvHistogramImage chart;
    chart.set_bin_count(5);
    chart.add_to_bin(2, 1.5f);
    chart.add_to_bin(2, 1.5f);
    EXPECT_EQ(chart.bins, (std::vector<float>{0, 0, 3.0f, 0, 0}));

    chart.set_bin_count(0);
    chart.set_bin_count(-3);
    EXPECT_EQ(chart.bins.size(), 5u);
    chart.add_to_bin(5, 1.0f);  // past the end: ignored, nothing else written
    chart.add_to_bin(0xFFFFFFFFu, 1.0f);
    EXPECT_EQ(chart.bins, (std::vector<float>{0, 0, 3.0f, 0, 0}));

    chart.set_bin_count(3);
    EXPECT_EQ(chart.bins, (std::vector<float>{0, 0, 0}));
}

// Two bins of 1 and 3 with the initial settings: 8 x 150 pixels, grid every
// 15 rows, bar 0 from row 100 down, bar 1 the full height.
TEST_F(HistogramImageTest, TwoBinExampleInPixels) {
    CvHistogramImage chart;
    chart.set_bin_count(2);
    chart.add_to_bin(0, 1.0f);
    chart.add_to_bin(1, 3.0f);
    chart.show();

    EXPECT_EQ(chart.width, 8);
    EXPECT_EQ(chart.maximum, 3.0f);
    ASSERT_EQ(chart.image.rows, 150);
    ASSERT_EQ(chart.image.cols, 8);
    ASSERT_EQ(chart.image.type(), CV_8UC3);

    for (int x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        const std::vector<cv::Vec3b> col = column(chart.image, x);
        for (int y = 0; y < 150; ++y) {
            cv::Vec3b want = kBackground;
            if (y >= 100)
                want = kBar;  // the bar lies over the grid lines at 105, 120, 135
            else if (y % 15 == 0 && y > 0)
                want = (y / 15) % 2 == 1 ? kDark : kLight;
            EXPECT_EQ(col[static_cast<size_t>(y)], want) << "row " << y;
        }
    }
    for (int x = 4; x < 8; ++x)
        for (const cv::Vec3b& p : column(chart.image, x)) EXPECT_EQ(p, kBar);

    ASSERT_EQ(screen->shown().size(), 1u);
    EXPECT_EQ(screen->shown()[0].window, "Histogram Image");
    EXPECT_EQ(cv::norm(screen->shown()[0].image, chart.image, cv::NORM_INF), 0.0);
}

TEST_F(HistogramImageTest, GridRowsFollowTheHeight) {
    struct Case {
        int height;
        std::vector<int> rows;
    };
    const std::vector<Case> cases = {
        {150, {15, 30, 45, 60, 75, 90, 105, 120, 135}},
        {120, {12, 24, 36, 48, 60, 72, 84, 96, 108}},
        {33, {3, 6, 9, 13, 16, 19, 23, 26, 29}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        CvHistogramImage chart;
        chart.height = c.height;
        chart.set_bin_count(3);  // all zero: no bars
        chart.show();
        std::vector<std::pair<int, bool>> want;
        for (size_t k = 0; k < c.rows.size(); ++k) want.push_back({c.rows[k], k % 2 == 0});
        EXPECT_EQ(grid_rows(chart.image, 5), want);
    }
}

// The engine-and-tools self-test: 41 bins of 10 pixels, height 120, a fixed
// maximum of 1.2 and a bell curve.
TEST_F(HistogramImageTest, BellCurveWithFixedMaximum) {
    CvHistogramImage chart;
    chart.width = 17;
    chart.height = 120;
    chart.bar_width = 10;
    chart.maximum = 1.2f;
    chart.fixed_maximum = 1;
    chart.set_bin_count(41);
    for (unsigned i = 0; i < 41; ++i) {
        const float d = (static_cast<float>(i) - 20.0f) / 6.0f;
        chart.add_to_bin(i, std::exp(-d * d / 2.0f));
    }
    chart.show();
    EXPECT_EQ(chart.width, 410);
    EXPECT_EQ(chart.image.cols, 410);
    EXPECT_EQ(chart.maximum, 1.2f);
    // The middle bin (1.0) reaches row 120 - 100 = 20; the row above is not bar.
    EXPECT_EQ(chart.image.at<cv::Vec3b>(20, 205), kBar);
    EXPECT_NE(chart.image.at<cv::Vec3b>(19, 205), kBar);
    // Adjacent bars touch: every column of the bottom row is bar.
    for (int x = 0; x < 410; ++x) EXPECT_EQ(chart.image.at<cv::Vec3b>(119, x), kBar) << x;
}

// Bars that leave the chart are clipped by the drawing; a scale of 0 or below
// draws no bars rather than dividing by it.
TEST_F(HistogramImageTest, OutOfRangeBinsAndScales) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> bins;
        int fixed;
        float maximum;
        std::vector<bool> bar_at_top;     // row 0 of each bar is bar colour
        std::vector<bool> bar_at_bottom;  // the last row of each bar is bar colour
    };
    const std::vector<Case> cases = {
        {"above a fixed maximum", {5.0f, 0.5f}, 1, 1.0f, {true, false}, {true, true}},
        {"negative bin", {-2.0f, 1.0f}, 0, 1.0f, {false, true}, {false, true}},
        {"all zero", {0.0f, 0.0f}, 0, 0.0f, {false, false}, {false, false}},
        {"all negative", {-1.0f, -3.0f}, 0, 0.0f, {false, false}, {false, false}},
        {"fixed maximum of 0", {1.0f, 2.0f}, 1, 0.0f, {false, false}, {false, false}},
        {"fixed negative maximum", {1.0f, 2.0f}, 1, -1.0f, {false, false}, {false, false}},
        {"huge and infinite bins", {1e30f, inf}, 1, 1e-30f, {true, true}, {true, true}},
        {"a NaN bin", {nan, 1.0f}, 0, 1.0f, {false, true}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvHistogramImage chart;
        chart.fixed_maximum = c.fixed;
        chart.maximum = c.maximum;
        chart.bins = c.bins;
        chart.show();
        EXPECT_EQ(chart.maximum, c.maximum);
        ASSERT_EQ(chart.image.rows, 150);
        for (size_t i = 0; i < c.bins.size(); ++i) {
            const int x = static_cast<int>(i) * chart.bar_width + 1;
            EXPECT_EQ(chart.image.at<cv::Vec3b>(0, x) == kBar, c.bar_at_top[i]) << "bin " << i;
            EXPECT_EQ(chart.image.at<cv::Vec3b>(149, x) == kBar, c.bar_at_bottom[i]) << "bin " << i;
        }
    }
}

TEST_F(HistogramImageTest, ImageGrowsAndShrinksItsViewAndRedrawsEveryPixel) {
    CvHistogramImage chart;
    chart.set_bin_count(10);
    chart.add_to_bin(9, 1.0f);
    chart.show();
    ASSERT_EQ(chart.image.cols, 40);
    const cv::Size first_backing = chart.image.backing().size();

    // More bins: a larger picture.
    chart.set_bin_count(200);
    chart.add_to_bin(0, 1.0f);
    chart.show();
    EXPECT_EQ(chart.image.cols, 800);
    EXPECT_GE(chart.image.backing().cols, 800);
    EXPECT_GT(chart.image.backing().cols, first_backing.width);

    // Fewer bins: a smaller view of the same storage, with nothing left over
    // from the wide chart (bar 9 of the first chart is gone).
    const uchar* storage = chart.image.backing().data;
    chart.set_bin_count(10);
    chart.add_to_bin(0, 2.0f);
    chart.show();
    EXPECT_EQ(chart.image.cols, 40);
    EXPECT_EQ(chart.image.backing().data, storage);
    EXPECT_EQ(chart.image.at<cv::Vec3b>(149, 37), kBackground);
    EXPECT_EQ(chart.image.at<cv::Vec3b>(149, 1), kBar);
    EXPECT_EQ(screen->shown().size(), 3u);
    EXPECT_EQ(screen->created(), (std::vector<std::string>{"Histogram Image"}));
}

TEST_F(HistogramImageTest, WithoutBinsTheLastChartIsShownAgain) {
    CvHistogramImage chart;
    chart.show();  // nothing drawn yet: the window only
    EXPECT_EQ(screen->created(), (std::vector<std::string>{"Histogram Image"}));
    EXPECT_TRUE(screen->shown().empty());
    EXPECT_EQ(chart.window_created, 1);

    chart.set_bin_count(2);
    chart.add_to_bin(1, 1.0f);
    chart.show();
    const cv::Mat drawn = chart.image.clone();
    chart.bins.clear();
    chart.show();
    ASSERT_EQ(screen->shown().size(), 2u);
    EXPECT_EQ(cv::norm(screen->shown()[1].image, drawn, cv::NORM_INF), 0.0);
    EXPECT_EQ(screen->created().size(), 1u);
}
