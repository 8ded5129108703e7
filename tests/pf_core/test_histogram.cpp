/*
 * Checks the colour histogram on small inputs worked out by hand: its memory layout, box counting,
 * normalising, distance, copying, text output and Gaussian kernel. A histogram must be sized with
 * init0 before its bins can be used. One flagged as a view gets a length but no storage, and the
 * test then points its bins into another histogram's block. Many tests lean on that split, placing
 * marker values behind the visible bins to show reads or writes past the end. Bins are mostly
 * judged by their sum, which is exact here because the counts are small whole numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "pf_core/CvHistogramFloat1D.h"

namespace {

using Hist = CvColourHistogram;

// Adds the m_length visible bins and nothing behind them, so for a view the owner's other bins
// stay out of the sum. An unsized histogram gives 0 because the loop does not run.
float sum_of(const Hist& h) {
    float s = 0.f;
    for (int i = 0; i < h.m_length; ++i) s += h.m_bins[i];
    return s;
}

}  // namespace

TEST(HistogramSizing, BlockLayoutAndWorkArea) {
    // bins bytes = length * 4 rounded to 32; work area = 2 x bins bytes
    // (rounded to 32) + half the bins bytes (rounded to 32).
    struct Case {
        // Expected sizes in bytes, except length, which counts bins. The extra column is written
        // as work area plus the rounded half of the bins, so each part can be read off.
        int length, bins_bytes, work_bytes, extra;
    } cases[] = {
        {1, 32, 64, 64 + 32},     {8, 32, 64, 64 + 32},          {9, 64, 128, 128 + 32},
        {45, 192, 384, 384 + 96}, {378, 1536, 3072, 3072 + 768},
    };
    // For 45 bins, 45 * 4 = 180 bytes round up to 192. The work area is 2 * 192 = 384 and the half
    // is 96, which is already a multiple of 32, so the extra is 480. For 1 bin the half is 16 and
    // rounds up to 32.
    for (const auto& c : cases) {
        Hist h;
        ASSERT_EQ(h.init0(c.length), 1);
        EXPECT_EQ(h.m_length, c.length);
        EXPECT_EQ(h.m_bins_bytes, c.bins_bytes) << c.length;
        EXPECT_EQ(h.m_work_bytes, c.work_bytes) << c.length;
        EXPECT_EQ(h.extra_bytes(c.bins_bytes), c.extra) << c.length;
        // The bins start at the block's first byte, so the block itself has to lie on a 32-byte
        // boundary. The extra area follows after the rounded bin bytes, not directly after the
        // last bin.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h.m_bins) % 32, 0u);
        EXPECT_EQ(static_cast<void*>(h.m_bins), h.m_block);
        EXPECT_EQ(static_cast<char*>(h.m_extra), reinterpret_cast<char*>(h.m_bins) + c.bins_bytes);
        EXPECT_EQ(h.m_mat.cols, c.length);
        EXPECT_EQ(h.m_mat.type(), CV_32FC1);
        // The matrix is a one-row header over the bins themselves, so a write through either one
        // is seen by the other.
        EXPECT_EQ(h.m_mat.ptr<float>(), h.m_bins);
        EXPECT_EQ(sum_of(h), 0.f);
        EXPECT_EQ(h.m_normalized, 0);
    }
}

TEST(HistogramSizing, RefusedLengthsAndResizing) {
    Hist h;
    EXPECT_EQ(h.init0(0), 0);
    EXPECT_EQ(h.init0(-3), 0);
    EXPECT_EQ(h.m_length, 0);
    EXPECT_EQ(h.m_bins, nullptr);

    ASSERT_EQ(h.init0(6), 1);
    // A non-zero fill makes the two later outcomes distinguishable: a refused call must leave the
    // 2s in place, while an accepted call with the same length must wipe them.
    h.fill(2.f);
    float* bins = h.m_bins;
    EXPECT_EQ(h.init0(-3), 0);  // nothing changes
    EXPECT_EQ(h.m_bins, bins);
    EXPECT_EQ(h.m_bins[5], 2.f);

    ASSERT_EQ(h.init0(6), 1);  // same length: same storage, zeroed
    EXPECT_EQ(h.m_bins, bins);
    EXPECT_EQ(sum_of(h), 0.f);

    ASSERT_EQ(h.init0(20), 1);  // new length: new storage
    EXPECT_EQ(h.m_length, 20);
    EXPECT_EQ(sum_of(h), 0.f);

    Hist empty;  // operations on an unsized histogram do nothing
    empty.clear();
    empty.fill(1.f);
    // The box is valid and the image countable, so the missing bins are the sole reason for
    // nothing to happen here.
    empty.calc(cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), 0, 0, 4, 4);
    EXPECT_EQ(empty.m_length, 0);
}

TEST(HistogramSizing, ViewTakesLengthWithoutStorage) {
    Hist owner;
    ASSERT_EQ(owner.init0(10), 1);
    Hist view;
    // The flag has to be set before init0, which uses it to decide whether to allocate. The bins
    // pointer is then still null and must be assigned before the view is used.
    view.m_is_view = true;
    ASSERT_EQ(view.init0(5), 1);
    EXPECT_EQ(view.m_length, 5);
    EXPECT_EQ(view.m_bins, nullptr);
    EXPECT_EQ(view.m_block, nullptr);
    EXPECT_EQ(view.m_extra, nullptr);
    // The view covers the owner's bins 5 to 9. Filling it with 1 therefore gives the owner a sum
    // of 5, with bin 4 as the untouched neighbour just before it.
    view.m_bins = owner.m_bins + 5;
    view.fill(1.f);
    EXPECT_EQ(sum_of(owner), 5.f);
    EXPECT_EQ(owner.m_bins[4], 0.f);
    EXPECT_EQ(owner.m_bins[5], 1.f);
}

TEST(HistogramNormalize, ScalesToOneAndAlwaysFlags) {
    Hist zero;
    ASSERT_EQ(zero.init0(4), 1);
    // A sum of 0 cannot be scaled to 1. The bins stay 0 instead of becoming NaN, and the flag is
    // still set.
    zero.normalize();
    EXPECT_EQ(zero.m_normalized, 1);
    EXPECT_EQ(sum_of(zero), 0.f);

    Hist one;
    ASSERT_EQ(one.init0(4), 1);
    // 0.25 and 0.75 add up to exactly 1 in binary, so normalising must leave them bit for bit
    // unchanged.
    one.m_bins[0] = 0.25f;
    one.m_bins[1] = 0.75f;
    one.normalize();
    EXPECT_EQ(one.m_bins[0], 0.25f);
    EXPECT_EQ(one.m_bins[1], 0.75f);

    Hist h;
    ASSERT_EQ(h.init0(3), 1);
    h.m_bins[0] = 1.f;
    h.m_bins[1] = 3.f;
    h.m_bins[2] = 4.f;
    h.normalize();
    // The sum is 1 + 3 + 4 = 8, a power of two, so the factor 0.125 and all three products are
    // exact and can be compared without a tolerance.
    const float r = 1.f / 8.f;
    EXPECT_EQ(h.m_bins[0], 1.f * r);
    EXPECT_EQ(h.m_bins[1], 3.f * r);
    EXPECT_EQ(h.m_bins[2], 4.f * r);

    Hist unsized;
    unsized.normalize();
    EXPECT_EQ(unsized.m_normalized, 1);
}

TEST(HistogramCalc, CountsBoxesOfOneAndTwoChannelImages) {
    // 100 columns x 6 rows; every pixel's first byte is its column % 10,
    // the second (two-channel image) is 10 + row.
    cv::Mat one(6, 100, CV_8UC1), two(6, 100, CV_8UC2);
    // The byte values run from 0 to 15, so a histogram of 16 bins counts each of them and the
    // totals below depend on the box alone.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 100; ++c) {
            one.at<uchar>(r, c) = static_cast<uchar>(c % 10);
            two.at<cv::Vec2b>(r, c) = cv::Vec2b(static_cast<uchar>(c % 10), static_cast<uchar>(10 + r));
        }
    // The total is the number of bytes counted, so a two-channel pixel adds 2. A negative start is
    // moved to 0 with the size kept: x = -5 with width 10 reads columns 0 to 9. A box running over
    // the far edge is cut: x = 95 with width 10 reads columns 95 to 99 and gives 5.
    struct Case {
        const cv::Mat* img;
        int x, y, w, h;
        float total;
        const char* what;
    } cases[] = {
        {&one, 2, 1, 3, 2, 6.f, "one channel 3x2"},
        {&two, 2, 1, 3, 2, 12.f, "two channels 3x2 count both bytes"},
        {&one, -5, 0, 10, 1, 10.f, "left of the image: moved inside, full width"},
        {&one, 95, 0, 10, 1, 5.f, "cut at the right edge"},
        {&one, 0, -4, 1, 5, 5.f, "above the image: moved inside, full height"},
        {&one, 0, 4, 1, 5, 2.f, "cut at the bottom edge"},
        {&one, 100, 0, 5, 5, 0.f, "starts past the right edge"},
        {&one, 0, 0, 0, 5, 0.f, "zero width"},
        {&one, 0, 0, -4, 5, 0.f, "negative width"},
    };
    for (const auto& c : cases) {
        Hist h;
        ASSERT_EQ(h.init0(16), 1);
        h.fill(7.f);  // calc replaces whatever was there
        h.calc(*c.img, c.x, c.y, c.w, c.h);
        EXPECT_EQ(sum_of(h), c.total) << c.what;
        EXPECT_EQ(h.m_normalized, 0) << c.what;
    }

    Hist h;
    ASSERT_EQ(h.init0(16), 1);
    h.calc(one, -5, 0, 10, 1);  // columns 0..9: one count in each of bins 0..9
    for (int i = 0; i < 10; ++i) EXPECT_EQ(h.m_bins[i], 1.f) << i;
    h.calc(two, 0, 2, 1, 1);  // pixel (0, 2): bytes 0 and 12
    // The counts of the previous call are gone: bins 1 to 9 held 1 each, and adding to them would
    // give a sum of 12 instead of 2.
    EXPECT_EQ(h.m_bins[0], 1.f);
    EXPECT_EQ(h.m_bins[12], 1.f);
    EXPECT_EQ(sum_of(h), 2.f);
}

TEST(HistogramCalc, UnusableImagesGiveEmptyBins) {
    // One image for each refused kind: three channels, 16-bit values, no data, and floats. Where
    // there are pixels their value is 1, which lies inside the 8 bins, so a count taken by mistake
    // would show in the sum. The old 3s must go as well.
    cv::Mat rgb(4, 4, CV_8UC3, cv::Scalar(1, 1, 1));
    cv::Mat wide(4, 4, CV_16UC1, cv::Scalar(1));
    cv::Mat none;
    cv::Mat f(4, 4, CV_32FC1, cv::Scalar(1));
    for (const cv::Mat* img : {&rgb, &wide, &none, &f}) {
        Hist h;
        ASSERT_EQ(h.init0(8), 1);
        h.fill(3.f);
        h.calc(*img, 0, 0, 4, 4);
        EXPECT_EQ(sum_of(h), 0.f);
    }
}

TEST(HistogramCalc, IndexPastTheBinsIsNotCounted) {
    // Values 0..255 in one row: only those below the length are counted, and
    // nothing is written behind the bins (the rest of an owner's bins behind a
    // view, or the work area behind an owned histogram).
    cv::Mat img(1, 256, CV_8UC1);
    for (int c = 0; c < 256; ++c) img.at<uchar>(0, c) = static_cast<uchar>(c);

    Hist owned;
    ASSERT_EQ(owned.init0(45), 1);
    owned.calc(img, 0, 0, 256, 1);
    EXPECT_EQ(sum_of(owned), 45.f);
    // The 45 bins fill 180 of their 192 bytes, so an unchecked write for value 48 would land on
    // the first float here, since 48 * 4 = 192. The values 48 to 143 would cover all 96 floats of
    // the work area.
    const float* work = static_cast<const float*>(owned.m_extra);
    for (int i = 0; i < owned.m_work_bytes / 4; ++i) ASSERT_EQ(work[i], 0.f) << i;

    Hist owner;
    ASSERT_EQ(owner.init0(20), 1);
    // The -1 marks bins that must not be touched, a value that neither clearing nor counting can
    // produce.
    owner.fill(-1.f);
    Hist top;
    top.m_is_view = true;
    ASSERT_EQ(top.init0(10), 1);
    top.m_bins = owner.m_bins;
    top.calc(img, 0, 0, 256, 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(owner.m_bins[i], 1.f) << i;
    for (int i = 10; i < 20; ++i) EXPECT_EQ(owner.m_bins[i], -1.f) << i;
}

TEST(HistogramDistance, BhattacharyyaOverCommonBins) {
    Hist a, b;
    ASSERT_EQ(a.init0(4), 1);
    ASSERT_EQ(b.init0(4), 1);
    // Four equal bins become 0.25 each, and the four products under the root add up to 1, so the
    // distance is 0 up to rounding.
    a.fill(1.f);
    a.normalize();
    b.fill(1.f);
    b.normalize();
    EXPECT_NEAR(a.distance_from_2nn(b), 0.0, 1e-7);

    a.clear();
    a.m_bins[0] = 1.f;
    b.clear();
    b.m_bins[1] = 1.f;
    // No bin is filled in both histograms, so nothing is shared and the distance has its largest
    // value, 1.
    EXPECT_EQ(a.distance_from_2nn(b), 1.0);

    b.clear();
    b.m_bins[0] = 0.25f;
    b.m_bins[1] = 0.75f;
    // The result is 1 minus the sum of sqrt(a * b) over the bins, with no outer root. Bin 0 gives
    // sqrt(1 * 0.25) = 0.5, and bin 1 gives 0 because a is empty there.
    EXPECT_DOUBLE_EQ(a.distance_from_2nn(b), 1.0 - 0.5);

    Hist unsized;
    // With no common bins the sum is 0, so the result is 1 whichever side is unsized.
    EXPECT_EQ(a.distance_from_2nn(unsized), 1.0);
    EXPECT_EQ(unsized.distance_from_2nn(a), 1.0);
}

TEST(HistogramDistance, DifferentLengthsReadOnlyTheShorter) {
    // short_h shows 3 bins of an owner whose further bins hold mass; long_h
    // has its mass in bin 3. Reading past the short histogram would find a
    // match in bin 3 and give 0 instead of 1.
    Hist owner;
    ASSERT_EQ(owner.init0(6), 1);
    owner.m_bins[0] = 1.f;
    owner.m_bins[3] = 1.f;
    Hist short_h;
    short_h.m_is_view = true;
    ASSERT_EQ(short_h.init0(3), 1);
    short_h.m_bins = owner.m_bins;
    // The bins were filled by hand through the owner. The three visible ones already sum to 1,
    // while all six of the owner's sum to 2.
    short_h.m_normalized = 1;

    Hist long_h;
    ASSERT_EQ(long_h.init0(6), 1);
    long_h.m_bins[3] = 1.f;
    long_h.m_normalized = 1;

    // The common length is 3. In bins 0 to 2 one of the two factors is 0 each time, so the
    // distance is 1 in both directions.
    EXPECT_EQ(long_h.distance_from_2nn(short_h), 1.0);
    EXPECT_EQ(short_h.distance_from_2nn(long_h), 1.0);
}

TEST(HistogramCopy, OwnedStorageIsCopiedNotShared) {
    Hist a;
    ASSERT_EQ(a.init0(7), 1);
    for (int i = 0; i < 7; ++i) a.m_bins[i] = static_cast<float>(i);
    a.normalize();
    {
        Hist b(a);  // copy construction
        ASSERT_NE(b.m_bins, a.m_bins);
        ASSERT_NE(b.m_block, a.m_block);
        EXPECT_EQ(b.m_length, 7);
        EXPECT_EQ(b.m_normalized, 1);
        // The matrix header and the extra pointer must be set up again for the new block. Copied
        // as they are, they would still point into a's memory.
        EXPECT_EQ(b.m_mat.ptr<float>(), b.m_bins);
        EXPECT_EQ(static_cast<char*>(b.m_extra), reinterpret_cast<char*>(b.m_bins) + b.m_bins_bytes);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(b.m_bins[i], a.m_bins[i]);
        b.m_bins[0] = 99.f;
        EXPECT_NE(a.m_bins[0], 99.f);

        Hist c;
        ASSERT_EQ(c.init0(3), 1);
        c = a;  // assignment replaces c's own block
        ASSERT_NE(c.m_bins, a.m_bins);
        EXPECT_EQ(c.m_length, 7);
        // The source and the target share one block here, so freeing the old block before copying
        // would destroy the bins being copied.
        c = c;  // self-assignment keeps the bins
        EXPECT_EQ(c.m_bins[6], a.m_bins[6]);
    }  // b and c freed here; a must still own its block
    EXPECT_EQ(a.m_bins[6], 6.f / 21.f);

    // The move hands over the block and leaves the source with a null block and length 0, so the
    // memory has a single owner when both are destroyed.
    Hist moved(std::move(a));
    EXPECT_EQ(moved.m_length, 7);
    EXPECT_EQ(a.m_block, nullptr);
    EXPECT_EQ(a.m_length, 0);

    Hist view;
    view.m_is_view = true;
    ASSERT_EQ(view.init0(3), 1);
    view.m_bins = moved.m_bins + 2;
    // Copying a view copies its pointer, not the bins. Both views then depend on the block of
    // moved staying alive.
    Hist view_copy(view);
    EXPECT_TRUE(view_copy.m_is_view);
    EXPECT_EQ(view_copy.m_bins, moved.m_bins + 2);
    EXPECT_EQ(view_copy.m_block, nullptr);
}

TEST(HistogramText, ValueToTextPerClass) {
    // All three float histograms are called through a pointer to the core class, so the text
    // depends on the object's own class. The core class drops the fraction of 2.75, while the two
    // derived ones print six decimals.
    CvHistogramCore<float, int> core;
    CvHistogramFloat<float, int> flt;
    CvColourHistogram flt1d;
    CvHistogramCore<int, int> ints;
    struct Case {
        const CvHistogramCore<float, int>* h;
        const char* text;
    } cases[] = {{&core, "2"}, {&flt, "2.750000"}, {&flt1d, "2.750000"}};
    for (const auto& c : cases) {
        char buf[32];
        const int n = c.h->value_to_text(buf, sizeof buf, 2.75f);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(n, static_cast<int>(std::string(c.text).size()));
    }
    char buf[32];
    ints.value_to_text(buf, sizeof buf, 2);
    EXPECT_STREQ(buf, "2");

    char small[4] = {'x', 'x', 'x', 'x'};  // bounded: the text is cut, never overrun
    // The size 3 leaves room for two characters and the terminator. The return value is still the
    // full length, 8 for 2.750000, so a caller can tell that the text was cut. The fourth byte is
    // a guard.
    EXPECT_EQ(flt.value_to_text(small, 3, 2.75f), 8);
    EXPECT_STREQ(small, "2.");
    EXPECT_EQ(small[3], 'x');
}

TEST(HistogramKernel, GaussianWeights) {
    CvColourHistogram h;
    EXPECT_TRUE(h.m_kernel.empty());

    ASSERT_EQ(h.make_gaussian_kernel(5, 0.f), 1);
    ASSERT_EQ(h.m_kernel.size(), 5u);
    // A sigma of 0 asks for one derived from the length. These weights fit a sigma of 1.1: 0.3695
    // * exp(-1 / 2.42) is about 0.2445. They are scaled to a sum of 1.
    const float expected[5] = {0.0708f, 0.2445f, 0.3695f, 0.2445f, 0.0708f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(h.m_kernel[i], expected[i], 5e-5) << i;

    ASSERT_EQ(h.make_gaussian_kernel(1, 0.f), 1);
    ASSERT_EQ(h.m_kernel.size(), 1u);
    EXPECT_EQ(h.m_kernel[0], 1.0f);

    // Even length: offsets -2, -1, 0, 1, so the kernel leans left.
    ASSERT_EQ(h.make_gaussian_kernel(4, 0.f), 1);
    ASSERT_EQ(h.m_kernel.size(), 4u);
    // Offsets -1 and 1 have the same square, so their weights are equal. Offset -2 has no partner
    // on the right.
    EXPECT_EQ(h.m_kernel[1], h.m_kernel[3]);
    EXPECT_LT(h.m_kernel[0], h.m_kernel[1]);
    EXPECT_LT(h.m_kernel[1], h.m_kernel[2]);
    EXPECT_NEAR(h.m_kernel[0] + h.m_kernel[1] + h.m_kernel[2] + h.m_kernel[3], 1.f, 1e-6);

    ASSERT_EQ(h.make_gaussian_kernel(3, 1.0f), 1);  // given sigma
    // With sigma 1 the neighbours weigh exp(-0.5), about 0.6065, against 1 in the centre. After
    // scaling to a sum of 1 the centre is 1 / 2.213, about 0.452.
    const float e1 = std::exp(-0.5f);
    EXPECT_NEAR(h.m_kernel[1], 1.f / (1.f + 2.f * e1), 1e-6);

    EXPECT_EQ(h.make_gaussian_kernel(0, 0.f), 0);
}
