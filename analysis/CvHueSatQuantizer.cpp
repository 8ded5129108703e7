/*
 * Turns 8-bit BGR pixels into one or two index bytes each, with an optional grey level, by an
 * integer HSV conversion followed by table look-ups. Changing the bin counts rebuilds the tables;
 * quantize then checks the pictures, refits straight-line formulas to tables that changed, and
 * hands over to quantize_rows. From there the work goes through quantize_all, which splits large
 * pictures into bands, and quantize_band, which picks the AVX2 or the scalar row pass. The scalar
 * pass defines the result and the vector pass must match it byte for byte. bin_color goes the
 * opposite way, from an index to a display colour.
 */
#include "analysis/CvHueSatQuantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <opencv2/imgproc.hpp>

#include "platform/chunk_pool.h"
#include "platform/threads.h"

namespace {

// div[i] = round(255 * 4096 / i), div[0] = 0: the division table of the 8-bit
// HSV conversion.
struct DivTable {
    int v[256];
    DivTable() {
        // Entry 0 stands in for a division by zero: black pixels (v = 0) get saturation 0 and
        // colourless pixels (d = 0) get hue 0 without a branch in the pixel loops.
        v[0] = 0;
        for (int i = 1; i < 256; ++i) v[i] = static_cast<int>(std::lrint(255.0 * 4096.0 / i));
    }
};
// Built on the first call; initialisation of a local static is thread-safe in C++, and afterwards
// the table is just read, so bands on several threads can share it.
const DivTable& div_table() {
    static const DivTable table;
    return table;
}

// Channel counts are left to the caller, because the source, grey and index pictures each allow
// different ones.
bool is_8u_2d(const cv::Mat& m) { return m.data && m.dims == 2 && m.depth() == CV_8U; }

}  // namespace

// The two one-pixel images are allocated here because bin_color writes into hsv_pixel directly and
// needs its storage to exist.
CvHueSatQuantizer::CvHueSatQuantizer()
    : hsv_pixel(1, 1, CV_8UC3, cv::Scalar::all(0)), bgr_pixel(1, 1, CV_8UC3, cv::Scalar::all(0)) {
    init_tables();
}

// Colour indices take 0..color_bins-1. The two special codes lie 3 apart because bin_color accepts
// a neighbour on either side of each: 12 hues and 4 saturations give 48 colours, dark 51 (50..52)
// and grey 54 (53..55). Indices are stored as bytes, so hue x saturation must stay at or below 249
// for the grey code to fit.
void CvHueSatQuantizer::set_bins(int hue, int saturation) {
    hue_bins = hue;
    saturation_bins = saturation;
    color_bins = hue * saturation;
    dark_bin = color_bins + 3;
    gray_bin = color_bins + 6;
    init_tables();
}

// The luminance table is filled just once, when empty, while the two index tables are rebuilt
// whenever the bin counts differ from those in tables_bins. Repeated calls with unchanged counts
// therefore keep the present contents.
void CvHueSatQuantizer::init_tables() {
    if (luminance_table.empty()) {
        luminance_table.resize(768);
        for (int i = 0; i < 256; ++i) {
            // The three weights add up to 16384 = 2^14, so a shift by 14 brings the sum back to
            // 0..255. The rounding half, 8192, sits in the blue part alone so that it is added
            // once per pixel: white gives (255 x 16384 + 8192) >> 14 = 255.
            luminance_table[i] = 1868 * i + 8192;
            luminance_table[256 + i] = 9617 * i;
            luminance_table[512 + i] = 4899 * i;
        }
    }
    if (hue_table.empty() || saturation_table.empty() || tables_bins[0] != hue_bins ||
        tables_bins[1] != saturation_bins) {
        // Hue needs 181 entries, not 180, because quantize_row can produce 180 itself when a
        // slightly negative hue rounds to zero before 180 is added.
        hue_table.assign(181, 0);
        saturation_table.assign(256, 0);
        // The first and last bins are centred on the ends of the range, hence the division by
        // hue_bins - 1. With 10 bins the step is 20: hue 9 goes to bin 0, hue 11 to bin 1 and hue
        // 180 to bin 9. Exact halves go to the even bin in the default rounding mode, so hue 10
        // gives 0 and hue 30 gives 2.
        const double hue_step = 180.0 / (hue_bins - 1);
        for (int i = 0; i <= 180; ++i) hue_table[i] = static_cast<int>(std::lrint(i / hue_step));
        // A single saturation bin would divide by zero, so the hue bin count sets the step
        // instead. Two-channel output still reads this table in that case, and bin_color uses the
        // same step to reverse it.
        const double sat_step = saturation_bins == 1 ? 255.0 / (hue_bins - 1) : 255.0 / (saturation_bins - 1);
        for (int i = 0; i < 256; ++i) saturation_table[i] = static_cast<int>(std::lrint(i / sat_step));
        tables_bins[0] = hue_bins;
        tables_bins[1] = saturation_bins;
    }
}

