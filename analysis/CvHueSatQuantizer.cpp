#include "analysis/CvHueSatQuantizer.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <opencv2/imgproc.hpp>

namespace {

// div[i] = round(255 * 4096 / i), div[0] = 0: the division table of the 8-bit
// HSV conversion.
struct DivTable {
    int v[256];
    DivTable() {
        v[0] = 0;
        for (int i = 1; i < 256; ++i) v[i] = static_cast<int>(std::lrint(255.0 * 4096.0 / i));
    }
};
const DivTable& div_table() {
    static const DivTable table;
    return table;
}

bool is_8u_2d(const cv::Mat& m) { return m.data && m.dims == 2 && m.depth() == CV_8U; }

}  // namespace

CvHueSatQuantizer::CvHueSatQuantizer()
    : hsv_pixel(1, 1, CV_8UC3, cv::Scalar::all(0)), bgr_pixel(1, 1, CV_8UC3, cv::Scalar::all(0)) {
    init_tables();
}

void CvHueSatQuantizer::set_bins(int hue, int saturation) {
    hue_bins = hue;
    saturation_bins = saturation;
    color_bins = hue * saturation;
    dark_bin = color_bins + 3;
    gray_bin = color_bins + 6;
    init_tables();
}

void CvHueSatQuantizer::init_tables() {
    if (luminance_table.empty()) {
        luminance_table.resize(768);
        for (int i = 0; i < 256; ++i) {
            luminance_table[i] = 1868 * i + 8192;
            luminance_table[256 + i] = 9617 * i;
            luminance_table[512 + i] = 4899 * i;
        }
    }
    if (hue_table.empty() || saturation_table.empty() || tables_bins[0] != hue_bins ||
        tables_bins[1] != saturation_bins) {
        hue_table.assign(181, 0);
        saturation_table.assign(256, 0);
        const double hue_step = 180.0 / (hue_bins - 1);
        for (int i = 0; i <= 180; ++i) hue_table[i] = static_cast<int>(std::lrint(i / hue_step));
        const double sat_step = saturation_bins == 1 ? 255.0 / (hue_bins - 1) : 255.0 / (saturation_bins - 1);
        for (int i = 0; i < 256; ++i) saturation_table[i] = static_cast<int>(std::lrint(i / sat_step));
        tables_bins[0] = hue_bins;
        tables_bins[1] = saturation_bins;
    }
}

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
    quantize_rows(src->data, src->step[0], grey ? grey->data : nullptr, grey ? grey->step[0] : 0, index->data,
                  index->step[0], src->cols, src->rows, index->channels());
    return 1;
}

