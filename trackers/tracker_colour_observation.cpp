#include "trackers/tracker_colour_observation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Counts the index bytes of rows [y, y + height) and columns [x, x + width)
// (start moved inside the image, far edges limited by it, as the histogram
// count does) whose value is below `limit`, into counts[offset + value].
// Runs of one value are counted in a register and added once. Widens
// [lo, hi] to the counted entries.
void count_box(const cv::Mat& image, int x, int y, int width, int height, int limit, int offset, uint32_t* counts,
               int& lo, int& hi) {
    const int channels = image.channels();
    const histogram_counted_box box(image, x, y, width, height);
    if (box.empty()) return;
    const std::size_t n = static_cast<std::size_t>(box.cols) * static_cast<std::size_t>(channels);
    const unsigned lim = static_cast<unsigned>(limit);
    uint32_t* base = counts + offset;
    unsigned low = 256, high = 0;
    auto flush = [&](unsigned v, uint32_t run) {
        if (v >= lim) return;
        base[v] += run;
        low = std::min(low, v);
        high = std::max(high, v);
    };
    for (int r = box.r0; r < box.r1; ++r) {
        const unsigned char* p = image.ptr<unsigned char>(r) + static_cast<std::size_t>(box.c0) * channels;
        unsigned current = p[0];
        uint32_t run = 1;
        for (std::size_t i = 1; i < n; ++i) {
            const unsigned v = p[i];
            if (v == current) {
                ++run;
            } else {
                flush(current, run);
                current = v;
                run = 1;
            }
        }
        flush(current, run);
    }
    if (low <= high) {
        lo = std::min(lo, offset + static_cast<int>(low));
        hi = std::max(hi, offset + static_cast<int>(high));
    }
}

bool usable_index_image(const cv::Mat& image) {
    if (image.empty() || !image.data || image.dims != 2 || image.rows < 1 || image.cols < 1) return false;
    return image.type() == CV_8UC1 || image.type() == CV_8UC2;
}

}  // namespace

float sparse_box_likelihood(const CvColourHistogram& model, histogram_triple& set, const cv::Mat& image,
                            const cv::Rect& box, uint32_t* counts) {
    CvColourHistogram& whole = set.whole;
    const int length = whole.m_length;
    const bool halves = colour_model_halves != 0;
    const int half = halves ? set.bottom.m_length : 0;
    // Layouts other than the ones the colour model builds take the plain path.
    const bool regular = whole.m_bins && length >= 1 && length <= kSparseCountBins &&
                         (!halves || (set.bottom.m_bins == whole.m_bins + half && 2 * half == length));
    if (!regular) {
        box_histogram(set, image, box);
        return colour_likelihood(model, set);
    }

    std::memset(whole.m_bins, 0, sizeof(float) * static_cast<std::size_t>(length));
    int lo = length, hi = -1;  // the counted entries lie in [lo, hi]
    if (usable_index_image(image)) {
        if (!halves) {
            count_box(image, box.x, box.y, box.width, box.height, std::min(length, 256), 0, counts, lo, hi);
        } else {
            const int top = static_cast<int>(std::lrint(static_cast<double>(box.height) * 0.5));
            const int limit = std::min(half, 256);
            count_box(image, box.x, box.y, box.width, top, limit, 0, counts, lo, hi);
            count_box(image, box.x, box.y + top, box.width, box.height - top, limit, half, counts, lo, hi);
        }
    }

    // Normalisation: float sum in bin order, then one scale factor.
    float sum = 0.f;
    for (int i = lo; i <= hi; ++i)
        if (counts[i]) sum += static_cast<float>(counts[i]);
    const bool scale = sum != 0.f && sum != 1.f;
    const float r = scale ? 1.f / sum : 1.f;
    whole.m_normalized = 1;

    // Bhattacharyya coefficient over the bins both histograms have.
    const int shared = model.m_bins ? std::min(model.m_length, length) : 0;
    double bc = 0.0;
    for (int i = lo; i <= hi; ++i) {
        if (!counts[i]) continue;
        float v = static_cast<float>(counts[i]);
        if (scale) v = v * r;
        whole.m_bins[i] = v;
        if (i < shared) bc += std::sqrt(static_cast<double>(model.m_bins[i]) * static_cast<double>(v));
        counts[i] = 0;
    }
    if (model.m_normalized != 1) return 0.f;
    const double distance = std::max(0.0, 1.0 - bc);
    return static_cast<float>(std::exp(-20.0 * distance));
}