// Looks for a multiplier m and offset r with table[i] = (i x m + r) >> 20 for as many entries as
// possible, and records the rest as corrections. The table is copied into entries before any early
// return, so a table that cannot be fitted is remembered as such and quantize does not try it
// again for every picture.
void CvHueSatQuantizer::linear_index::fit(const std::vector<int>& table) {
    entries = table;
    usable = false;
    exceptions = 0;
    const int n = static_cast<int>(table.size());
    if (n < 2 || n > 256) return;
    constexpr int kShift = 20;
    constexpr std::int64_t kOne = std::int64_t(1) << kShift;
    // Every entry i allows the offsets [t(i) x 2^20 - i m, (t(i) + 1) x 2^20 - i m)
    // for a multiplier m; the offset inside the most of these intervals,
    // over multipliers near the table's mean slope, leaves the fewest
    // entries to correct.
    const double slope = double(table[std::size_t(n - 1)] - table[0]) / (n - 1);
    // The slope in 20-bit fixed point. A hue table for 10 bins rises by 9 over 180 steps, 0.05 per
    // entry, which gives m0 = 52429. The search below tries up to 64 on either side and stops
    // widening once every entry fits.
    const std::int64_t m0 = std::llround(slope * double(kOne));
    int best = -1;
    std::int64_t best_m = 0, best_r = 0;
    std::vector<std::pair<std::int64_t, int>> ends(2 * std::size_t(n));
    for (int step = 0; step <= 64 && best < n; ++step)
        for (int sign = -1; sign <= 1; sign += 2) {
            // Step 0 is the same multiplier for both signs, so it is tried once.
            if (step == 0 && sign > 0) continue;
            const std::int64_t m = m0 + sign * step;
            for (int i = 0; i < n; ++i) {
                const std::int64_t t = table[std::size_t(i)];
                // Each entry gives two events, +1 where its interval of valid offsets begins and
                // -1 where it ends. Walking them in order keeps a count of the intervals that
                // cover the current offset.
                ends[2 * std::size_t(i)] = {t * kOne - i * m, +1};
                ends[2 * std::size_t(i) + 1] = {(t + 1) * kOne - i * m, -1};
            }
            // Pairs with equal positions sort by their second member, so -1 comes before +1. This
            // treats the intervals as half-open: an offset equal to one's end no longer counts for
            // it.
            std::sort(ends.begin(), ends.end());  // an interval's end before another's start
            int inside = 0;
            for (const auto& e : ends) {
                inside += e.second;
                // The count can rise only at a +1 event, so best_r is always the start of an
                // interval and therefore an offset that belongs to it.
                if (inside > best) {
                    best = inside;
                    best_m = m;
                    best_r = e.first;
                }
            }
        }
    // The vector pass computes in 32-bit integers.
    for (int i = 0; i < n; ++i) {
        // Computed in 64 bits so that the test itself cannot overflow. The pass for i = 0 tests
        // best_r alone, which makes its later cast to int exact.
        const std::int64_t sum = std::int64_t(i) * best_m + best_r;
        if (sum < INT32_MIN || sum > INT32_MAX) return;
    }
    if (best_m < INT32_MIN || best_m > INT32_MAX) return;
    multiplier = static_cast<int>(best_m);
    offset = static_cast<int>(best_r);
    for (int i = 0; i < n; ++i) {
        // The right shift rounds towards minus infinity, also for negative sums, which matches the
        // half-open intervals used in the search and the arithmetic shift of the vector form.
        const int got = (i * multiplier + offset) >> kShift;
        const int want = table[std::size_t(i)];
        if (got == want) continue;
        // A fifth mismatch gives up with usable still false, so readers fall back to the table.
        if (exceptions == 4) return;
        at[exceptions] = i;
        delta[exceptions] = want - got;
        ++exceptions;
    }
    // Set last, so that each early return above leaves the fit marked unusable.
    usable = true;
}