namespace {

struct PassTables {
    const int* div;
    const int* lum;
    const int* hue;
    const int* sat;
    int value_threshold, saturation_threshold, dark_bin, gray_bin, hue_bins;
    // The luminance table holds 1868 b + 8192, 9617 g and 4899 r as built:
    // the vector pass then multiplies instead of reading it.
    bool standard_lum;
};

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
    for (int x = 0; x < width; ++x, s += 3) {
        const int b = s[0], gr = s[1], r = s[2];
        const int v = std::max(b, std::max(gr, r));
        const int m = std::min(b, std::min(gr, r));
        const int d = v - m;
        const int lum_y = (t.lum[b] + t.lum[256 + gr] + t.lum[512 + r]) >> 14;
        if (kGrey) g[x] = static_cast<unsigned char>(lum_y);

        int first, second;
        if (v < t.value_threshold) {
            first = t.dark_bin;
            second = 0;
        } else {
            const int sat = (d * t.div[v]) >> 12;
            if (sat < t.saturation_threshold) {
                first = t.gray_bin;
                second = sat / 2;
            } else if (lum_y < t.value_threshold) {
                first = t.dark_bin;
                second = sat / 2;
            } else {
                int h;
                if (v == r)
                    h = gr - b;
                else if (v == gr)
                    h = b - r + 2 * d;
                else
                    h = r - gr + 4 * d;
                int hue = (h * t.div[d] * 15 + 262144) >> 19;
                if (h < 0) hue += 180;
                if (kTwo) {
                    first = t.hue[hue] / 2;
                    second = t.sat[sat] / 2;
                } else {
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

// quantize_row for eight pixels at a time in AVX2 registers: the same integer
// formulas and table reads (gathered) per pixel, so the same bytes; the
// pixels left over at the row's end go through quantize_row.
template <bool kGrey, bool kTwo, bool kWithSat>
void quantize_row_avx2(const PassTables& t, const unsigned char* s, unsigned char* g, unsigned char* q, int width) {
    // Byte shuffles that pick one channel of eight BGR pixels out of the
    // first 16 and the next 8 bytes.
    alignas(16) char pick_lo[3][16], pick_hi[3][16];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) {
            const int at = 3 * i + c;
            pick_lo[c][i] = (i < 8 && at < 16) ? char(at) : char(0x80);
            pick_hi[c][i] = (i < 8 && at >= 16) ? char(at - 16) : char(0x80);
        }
    const __m256i vt = _mm256_set1_epi32(t.value_threshold), st = _mm256_set1_epi32(t.saturation_threshold);
    const __m256i dark = _mm256_set1_epi32(t.dark_bin), gray = _mm256_set1_epi32(t.gray_bin);
    const __m256i hue_bins = _mm256_set1_epi32(t.hue_bins);
    const __m256i c15 = _mm256_set1_epi32(15), round19 = _mm256_set1_epi32(262144), c180 = _mm256_set1_epi32(180);
    const __m256i off256 = _mm256_set1_epi32(256), off512 = _mm256_set1_epi32(512);
    const __m256i zero = _mm256_setzero_si256();
    const bool standard_lum = t.standard_lum;
    const __m256i k_b = _mm256_set1_epi32(1868), k_g = _mm256_set1_epi32(9617), k_r = _mm256_set1_epi32(4899),
                  k_round = _mm256_set1_epi32(8192);
    int x = 0;
    for (; x + 8 <= width; x += 8, s += 24) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
        __m256i ch[3];
        for (int c = 0; c < 3; ++c)
            ch[c] = _mm256_cvtepu8_epi32(
                _mm_or_si128(_mm_shuffle_epi8(lo, _mm_load_si128(reinterpret_cast<const __m128i*>(pick_lo[c]))),
                             _mm_shuffle_epi8(hi, _mm_load_si128(reinterpret_cast<const __m128i*>(pick_hi[c])))));
        const __m256i b = ch[0], gr = ch[1], r = ch[2];
        const __m256i v = _mm256_max_epi32(b, _mm256_max_epi32(gr, r));
        const __m256i m = _mm256_min_epi32(b, _mm256_min_epi32(gr, r));
        const __m256i d = _mm256_sub_epi32(v, m);
        __m256i lum_sum;
        if (standard_lum) {
            lum_sum = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(b, k_b), k_round), _mm256_mullo_epi32(gr, k_g)),
                _mm256_mullo_epi32(r, k_r));
        } else {
            lum_sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_i32gather_epi32(t.lum, b, 4),
                                                        _mm256_i32gather_epi32(t.lum, _mm256_add_epi32(gr, off256), 4)),
                                       _mm256_i32gather_epi32(t.lum, _mm256_add_epi32(r, off512), 4));
        }
        const __m256i lum_y = _mm256_srai_epi32(lum_sum, 14);
        const __m256i sat = _mm256_srai_epi32(_mm256_mullo_epi32(d, _mm256_i32gather_epi32(t.div, v, 4)), 12);
        // Hue numerator by the sextant: v = r, else v = g, else v = b.
        const __m256i is_r = _mm256_cmpeq_epi32(v, r), is_g = _mm256_cmpeq_epi32(v, gr);
        const __m256i h_r = _mm256_sub_epi32(gr, b);
        const __m256i h_g = _mm256_add_epi32(_mm256_sub_epi32(b, r), _mm256_add_epi32(d, d));
        const __m256i h_b = _mm256_add_epi32(_mm256_sub_epi32(r, gr), _mm256_slli_epi32(d, 2));
        const __m256i h = _mm256_blendv_epi8(_mm256_blendv_epi8(h_b, h_g, is_g), h_r, is_r);
        __m256i hue = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(h, _mm256_i32gather_epi32(t.div, d, 4)), c15),
                             round19),
            19);
        hue = _mm256_add_epi32(hue, _mm256_and_si256(_mm256_cmpgt_epi32(zero, h), c180));

        const __m256i is_dark = _mm256_cmpgt_epi32(vt, v);    // v < value threshold
        const __m256i is_gray = _mm256_cmpgt_epi32(st, sat);  // sat < saturation threshold
        const __m256i dim = _mm256_cmpgt_epi32(vt, lum_y);    // grey level < value threshold
        const __m256i hue_index = _mm256_i32gather_epi32(t.hue, hue, 4);
        const __m256i sat_index = _mm256_i32gather_epi32(t.sat, sat, 4);
        __m256i first, second;
        if (kTwo) {
            first = _mm256_srai_epi32(hue_index, 1);
            second = _mm256_srai_epi32(sat_index, 1);
        } else {
            first = kWithSat ? _mm256_add_epi32(hue_index, _mm256_mullo_epi32(hue_bins, sat_index)) : hue_index;
            second = zero;
        }
        // Later tests first, so that the earlier ones decide: dim, grey, dark.
        const __m256i half_sat = _mm256_srai_epi32(sat, 1);
        first = _mm256_blendv_epi8(first, dark, dim);
        second = _mm256_blendv_epi8(second, half_sat, dim);
        first = _mm256_blendv_epi8(first, gray, is_gray);
        second = _mm256_blendv_epi8(second, half_sat, is_gray);
        first = _mm256_blendv_epi8(first, dark, is_dark);
        second = _mm256_blendv_epi8(second, zero, is_dark);

        // Low bytes of the eight values (as the scalar pass's byte casts).
        const __m256i low = _mm256_set1_epi32(0xFF);
        auto bytes8 = [&](__m256i v) {
            const __m256i w = _mm256_packus_epi32(_mm256_and_si256(v, low), zero);  // per 128-bit half
            const __m128i w16 = _mm_unpacklo_epi64(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
            return _mm_packus_epi16(w16, w16);
        };
        const __m128i f8 = bytes8(first);
        if (kGrey) _mm_storel_epi64(reinterpret_cast<__m128i*>(g + x), bytes8(lum_y));
        if (kTwo)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2 * x), _mm_unpacklo_epi8(f8, bytes8(second)));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(q + x), f8);
    }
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
void quantize_all(const PassTables& t, const unsigned char* src, size_t src_step, unsigned char* grey, size_t grey_step,
                  unsigned char* index, size_t index_step, int width, int height) {
#ifdef VEXO_QUANT_AVX2
    if (use_avx2()) {
        for (int y = 0; y < height; ++y)
            quantize_row_avx2<kGrey, kTwo, kWithSat>(t, src + y * src_step, kGrey ? grey + y * grey_step : nullptr,
                                                     index + y * index_step, width);
        return;
    }
#endif
    for (int y = 0; y < height; ++y)
        quantize_row<kGrey, kTwo, kWithSat>(t, src + y * src_step, kGrey ? grey + y * grey_step : nullptr,
                                            index + y * index_step, width);
}

}  // namespace

