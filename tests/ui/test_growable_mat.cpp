/*
 * Checks a matrix whose visible part is a view onto the top-left of a larger backing allocation.
 * Create makes the backing and view, resize changes the view and reallocates when it no longer
 * fits, reserve enlarges only the backing, and release drops both. The tests read results through
 * the inherited cv::Mat members for the view and through backing() for the allocation. Calls take
 * rows before columns, while cv::Size puts width first, so expected sizes look swapped. A return
 * of 1 means done and 0 means refused.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "ui/CvGrowableMat.h"

namespace {

// True when the view's pixels lie inside the backing's memory.
bool view_inside_backing(const CvGrowableMat& g) {
    // An empty view has no pixels to address, so it passes; the 0x0 resize case relies on this.
    if (g.empty()) return true;
    const uchar* first = g.backing().data;
    const uchar* last = g.backing().dataend;
    // A cv::Mat header narrowed to a sub-rectangle keeps datastart at the start of the whole
    // allocation, so equality here ties the view to this backing and not to another buffer.
    return g.datastart == first && g.data >= first && g.dataend <= last;
}

}  // namespace

TEST(GrowableMat, CreateSizesBackingAndView) {
    struct Case {
        // rr and rc are the reserved rows and columns. A zero does not excuse the other value: 5x0
        // for a 10x10 view is refused, as is 20x9, where only the columns fall short.
        int rows, cols, type, rr, rc;
        int result;
        cv::Size backing;  // width = cols, height = rows
        cv::Size view;
    } cases[] = {
        {1, 1, CV_8UC3, 300, 200, 1, {200, 300}, {1, 1}},
        {1, 1, CV_8UC3, 0, 0, 1, {1, 1}, {1, 1}},
        {10, 20, CV_8UC3, 0, 30, 1, {20, 10}, {20, 10}},  // one reserve 0: exact
        {10, 10, CV_8UC3, 10, 10, 1, {10, 10}, {10, 10}},
        {4, 5, 0, 8, 8, 1, {8, 8}, {5, 4}},
        // refused
        {10, 10, CV_8UC3, 5, 0, 0, {0, 0}, {0, 0}},
        {10, 10, CV_8UC3, 20, 9, 0, {0, 0}, {0, 0}},
        {0, 10, CV_8UC3, 0, 0, 0, {0, 0}, {0, 0}},
        {10, -1, CV_8UC3, 0, 0, 0, {0, 0}, {0, 0}},
        {10, 10, CV_8UC3, -5, 20, 0, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " reserve " << c.rr << "x" << c.rc);
        CvGrowableMat g;
        EXPECT_EQ(g.create(c.rows, c.cols, c.type, c.rr, c.rc), c.result);
        EXPECT_EQ(g.backing().size(), c.backing);
        EXPECT_EQ(g.size(), c.view);
        EXPECT_EQ(g.has_backing(), c.result == 1);
        if (c.result) {
            // Type 0 is also the value of CV_8UC1, so asking for that type yields CV_64FC1
            // instead.
            EXPECT_EQ(g.type(), c.type == 0 ? CV_64FC1 : c.type);
            EXPECT_TRUE(view_inside_backing(g));
            // countNonZero accepts one channel only; reshape(1) spreads the channels out as extra
            // columns.
            EXPECT_EQ(cv::countNonZero(g.backing().reshape(1)), 0) << "a new backing is zeroed";
        }
    }
}

TEST(GrowableMat, SecondCreateResizesForSameTypeAndReplacesForAnother) {
    CvGrowableMat g;
    ASSERT_EQ(g.create(1, 1, CV_8UC3, 300, 200), 1);
    const uchar* first = g.backing().data;
    // 20x30 fits the 300x200 backing, so the allocation stays and the 1000x1000 reserve has no
    // effect.
    ASSERT_EQ(g.create(20, 30, CV_8UC3, 1000, 1000), 1);
    EXPECT_EQ(g.backing().data, first) << "same type only resizes";
    EXPECT_EQ(g.backing().size(), cv::Size(200, 300));
    EXPECT_EQ(g.size(), cv::Size(30, 20));

    // Another type cannot share the old memory layout; with no reserve the new backing is exactly
    // 5 rows by 6 columns.
    ASSERT_EQ(g.create(5, 6, CV_32FC1, 0, 0), 1);
    EXPECT_EQ(g.backing().type(), CV_32FC1);
    EXPECT_EQ(g.backing().size(), cv::Size(6, 5));
    EXPECT_EQ(g.type(), CV_32FC1);
    EXPECT_TRUE(view_inside_backing(g));
}

// A dimension that is too small grows to 1.6 times the request, truncated, while one that fits
// keeps its backing size: 250 columns over 200 give 400, and 100 rows leave the 300 alone.
TEST(GrowableMat, ResizeGrowsOnlyTheDimensionsThatDoNotFit) {
    struct Case {
        cv::Size backing_before;  // reserve given to create, as cols x rows
        int rows, cols;
        cv::Size backing_after;
    } cases[] = {
        {{200, 300}, 350, 120, {200, 560}},  // rows grow by 1.6, cols kept
        {{1, 1}, 3, 10, {16, 4}},            // 3*1.6 truncated is 4
        {{200, 300}, 100, 250, {400, 300}},  // only the columns grow
        {{200, 300}, 300, 200, {200, 300}},  // fits exactly: no reallocation
        {{200, 300}, 0, 0, {200, 300}},      // an empty view is allowed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "resize to " << c.rows << "x" << c.cols);
        CvGrowableMat g;
        ASSERT_EQ(g.create(1, 1, CV_8UC3, c.backing_before.height, c.backing_before.width), 1);
        EXPECT_EQ(g.resize(c.rows, c.cols), 1);
        EXPECT_EQ(g.backing().size(), c.backing_after);
        // Comparing areas lets the empty case pass without fixing which dimensions an empty view
        // reports.
        EXPECT_EQ(g.rows * g.cols, c.rows * c.cols);
        if (c.rows && c.cols) {
            EXPECT_EQ(g.size(), cv::Size(c.cols, c.rows));
        }
        EXPECT_TRUE(view_inside_backing(g));
    }
}

TEST(GrowableMat, RefusalsChangeNothing) {
    CvGrowableMat empty;
    // Without a backing there is no element type to allocate with, so both calls must fail and
    // leave the object empty.
    EXPECT_EQ(empty.resize(10, 10), 0);
    EXPECT_EQ(empty.reserve(10, 10), 0);
    EXPECT_FALSE(empty.has_backing());

    CvGrowableMat g;
    ASSERT_EQ(g.create(3, 4, CV_8UC3, 10, 10), 1);
    const uchar* data = g.data;
    for (auto rc : {std::pair{-1, 4}, std::pair{3, -1}}) {
        EXPECT_EQ(g.resize(rc.first, rc.second), 0);
        EXPECT_EQ(g.reserve(rc.first, rc.second), 0);
    }
    EXPECT_EQ(g.create(0, 4, CV_8UC3, 0, 0), 0);
    EXPECT_EQ(g.data, data);
    EXPECT_EQ(g.size(), cv::Size(4, 3));
    EXPECT_EQ(g.backing().size(), cv::Size(10, 10));
}

TEST(GrowableMat, ReallocationKeepsVisibleContentAndZeroesTheRest) {
    CvGrowableMat g;
    ASSERT_EQ(g.create(2, 3, CV_8UC3, 2, 3), 1);
    g.setTo(cv::Scalar(10, 20, 30));
    // The backing is exactly full at 2x3, so both dimensions must grow: 5*1.6 is 8 rows and 7*1.6
    // truncates to 11 columns.
    ASSERT_EQ(g.resize(5, 7), 1);
    EXPECT_EQ(g.backing().size(), cv::Size(11, 8));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const cv::Vec3b want = (y < 2 && x < 3) ? cv::Vec3b(10, 20, 30) : cv::Vec3b(0, 0, 0);
            EXPECT_EQ(g.at<cv::Vec3b>(y, x), want) << y << "," << x;
        }
}

TEST(GrowableMat, FlagsOffSkipCopyAndClear) {
    CvGrowableMat g;
    // Other tests leave this flag at its default, under which pixels survive a reallocation.
    g.keep_content = 0;
    ASSERT_EQ(g.create(2, 2, CV_8UC3, 2, 2), 1);
    g.setTo(cv::Scalar::all(99));
    ASSERT_EQ(g.reserve(4, 4), 1);
    EXPECT_EQ(g.size(), cv::Size(2, 2)) << "reserve keeps the view's size";
    EXPECT_EQ(cv::countNonZero(g.backing().reshape(1)), 0) << "nothing copied, new backing zeroed";
}

TEST(GrowableMat, ViewFollowsEveryNewBacking) {
    // After reserve the view must point into the new backing, never into the
    // memory the old backing held.
    CvGrowableMat g;
    ASSERT_EQ(g.create(2, 2, CV_8UC3, 2, 2), 1);
    g.setTo(cv::Scalar(1, 2, 3));
    // Reserve takes the sizes as given, without the 1.6 factor: the backing becomes 50 rows by 60
    // columns.
    ASSERT_EQ(g.reserve(50, 60), 1);
    EXPECT_TRUE(view_inside_backing(g));
    EXPECT_EQ(g.size(), cv::Size(2, 2));
    EXPECT_EQ(g.at<cv::Vec3b>(1, 1), cv::Vec3b(1, 2, 3));
    g.at<cv::Vec3b>(0, 0) = cv::Vec3b(7, 7, 7);
    EXPECT_EQ(g.backing().at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7)) << "writes reach the backing";
    EXPECT_EQ(g.reserve(10, 10), 1) << "already large enough";
    EXPECT_EQ(g.backing().size(), cv::Size(60, 50));
}

TEST(GrowableMat, ShrinkKeepsBackingAndRegrowShowsOldPixels) {
    CvGrowableMat g;
    ASSERT_EQ(g.create(4, 4, CV_8UC3, 10, 10), 1);
    g.setTo(cv::Scalar::all(5));
    const uchar* data = g.backing().data;
    // Shrinking narrows the view without touching pixels, so growing back within the backing shows
    // the old values. A caller that needs blank pixels there must clear them.
    ASSERT_EQ(g.resize(1, 1), 1);
    ASSERT_EQ(g.resize(4, 4), 1);
    EXPECT_EQ(g.backing().data, data);
    EXPECT_EQ(g.at<cv::Vec3b>(3, 3), cv::Vec3b(5, 5, 5));
}

TEST(GrowableMat, PassesAsAnArrayToOpenCv) {
    CvGrowableMat g;
    ASSERT_EQ(g.create(1, 1, CV_8UC3, 300, 200), 1);
    ASSERT_EQ(g.resize(20, 30), 1);
    cv::rectangle(g, cv::Rect(0, 0, 30, 20), cv::Scalar(255, 255, 255), cv::FILLED);
    // Each of the 600 pixels adds three non-zero bytes, 1800 in total; any write outside the view
    // would raise the count.
    EXPECT_EQ(cv::countNonZero(g.backing().reshape(1)), 20 * 30 * 3) << "only the view is drawn";
}

TEST(GrowableMat, ReleaseEmptiesAndCreateStartsAgain) {
    CvGrowableMat g;
    ASSERT_EQ(g.create(3, 3, CV_8UC3, 0, 0), 1);
    g.release();
    EXPECT_FALSE(g.has_backing());
    EXPECT_TRUE(g.empty());
    // After release the object behaves as if never created: only create can give it a backing
    // again.
    EXPECT_EQ(g.resize(2, 2), 0);
    EXPECT_EQ(g.create(2, 2, CV_8UC3, 0, 0), 1);
    EXPECT_EQ(g.size(), cv::Size(2, 2));
}

TEST(GrowableMat, ConstructorCopiesCallerData) {
    // Rows of 4 shorts of which 3 are used: the step must be honoured.
    const unsigned short pixels[2][4] = {{1, 2, 3, 0xEEEE}, {4, 5, 6, 0xEEEE}};
    // The step is 8 bytes although a packed row needs 6. Ignoring it would start row 1 at the
    // padding value 0xEEEE instead of 4.
    CvGrowableMat g(2, 3, CV_16UC1, pixels, sizeof pixels[0]);
    ASSERT_TRUE(g.has_backing());
    EXPECT_EQ(g.size(), cv::Size(3, 2));
    EXPECT_EQ(g.backing().size(), cv::Size(3, 2));
    EXPECT_EQ(g.at<unsigned short>(1, 0), 4);
    EXPECT_EQ(g.at<unsigned short>(1, 2), 6);
    // The matrix holds its own copy, so the caller's array need not outlive it.
    EXPECT_NE(static_cast<const void*>(g.data), static_cast<const void*>(pixels));

    CvGrowableMat h(2, 3, CV_8UC3);  // no data: as create with no reserve
    EXPECT_EQ(h.backing().size(), cv::Size(3, 2));
}