// Returns 0 and writes nothing when a picture does not qualify, else 1. It allocates no output:
// index must already have the source's size and one or two channels, and its channel count selects
// the output layout.
int CvHueSatQuantizer::quantize(const cv::Mat* src, cv::Mat* grey, cv::Mat* index) {
    if (!src || !index || !src->data || !index->data) return 0;
    if (!is_8u_2d(*src) || src->channels() != 3) return 0;
    if (!is_8u_2d(*index) || (index->channels() != 1 && index->channels() != 2)) return 0;
    if (index->size() != src->size()) return 0;
    if (grey && grey->data) {
        if (!is_8u_2d(*grey) || grey->channels() != 1 || grey->size() != src->size()) return 0;
    } else if (grey) {
        grey = nullptr;  // an empty grey output counts as none
    }
    // Fits are compared by table contents rather than by bin counts, so a change to the entries
    // themselves also triggers a new fit. This has to happen before quantize_rows, which is const
    // and just reads the fits.
    if (m_hue_fit.entries != hue_table) m_hue_fit.fit(hue_table);
    if (m_saturation_fit.entries != saturation_table) m_saturation_fit.fit(saturation_table);
    quantize_rows(src->data, src->step[0], grey ? grey->data : nullptr, grey ? grey->step[0] : 0, index->data,
                  index->step[0], src->cols, src->rows, index->channels());
    return 1;
}

