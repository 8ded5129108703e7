/*
 * Checks a quantiser that turns 8-bit BGR images into grey levels and colour bin indices, in a
 * one-channel or a two-channel layout. The bin numbers and lookup tables are pinned first, then
 * single pixels worked by hand, then whole frames compared with OpenCV's own conversions. Later
 * tests cover refused images, the colour shown for a bin, use with a histogram and the effect of
 * the thread count. Frames come from fixed seeds, so a failure repeats. Bins and thresholds stay
 * set on a quantiser object, so the order of changes within a test matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "analysis/CvHueSatQuantizer.h"
#include "pf_core/CvHistogramFloat1D.h"
#include "tests/support/scoped_threads.h"

namespace {

// A frame mixing random pixels with smooth gradients and flat greys.
cv::Mat test_frame(int rows, int cols, unsigned seed) {
    cv::Mat img(rows, cols, CV_8UC3);
    cv::RNG rng(seed);
    // The random fill covers the whole image and must come first, as the gradients then replace
    // the upper half. The upper bound 256 is exclusive, so all byte values can occur.
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    for (int r = 0; r < rows / 2; ++r)
        for (int c = 0; c < cols; ++c)
            img.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<uchar>(c * 255 / cols), static_cast<uchar>(r * 255 / rows),
                                                static_cast<uchar>(255 - c * 255 / cols));
    // Channels 119 to 121 give a saturation of about 4, well under the default threshold of 30.
    // The rectangle needs an image of at least 8 rows.
    img(cv::Rect(0, rows - 8, cols, 8)).setTo(cv::Scalar(120, 121, 119));
    return img;
}

struct PixelOut {
    int grey, one, first, second;
};

// Quantises one pixel into a grey, a one-channel and a two-channel output.
PixelOut quantize_pixel(CvHueSatQuantizer& q, cv::Vec3b bgr) {
    cv::Mat src(1, 1, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
    cv::Mat grey(1, 1, CV_8UC1), one(1, 1, CV_8UC1), two(1, 1, CV_8UC2);
    // EXPECT is used because the fatal ASSERT macros of GoogleTest only compile in functions
    // returning void.
    EXPECT_EQ(q.quantize(&src, &grey, &one), 1);
    EXPECT_EQ(q.quantize(&src, nullptr, &two), 1);
    const cv::Vec2b t = two.at<cv::Vec2b>(0, 0);
    return {grey.at<uchar>(0, 0), one.at<uchar>(0, 0), t[0], t[1]};
}

}  // namespace

TEST(HueSatQuantizer, BinCountsPerSetting) {
    CvHueSatQuantizer q;
    EXPECT_EQ(q.bin_count(), 189);
    EXPECT_EQ(q.value_threshold, 10);
    EXPECT_EQ(q.saturation_threshold, 30);

    struct Case {
        // Dark, grey and total lie 3, 6 and 9 above the colour count, which leaves a spare bin on
        // each side of the dark and grey ones: with 36 colours, dark is 39, grey 42 and the total
        // 45.
        int hue, sat, color, dark, gray, count;
    } cases[] = {
        {36, 1, 36, 39, 42, 45},      {15, 15, 225, 228, 231, 234}, {180, 1, 180, 183, 186, 189},
        {18, 10, 180, 183, 186, 189}, {90, 1, 90, 93, 96, 99},
    };
    for (const auto& c : cases) {
        q.set_bins(c.hue, c.sat);
        EXPECT_EQ(q.color_bins, c.color);
        EXPECT_EQ(q.dark_bin, c.dark);
        EXPECT_EQ(q.gray_bin, c.gray);
        EXPECT_EQ(q.bin_count(), c.count) << c.hue << "x" << c.sat;
    }
}

TEST(HueSatQuantizer, Tables) {
    CvHueSatQuantizer q;
    ASSERT_EQ(q.luminance_table.size(), 768u);
    EXPECT_EQ(q.luminance_table[0], 8192);
    // The weights 1868, 9617 and 4899 of blue, green and red add up to 16384, and the rounding
    // half of 8192 sits in the blue part only. Pure red gives (4899 x 255 + 8192) / 16384 = 76
    // after cutting the fraction.
    EXPECT_EQ(q.luminance_table[1], 1868 + 8192);
    EXPECT_EQ(q.luminance_table[256 + 255], 9617 * 255);
    EXPECT_EQ(q.luminance_table[512 + 2], 4899 * 2);

    struct Case {
        int hue, sat;
        int hue_at[4][2];
        // Pairs of saturation and expected level, round(i * (levels - 1) / 255). The inputs sit on
        // either side of a rounding step: with 10 levels, 14 gives 0.49 and level 0, while 15
        // gives 0.53 and level 1.
        int sat_at[3][2];
    } cases[] = {
        // hue_table[i] = round(i * (hue - 1) / 180); saturation steps by hue
        // levels when sat is 1.
        {180, 1, {{0, 0}, {60, 60}, {120, 119}, {180, 179}}, {{0, 0}, {128, 90}, {255, 179}}},
        {36, 1, {{0, 0}, {60, 12}, {120, 23}, {180, 35}}, {{0, 0}, {100, 14}, {255, 35}}},
        {18, 10, {{0, 0}, {60, 6}, {130, 12}, {180, 17}}, {{14, 0}, {15, 1}, {255, 9}}},
        {15, 15, {{0, 0}, {60, 5}, {120, 9}, {180, 14}}, {{9, 0}, {10, 1}, {255, 14}}},
    };
    for (const auto& c : cases) {
        q.set_bins(c.hue, c.sat);  // 18 x 10 after 180 x 1: same product, new tables
        EXPECT_EQ(q.tables_bins[0], c.hue);
        EXPECT_EQ(q.tables_bins[1], c.sat);
        // Hue 180 is a valid input beside 0, hence 181 entries rather than 180.
        ASSERT_EQ(q.hue_table.size(), 181u);
        ASSERT_EQ(q.saturation_table.size(), 256u);
        for (const auto& h : c.hue_at) EXPECT_EQ(q.hue_table[h[0]], h[1]) << c.hue << "x" << c.sat << " hue " << h[0];
        for (const auto& s : c.sat_at)
            EXPECT_EQ(q.saturation_table[s[0]], s[1]) << c.hue << "x" << c.sat << " sat " << s[0];
    }
}

TEST(HueSatQuantizer, PixelCases) {
    // Hand-worked pixels with thresholds 10 and 30 and 180 x 1 bins.
    struct Case {
        const char* what;
        cv::Vec3b bgr;
        // For coloured pixels both bytes of the two-channel output are halved table values: blue
        // gives 119 / 2 = 59 and 179 / 2 = 89. Dark and grey pixels keep their bin number unhalved
        // in the first byte and carry the raw saturation halved in the second, so S = 255 gives
        // 127 and S = 6 gives 3.
        int grey, one, first, second;
    } cases[] = {
        // V 255, S 255, hue 0: index hue_table[0]; two channels halve both
        {"pure red", {0, 0, 255}, 76, 0, 0, 179 / 2},
        {"pure green", {0, 255, 0}, 150, 60, 30, 179 / 2},     // hue 60
        {"pure blue", {255, 0, 0}, 29, 119, 59, 179 / 2},      // hue 120
        {"dark", {9, 9, 9}, 9, 183, 183, 0},                   // V < 10
        {"grey", {200, 200, 205}, 201, 186, 186, 3},           // S = 6
        {"saturated but dark", {0, 0, 30}, 9, 183, 183, 127},  // Y 9 < 10
        {"white", {255, 255, 255}, 255, 186, 186, 0},
        {"black", {0, 0, 0}, 0, 183, 183, 0},
    };
    CvHueSatQuantizer q;
    for (const auto& c : cases) {
        const PixelOut p = quantize_pixel(q, c.bgr);
        EXPECT_EQ(p.grey, c.grey) << c.what;
        EXPECT_EQ(p.one, c.one) << c.what;
        EXPECT_EQ(p.first, c.first) << c.what;
        EXPECT_EQ(p.second, c.second) << c.what;
    }

    // Hue and saturation in one index: hue_table + hue_bins x saturation_table.
    q.set_bins(15, 15);
    // Full saturation is level 14, so red gives 210 and blue 219. The highest colour index is 14 +
    // 210 = 224, just below the colour count of 225.
    EXPECT_EQ(quantize_pixel(q, {0, 0, 255}).one, 0 + 15 * 14);
    EXPECT_EQ(quantize_pixel(q, {255, 0, 0}).one, 9 + 15 * 14);
    EXPECT_EQ(quantize_pixel(q, {9, 9, 9}).one, 228);

    // Thresholds are read at every call.
    q.set_bins(180, 1);
    q.value_threshold = 3;
    q.saturation_threshold = 5;
    EXPECT_EQ(quantize_pixel(q, {9, 9, 9}).one, 186);      // grey now, not dark
    EXPECT_EQ(quantize_pixel(q, {200, 200, 205}).one, 0);  // S 6: chromatic, hue 0
}

TEST(HueSatQuantizer, OneChannelIndicesStayBelowTheColourCount) {
    const cv::Mat frame = test_frame(96, 128, 5);
    struct Case {
        int hue, sat;
    } cases[] = {{36, 1}, {15, 15}, {180, 1}, {18, 10}, {90, 1}};
    for (const auto& c : cases) {
        CvHueSatQuantizer q;
        q.set_bins(c.hue, c.sat);
        cv::Mat index(frame.size(), CV_8UC1);
        ASSERT_EQ(q.quantize(&frame, nullptr, &index), 1);
        double lo = 0, hi = 0;
        cv::minMaxLoc(index, &lo, &hi);
        // An index at or above the count would fall outside a histogram sized by it. The largest
        // count here, 234 for 15 x 15, still fits one byte.
        EXPECT_LT(hi, q.bin_count()) << c.hue << "x" << c.sat;
    }
}

TEST(HueSatQuantizer, AgreesWithLibraryConversionWithinOneLevel) {
    const cv::Mat frame = test_frame(120, 160, 11);
    cv::Mat hsv, grey_ref;
    cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
    cv::cvtColor(frame, grey_ref, cv::COLOR_BGR2GRAY);

    // 181 hue levels make the hue table the identity; with both thresholds 0
    // every pixel is chromatic, so the index is the pixel's hue.
    CvHueSatQuantizer q;
    q.set_bins(181, 1);
    q.value_threshold = 0;
    q.saturation_threshold = 0;
    cv::Mat grey(frame.size(), CV_8UC1), hue(frame.size(), CV_8UC1);
    ASSERT_EQ(q.quantize(&frame, &grey, &hue), 1);
    int grey_off = 0, hue_off = 0;
    for (int r = 0; r < frame.rows; ++r)
        for (int c = 0; c < frame.cols; ++c) {
            const int dg = std::abs(grey.at<uchar>(r, c) - grey_ref.at<uchar>(r, c));
            ASSERT_LE(dg, 1) << r << "," << c;
            grey_off += dg != 0;
            int dh = std::abs(hue.at<uchar>(r, c) - hsv.at<cv::Vec3b>(r, c)[0]);
            // Hue is circular, so the shorter way round counts: 179 against 0 differs by 1, and
            // 180 against 0 by nothing.
            dh = std::min(dh, 180 - dh);  // 0 and 180 are both red
            ASSERT_LE(dh, 1) << r << "," << c;
            hue_off += dh != 0;
        }
    // The counts of pixels that are off by one go into the test report and are not judged.
    RecordProperty("grey_pixels_off_by_one", grey_off);
    RecordProperty("hue_pixels_off_by_one", hue_off);

    // Saturation: the grey bin holds the pixels with S < 30 up to one level.
    q.set_bins(180, 1);
    // The value threshold is still 0 from above, so no pixel falls into the dark bin and the
    // saturation alone decides between colour and grey.
    q.saturation_threshold = 30;
    cv::Mat index(frame.size(), CV_8UC1);
    ASSERT_EQ(q.quantize(&frame, nullptr, &index), 1);
    for (int r = 0; r < frame.rows; ++r)
        for (int c = 0; c < frame.cols; ++c) {
            const int s = hsv.at<cv::Vec3b>(r, c)[1];
            const bool in_grey = index.at<uchar>(r, c) == q.gray_bin;
            // Saturations 29 and 30 are left unchecked, because a difference of one level from the
            // library could put them on either side of the threshold.
            if (s < 29) {
                ASSERT_TRUE(in_grey) << r << "," << c;
            }
            if (s > 30) {
                ASSERT_FALSE(in_grey) << r << "," << c;
            }
        }
}

TEST(HueSatQuantizer, RefusesUnsuitableImagesAndWritesNothing) {
    const cv::Mat src(6, 8, CV_8UC3, cv::Scalar(0, 0, 255));
    const cv::Mat src4(6, 8, CV_8UC4, cv::Scalar(0, 0, 255, 0));
    const cv::Mat src16(6, 8, CV_16UC3, cv::Scalar(0, 0, 255));
    struct Case {
        const char* what;
        const cv::Mat* src;
        // cv::Size is width first, so {8, 6} matches the sources of 6 rows and 8 columns, and {8,
        // 5} is one row short.
        cv::Size grey_size;
        int grey_type;  // grey_type -1: no grey output
        cv::Size index_size;
        int index_type;
        bool null_index;
    } cases[] = {
        {"two-channel index of another size", &src, {8, 6}, CV_8UC1, {8, 5}, CV_8UC2, false},
        {"four-channel source", &src4, {8, 6}, CV_8UC1, {8, 6}, CV_8UC1, false},
        {"16-bit source", &src16, {8, 6}, CV_8UC1, {8, 6}, CV_8UC1, false},
        {"grey of another size", &src, {7, 6}, CV_8UC1, {8, 6}, CV_8UC1, false},
        {"three-channel grey", &src, {8, 6}, CV_8UC3, {8, 6}, CV_8UC1, false},
        {"three-channel index", &src, {8, 6}, -1, {8, 6}, CV_8UC3, false},
        {"16-bit index", &src, {8, 6}, CV_8UC1, {8, 6}, CV_16UC1, false},
        {"no index", &src, {8, 6}, CV_8UC1, {8, 6}, CV_8UC1, true},
        {"no source", nullptr, {8, 6}, CV_8UC1, {8, 6}, CV_8UC1, false},
    };
    CvHueSatQuantizer q;
    for (const auto& c : cases) {
        cv::Mat grey, index;
        // Both outputs start filled with 77, so a refused call that wrote anything else would be
        // noticed.
        if (c.grey_type >= 0) grey = cv::Mat(c.grey_size, c.grey_type, cv::Scalar::all(77));
        index = cv::Mat(c.index_size, c.index_type, cv::Scalar::all(77));
        EXPECT_EQ(q.quantize(c.src, c.grey_type >= 0 ? &grey : nullptr, c.null_index ? nullptr : &index), 0) << c.what;
        if (!grey.empty()) {
            EXPECT_EQ(cv::countNonZero(grey.reshape(1) != 77), 0) << c.what;
        }
        // countNonZero takes a single channel, so reshape(1) lays the channels side by side first.
        EXPECT_EQ(cv::countNonZero(index.reshape(1) != 77), 0) << c.what;
    }
    const cv::Mat empty_src;
    cv::Mat index(6, 8, CV_8UC1, cv::Scalar(77));
    EXPECT_EQ(q.quantize(&empty_src, nullptr, &index), 0);
    EXPECT_EQ(cv::countNonZero(index != 77), 0);

    // Views into larger images are fine: each image advances by its own step.
    cv::Mat big_src(20, 30, CV_8UC3, cv::Scalar(255, 0, 0));
    cv::Mat big_index(40, 50, CV_8UC2, cv::Scalar::all(77));
    cv::Mat roi_index = big_index(cv::Rect(5, 5, 10, 6));
    EXPECT_EQ(q.quantize(big_src(cv::Rect(3, 3, 10, 6)), nullptr, roi_index), 1);
    // Exactly the 60 pixels of the window, two bytes each, may change. The count works because
    // blue yields 59 and 89, neither of which equals the fill value 77.
    EXPECT_EQ(cv::countNonZero(big_index.reshape(1) != 77), 10 * 6 * 2);
    EXPECT_EQ(roi_index.at<cv::Vec2b>(5, 9), cv::Vec2b(59, 89));
}

TEST(HueSatQuantizer, BinColours) {
    CvHueSatQuantizer q;
    // A second argument of -1 marks the first as a one-channel index.
    EXPECT_EQ(q.bin_color(0, -1), cv::Scalar(0, 0, 255, 0));  // pure red
    for (int a : {q.dark_bin - 1, q.dark_bin, q.dark_bin + 1}) EXPECT_EQ(q.bin_color(a, -1), cv::Scalar(0, 0, 0, 0));
    for (int a : {q.gray_bin - 1, q.gray_bin, q.gray_bin + 1})
        EXPECT_EQ(q.bin_color(a, -1), cv::Scalar(255, 255, 255, 0));

    // One-channel hue index 60 of 180 levels is green, 119 blue.
    const cv::Scalar g = q.bin_color(60, -1);
    EXPECT_GT(g[1], 200);
    EXPECT_LT(g[0], 60);
    EXPECT_LT(g[2], 60);
    // Hue 120 itself is stored as 119 (120 x 179 / 180 = 119.33), so the exact hue cannot be
    // recovered and the checks use bounds.
    const cv::Scalar b = q.bin_color(119, -1);
    EXPECT_GT(b[0], 200);
    EXPECT_LT(b[1], 60);

    // Two-channel (halved) indices: hue 2a, saturation 2b levels.
    EXPECT_EQ(q.bin_color(0, 0), cv::Scalar(255, 255, 255, 0));  // saturation 0

    q.set_bins(15, 15);  // hue and saturation from one index
    // Index 210 splits into hue 0 and saturation level 14, full red. Index 0 has the same hue at
    // saturation level 0, which shows as white.
    EXPECT_EQ(q.bin_color(0 + 15 * 14, -1), cv::Scalar(0, 0, 255, 0));
    EXPECT_EQ(q.bin_color(0, -1), cv::Scalar(255, 255, 255, 0));
}

TEST(HueSatQuantizer, TwoChannelBytesPastTheColourCountStayOutOfTheHistogram) {
    // With 36 x 1 bins (45 colours) a dark but saturated pixel carries S / 2
    // = 127 in its second byte; a colour histogram of 45 bins must ignore it.
    CvHueSatQuantizer q;
    q.set_bins(36, 1);
    cv::Mat src(4, 4, CV_8UC3, cv::Scalar(0, 0, 30));
    cv::Mat index(4, 4, CV_8UC2);
    ASSERT_EQ(q.quantize(&src, nullptr, &index), 1);
    ASSERT_EQ(index.at<cv::Vec2b>(0, 0), cv::Vec2b(static_cast<uchar>(q.dark_bin), 127));

    CvColourHistogram owner;
    ASSERT_EQ(owner.init0(2 * q.bin_count()), 1);
    CvColourHistogram top;
    // The view flag is set before init0 and the bin pointer after it, so top counts 45 bins inside
    // the 90 that owner holds. Being declared first, owner is destroyed last and its memory
    // outlasts the view.
    top.m_is_view = true;
    ASSERT_EQ(top.init0(q.bin_count()), 1);
    top.m_bins = owner.m_bins;
    top.calc(index, 0, 0, 4, 4);
    EXPECT_EQ(owner.m_bins[q.dark_bin], 16.f);
    float rest = 0.f;
    for (int i = 0; i < owner.m_length; ++i) rest += owner.m_bins[i];
    // All 16 pixels sit in the dark bin, number 39, so a total of 16 means that no other bin of
    // owner received a count.
    EXPECT_EQ(rest, 16.f);
}

// Large pictures are quantised in bands of rows on several threads: every
// layout gives the same bytes at any thread count, also for a picture that
// is a window of a larger one (rows further apart than their width).
TEST(HueSatQuantizer, ThreadCountChangesNoByte) {
    const cv::Mat whole = test_frame(490, 660, 23);
    // The 481 rows divide evenly by neither 4 nor 7, so the threads cannot all get equal shares.
    const cv::Mat frame = whole(cv::Rect(7, 3, 643, 481));
    struct Layout {
        int hue_bins, sat_bins, index_type;
        bool grey;
    };
    for (const Layout& l : {Layout{16, 1, CV_8UC1, true}, Layout{12, 4, CV_8UC1, false}, Layout{8, 8, CV_8UC2, true},
                            Layout{30, 1, CV_8UC2, false}}) {
        CvHueSatQuantizer q;
        q.set_bins(l.hue_bins, l.sat_bins);
        cv::Mat first_grey, first_index;
        for (int threads : {1, 4, 7}) {
            const testing_support::scoped_threads in_force(threads);
            // Fresh images are needed on every pass, since assigning a cv::Mat shares its pixels:
            // reusing them would compare the first result with itself. Without a grey output, grey
            // keeps its fill of 1 and its comparison holds trivially.
            cv::Mat grey(frame.size(), CV_8UC1, cv::Scalar(1)), index(frame.size(), l.index_type, cv::Scalar::all(1));
            ASSERT_EQ(q.quantize(&frame, l.grey ? &grey : nullptr, &index), 1);
            if (first_index.empty()) {
                first_grey = grey;
                first_index = index;
                continue;
            }
            EXPECT_EQ(cv::norm(grey, first_grey, cv::NORM_INF), 0.0) << l.hue_bins << " threads " << threads;
            EXPECT_EQ(cv::norm(index, first_index, cv::NORM_INF), 0.0) << l.hue_bins << " threads " << threads;
        }
    }
}