void CvHueSatQuantizer::quantize_rows(const unsigned char* src, size_t src_step, unsigned char* grey, size_t grey_step,
                                      unsigned char* index, size_t index_step, int width, int height,
                                      int index_channels) const {
    const PassTables t{div_table().v,    luminance_table.data(),
                       hue_table.data(), saturation_table.data(),
                       value_threshold,  saturation_threshold,
                       dark_bin,         gray_bin,
                       hue_bins,         is_standard_luminance(luminance_table)};
    const bool two = index_channels == 2;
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

cv::Scalar CvHueSatQuantizer::bin_color(int a, int b) {
    if (a >= dark_bin - 1 && a <= dark_bin + 1) return cv::Scalar(0, 0, 0, 0);
    if (a >= gray_bin - 1 && a <= gray_bin + 1) return cv::Scalar(255, 255, 255, 0);
    if (a > color_bins + 1) a = a - gray_bin + 1;
    long hh, ss;
    if (saturation_bins == 1) {
        hh = std::lrint(2.0 * a * 180.0 / (hue_bins - 1));
        ss = std::lrint(2.0 * b * 255.0 / (hue_bins - 1));
        if (b == -1) {
            hh = hh / 2;
            ss = 255;
        }
    } else {
        hh = std::lrint((a % hue_bins) * 180.0 / (hue_bins - 1));
        ss = std::lrint((a / hue_bins) * 255.0 / (saturation_bins - 1));
    }
    hsv_pixel.at<cv::Vec3b>(0, 0) =
        cv::Vec3b(cv::saturate_cast<uchar>(hh), cv::saturate_cast<uchar>(ss), static_cast<uchar>(255));
    cv::cvtColor(hsv_pixel, bgr_pixel, cv::COLOR_HSV2BGR);
    const cv::Vec3b p = bgr_pixel.at<cv::Vec3b>(0, 0);
    return cv::Scalar(p[0], p[1], p[2], 0);
}