namespace {

// Read-only view of the tables and thresholds for one call, shared by all bands. The pointers are
// borrowed from the quantizer and the static division table, so the tables must not be resized
// while a pass runs.
struct PassTables {
    const int* div;
    const int* lum;
    const int* hue;
    const int* sat;
    int value_threshold, saturation_threshold, dark_bin, gray_bin, hue_bins;
    // The luminance table holds 1868 b + 8192, 9617 g and 4899 r as built:
    // the vector pass then multiplies instead of reading it.
    bool standard_lum;
    // Closed forms of the hue and saturation tables (null: read the table).
    const CvHueSatQuantizer::linear_index* hue_fit;
    const CvHueSatQuantizer::linear_index* sat_fit;
};

// Compares all 768 entries, because one changed value would make the vector pass's multiplications
// differ from the scalar look-ups.
bool is_standard_luminance(const std::vector<int>& lum) {
    if (lum.size() < 768) return false;
    for (int i = 0; i < 256; ++i)
        if (lum[i] != 1868 * i + 8192 || lum[256 + i] != 9617 * i || lum[512 + i] != 4899 * i) return false;
    return true;
}

// One row; the output layout is fixed per instance so the pixel loop carries
// no tests of it.
template <bool kGrey, bool kTwo, bool kWithSat>
void quantize_row(const PassTables& t, const unsigned char* s, unsigned char* g, unsigned char* q, int width) {
    // The tests run in a fixed order that decides the result: dark by value, grey by saturation,
    // dark by grey level, then colour. The vector pass reproduces this order with its blends.
    for (int x = 0; x < width; ++x, s += 3) {
        const int b = s[0], gr = s[1], r = s[2];
        const int v = std::max(b, std::max(gr, r));
        const int m = std::min(b, std::min(gr, r));
        const int d = v - m;
        // The table already contains the rounding term, so nothing is added before the shift.
        const int lum_y = (t.lum[b] + t.lum[256 + gr] + t.lum[512 + r]) >> 14;
        if (kGrey) g[x] = static_cast<unsigned char>(lum_y);

        int first, second;
        if (v < t.value_threshold) {
            first = t.dark_bin;
            second = 0;
        } else {
            // Saturation on 0..255, cut rather than rounded. For v = 200 and m = 100, d = 100 and
            // div[200] = 5222, so 522200 >> 12 = 127. When d = v, rounding in the division table
            // may give 254 instead of 255, but never 256, so the 256-entry table suffices.
            const int sat = (d * t.div[v]) >> 12;
            if (sat < t.saturation_threshold) {
                first = t.gray_bin;
                // The special codes keep half the saturation in the second channel, a value of
                // 0..127, instead of a table index.
                second = sat / 2;
            } else if (lum_y < t.value_threshold) {
                // Catches strong colours that look dark although their largest channel is high:
                // pure blue (255, 0, 0) has v = 255 but grey level 29, so a value threshold of 30
                // makes it dark.
                first = t.dark_bin;
                second = sat / 2;
            } else {
                int h;
                // On ties red wins over green and green over blue. The offsets 0, 2d and 4d place
                // the three cases a third of the hue circle apart.
                if (v == r)
                    h = gr - b;
                else if (v == gr)
                    h = b - r + 2 * d;
                else
                    h = r - gr + 4 * d;
                // Scales h / d to half degrees with rounding; 262144 is half of 2^19. Pure green
                // has d = 255 and h = 510, so (510 x 4096 x 15 + 262144) >> 19 = 60; pure blue has
                // h = 1020 and gives 120.
                int hue = (h * t.div[d] * 15 + 262144) >> 19;
                // The sign of h is tested, not that of the rounded hue. With h = -1 and d = 255
                // the line above gives 0, and this one turns it into 180, the last entry of the
                // hue table.
                if (h < 0) hue += 180;
                if (kTwo) {
                    // Both indices are halved in the two-channel layout; bin_color doubles them
                    // again when there is one saturation bin.
                    first = t.hue[hue] / 2;
                    second = t.sat[sat] / 2;
                } else {
                    // Saturation is the higher digit: with 12 hue bins, hue index 5 and saturation
                    // index 2 give 5 + 12 x 2 = 29, which bin_color takes apart with % and /.
                    first = kWithSat ? t.hue[hue] + t.hue_bins * t.sat[sat] : t.hue[hue];
                    second = 0;
                }
            }
        }
        if (kTwo) {
            q[2 * x] = static_cast<unsigned char>(first);
            q[2 * x + 1] = static_cast<unsigned char>(second);
        } else {
            q[x] = static_cast<unsigned char>(first);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define VEXO_QUANT_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")

// round(255 x 4096 / i) for eight i in 0..255, 0 for i = 0: one float
// division rounded to the nearest integer (ties to even, the default mode).
inline __m256i divide_lanes(__m256 numerator, __m256i i) {
    // Lanes with i = 0 divide by zero and convert to a meaningless integer; the mask on the next
    // line replaces it with the table's 0.
    const __m256i q = _mm256_cvtps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(i)));
    return _mm256_andnot_si256(_mm256_cmpeq_epi32(i, _mm256_setzero_si256()), q);
}

// Whether divide_lanes gives every entry of the division table.
bool division_matches_table() {
    // The table is rounded from double quotients and the lanes from float ones, so agreement is
    // tested over all 256 inputs instead of being assumed. The answer is computed once and kept.
    static const bool yes = [] {
        const int* div = div_table().v;
        const __m256 numerator = _mm256_set1_ps(255.0f * 4096.0f);
        for (int i = 0; i < 256; i += 8) {
            alignas(32) int got[8];
            const __m256i lanes = _mm256_setr_epi32(i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, i + 7);
            _mm256_store_si256(reinterpret_cast<__m256i*>(got), divide_lanes(numerator, lanes));
            for (int k = 0; k < 8; ++k)
                if (got[k] != div[i + k]) return false;
        }
        return true;
    }();
    return yes;
}

// A linear_index in vector form, with its corrections (entries without one
// compare with -1, which no index equals, and add 0).
struct closed_form {
    // A fit may carry up to four corrections, but each costs a compare, a mask and an add for
    // every group of pixels. Fits with three or four are left to the table reads.
    static constexpr int kCorrections = 2;
    __m256i multiplier, offset, at[kCorrections], delta[kCorrections];
    // A null fit is accepted because quantize_row_avx2 builds both forms in every instance,
    // including those that gather and never apply them.
    explicit closed_form(const CvHueSatQuantizer::linear_index* f) {
        const CvHueSatQuantizer::linear_index none;
        const CvHueSatQuantizer::linear_index& g = f ? *f : none;
        multiplier = _mm256_set1_epi32(g.multiplier);
        offset = _mm256_set1_epi32(g.offset);
        for (int k = 0; k < kCorrections; ++k) {
            at[k] = _mm256_set1_epi32(k < g.exceptions ? g.at[k] : -1);
            delta[k] = _mm256_set1_epi32(k < g.exceptions ? g.delta[k] : 0);
        }
    }
    static bool fits(const CvHueSatQuantizer::linear_index* f) { return f && f->exceptions <= kCorrections; }
    __m256i operator()(__m256i i) const {
        // The shift of 20 must stay equal to kShift in linear_index::fit, which chose multiplier
        // and offset for it.
        __m256i v = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(i, multiplier), offset), 20);
        for (int k = 0; k < kCorrections; ++k)
            v = _mm256_add_epi32(v, _mm256_and_si256(_mm256_cmpeq_epi32(i, at[k]), delta[k]));
        return v;
    }
};

