// Reference outputs of the image analysis on fixed inputs: the detector's
// windows, scores and grouped boxes, its gradient images and integral, the
// quantiser's index and grey images and the derivative images. The expected
// hashes were taken from the straightforward implementation; faster code must
// reproduce every bit of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "analysis/CvFastFilter3x3.h"
#include "analysis/CvHoG.h"
#include "analysis/CvHueSatQuantizer.h"
#include "tests/support/scoped_threads.h"
#include "tests/support/shared/street_frame.h"

namespace {

// FNV-1a over bytes.
struct Hash {
    // The start value and the multiplier below are built into the stored hashes; a change to
    // either invalidates them all.
    std::uint64_t h = 1469598103934665603ull;
    // Continues from the current h, so one Hash can take several buffers and their order matters.
    // The unsigned product wraps modulo 2^64, which is well defined.
    void bytes(const void* p, std::size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    // Hashes the object's bytes as they lie in memory, so T must have no padding; structs are
    // therefore passed field by field.
    template <class T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
    // Goes row by row and takes only the pixels, so unused bytes at a row's end do not enter the
    // hash. Neither do the size and type.
    void mat(const cv::Mat& m) {
        for (int r = 0; r < m.rows; ++r) bytes(m.ptr(r), m.cols * m.elemSize());
    }
};

std::uint64_t hash_mat(const cv::Mat& m) {
    Hash h;
    h.mat(m);
    return h.h;
}

// A textured street-like grey frame with upright dark figures at several
// sizes and pixel noise.
cv::Mat street(int rows, int cols, unsigned seed) {
    // The three figures are placed at fractions of the frame size, by integer division: for 360 x
    // 300 the positions are (72, 60), (180, 100) and (288, 37).
    return shared_support::street_frame(
        cv::Size(cols, rows), seed,
        {{{cols / 5, rows / 5}, 1.0}, {{cols / 2, rows / 3}, 1.3}, {{cols * 4 / 5, rows / 8}, 1.7}});
}

// The order of the hits enters the hash, so a run with several threads must deliver them in the
// same order as a run with one.
std::uint64_t hash_hits(const std::vector<DetectionPoint>& hits) {
    Hash h;
    for (const DetectionPoint& p : hits) {
        h.value(p.frame_index);
        h.value(p.x);
        h.value(p.y);
        h.value(p.width);
        h.value(p.height);
        h.value(p.scale);
        h.value(p.count);
        h.value(p.score);
        h.value(p.valid);
        h.value(p.rect.x);
        h.value(p.rect.y);
        h.value(p.rect.width);
        h.value(p.rect.height);
    }
    return h.h;
}

struct DetectorCase {
    const char* name;
    int channels;
    double min_scale, max_scale;
    int weights;  // 0: the published detector; else a seed of weights that make every window a hit
    std::size_t raw_count, grouped_count;
    std::uint64_t raw_hash, grouped_hash, features_hash;
};

}  // namespace

// Every window of every scale (weights that pass them all record each
// window's score), the published detector's hits and grouped boxes, and the
// feature pass, at 1 and at 4 threads.
TEST(ReferenceOutputs, DetectorWindowsScoresAndGroupedBoxes) {
    // Cases on the same picture share a features hash, because the feature pass depends on neither
    // the weights nor the scales. In the every-window cases the raw hits, 24958 or 24218, group
    // into a single box.
    const DetectorCase cases[] = {
        {"published, grey, 0.5-2.0", 1, 0.5, 2.0, 0, 16, 3, 8297630797038908514ull, 1546252767126270959ull,
         15736171131261795017ull},
        {"every window, grey, 0.5-2.0", 1, 0.5, 2.0, 11, 24958, 1, 208490553588025015ull, 7441207421535838776ull,
         15736171131261795017ull},
        {"every window, colour, 0.5-1.5", 3, 0.5, 1.5, 12, 24218, 1, 12465074442116500097ull, 971790153756525130ull,
         16697293921149182539ull},
        {"published, colour, 1.0-2.0", 3, 1.0, 2.0, 0, 22, 3, 414105887794151805ull, 5971897056476453799ull,
         16697293921149182539ull},
    };
    const cv::Mat grey = street(300, 360, 5);
    cv::Mat colour;
    {
        // The grey frame becomes the third channel and two other seeds give the first two, so the
        // channels differ and the choice of the strongest one matters.
        const cv::Mat b = street(300, 360, 6), g = street(300, 360, 7);
        cv::merge(std::vector<cv::Mat>{b, g, grey}, colour);
    }
    for (const DetectorCase& c : cases) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", threads " << threads);
            const testing_support::scoped_threads in_force(threads);
            CvHoG hog;
            hog.verbose = 0;
            hog.min_scale = c.min_scale;
            hog.max_scale = c.max_scale;
            if (c.weights != 0) {
                cv::RNG rng(static_cast<std::uint64_t>(c.weights));
                // The generator is seeded anew for each run, so 1 and 4 threads get identical
                // weights. The range averages 0.5, which pushes the scores up, and writing in
                // place keeps the detector's length.
                for (float& w : hog.detector) w = rng.uniform(-0.5f, 1.5f);
            }
            const cv::Mat& frame = c.channels == 3 ? colour : grey;
            ASSERT_EQ(hog.init(&frame), 1);
            ASSERT_EQ(hog.process(&frame), 1);
            Hash features;
            features.mat(hog.magnitude_image);
            features.mat(hog.bin_image);
            for (int r = 0; r < hog.pixel_records.rows; ++r)
                for (int x = 0; x < hog.pixel_records.cols; ++x) {
                    const HOG_T& e = hog.pixel_records.ptr<HOG_T>(r)[x];  // fields only: not the padding
                    features.value(e.w0);
                    features.value(e.w1);
                    features.value(e.bin0);
                    features.value(e.bin1);
                    features.value(e.magnitude);
                }
            features.mat(hog.integral.header);
            EXPECT_EQ(hog.raw_hits.size(), c.raw_count);
            EXPECT_EQ(hog.hits.size(), c.grouped_count);
            EXPECT_EQ(hash_hits(hog.raw_hits), c.raw_hash);
            EXPECT_EQ(hash_hits(hog.hits), c.grouped_hash);
            EXPECT_EQ(features.h, c.features_hash);
        }
    }
}

