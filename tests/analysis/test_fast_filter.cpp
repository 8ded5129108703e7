// 3x3 derivative filter: band processing against OpenCV's own Sobel and
// filter2D, the three-to-one channel rule, the light-weight interior path,
// refusals that keep buffers safe, and the colour Sobel.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "analysis/CvFastFilter3x3.h"

namespace {

cv::Mat random_image(int rows, int cols, int type, unsigned seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    if (CV_MAT_DEPTH(type) == CV_32F)
        rng.fill(m, cv::RNG::UNIFORM, -100.0, 100.0);
    else
        rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Runs the filter over the whole image in bands of band_rows source rows and
// stacks the finished rows; checks the per-band row counts of the engine
// (for a 3-row kernel the first band finishes one row fewer than it was
// given, the last one row more).
cv::Mat run_in_bands(CvFastFilter3x3& f, const cv::Mat& src, int dst_type, int band_rows, int lag) {
    cv::Mat out(src.rows, src.cols, dst_type, cv::Scalar::all(0));
    cv::Mat band(band_rows + 2 * lag + 1, src.cols, dst_type);
    int done = 0;
    for (int start = 0; start < src.rows; start += band_rows) {
        const int n = std::min(band_rows, src.rows - start);
        int flags = start == 0 ? CvFastFilter3x3::START : CvFastFilter3x3::MIDDLE;
        if (start + n >= src.rows) flags |= CvFastFilter3x3::END;
        const int got = f.process(src, band, cv::Rect(0, start, src.cols, n), cv::Point(0, 0), flags);
        // Finished rows lag the consumed ones by the kernel radius until the
        // last band, which finishes the rest.
        const int finished = (flags & CvFastFilter3x3::END) ? src.rows : std::max(0, start + n - lag);
        EXPECT_EQ(got, finished - done) << "band at row " << start;
        if (got > 0 && done + got <= out.rows) band.rowRange(0, got).copyTo(out.rowRange(done, done + got));
        done += got;
    }
    EXPECT_EQ(done, src.rows);
    return out;
}

double max_difference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat fa, fb;
    a.convertTo(fa, CV_64F);
    b.convertTo(fb, CV_64F);
    return cv::norm(fa, fb, cv::NORM_INF);
}

}  // namespace