// Whether the vector pass may compute every table instead of reading it:
// the standard luminance table, the division table by division, and the
// index tables the layout reads in closed form.
bool tables_in_closed_form(const PassTables& t, bool reads_saturation) {
    // One failing table sends the whole pass to the gathering version; the saturation fit is
    // ignored for layouts that do not read it.
    return t.standard_lum && division_matches_table() && closed_form::fits(t.hue_fit) &&
           (!reads_saturation || closed_form::fits(t.sat_fit));
}

// quantize_row for eight pixels at a time in AVX2 registers: the same integer
// formulas and table values per pixel, so the same bytes; the pixels left
// over at the row's end go through quantize_row. With kClosed the tables
// are computed (tables_in_closed_form), else they are gathered.
template <bool kGrey, bool kTwo, bool kWithSat, bool kClosed>
void quantize_row_avx2(const PassTables& t, const unsigned char* s, unsigned char* g, unsigned char* q, int width) {
    // Byte shuffles that pick one channel of eight BGR pixels out of the
    // first 16 and the next 8 bytes.
    const __m128i pick_lo0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // A -1 clears the output byte, so the two shuffled parts can be joined with an OR. Green of
    // pixels 0..4 lies in bytes 1, 4, 7, 10 and 13; pixel 5 has it in byte 16, which is byte 0 of
    // the second load.
    const __m128i pick_lo1 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pick_lo2 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pick_hi0 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pick_hi1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pick_hi2 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i vt = _mm256_set1_epi32(t.value_threshold), st = _mm256_set1_epi32(t.saturation_threshold);
    const __m256i dark = _mm256_set1_epi32(t.dark_bin), gray = _mm256_set1_epi32(t.gray_bin);
    const __m256i hue_bins = _mm256_set1_epi32(t.hue_bins);
    const __m256i round19 = _mm256_set1_epi32(262144), c180 = _mm256_set1_epi32(180);
    const __m256i off256 = _mm256_set1_epi32(256), off512 = _mm256_set1_epi32(512);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k_b = _mm256_set1_epi32(1868), k_g = _mm256_set1_epi32(9617), k_r = _mm256_set1_epi32(4899),
                  k_round = _mm256_set1_epi32(8192);
    const __m256 div_numerator = _mm256_set1_ps(255.0f * 4096.0f);
    const closed_form hue_form(t.hue_fit), sat_form(t.sat_fit);
    const __m256i low = _mm256_set1_epi32(0xFF);
    // Low bytes of eight values (as the scalar pass's byte casts).
    auto bytes8 = [&](__m256i v) {
        // Without the mask the pack would clamp large values to 255, whereas the scalar cast wraps
        // them: 300 must become 44.
        const __m256i w = _mm256_packus_epi32(_mm256_and_si256(v, low), zero);  // per 128-bit half
        const __m128i w16 = _mm_unpacklo_epi64(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        return _mm_packus_epi16(w16, w16);
    };
    int x = 0;
    // Each round reads exactly 24 source bytes, 16 and then 8, so the last full group never reads
    // beyond the row.
    for (; x + 8 <= width; x += 8, s += 24) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
        const __m256i b =
            _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(lo, pick_lo0), _mm_shuffle_epi8(hi, pick_hi0)));
        const __m256i gr =
            _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(lo, pick_lo1), _mm_shuffle_epi8(hi, pick_hi1)));
        const __m256i r =
            _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(lo, pick_lo2), _mm_shuffle_epi8(hi, pick_hi2)));
        const __m256i v = _mm256_max_epi32(b, _mm256_max_epi32(gr, r));
        const __m256i m = _mm256_min_epi32(b, _mm256_min_epi32(gr, r));
        const __m256i d = _mm256_sub_epi32(v, m);
        __m256i lum_sum;
        if (kClosed) {
            lum_sum = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(b, k_b), k_round), _mm256_mullo_epi32(gr, k_g)),
                _mm256_mullo_epi32(r, k_r));
        } else {
            lum_sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_i32gather_epi32(t.lum, b, 4),
                                                        _mm256_i32gather_epi32(t.lum, _mm256_add_epi32(gr, off256), 4)),
                                       _mm256_i32gather_epi32(t.lum, _mm256_add_epi32(r, off512), 4));
        }
        const __m256i lum_y = _mm256_srai_epi32(lum_sum, 14);
        const __m256i div_v = kClosed ? divide_lanes(div_numerator, v) : _mm256_i32gather_epi32(t.div, v, 4);
        const __m256i div_d = kClosed ? divide_lanes(div_numerator, d) : _mm256_i32gather_epi32(t.div, d, 4);
        const __m256i sat = _mm256_srai_epi32(_mm256_mullo_epi32(d, div_v), 12);
        // Hue numerator by the sextant: v = r, else v = g, else v = b.
        const __m256i is_r = _mm256_cmpeq_epi32(v, r), is_g = _mm256_cmpeq_epi32(v, gr);
        const __m256i h_r = _mm256_sub_epi32(gr, b);
        const __m256i h_g = _mm256_add_epi32(_mm256_sub_epi32(b, r), _mm256_add_epi32(d, d));
        const __m256i h_b = _mm256_add_epi32(_mm256_sub_epi32(r, gr), _mm256_slli_epi32(d, 2));
        // The red case is blended last and so overrides green, which overrides blue, giving the
        // same tie order as the scalar tests.
        const __m256i h = _mm256_blendv_epi8(_mm256_blendv_epi8(h_b, h_g, is_g), h_r, is_r);
        // h x div x 15 as (16 h - h) x div: the same integer product.
        const __m256i h15 = _mm256_sub_epi32(_mm256_slli_epi32(h, 4), h);
        __m256i hue = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(h15, div_d), round19), 19);
        hue = _mm256_add_epi32(hue, _mm256_and_si256(_mm256_cmpgt_epi32(zero, h), c180));

        const __m256i is_dark = _mm256_cmpgt_epi32(vt, v);    // v < value threshold
        const __m256i is_gray = _mm256_cmpgt_epi32(st, sat);  // sat < saturation threshold
        const __m256i dim = _mm256_cmpgt_epi32(vt, lum_y);    // grey level < value threshold
        // Indices are looked up for every lane, even those that end up dark or grey. That works
        // because hue stays within 0..180 and saturation within 0..255 for any pixel.
        const __m256i hue_index = kClosed ? hue_form(hue) : _mm256_i32gather_epi32(t.hue, hue, 4);
        __m256i sat_index = zero;
        if (kTwo || kWithSat) sat_index = kClosed ? sat_form(sat) : _mm256_i32gather_epi32(t.sat, sat, 4);
        __m256i first, second;
        if (kTwo) {
            first = _mm256_srai_epi32(hue_index, 1);
            second = _mm256_srai_epi32(sat_index, 1);
        } else {
            first = kWithSat ? _mm256_add_epi32(hue_index, _mm256_mullo_epi32(hue_bins, sat_index)) : hue_index;
            second = zero;
        }
        // Later tests first, so that the earlier ones decide: dim, grey, dark.
        first = _mm256_blendv_epi8(first, dark, dim);
        first = _mm256_blendv_epi8(first, gray, is_gray);
        first = _mm256_blendv_epi8(first, dark, is_dark);
        if (kGrey) _mm_storel_epi64(reinterpret_cast<__m128i*>(g + x), bytes8(lum_y));
        if (kTwo) {
            const __m256i half_sat = _mm256_srai_epi32(sat, 1);
            second = _mm256_blendv_epi8(second, half_sat, _mm256_or_si256(dim, is_gray));
            // Clearing comes last because a lane below the value threshold may also be marked grey
            // or dim, and the scalar pass stores 0 for it in either case.
            second = _mm256_andnot_si256(is_dark, second);
            // Byte pairs (first, second) as 16-bit values, then packed to 16 bytes.
            const __m256i pairs =
                _mm256_or_si256(_mm256_and_si256(first, low), _mm256_slli_epi32(_mm256_and_si256(second, low), 8));
            // The pack works per 128-bit half and leaves the 64-bit parts as A A B B; selector
            // 0x08 brings A and B together in the lower half. Each pair is at most 65535, so the
            // pack clamps nothing.
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(pairs, pairs), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2 * x), _mm256_castsi256_si128(words));
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(q + x), bytes8(first));
        }
    }
    // s has moved along with the loop while g and q still point at the row start, so just the
    // outputs are offset by x here.
    if (x < width)
        quantize_row<kGrey, kTwo, kWithSat>(t, s, kGrey ? g + x : nullptr, q + (kTwo ? 2 * x : x), width - x);
}
#pragma GCC pop_options