// The quantiser's grey and index images for several bin settings and both
// index layouts.
TEST(ReferenceOutputs, QuantiserIndexAndGreyImages) {
    struct Case {
        int hue, saturation, value_threshold, saturation_threshold;
        std::uint64_t one, two, grey;
    };
    // The grey hash is the same in all four cases: bins and thresholds shape the index images
    // only.
    const Case cases[] = {
        {180, 1, 10, 30, 15402533771240238971ull, 15564775131966371395ull, 672505330957155724ull},
        {36, 1, 3, 70, 1890088948578628687ull, 8310837836456503427ull, 672505330957155724ull},
        {18, 10, 10, 30, 7582020023804043828ull, 7350659762363914056ull, 672505330957155724ull},
        {8, 4, 40, 100, 15546713959625998340ull, 18220881802864122589ull, 672505330957155724ull},
    };
    cv::Mat frame(243, 321, CV_8UC3);
    cv::RNG rng(99);
    for (int y = 0; y < frame.rows; y += 9)
        for (int x = 0; x < frame.cols; x += 9)
            frame(cv::Rect(x, y, std::min(9, frame.cols - x), std::min(9, frame.rows - y)))
                .setTo(cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
    // The noise needs a signed type for its negative values; the add saturates the sum to 0..255
    // instead of wrapping.
    cv::Mat noise(frame.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 14);
    cv::add(frame, noise, frame, cv::noArray(), CV_8UC3);
    // Every byte triple's corner cases: a row of extremes.
    for (int x = 0; x < frame.cols; ++x)
        frame.at<cv::Vec3b>(0, x) =
            cv::Vec3b(uchar((x & 1) * 255), uchar((x & 2) ? 255 : x % 256), uchar((x & 4) ? 0 : 255 - x % 256));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hue << " x " << c.saturation);
        CvHueSatQuantizer q;
        q.set_bins(c.hue, c.saturation);
        q.value_threshold = c.value_threshold;
        q.saturation_threshold = c.saturation_threshold;
        // The index image's channel count picks the layout: one channel takes the combined index,
        // two take a hue byte and a saturation byte.
        cv::Mat grey(frame.size(), CV_8UC1), one(frame.size(), CV_8UC1), two(frame.size(), CV_8UC2);
        ASSERT_EQ(q.quantize(&frame, &grey, &one), 1);
        EXPECT_EQ(hash_mat(one), c.one);
        EXPECT_EQ(hash_mat(grey), c.grey);
        ASSERT_EQ(q.quantize(&frame, nullptr, &two), 1);
        EXPECT_EQ(hash_mat(two), c.two);
    }
}