TEST(FastFilter3x3, MatchesOpenCvDerivativesForEveryTypePairOrderAndBandHeight) {
    struct Case {
        int src_type, dst_type, dx, dy, aperture, no_smooth, flip;
    };
    const Case cases[] = {
        {CV_8UC1, CV_16SC1, 1, 0, 3, 1, 0},  // centred difference, the detector's pair
        {CV_8UC1, CV_16SC1, 0, 1, 3, 1, 0},  {CV_8UC1, CV_16SC1, 1, 0, 3, 0, 0},  // Sobel x
        {CV_8UC1, CV_16SC1, 0, 1, 3, 0, 0},  {CV_8UC1, CV_16SC1, 0, 1, 3, 0, 1},  // flipped: upwards
        {CV_8UC1, CV_16SC1, 2, 0, 3, 0, 0},  {CV_8UC1, CV_16SC1, 1, 2, 3, 0, 0},  {CV_8UC1, CV_16SC1, 2, 2, 3, 0, 0},
        {CV_8UC1, CV_32FC1, 1, 1, 3, 0, 0},  {CV_8UC1, CV_8UC1, 1, 0, 3, 0, 0},  // saturating
        {CV_8UC3, CV_16SC3, 1, 0, 3, 1, 0},  {CV_8UC3, CV_16SC3, 0, 1, 3, 0, 0},  {CV_8UC3, CV_8UC3, 0, 1, 3, 0, 0},
        {CV_8UC3, CV_32FC3, 2, 1, 3, 0, 0},  {CV_32FC1, CV_32FC1, 1, 0, 3, 0, 0}, {CV_32FC1, CV_32FC1, 0, 2, 3, 1, 0},
        {CV_32FC3, CV_32FC3, 1, 1, 3, 0, 0}, {CV_8UC1, CV_16SC1, 1, 0, 5, 0, 0},  // general kernels
        {CV_8UC1, CV_32FC1, 3, 0, 5, 0, 0},  {CV_8UC3, CV_16SC3, 0, 1, 5, 0, 0},  {CV_8UC1, CV_16SC1, 1, 1, 7, 0, 0},
    };
    for (const Case& c : cases) {
        for (int band_rows : {1, 2, 4, 7, 40}) {
            SCOPED_TRACE(::testing::Message() << "types " << c.src_type << "->" << c.dst_type << " order (" << c.dx
                                              << "," << c.dy << ") aperture " << c.aperture << " no_smooth "
                                              << c.no_smooth << " flip " << c.flip << " bands of " << band_rows);
            const cv::Mat src = random_image(23, 31, c.src_type, 7u + unsigned(c.dx * 3 + c.dy));
            CvFastFilter3x3 f;
            ASSERT_NE(f.init_deriv(src.cols, c.src_type, c.dst_type, c.dx, c.dy, c.aperture,
                                   c.flip ? CvFastFilter3x3::FLIP_KERNEL : 0),
                      0);
            f.no_smooth = c.no_smooth;
            const cv::Mat got = run_in_bands(f, src, c.dst_type, band_rows, c.aperture / 2);

            cv::Mat expected;
            const int ddepth = CV_MAT_DEPTH(c.dst_type);
            if (c.no_smooth) {
                // Plain differences: the derivative direction alone.
                cv::Mat kx, ky;
                cv::getDerivKernels(kx, ky, c.dx, c.dy, 1, false, CV_32F);
                cv::sepFilter2D(src, expected, ddepth, kx, ky, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
            } else {
                cv::Sobel(src, expected, ddepth, c.dx, c.dy, c.aperture, 1, 0, cv::BORDER_REPLICATE);
                if (c.flip) expected = -expected;
            }
            EXPECT_LE(max_difference(got, expected), CV_MAT_DEPTH(c.src_type) == CV_32F ? 1e-3 : 0.0);
        }
    }
}

TEST(FastFilter3x3, EdgeColumnsSeeTheReplicatedBorderAndAOneRowImageIsOneBand) {
    cv::Mat src = (cv::Mat_<uchar>(1, 4) << 10, 30, 70, 150);
    CvFastFilter3x3 f;
    ASSERT_EQ(f.init_deriv(4, CV_8UC1, CV_16SC1, 1, 0, 3), CV_32SC1);
    f.no_smooth = 1;
    cv::Mat dst(1, 4, CV_16SC1, cv::Scalar::all(0));
    EXPECT_EQ(f.process(src, dst, cv::Rect(0, 0, 4, 1), cv::Point(0, 0), CvFastFilter3x3::START | CvFastFilter3x3::END),
              1);
    // Right neighbour minus left neighbour; the edge pixels stand in for the
    // missing neighbours.
    EXPECT_EQ(dst.at<short>(0, 0), 20);
    EXPECT_EQ(dst.at<short>(0, 1), 60);
    EXPECT_EQ(dst.at<short>(0, 2), 120);
    EXPECT_EQ(dst.at<short>(0, 3), 80);
}

TEST(FastFilter3x3, ThreeChannelsToOneKeepTheChannelThatOutweighsTheFirst) {
    // Horizontal differences per channel at the centre pixel of a 3 x 1 row,
    // and the value kept: the third channel when its magnitude beats the first,
    // else the second when it does, else the first.
    struct Case {
        int d0, d1, d2, kept;
    };
    const Case cases[] = {{1, -5, 3, 3}, {1, -5, 0, -5}, {-7, 5, 6, -7}, {2, 2, 2, 2}, {0, 0, -1, -1}, {4, -9, -9, -9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.d0 << "," << c.d1 << "," << c.d2);
        cv::Mat src(1, 3, CV_8UC3, cv::Scalar(100, 100, 100));
        src.at<cv::Vec3b>(0, 2) = cv::Vec3b(uchar(100 + c.d0), uchar(100 + c.d1), uchar(100 + c.d2));
        for (int dst_type : {CV_16SC1, CV_8UC1}) {
            CvFastFilter3x3 f;
            ASSERT_EQ(f.init_deriv(3, CV_8UC3, dst_type, 1, 0, 3), CV_32SC3);
            f.no_smooth = 1;
            cv::Mat dst(1, 3, dst_type, cv::Scalar::all(0));
            ASSERT_EQ(f.process(src, dst, cv::Rect(0, 0, 3, 1), cv::Point(0, 0),
                                CvFastFilter3x3::START | CvFastFilter3x3::END),
                      1);
            if (dst_type == CV_16SC1)
                EXPECT_EQ(dst.at<short>(0, 1), c.kept);
            else
                EXPECT_EQ(dst.at<uchar>(0, 1), std::max(0, c.kept));
        }
    }
}

TEST(FastFilter3x3, SetUpAcceptsOwnPairsRefusesOthersAndKeepsTheLightWeightState) {
    struct Case {
        int src_type, dst_type, dx, dy;
        int work;  // 0: refused
    };
    const Case cases[] = {
        {CV_8UC1, CV_8UC1, 1, 0, CV_32SC1},   {CV_8UC1, CV_16SC1, 0, 1, CV_32SC1}, {CV_8UC1, CV_32FC1, 2, 0, CV_32SC1},
        {CV_8UC3, CV_8UC1, 1, 0, CV_32SC3},   {CV_8UC3, CV_16SC1, 0, 1, CV_32SC3}, {CV_32FC1, CV_32FC1, 1, 0, CV_32FC1},
        {CV_32FC3, CV_32FC3, 0, 1, CV_32FC3}, {CV_8UC1, CV_16SC3, 1, 0, 0},        {CV_32FC1, CV_16SC1, 1, 0, 0},
        {CV_16SC1, CV_16SC1, 1, 0, 0},        {CV_8UC1, CV_16SC1, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.src_type << "->" << c.dst_type << " (" << c.dx << "," << c.dy << ")");
        CvFastFilter3x3 f;
        ASSERT_EQ(f.set_xy_func(CV_8UC1, CV_16SC1, 2, 1, CvFastFilter3x3::FLIP_KERNEL), CV_32SC1);
        EXPECT_EQ(f.set_xy_func(c.src_type, c.dst_type, c.dx, c.dy, 0), c.work);
        // A refused pair leaves the recorded orders as they were.
        EXPECT_EQ(f.dx, c.work ? c.dx : 2);
        EXPECT_EQ(f.dy, c.work ? c.dy : 1);
        EXPECT_EQ(f.flip_y, c.work ? 0 : 1);
    }
    // Aperture 5 or an order above 2 keeps the general kernels and leaves a
    // prepared light-weight path alone; the own 3x3 set-up clears it.
    CvFastFilter3x3 f;
    ASSERT_EQ(f.init_lw_deriv(64, CV_8UC1, CV_16SC1, 1, 0, 3), 1);
    EXPECT_NE(f.init_deriv(64, CV_8UC1, CV_16SC1, 1, 0, 5), 0);
    EXPECT_EQ(f.lw_ready, 1);
    EXPECT_NE(f.init_deriv(64, CV_8UC1, CV_16SC1, 3, 0, 5), 0);
    EXPECT_EQ(f.lw_ready, 1);
    EXPECT_EQ(f.init_deriv(64, CV_8UC1, CV_16SC1, 1, 0, 3), CV_32SC1);
    EXPECT_EQ(f.lw_ready, 0);
    // Nothing usable: no filter at all.
    EXPECT_EQ(f.init_deriv(64, CV_8UC1, CV_16SC1, 0, 0, 3), 0);
    EXPECT_EQ(f.init_deriv(0, CV_8UC1, CV_16SC1, 1, 0, 3), 0);
    EXPECT_EQ(f.init_deriv(64, CV_8UC1, CV_16SC1, 1, 0, 4), 0);
}

TEST(FastFilter3x3, ProcessRefusesWhatWouldOverrunAndConsumesNothing) {
    const cv::Mat src = random_image(10, 12, CV_8UC1, 3);
    CvFastFilter3x3 f;
    ASSERT_NE(f.init_deriv(12, CV_8UC1, CV_16SC1, 1, 0, 3), 0);
    cv::Mat dst(12, 12, CV_16SC1);
    cv::Mat small(3, 12, CV_16SC1), narrow(12, 8, CV_16SC1);
    const int all = CvFastFilter3x3::START | CvFastFilter3x3::END;
    EXPECT_EQ(f.process(src, small, cv::Rect(0, 0, 12, 10), cv::Point(0, 0), all), 0);   // rows do not fit
    EXPECT_EQ(f.process(src, narrow, cv::Rect(0, 0, 12, 10), cv::Point(0, 0), all), 0);  // columns do not fit
    EXPECT_EQ(f.process(src, dst, cv::Rect(0, 0, 12, 10), cv::Point(0, 5), all), 0);     // origin too low
    EXPECT_EQ(f.process(src, dst, cv::Rect(4, 0, 12, 10), cv::Point(0, 0), all), 0);     // leaves the source
    EXPECT_EQ(f.process(src, dst, cv::Rect(0, 0, 12, 4), cv::Point(0, 0), CvFastFilter3x3::MIDDLE), 0);  // no START
    cv::Mat wrong(12, 12, CV_32FC1), colour = random_image(10, 12, CV_8UC3, 4);
    EXPECT_EQ(f.process(src, wrong, cv::Rect(0, 0, 12, 10), cv::Point(0, 0), all), 0);
    EXPECT_EQ(f.process(colour, dst, cv::Rect(0, 0, 12, 10), cv::Point(0, 0), all), 0);
    CvFastFilter3x3 wider_than_set_up;
    ASSERT_NE(wider_than_set_up.init_deriv(8, CV_8UC1, CV_16SC1, 1, 0, 3), 0);
    EXPECT_EQ(wider_than_set_up.process(src, dst, cv::Rect(0, 0, 12, 10), cv::Point(0, 0), all), 0);
    // Kernels replaced by a light-weight set-up for another type are refused
    // by the band engine instead of reading three channels from one.
    ASSERT_EQ(f.init_lw_deriv(12, CV_8UC3, CV_16SC3, 1, 0, 3), 1);
    EXPECT_EQ(f.process(src, dst, cv::Rect(0, 0, 12, 10), cv::Point(0, 0), all), 0);

    // After the refusals the filter still runs a whole image.
    CvFastFilter3x3 g;
    ASSERT_NE(g.init_deriv(12, CV_8UC1, CV_16SC1, 1, 0, 3), 0);
    EXPECT_EQ(g.process(src, small, cv::Rect(0, 0, 12, 10), cv::Point(0, 0), all), 0);
    EXPECT_EQ(g.process(src, dst, cv::Rect(0, 0, 12, 10), cv::Point(0, 2), all), 10);
}

TEST(FastFilter3x3, LightWeightRingSizeFollowsTheRowSize) {
    struct Case {
        int width, src_type, dst_type, rows;
    };
    // 2000 columns of three-channel integer work: (2002 x 12 + 31) rounded
    // down to 32 is 24,032 bytes, more than 16 KB: the ring keeps its minimum.
    const Case cases[] = {{2000, CV_8UC3, CV_16SC3, 5},
                          {100, CV_8UC1, CV_16SC1, 39},  // 416-byte rows
                          {10, CV_8UC1, CV_16SC1, 64},   // capped
                          {1000, CV_8UC1, CV_16SC1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CvFastFilter3x3 f;
        ASSERT_EQ(f.init_lw_deriv(c.width, c.src_type, c.dst_type, 1, 0, 3), 1);
        EXPECT_EQ(f.max_rows, c.rows);
        EXPECT_EQ(f.lw_ready, 1);
    }
    CvFastFilter3x3 f;
    EXPECT_EQ(f.init_lw_deriv(100, CV_8UC1, CV_16SC1, 1, 0, 5), 0);
    EXPECT_EQ(f.init_lw_deriv(100, CV_8UC1, CV_16SC1, 3, 0, 3), 0);
    EXPECT_EQ(f.init_lw_deriv(100, CV_8UC1, CV_16SC3, 1, 0, 3), 0);
    EXPECT_EQ(f.lw_ready, 0);
}

TEST(FastFilter3x3, LightWeightPathFiltersTheInteriorLikeTheBandEngine) {
    for (int cols : {9, 200, 1500}) {  // one ring pass, several passes, the minimum ring
        SCOPED_TRACE(cols);
        const cv::Mat src = random_image(37, cols, CV_8UC3, unsigned(cols));
        CvFastFilter3x3 band_filter, lw;
        ASSERT_NE(band_filter.init_deriv(cols, CV_8UC3, CV_16SC3, 1, 1, 3), 0);
        const cv::Mat whole = run_in_bands(band_filter, src, CV_16SC3, 8, 1);
        ASSERT_EQ(lw.init_lw_deriv(cols, CV_8UC3, CV_16SC3, 1, 1, 3), 1);
        cv::Mat dst(src.size(), CV_16SC3, cv::Scalar::all(0));
        EXPECT_EQ(lw.lw_process(&src, &dst), src.rows - 2);
        const cv::Rect inner(1, 1, cols - 2, src.rows - 2);
        EXPECT_EQ(max_difference(dst(inner), whole(inner)), 0.0);
        // The frame of the destination is not touched.
        EXPECT_EQ(cv::countNonZero(dst.row(0).reshape(1)), 0);
        EXPECT_EQ(cv::countNonZero(dst.col(0).reshape(1)), 0);
    }
}

TEST(FastFilter3x3, LightWeightPathRefusesReadsAndWritesOutsideTheImages) {
    const cv::Mat src = random_image(20, 20, CV_8UC1, 9);
    CvFastFilter3x3 f;
    cv::Mat dst(20, 20, CV_16SC1, cv::Scalar::all(0)), small(5, 20, CV_16SC1);
    EXPECT_EQ(f.lw_process(&src, &dst), 0);  // not prepared
    ASSERT_EQ(f.init_lw_deriv(20, CV_8UC1, CV_16SC1, 1, 0, 3), 1);
    EXPECT_EQ(f.lw_process(nullptr, &dst), 0);
    EXPECT_EQ(f.lw_process(&src, nullptr), 0);
    EXPECT_EQ(f.lw_process(&src, &dst, 0, -1, 18), 0);                // the left neighbour of column 0
    EXPECT_EQ(f.lw_process(&src, &dst, 3, -1, 18), 0);                // beyond the right edge
    EXPECT_EQ(f.lw_process(&src, &dst, -1, 0), 0);                    // the row above row 0
    EXPECT_EQ(f.lw_process(&src, &dst, -1, -1, -1, -1, 5), 0);        // writes past the right edge
    EXPECT_EQ(f.lw_process(&src, &small, -1, -1, -1, 10, -1, 2), 0);  // 4 rows from row 2 of 5
    cv::Mat colour(20, 20, CV_8UC3);
    EXPECT_EQ(f.lw_process(&colour, &dst), 0);
    EXPECT_EQ(cv::countNonZero(dst), 0);
    EXPECT_EQ(f.lw_process(&src, &dst), 18);
}

TEST(FastFilter3x3, ColourSobelIsTheClippedHorizontalSobelPerChannel) {
    const cv::Mat src = random_image(15, 17, CV_8UC3, 21);
    cv::Mat reference;
    cv::Sobel(src, reference, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Mat clipped;
    reference.convertTo(clipped, CV_8U);  // negatives to 0, above 255 to 255
    for (int inner : {0, 1}) {
        SCOPED_TRACE(inner);
        cv::Mat dst(src.size(), CV_8UC3, cv::Scalar::all(7));
        CvFastColorSobel sobel;
        ASSERT_EQ(sobel.init(&src, &dst, inner), 1);
        EXPECT_EQ(sobel.process(1, 0), 1);
        const cv::Rect view = inner ? cv::Rect(1, 1, 15, 13) : cv::Rect(0, 0, 17, 15);
        EXPECT_EQ(max_difference(dst(view), clipped(view)), 0.0);
        if (inner) {
            EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7));
        }
        cv::Mat before = dst.clone();
        EXPECT_EQ(sobel.process(2, 0), 0);
        EXPECT_EQ(sobel.process(1, 1), 0);
        EXPECT_EQ(max_difference(dst, before), 0.0);
    }
    CvFastColorSobel sobel;
    cv::Mat grey(15, 17, CV_8UC1), tiny(2, 2, CV_8UC3), other(14, 17, CV_8UC3), dst(15, 17, CV_8UC3);
    EXPECT_EQ(sobel.init(&grey, &dst, 1), 0);
    EXPECT_EQ(sobel.init(&tiny, &tiny, 0), 0);
    EXPECT_EQ(sobel.init(&src, &other, 0), 0);
    EXPECT_EQ(sobel.init(nullptr, &dst, 0), 0);
    EXPECT_EQ(sobel.process(1, 0), 0);
}