bool use_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

template <bool kGrey, bool kTwo, bool kWithSat>
void quantize_band(const PassTables& t, const unsigned char* src, size_t src_step, unsigned char* grey,
                   size_t grey_step, unsigned char* index, size_t index_step, int width, int row0, int row_end) {
#ifdef VEXO_QUANT_AVX2
    // The choice between computed and gathered tables is made once per band, outside the row loop.
    // Row numbers are absolute, counted from the start of the whole picture.
    if (use_avx2()) {
        const bool closed = tables_in_closed_form(t, kTwo || kWithSat);
        for (int y = row0; y < row_end; ++y) {
            const unsigned char* s = src + y * src_step;
            unsigned char* g = kGrey ? grey + y * grey_step : nullptr;
            unsigned char* q = index + y * index_step;
            if (closed)
                quantize_row_avx2<kGrey, kTwo, kWithSat, true>(t, s, g, q, width);
            else
                quantize_row_avx2<kGrey, kTwo, kWithSat, false>(t, s, g, q, width);
        }
        return;
    }
#endif
    for (int y = row0; y < row_end; ++y)
        quantize_row<kGrey, kTwo, kWithSat>(t, src + y * src_step, kGrey ? grey + y * grey_step : nullptr,
                                            index + y * index_step, width);
}