// The derivative images of the pairs the detector uses and of the smoothed
// and second-order kernels, run in bands as the detector runs them.
TEST(ReferenceOutputs, DerivativeImages) {
    struct Case {
        int src_type, dst_type, dx, dy, no_smooth;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {CV_8UC1, CV_16SC1, 1, 0, 1, 13034573365409279004ull}, {CV_8UC1, CV_16SC1, 0, 1, 1, 10702735907269035257ull},
        {CV_8UC3, CV_16SC3, 1, 0, 1, 10870748028526330665ull}, {CV_8UC3, CV_16SC3, 0, 1, 1, 14425363701880213557ull},
        {CV_8UC1, CV_16SC1, 1, 0, 0, 18139519698021917305ull}, {CV_8UC1, CV_16SC1, 0, 1, 0, 3598427716362989051ull},
        {CV_8UC1, CV_16SC1, 2, 0, 0, 16622339728157702292ull}, {CV_8UC1, CV_32FC1, 1, 1, 0, 6514460835943887950ull},
        {CV_32FC1, CV_32FC1, 1, 0, 0, 4156849669390062226ull}, {CV_32FC1, CV_32FC1, 0, 2, 1, 4488387365787831900ull},
        {CV_8UC3, CV_32FC3, 2, 1, 0, 17832917675819686825ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.src_type << "->" << c.dst_type << " (" << c.dx << "," << c.dy
                                          << ") no_smooth " << c.no_smooth);
        cv::Mat src(97, 203, c.src_type);
        cv::RNG rng(31);
        if (CV_MAT_DEPTH(c.src_type) == CV_32F)
            rng.fill(src, cv::RNG::UNIFORM, -100.0, 100.0);
        else
            rng.fill(src, cv::RNG::UNIFORM, 0, 256);
        CvFastFilter3x3 f;
        ASSERT_NE(f.init_deriv(src.cols, c.src_type, c.dst_type, c.dx, c.dy, 3, 0), 0);
        f.no_smooth = c.no_smooth;
        // 4096 / 203 = 20, less one is 19 rows a band: the 97 rows go in as five bands of 19 and a
        // last one of 2.
        const int band_rows = std::max(5, 4096 / src.cols) - 1;
        cv::Mat out(src.rows, src.cols, c.dst_type, cv::Scalar::all(0));
        // The band has room for one row more than is fed in, and its width is rounded up to a
        // multiple of 4, here 204 for 203.
        cv::Mat band(band_rows + 1, (src.cols + 3) / 4 * 4, c.dst_type);
        int done = 0;
        for (int start = 0; start < src.rows; start += band_rows) {
            const int n = std::min(band_rows, src.rows - start);
            // The flags tell the filter where the image begins and ends. An image that fits one
            // band needs START and END together; here the calls run START, four times MIDDLE, END.
            int flags = start == 0 ? CvFastFilter3x3::START : CvFastFilter3x3::MIDDLE;
            if (start + n >= src.rows)
                flags = start == 0 ? (CvFastFilter3x3::START | CvFastFilter3x3::END) : CvFastFilter3x3::END;
            const int got = f.process(src, band, cv::Rect(0, start, src.cols, n), cv::Point(0, 0), flags);
            // The rows returned may differ from the rows fed, as a 3 x 3 kernel needs the row
            // below, so output is placed by done and not by start. The bound is checked before the
            // copy, since rowRange cannot go past the last row.
            ASSERT_LE(done + got, out.rows);
            if (got > 0) band(cv::Rect(0, 0, src.cols, got)).copyTo(out.rowRange(done, done + got));
            done += got;
        }
        ASSERT_EQ(done, src.rows);
        EXPECT_EQ(hash_mat(out), c.hash);
    }
}

