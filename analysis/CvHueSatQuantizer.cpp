#include "analysis/CvHueSatQuantizer.h"

#include <algorithm>
#include <cmath>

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
    quantize_rows(src->data, src->step[0], grey ? grey->data : nullptr, grey ? grey->step[0] : 0,
                  index->data, index->step[0], src->cols, src->rows, index->channels());
    return 1;
}

namespace {

struct PassTables {
    const int* div;
    const int* lum;
    const int* hue;
    const int* sat;
    int value_threshold, saturation_threshold, dark_bin, gray_bin, hue_bins;
};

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

template <bool kGrey, bool kTwo, bool kWithSat>
void quantize_all(const PassTables& t, const unsigned char* src, size_t src_step, unsigned char* grey,
                  size_t grey_step, unsigned char* index, size_t index_step, int width, int height) {
    for (int y = 0; y < height; ++y)
        quantize_row<kGrey, kTwo, kWithSat>(t, src + y * src_step, kGrey ? grey + y * grey_step : nullptr,
                                            index + y * index_step, width);
}

}  // namespace

void CvHueSatQuantizer::quantize_rows(const unsigned char* src, size_t src_step, unsigned char* grey,
                                      size_t grey_step, unsigned char* index, size_t index_step, int width,
                                      int height, int index_channels) const {
    const PassTables t{div_table().v,        luminance_table.data(), hue_table.data(), saturation_table.data(),
                       value_threshold,      saturation_threshold,   dark_bin,         gray_bin,
                       hue_bins};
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