// Pictures smaller than this many pixels are quantised on the calling thread:
// waking helpers would cost more than it saves.
constexpr long long kPixelsWorthThreads = 64 * 1024;

template <bool kGrey, bool kTwo, bool kWithSat>
void quantize_all(const PassTables& t, const unsigned char* src, size_t src_step, unsigned char* grey, size_t grey_step,
                  unsigned char* index, size_t index_step, int width, int height) {
    // Limiting the team to the height also covers an empty picture: zero rows give zero threads,
    // and the single band below then does nothing.
    const int threads = std::min(platform::thread_count(), height);
    // The product is formed in 64 bits so that large pictures cannot overflow it. A 320 x 200
    // picture (64000 pixels) stays on this thread; 640 x 480 goes on to the pool.
    if (threads <= 1 || (long long)width * height < kPixelsWorthThreads) {
        quantize_band<kGrey, kTwo, kWithSat>(t, src, src_step, grey, grey_step, index, index_step, width, 0, height);
        return;
    }
    // Every pixel depends on its own source pixel alone, so bands of rows
    // give the same picture on any number of threads.
    const int rows_per_piece = std::max(8, (height + 4 * threads - 1) / (4 * threads));
    // The pieces number about four per thread, so that a slow thread holds up little work, with at
    // least 8 rows each: 1080 rows on 8 threads give pieces of 34.
    platform::run_bands(height, rows_per_piece, threads, [&](int row0, int row_end) {
        quantize_band<kGrey, kTwo, kWithSat>(t, src, src_step, grey, grey_step, index, index_step, width, row0,
                                             row_end);
    });
}

}  // namespace

namespace {
// The fit when it was made for exactly this table of this size, else null.
const CvHueSatQuantizer::linear_index* usable_fit(const CvHueSatQuantizer::linear_index& fit,
                                                  const std::vector<int>& table, std::size_t size) {
    // The contents are compared again here because a table may have changed since its fit was
    // made; a stale fit then gives null and the table is read.
    return fit.usable && table.size() == size && fit.entries == table ? &fit : nullptr;
}
}  // namespace

