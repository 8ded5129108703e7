#include "trackers/tracker_colour_observation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One bit per count entry: the entries a box has counted into, so that the
// sums below visit exactly those, in ascending order, without scanning the
// entries in between.
constexpr int kTouchedWords = kSparseCountBins / 64;

inline void add_run(unsigned v, uint32_t run, unsigned limit, uint32_t* base, unsigned offset, uint64_t* touched) {
    if (v >= limit) return;
    base[v] += run;
    const unsigned entry = offset + v;
    touched[entry >> 6] |= uint64_t{1} << (entry & 63u);
}

// Counts the index bytes of rows [y, y + height) and columns [x, x + width)
// (start moved inside the image, far edges limited by it, as the histogram
// count does) whose value is below `limit`, into counts[offset + value],
// and marks the counted entries in `touched`. Runs of one value are counted
// in a register and added once; the ends of the runs of a row are found 16
// bytes at a time (one comparison of the row with itself shifted by a byte),
// so that the work per row follows the number of runs, not of pixels.
void count_box(const cv::Mat& image, int x, int y, int width, int height, int limit, int offset, uint32_t* counts,
               uint64_t* touched) {
    const int channels = image.channels();
    const histogram_counted_box box(image, x, y, width, height);
    if (box.empty()) return;
    const std::size_t n = static_cast<std::size_t>(box.cols) * static_cast<std::size_t>(channels);
    const unsigned lim = static_cast<unsigned>(limit);
    const unsigned off = static_cast<unsigned>(offset);
    uint32_t* base = counts + offset;
    for (int r = box.r0; r < box.r1; ++r) {
        const unsigned char* p = image.ptr<unsigned char>(r) + static_cast<std::size_t>(box.c0) * channels;
        std::size_t run_start = 0;
        // Run ends: positions j < n - 1 with p[j] != p[j + 1].
        for (std::size_t i = 0; i + 1 < n; i += 16) {
            const std::size_t left = n - 1 - i;  // comparisons still to make
            uint32_t ends = 0;
#if defined(__SSE2__)
            if (p + i + 17 <= image.datalimit) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
                ends = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu;
            } else
#endif
            {
                const std::size_t m = std::min<std::size_t>(left, 16);
                for (std::size_t j = 0; j < m; ++j) ends |= static_cast<uint32_t>(p[i + j] != p[i + j + 1]) << j;
            }
            if (left < 16) ends &= (1u << left) - 1u;
            while (ends) {
                const std::size_t j = i + static_cast<std::size_t>(__builtin_ctz(ends));
                add_run(p[j], static_cast<uint32_t>(j + 1 - run_start), lim, base, off, touched);
                run_start = j + 1;
                ends &= ends - 1u;
            }
        }
        add_run(p[n - 1], static_cast<uint32_t>(n - run_start), lim, base, off, touched);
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
    uint64_t touched[kTouchedWords] = {};
    if (usable_index_image(image)) {
        if (!halves) {
            count_box(image, box.x, box.y, box.width, box.height, std::min(length, 256), 0, counts, touched);
        } else {
            const int top = static_cast<int>(std::lrint(static_cast<double>(box.height) * 0.5));
            const int limit = std::min(half, 256);
            count_box(image, box.x, box.y, box.width, top, limit, 0, counts, touched);
            count_box(image, box.x, box.y + top, box.width, box.height - top, limit, half, counts, touched);
        }
    }
    const int words = (length + 63) / 64;

    // Normalisation: float sum in bin order (the counted entries are the
    // non-zero ones), then one scale factor.
    float sum = 0.f;
    for (int w = 0; w < words; ++w)
        for (uint64_t bits = touched[w]; bits; bits &= bits - 1)
            sum += static_cast<float>(counts[w * 64 + __builtin_ctzll(bits)]);
    const bool scale = sum != 0.f && sum != 1.f;
    const float r = scale ? 1.f / sum : 1.f;
    whole.m_normalized = 1;

    // Bhattacharyya coefficient over the bins both histograms have.
    const int shared = model.m_bins ? std::min(model.m_length, length) : 0;
    double bc = 0.0;
    for (int w = 0; w < words; ++w)
        for (uint64_t bits = touched[w]; bits; bits &= bits - 1) {
            const int i = w * 64 + __builtin_ctzll(bits);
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