// A luminance table changed by its owner is still the one the pass reads.
TEST(ReferenceOutputs, QuantiserReadsAChangedLuminanceTable) {
    cv::Mat frame(7, 37, CV_8UC3);
    cv::RNG rng(5);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    CvHueSatQuantizer q;
    // Entries stay below 1300000, so three add up to at most 3899997, which shifted right by 14 is
    // 238 and fits a byte.
    for (int i = 0; i < 768; ++i) q.luminance_table[static_cast<std::size_t>(i)] = (i * 7919) % 1300000;
    cv::Mat grey(frame.size(), CV_8UC1), index(frame.size(), CV_8UC1);
    ASSERT_EQ(q.quantize(&frame, &grey, &index), 1);
    for (int r = 0; r < frame.rows; ++r)
        for (int c = 0; c < frame.cols; ++c) {
            const cv::Vec3b p = frame.at<cv::Vec3b>(r, c);
            const int y =
                (q.luminance_table[p[0]] + q.luminance_table[256u + p[1]] + q.luminance_table[512u + p[2]]) >> 14;
            ASSERT_EQ(grey.at<uchar>(r, c), static_cast<uchar>(y)) << r << "," << c;
        }
}

namespace {

// The quantiser's integer formulas pixel by pixel, read straight from its
// tables: the reference for every bin setting and table content.
void reference_quantize(const CvHueSatQuantizer& q, const cv::Mat& src, cv::Mat& one, cv::Mat& two) {
    // Reciprocal scaled by 255 * 4096 and rounded, so a division becomes a multiplication and a
    // shift; 0 maps to 0, which avoids dividing by zero for black (v) and for pure greys (d).
    auto div = [](int i) { return i == 0 ? 0 : static_cast<int>(std::lrint(255.0 * 4096.0 / i)); };
    one.create(src.size(), CV_8UC1);
    two.create(src.size(), CV_8UC2);
    for (int r = 0; r < src.rows; ++r)
        for (int c = 0; c < src.cols; ++c) {
            const cv::Vec3b p = src.at<cv::Vec3b>(r, c);
            const int b = p[0], g = p[1], rd = p[2];
            const int v = std::max(b, std::max(g, rd)), d = v - std::min(b, std::min(g, rd));
            const int y =
                (q.luminance_table[std::size_t(b)] + q.luminance_table[256u + g] + q.luminance_table[512u + rd]) >> 14;
            int a1, b1, b2;
            // About 255 * d / v: for v = 200 and d = 50, div gives 5222, and 261100 >> 12 is 63.
            const int sat = (d * div(v)) >> 12;
            if (v < q.value_threshold) {
                a1 = b1 = q.dark_bin;
                b2 = 0;
            } else if (sat < q.saturation_threshold || y < q.value_threshold) {
                // Low saturation wins over low luminance when both hold. y can be under the
                // threshold although v is not, because y is summed from the luminance table while
                // v is the largest channel.
                a1 = b1 = sat < q.saturation_threshold ? q.gray_bin : q.dark_bin;
                b2 = sat / 2;
            } else {
                // Hue position in units of d: red as the maximum gives -d to d, green d to 3d,
                // blue 3d to 5d. On a tie red goes before green, and green before blue.
                const int h = v == rd ? g - b : v == g ? b - rd + 2 * d : rd - g + 4 * d;
                // 262144 is half of 2^19 and rounds the shift. Pure green has h = 2d and gives 60,
                // pure blue 4d and 120. For h = -1 and d = 255 the shift yields 0 and the next
                // line makes it 180, so the hue table needs 181 entries.
                int hue = (h * div(d) * 15 + 262144) >> 19;
                if (h < 0) hue += 180;
                const int hi = q.hue_table[std::size_t(hue)], si = q.saturation_table[std::size_t(sat)];
                // With 18 x 10 bins, hue bin 17 and saturation bin 9 give 17 + 18 * 9 = 179. The
                // two-byte layout stores the halved bins instead.
                a1 = q.saturation_bins > 1 ? hi + q.hue_bins * si : hi;
                b1 = hi / 2;
                b2 = si / 2;
            }
            one.at<uchar>(r, c) = static_cast<uchar>(a1);
            two.at<cv::Vec2b>(r, c) = cv::Vec2b(static_cast<uchar>(b1), static_cast<uchar>(b2));
        }
}

}  // namespace