// Checks nothing itself: the pointers, steps and sizes must be those that quantize has verified,
// and a null grey pointer selects the instances that write no grey level.
void CvHueSatQuantizer::quantize_rows(const unsigned char* src, size_t src_step, unsigned char* grey, size_t grey_step,
                                      unsigned char* index, size_t index_step, int width, int height,
                                      int index_channels) const {
    // The values are matched to PassTables by position, so the order here must follow the order of
    // its members.
    const PassTables t{div_table().v,
                       luminance_table.data(),
                       hue_table.data(),
                       saturation_table.data(),
                       value_threshold,
                       saturation_threshold,
                       dark_bin,
                       gray_bin,
                       hue_bins,
                       is_standard_luminance(luminance_table),
                       usable_fit(m_hue_fit, hue_table, 181),
                       usable_fit(m_saturation_fit, saturation_table, 256)};
    const bool two = index_channels == 2;
    // Plays no part with two channels, where saturation has a byte of its own and need not be
    // mixed into the hue index.
    const bool with_sat = saturation_bins > 1;
    if (grey) {
        if (two)
            quantize_all<true, true, false>(t, src, src_step, grey, grey_step, index, index_step, width, height);
        else if (with_sat)
            quantize_all<true, false, true>(t, src, src_step, grey, grey_step, index, index_step, width, height);
        else
            quantize_all<true, false, false>(t, src, src_step, grey, grey_step, index, index_step, width, height);
    } else {
        if (two)
            quantize_all<false, true, false>(t, src, src_step, grey, grey_step, index, index_step, width, height);
        else if (with_sat)
            quantize_all<false, false, true>(t, src, src_step, grey, grey_step, index, index_step, width, height);
        else
            quantize_all<false, false, false>(t, src, src_step, grey, grey_step, index, index_step, width, height);
    }
}

// In the two-channel layout a and b are the two bytes of a pixel. With one channel b is not
// needed, except that -1 marks a plain hue index when there is a single saturation bin. Dark codes
// show as black and grey codes as white, each with a tolerance of 1.
cv::Scalar CvHueSatQuantizer::bin_color(int a, int b) {
    if (a >= dark_bin - 1 && a <= dark_bin + 1) return cv::Scalar(0, 0, 0, 0);
    if (a >= gray_bin - 1 && a <= gray_bin + 1) return cv::Scalar(255, 255, 255, 0);
    // Codes from color_bins + 2 to color_bins + 7 have returned above, so this affects those past
    // the grey range: with 48 colours and grey 54, code 56 becomes 3.
    if (a > color_bins + 1) a = a - gray_bin + 1;
    long hh, ss;
    if (saturation_bins == 1) {
        // The factor 2 reverses the halving in quantize_row. With 10 hue bins, a = 3 stands for
        // hue 2 x 3 x 20 = 120; for b = -1 the index was never halved, so the hue goes back to 60
        // at full saturation.
        hh = std::lrint(2.0 * a * 180.0 / (hue_bins - 1));
        ss = std::lrint(2.0 * b * 255.0 / (hue_bins - 1));
        if (b == -1) {
            hh = hh / 2;
            ss = 255;
        }
    } else {
        // Splits the combined index: 29 with 12 hue and 4 saturation bins is hue index 5 and
        // saturation index 2, giving hue 82 and saturation 170.
        hh = std::lrint((a % hue_bins) * 180.0 / (hue_bins - 1));
        ss = std::lrint((a / hue_bins) * 255.0 / (saturation_bins - 1));
    }
    // The conversion goes through the object's two scratch pixels, so calls on one object must not
    // overlap. Values above 255 are clamped by the casts.
    hsv_pixel.at<cv::Vec3b>(0, 0) =
        cv::Vec3b(cv::saturate_cast<uchar>(hh), cv::saturate_cast<uchar>(ss), static_cast<uchar>(255));
    cv::cvtColor(hsv_pixel, bgr_pixel, cv::COLOR_HSV2BGR);
    const cv::Vec3b p = bgr_pixel.at<cv::Vec3b>(0, 0);
    return cv::Scalar(p[0], p[1], p[2], 0);
}
