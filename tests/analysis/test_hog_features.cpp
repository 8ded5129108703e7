// Pedestrian detector, feature side: orientation table, gradient pass,
// integral orientation histogram, preparation and bin colours.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "analysis/CvHoG.h"

namespace {

// Filled by cv::RNG from the given seed, so the same arguments give the same picture on each run.
// The upper bound 256 is exclusive for integer types, so the values span 0 to 255.
cv::Mat random_image(int rows, int cols, int type, unsigned seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Centred horizontal and vertical differences with replicated borders, the
// reference for the detector's gradient pass.
void centred_differences(const cv::Mat& grey, cv::Mat& dx, cv::Mat& dy) {
    // filter2D correlates and does not flip the kernel, so (-1, 0, 1) yields right minus left, and
    // its transpose below minus above. With the replicated border, column 0 gives pixel 1 minus
    // pixel 0.
    const cv::Mat kx = (cv::Mat_<float>(1, 3) << -1, 0, 1);
    cv::Mat fx, fy;
    cv::filter2D(grey, fx, CV_16S, kx, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::filter2D(grey, fy, CV_16S, kx.t(), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    fx.convertTo(dx, CV_32S);
    fy.convertTo(dy, CV_32S);
}

}  // namespace

// Checks compute_entry on hand-worked gradients, then the table that rebuild fills. The nine bins
// are 20 degrees wide with centres at 10, 30, ..., 170, and a magnitude is shared between the two
// nearest centres.
TEST(HoGFeatures, OrientationTableEntries) {
    CvLutHOG lut;
    lut.bins = 9;
    struct Case {
        int x, y;
        int bin0, bin1;
        double share0;  // fraction of the magnitude voted to bin0
        int magnitude;
    };
    // For (4, 4) the angle 45 lies 15 past centre 30 and 5 short of centre 50, so bin 1 gets 5/20
    // = 0.25 of the length. The stored magnitudes fit the length divided by the square root of 2:
    // 360.6 for (255, 255) becomes 255, which still fits a byte.
    const Case cases[] = {
        {4, 4, 1, 2, 0.25, 4},                                   // 225 degrees folded to 45: between bins 1 and 2
        {10, 0, 8, 0, 0.5, 7},                                   // 180 degrees: half to the last bin, half to bin 0
        {-10, 0, 8, 0, 0.5, 7},                                  // 360 folded to 180
        {0, 10, 4, 5, 1.0, 7},                                   // 90 degrees: the centre of bin 4
        {0, -10, 4, 5, 1.0, 7},      {-10, 10, 6, 7, 0.75, 10},  // 135 degrees
        {255, 255, 1, 2, 0.25, 255},                             // the largest magnitude
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << "," << c.y << ")");
        const HOG_T e = lut.compute_entry(c.x, c.y);
        const double m = std::sqrt(double(c.x) * c.x + double(c.y) * c.y);
        EXPECT_EQ(e.bin0, c.bin0);
        EXPECT_EQ(e.bin1, c.bin1);
        EXPECT_NEAR(e.w0, c.share0 * m, 1e-4 * m);
        EXPECT_NEAR(e.w1, (1.0 - c.share0) * m, 1e-4 * m);
        EXPECT_EQ(e.magnitude, c.magnitude);
    }
    const HOG_T zero = lut.compute_entry(0, 0);
    EXPECT_EQ(zero.w0, 0.f);
    EXPECT_EQ(zero.w1, 0.f);
    EXPECT_EQ(zero.magnitude, 0);

    // Every bucket of 8 x 8 derivative values holds the entry of its centre;
    // lookup clamps to -255..255.
    lut.rebuild();
    // 64 buckets of 8 values cover -256 to 255 on each axis: bucket -32 starts at -256 and bucket
    // 31 ends at 255. 64 x 64 gives the 4096 entries.
    EXPECT_EQ(lut.entry_count, 4096);
    EXPECT_EQ(lut.columns, 64);
    EXPECT_EQ(lut.MIN_X, -32);
    EXPECT_EQ(lut.MAX_Y, 31);
    struct Bucket {
        int x, y, centre_x, centre_y;
    };
    // Buckets are found by rounding down, not towards zero: -9 falls in bucket -2 (-16 to -9),
    // whose centre is -12. Rounding towards zero would put -1 together with 0 to 7. The value 1000
    // is clamped to 255 first and lands in the bucket centred on 252.
    for (const Bucket& b : {Bucket{0, 0, 4, 4}, Bucket{7, 7, 4, 4}, Bucket{-1, 0, -4, 4}, Bucket{-8, -9, -4, -12},
                            Bucket{255, -255, 252, -252}, Bucket{1000, -1000, 252, -252}, Bucket{100, 3, 100, 4}}) {
        SCOPED_TRACE(::testing::Message() << "lookup (" << b.x << "," << b.y << ")");
        const HOG_T got = lut.lookup(b.x, b.y), want = lut.compute_entry(b.centre_x, b.centre_y);
        EXPECT_EQ(got.bin0, want.bin0);
        EXPECT_EQ(got.bin1, want.bin1);
        EXPECT_EQ(got.w0, want.w0);
        EXPECT_EQ(got.w1, want.w1);
        EXPECT_EQ(got.magnitude, want.magnitude);
    }
}

// Runs the gradient pass alone and compares it pixel by pixel with differences taken over the
// whole image, so an error at a seam between bands shows up as a mismatch.
TEST(HoGFeatures, GradientPassFollowsTheCentredDifferencesThroughTheTableInEveryBandLayout) {
    struct Case {
        int rows, cols, type;
    };
    // Bands of max(5, 4096 / columns) rows: 77 rows (one band), 5 rows (4
    // source rows per call, many bands, also beyond 4096 columns), a single
    // one-row band, and a colour image whose strongest channel is used.
    const Case cases[] = {{37, 53, CV_8UC1}, {23, 1000, CV_8UC1}, {9, 5000, CV_8UC1},
                          {1, 40, CV_8UC1},  {29, 700, CV_8UC3},  {12, 31, CV_8UC3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << " channels " << CV_MAT_CN(c.type));
        const cv::Mat image = random_image(c.rows, c.cols, c.type, unsigned(c.rows * 7 + c.cols));
        CvHoG hog;
        ASSERT_EQ(hog.init(&image), 1);
        // A band takes one source row fewer than its height: 4096 / 53 = 77 gives 76, while 4096 /
        // 1000 = 4 is raised to 5 and gives 4.
        EXPECT_EQ(hog.band_rows, std::max(5, 4096 / c.cols) - 1);
        EXPECT_EQ(hog.dx_band.cols % 4, 0);
        hog.compute_gradients(image);

        std::vector<cv::Mat> planes;
        cv::split(image, planes);
        std::vector<cv::Mat> dxs(planes.size()), dys(planes.size());
        for (std::size_t i = 0; i < planes.size(); ++i) centred_differences(planes[i], dxs[i], dys[i]);
        int mismatches = 0;
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) {
                // Starting at -1 lets the first channel win even where the gradient is zero, and
                // the strict comparison keeps the lower channel on a tie. The pass has to break
                // ties the same way, since channels of equal strength can point in different
                // directions.
                std::size_t best = 0;
                double best_m = -1;
                for (std::size_t i = 0; i < planes.size(); ++i) {
                    const double gx = dxs[i].at<int>(y, x), gy = dys[i].at<int>(y, x);
                    if (gx * gx + gy * gy > best_m) {
                        best_m = gx * gx + gy * gy;
                        best = i;
                    }
                }
                const HOG_T want = hog.lut.lookup(dxs[best].at<int>(y, x), dys[best].at<int>(y, x));
                const HOG_T& got = hog.pixel_records.ptr<HOG_T>(y)[x];
                if (got.w0 != want.w0 || got.w1 != want.w1 || got.bin0 != want.bin0 || got.bin1 != want.bin1 ||
                    hog.magnitude_image.at<uchar>(y, x) != want.magnitude || hog.bin_image.at<uchar>(y, x) != want.bin0)
                    ++mismatches;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(HoGFeatures, IntegralHoldsTheVoteSumsOfTheLastFrameOnly) {
    const int rows = 13, cols = 17, bins = 9;
    cv::RNG rng(5);
    auto random_records = [&](std::vector<HOG_T>& r) {
        r.resize(rows * cols);
        for (HOG_T& h : r) {
            h.bin0 = uchar(rng.uniform(0, bins));
            h.bin1 = uchar((h.bin0 + 1) % bins);
            h.w0 = rng.uniform(0.f, 10.f);
            h.w1 = rng.uniform(0.f, 10.f);
        }
    };
    CvHoG_Integral integral;
    integral.accumulate(nullptr, 0, 1);  // no buffer yet: nothing
    ASSERT_EQ(integral.create(cols, rows, bins), 1);
    EXPECT_EQ(integral.row_step % 32, 0);
    std::vector<HOG_T> first, second;
    random_records(first);
    random_records(second);
    // The step is in bytes, for rows packed without padding. The second call must replace the
    // first call's sums; if it added to them, the comparison with the second records alone would
    // fail.
    integral.accumulate(first.data(), cols * sizeof(HOG_T), 1);
    integral.accumulate(second.data(), cols * sizeof(HOG_T), 1);
    int mismatches = 0;
    // Cell (Y, X) sums the rows above Y and the columns left of X, so the table has one row and
    // one column more than the image, and its row 0 and column 0 are zero.
    for (int Y = 0; Y <= rows; ++Y)
        for (int X = 0; X <= cols; ++X) {
            std::vector<double> want(bins, 0.0);
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x) {
                    const HOG_T& h = second[y * cols + x];
                    want[h.bin0] += h.w0;
                    want[h.bin1] += h.w1;
                }
            for (int b = 0; b < bins; ++b)
                if (std::abs(integral.cell(Y, X)[b] - want[b]) > 1e-3) ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);

    // With fewer than two bins the integral sums the records' bin0 values.
    CvHoG_Integral single;
    ASSERT_EQ(single.create(cols, rows, 1), 1);
    single.accumulate(second.data(), cols * sizeof(HOG_T), 1);
    // The records still carry bins 0 to 8 and their weights; the expected value adds the bin
    // numbers and leaves the weights out.
    double sum = 0;
    for (const HOG_T& h : second) sum += h.bin0;
    EXPECT_FLOAT_EQ(single.cell(rows, cols)[0], float(sum));
}

TEST(HoGFeatures, RectangleHistogramCountsThePixelsInsideTheImage) {
    const cv::Mat image = random_image(30, 40, CV_8UC1, 11);
    CvHoG hog;
    hog.verbose = 0;
    hog.min_scale = hog.max_scale = 1.0;  // no scales: features only
    ASSERT_EQ(hog.init(&image), 1);
    ASSERT_EQ(hog.process(&image), 1);
    // Sums the records directly over half-open ranges cut to the 40 x 30 image: (-5, -5, 10, 10)
    // leaves x and y from 0 to 4, 25 pixels, and (50, 50, 5, 5) leaves none.
    auto brute = [&](int x0, int y0, int x1, int y1) {
        std::vector<double> h(9, 0.0);
        for (int y = std::max(0, y0); y < std::min(30, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(40, x1); ++x) {
                const HOG_T& r = hog.pixel_records.ptr<HOG_T>(y)[x];
                h[r.bin0] += r.w0;
                h[r.bin1] += r.w1;
            }
        return h;
    };
    struct Case {
        int x, y, w, h;
    };
    for (const Case& c : {Case{0, 0, 40, 30}, Case{5, 7, 8, 8}, Case{39, 29, 1, 1}, Case{-5, -5, 10, 10},
                          Case{35, 25, 20, 20}, Case{50, 50, 5, 5}, Case{3, 3, 0, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        // Not initialised here, so rect_histogram has to write all nine bins, zeros included, for
        // the empty rectangles too.
        float out[9];
        hog.rect_histogram(c.x, c.y, c.w, c.h, out);
        const std::vector<double> want = brute(c.x, c.y, c.x + c.w, c.y + c.h);
        for (int b = 0; b < 9; ++b) EXPECT_NEAR(out[b], want[b], 1e-2) << "bin " << b;
    }
}

TEST(HoGFeatures, InitRefusesWhatItCannotPrepareAndFollowsANewSize) {
    CvHoG hog;
    EXPECT_EQ(hog.win_size, cv::Size(64, 128));
    EXPECT_EQ(hog.nbins, 9);
    EXPECT_EQ(hog.verbose, 1);
    EXPECT_EQ(hog.min_scale, 0.5);
    EXPECT_EQ(hog.max_scale, 2.0);
    // The built-in classifier is the published 64 x 128 people detector.
    const std::vector<float> published = cv::HOGDescriptor::getDefaultPeopleDetector();
    // OpenCV's vector holds 3781 values: 3780 weights (7 x 15 blocks of 36) and the offset last.
    // The size is asserted first because std::equal reads as many published values as the detector
    // has. The class keeps the offset with the opposite sign.
    ASSERT_EQ(hog.detector.size(), 3780u);
    EXPECT_TRUE(std::equal(hog.detector.begin(), hog.detector.end(), published.begin()));
    EXPECT_FLOAT_EQ(-CvHoG::bias, published[3780]);
    EXPECT_EQ(hog.descriptor_size(), 3780);

    const cv::Mat empty, floats(10, 10, CV_32FC1, cv::Scalar(0)), two(10, 10, CV_8UC2, cv::Scalar(0));
    EXPECT_EQ(hog.init(nullptr), 0);
    EXPECT_EQ(hog.init(&empty), 0);
    EXPECT_EQ(hog.init(&floats), 0);
    EXPECT_EQ(hog.init(&two), 0);
    EXPECT_TRUE(hog.magnitude_image.empty());
    hog.nbins = 0;
    const cv::Mat small = random_image(8, 6, CV_8UC1, 1);
    EXPECT_EQ(hog.init(&small), 0);
    hog.nbins = 9;

    hog.verbose = 0;
    const cv::Mat big = random_image(20, 30, CV_8UC1, 2);
    ASSERT_EQ(hog.init(&small), 1);
    ASSERT_EQ(hog.init(&big), 1);
    EXPECT_EQ(hog.magnitude_image.size(), big.size());
    EXPECT_EQ(hog.integral.cols, 30);
    EXPECT_EQ(hog.integral.rows, 20);
    EXPECT_EQ(hog.process(&big), 1);
    EXPECT_EQ(hog.process(&small), 0);  // frames of the earlier size are refused
}

TEST(HoGFeatures, BinColoursAreTheBinHuesAtFullSaturation) {
    CvHoG hog;
    // Before init the table counts 180 bins: the hue is the bin itself.
    EXPECT_EQ(hog.bin_color(0), cv::Scalar(0, 0, 255, 0));
    const cv::Mat image = random_image(10, 10, CV_8UC1, 3);
    // After init the table has nine bins and the hue is bin * 180 / 9. Bin 1 is hue 20, or 40
    // degrees, so green is 255 * 40 / 60 = 170 beside full red.
    ASSERT_EQ(hog.init(&image), 1);
    struct Case {
        int bin;
        cv::Scalar bgr;
    };
    // 9 bins: hues 0, 20, ..., 160 of the 0..180 hue circle.
    for (const Case& c :
         {Case{0, {0, 0, 255, 0}}, Case{3, {0, 255, 0, 0}}, Case{6, {255, 0, 0, 0}}, Case{1, {0, 170, 255, 0}}}) {
        SCOPED_TRACE(c.bin);
        EXPECT_EQ(hog.bin_color(c.bin), c.bgr);
    }
}