// The pass computes some tables instead of reading them where that gives the
// same values: every bin setting, tables changed between passes and tables
// with no regular form must still give the reference's bytes.
TEST(ReferenceOutputs, QuantiserMatchesThePerPixelFormulasForEveryBinSetting) {
    // Every hue and saturation value, on a frame whose width leaves a tail.
    cv::Mat frame(259, 251, CV_8UC3);
    cv::RNG rng(77);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    for (int i = 0; i < 256; ++i) frame.at<cv::Vec3b>(0, i % 251) = cv::Vec3b(uchar(i), uchar(i), uchar(i));
    std::vector<std::pair<int, int>> settings;
    for (int hue = 2; hue <= 247; ++hue) settings.push_back({hue, 1});
    // The largest setting here, 30 x 8, has 240 combined bins, so the index still fits a byte.
    for (int sat = 2; sat <= 8; ++sat)
        for (int hue : {2, 3, 7, 12, 18, 24, 30}) settings.push_back({hue, sat});
    CvHueSatQuantizer q;
    q.value_threshold = 5;
    q.saturation_threshold = 20;
    cv::Mat one(frame.size(), CV_8UC1), two(frame.size(), CV_8UC2), want_one, want_two;
    for (const auto& s : settings) {
        SCOPED_TRACE(::testing::Message() << s.first << " x " << s.second);
        q.set_bins(s.first, s.second);
        ASSERT_EQ(q.quantize(&frame, nullptr, &one), 1);
        ASSERT_EQ(q.quantize(&frame, nullptr, &two), 1);
        reference_quantize(q, frame, want_one, want_two);
        // The comparison gives a mask of 0 and 255 per channel; countNonZero takes one channel
        // only, hence the reshape of the two-channel images.
        ASSERT_EQ(cv::countNonZero(one != want_one), 0);
        ASSERT_EQ(cv::countNonZero(two.reshape(1) != want_two.reshape(1)), 0);
    }
    // Tables changed by their owner after a pass, regular and irregular.
    q.set_bins(36, 1);
    // This pass runs before the table is edited, so that values kept from the old table would show
    // up as mismatches afterwards.
    ASSERT_EQ(q.quantize(&frame, nullptr, &one), 1);
    for (int i = 0; i <= 180; ++i) q.hue_table[std::size_t(i)] = 35 - q.hue_table[std::size_t(i)];
    ASSERT_EQ(q.quantize(&frame, nullptr, &one), 1);
    ASSERT_EQ(q.quantize(&frame, nullptr, &two), 1);
    reference_quantize(q, frame, want_one, want_two);
    EXPECT_EQ(cv::countNonZero(one != want_one), 0);
    EXPECT_EQ(cv::countNonZero(two.reshape(1) != want_two.reshape(1)), 0);
    // As 37 leaves 1 modulo 36, this is i % 36, a sawtooth that jumps from 35 back to 0. With one
    // saturation bin, the changed saturation table shows only in the second byte of the
    // two-channel index.
    for (int i = 0; i <= 180; ++i) q.hue_table[std::size_t(i)] = (i * 37) % 36;
    for (int i = 0; i < 256; ++i) q.saturation_table[std::size_t(i)] = (i * 11) % 7;
    ASSERT_EQ(q.quantize(&frame, nullptr, &one), 1);
    ASSERT_EQ(q.quantize(&frame, nullptr, &two), 1);
    reference_quantize(q, frame, want_one, want_two);
    EXPECT_EQ(cv::countNonZero(one != want_one), 0);
    EXPECT_EQ(cv::countNonZero(two.reshape(1) != want_two.reshape(1)), 0);
}
