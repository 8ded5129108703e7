#include "trackers/tracker_colour_observation.h"

#include <algorithm>
#include <climits>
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

// How a work set's bins are counted: whole boxes into `length` bins, or top
// and bottom halves into bins 0..half-1 and half..2 half-1; index values from
// `limit` on are not counted. Other layouts (not `regular`) take the plain
// path.
struct counting_layout {
    bool regular;
    bool halves;
    int length;
    int half;
    int limit;
};

counting_layout layout_of(const histogram_triple& set) {
    const CvColourHistogram& whole = set.whole;
    counting_layout l;
    l.length = whole.m_length;
    l.halves = colour_model_halves != 0;
    l.half = l.halves ? set.bottom.m_length : 0;
    l.regular = whole.m_bins && l.length >= 1 && l.length <= kSparseCountBins &&
                (!l.halves || (set.bottom.m_bins == whole.m_bins + l.half && 2 * l.half == l.length));
    l.limit = std::min(l.halves ? l.half : l.length, 256);
    return l;
}

// Normalisation and likelihood from the counted entries, which
// `each(last, f)` hands to f(entry, count) in ascending order of entry (the
// entries not handed over are zero); `last` is set on the last walk. The
// float sum of the normalisation gives what a sum in bin order gives, as the
// dense normalisation's does (a zero bin adds nothing to it), and the double
// Bhattacharyya sum runs in bin order.
template <class Each>
float likelihood_of_counts(const CvColourHistogram& model, CvColourHistogram& whole, int length, Each each) {
    // The counts are integers: while every partial sum stays below 2^24 each
    // float addition is exact, so the float sum in bin order is the integer
    // total, which takes no chain of float additions.
    uint64_t total = 0;
    each(false, [&total](int, uint32_t count) { total += count; });
    float sum = static_cast<float>(total);
    if (total >= (uint64_t{1} << 24)) {
        sum = 0.f;
        each(false, [&sum](int, uint32_t count) { sum += static_cast<float>(count); });
    }
    const bool scale = sum != 0.f && sum != 1.f;
    const float r = scale ? 1.f / sum : 1.f;
    whole.m_normalized = 1;

    // Bhattacharyya coefficient over the bins both histograms have.
    const int shared = model.m_bins ? std::min(model.m_length, length) : 0;
    const float* m = model.m_bins;
    float* bins = whole.m_bins;
    double bc = 0.0;
#if defined(__SSE2__)
    // Square roots two at a time (correctly rounded, as std::sqrt), added
    // in bin order.
    double pending = 0.0;
    bool held = false;
    each(true, [&](int i, uint32_t count) {
        float v = static_cast<float>(count);
        if (scale) v = v * r;
        bins[i] = v;
        if (i >= shared) return;
        const double term = static_cast<double>(m[i]) * static_cast<double>(v);
        if (!held) {
            pending = term;
            held = true;
            return;
        }
        const __m128d roots = _mm_sqrt_pd(_mm_set_pd(term, pending));
        bc += _mm_cvtsd_f64(roots);
        bc += _mm_cvtsd_f64(_mm_unpackhi_pd(roots, roots));
        held = false;
    });
    if (held) bc += std::sqrt(pending);
#else
    each(true, [&](int i, uint32_t count) {
        float v = static_cast<float>(count);
        if (scale) v = v * r;
        bins[i] = v;
        if (i < shared) bc += std::sqrt(static_cast<double>(m[i]) * static_cast<double>(v));
    });
#endif
    if (model.m_normalized != 1) return 0.f;
    const double distance = std::max(0.0, 1.0 - bc);
    return static_cast<float>(std::exp(-20.0 * distance));
}

// sparse_box_likelihood, the counts taken from `region` when it is given and
// can answer for every counted part of the box.
float box_likelihood_from(const CvColourHistogram& model, histogram_triple& set, const cv::Mat& image,
                          const cv::Rect& box, uint32_t* counts, const region_value_counts* region) {
    const counting_layout l = layout_of(set);
    if (!l.regular) {
        box_histogram(set, image, box);
        return colour_likelihood(model, set);
    }
    CvColourHistogram& whole = set.whole;
    std::memset(whole.m_bins, 0, sizeof(float) * static_cast<std::size_t>(l.length));
    const int top = l.halves ? static_cast<int>(std::lrint(static_cast<double>(box.height) * 0.5)) : box.height;

    if (region) {
        uint16_t entry[2 * region_value_counts::kMaxValues];
        uint32_t count[2 * region_value_counts::kMaxValues];
        int n = 0;
        const bool answered =
            l.halves ? region->count(image, box.x, box.y, box.width, top, l.limit, 0, entry, count, n) &&
                           region->count(image, box.x, box.y + top, box.width, box.height - top, l.limit, l.half, entry,
                                         count, n)
                     : region->count(image, box.x, box.y, box.width, box.height, l.limit, 0, entry, count, n);
        if (answered) {
            return likelihood_of_counts(model, whole, l.length, [&](bool, auto f) {
                for (int k = 0; k < n; ++k) f(entry[k], count[k]);
            });
        }
    }

    uint64_t touched[kTouchedWords] = {};
    if (usable_index_image(image)) {
        if (!l.halves) {
            count_box(image, box.x, box.y, box.width, box.height, l.limit, 0, counts, touched);
        } else {
            count_box(image, box.x, box.y, box.width, top, l.limit, 0, counts, touched);
            count_box(image, box.x, box.y + top, box.width, box.height - top, l.limit, l.half, counts, touched);
        }
    }
    const int words = (l.length + 63) / 64;
    return likelihood_of_counts(model, whole, l.length, [&](bool last, auto f) {
        for (int w = 0; w < words; ++w)
            for (uint64_t bits = touched[w]; bits; bits &= bits - 1) {
                const int i = w * 64 + __builtin_ctzll(bits);
                f(i, counts[i]);
                if (last) counts[i] = 0;
            }
    });
}

// Table entries of 8 or 16 bits: the lanes of one 128-bit vector and the
// operations on them (all modulo 2^bits).
template <class T>
struct entry_lanes;
#if defined(__SSE2__)
template <>
struct entry_lanes<uint16_t> {
    static constexpr int kLanes = 8;
    static __m128i numbers(int first) {
        return _mm_add_epi16(_mm_set1_epi16(static_cast<short>(first)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static __m128i broadcast(unsigned char lane) { return _mm_set1_epi16(static_cast<short>(lane)); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    static __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi16(a, b); }
    static unsigned nonzero(__m128i v) {
        const __m128i zero = _mm_cmpeq_epi16(v, _mm_setzero_si128());
        return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(zero, zero))) & 0xFFu;
    }
};
template <>
struct entry_lanes<uint8_t> {
    static constexpr int kLanes = 16;
    static __m128i numbers(int first) {
        return _mm_add_epi8(_mm_set1_epi8(static_cast<char>(first)),
                            _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    // 0xFF, no lane, becomes -1 and matches none of the numbers 0..63.
    static __m128i broadcast(unsigned char lane) { return _mm_set1_epi8(static_cast<char>(lane)); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi8(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi8(a, b); }
    static __m128i equal(__m128i a, __m128i b) { return _mm_cmpeq_epi8(a, b); }
    static unsigned nonzero(__m128i v) {
        return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & 0xFFFFu;
    }
};

// One row of a summed-area table of C vectors of values: entry x + 1 of
// `cur` is entry x + 1 of `above` plus the counts of the row's first x + 1
// pixels, which run along in registers (a byte adds 1 in the lane its
// lane_of number names, none for 0xFF).
template <class T, int C>
void table_row(const unsigned char* p, int width, int channels, const unsigned char* lane_of, const T* above, T* cur) {
    using L = entry_lanes<T>;
    __m128i acc[C], lane[C];
    for (int c = 0; c < C; ++c) {
        acc[c] = _mm_setzero_si128();
        lane[c] = L::numbers(L::kLanes * c);
    }
    const auto add = [&](unsigned char value) {
        const __m128i l = L::broadcast(lane_of[value]);
        for (int c = 0; c < C; ++c) acc[c] = L::sub(acc[c], L::equal(lane[c], l));
    };
    for (int x = 0; x < width; ++x) {
        if (channels == 1) {
            add(p[x]);
        } else {
            add(p[2 * x]);
            add(p[2 * x + 1]);
        }
        const std::size_t at = static_cast<std::size_t>(x + 1) * (L::kLanes * C);
        for (int c = 0; c < C; ++c) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + at + L::kLanes * c));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + at + L::kLanes * c), L::add(a, acc[c]));
        }
    }
}

template <class T>
using table_row_function = void (*)(const unsigned char*, int, int, const unsigned char*, const T*, T*);
constexpr table_row_function<uint16_t> wide_rows[] = {
    table_row<uint16_t, 1>, table_row<uint16_t, 2>, table_row<uint16_t, 3>, table_row<uint16_t, 4>,
    table_row<uint16_t, 5>, table_row<uint16_t, 6>, table_row<uint16_t, 7>, table_row<uint16_t, 8>};
constexpr table_row_function<uint8_t> narrow_rows[] = {table_row<uint8_t, 1>, table_row<uint8_t, 2>,
                                                       table_row<uint8_t, 3>, table_row<uint8_t, 4>};
#else
template <>
struct entry_lanes<uint16_t> {
    static constexpr int kLanes = 8;
};
template <>
struct entry_lanes<uint8_t> {
    static constexpr int kLanes = 16;
};
#endif

// Fills rows 1.. of a summed-area table of `lanes` values per entry (row 0
// and column 0 hold zeros): entry (y + 1, x + 1) holds the counts of rows
// 0..y and columns 0..x of the region, modulo 2^bits.
template <class T>
void fill_table(T* t, const cv::Mat& image, const cv::Rect& r, int lanes, const unsigned char* lane_of) {
    const int channels = image.channels();
    const std::size_t row = static_cast<std::size_t>(r.width + 1) * static_cast<std::size_t>(lanes);
    std::fill(t, t + row, T{0});
    for (int y = 0; y < r.height; ++y) {
        const unsigned char* p = image.ptr<unsigned char>(r.y + y) + static_cast<std::size_t>(r.x) * channels;
        const T* above = t + static_cast<std::size_t>(y) * row;
        T* cur = t + static_cast<std::size_t>(y + 1) * row;
        std::fill(cur, cur + lanes, T{0});
#if defined(__SSE2__)
        const int vectors = lanes / entry_lanes<T>::kLanes;
        if constexpr (sizeof(T) == 1)
            narrow_rows[vectors - 1](p, r.width, channels, lane_of, above, cur);
        else
            wide_rows[vectors - 1](p, r.width, channels, lane_of, above, cur);
#else
        T acc[region_value_counts::kMaxValues] = {};
        for (int x = 0; x < r.width; ++x) {
            for (int k = 0; k < channels; ++k) {
                const unsigned l = lane_of[p[x * channels + k]];
                if (l != 0xFF) ++acc[l];
            }
            const std::size_t at = static_cast<std::size_t>(x + 1) * lanes;
            for (int j = 0; j < lanes; ++j) cur[at + j] = static_cast<T>(above[at + j] + acc[j]);
        }
#endif
    }
}

// Counts of the rectangle with corner entries a, b (top) and c, d (bottom):
// d - b - c + a per lane, into v; returns the mask of the lanes not zero.
template <class T>
uint64_t rectangle_counts(const T* a, const T* b, const T* c, const T* d, int lanes, T* v) {
    uint64_t nonzero = 0;
#if defined(__SSE2__)
    using L = entry_lanes<T>;
    for (int j = 0; j < lanes; j += L::kLanes) {
        const auto at = [j](const T* corner) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(corner + j)); };
        const __m128i sum = L::add(L::sub(L::sub(at(d), at(b)), at(c)), at(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + j), sum);
        nonzero |= static_cast<uint64_t>(L::nonzero(sum)) << j;
    }
#else
    for (int j = 0; j < lanes; ++j) {
        v[j] = static_cast<T>(d[j] - b[j] - c[j] + a[j]);
        if (v[j]) nonzero |= uint64_t{1} << j;
    }
#endif
    return nonzero;
}

}  // namespace

float sparse_box_likelihood(const CvColourHistogram& model, histogram_triple& set, const cv::Mat& image,
                            const cv::Rect& box, uint32_t* counts) {
    return box_likelihood_from(model, set, image, box, counts, nullptr);
}

// ---- region_value_counts ----------------------------------------------------

bool region_value_counts::build(const cv::Mat& image, const cv::Rect& region, int limit, int max_values, bool narrow) {
    forget();
    if (!usable_index_image(image) || limit < 1) return false;
    const cv::Rect r = region & cv::Rect(0, 0, image.cols, image.rows);
    if (r.width < 1 || r.height < 1) return false;
    const int channels = image.channels();
    const std::size_t bytes = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(channels);
    const unsigned lim = static_cast<unsigned>(std::min(limit, 256));

    // The values present (plain stores, so that no byte waits on another).
    unsigned char present[256] = {};
    for (int y = r.y; y < r.y + r.height; ++y) {
        const unsigned char* p = image.ptr<unsigned char>(y) + static_cast<std::size_t>(r.x) * channels;
        for (std::size_t i = 0; i < bytes; ++i) present[p[i]] = 1;
    }
    unsigned char lane_of[256];
    std::memset(lane_of, 0xFF, sizeof lane_of);  // 0xFF: matches no lane
    int values = 0;
    for (unsigned v = 0; v < lim; ++v) {
        if (!present[v]) continue;
        if (values == std::min(max_values, static_cast<int>(kMaxValues))) return false;
        lane_of[v] = static_cast<unsigned char>(values);
        value_[values++] = static_cast<unsigned char>(v);
    }
    const int lanes = narrow ? (values + 15) & ~15 : (values + 7) & ~7;
    const std::size_t entries = static_cast<std::size_t>(r.width + 1) * static_cast<std::size_t>(r.height + 1) *
                                static_cast<std::size_t>(lanes);
    const std::size_t words = narrow ? (entries + 1) / 2 : entries;
    if (words * sizeof(uint16_t) > kMaxTableBytes) return false;
    table_.resize(words);
    if (lanes > 0) {
        if (narrow)
            fill_table(reinterpret_cast<uint8_t*>(table_.data()), image, r, lanes, lane_of);
        else
            fill_table(table_.data(), image, r, lanes, lane_of);
    }
    values_ = values;
    lanes_ = lanes;
    narrow_ = narrow;
    limit_ = limit;
    rx_ = r.x, ry_ = r.y, rw_ = r.width, rh_ = r.height;
    data_ = image.data;
    step_ = image.step[0];
    type_ = image.type();
    rows_ = image.rows;
    cols_ = image.cols;
    return true;
}

bool region_value_counts::count(const cv::Mat& image, int x, int y, int width, int height, int limit, int offset,
                                uint16_t* entries, uint32_t* counts, int& n) const {
    if (values_ < 0 || limit != limit_ || image.data != data_ || image.step[0] != step_ || image.type() != type_ ||
        image.rows != rows_ || image.cols != cols_)
        return false;
    const histogram_counted_box box(image, x, y, width, height);
    if (box.empty()) return true;  // nothing counted
    const int c0 = box.c0 - rx_, c1 = c0 + box.cols, r0 = box.r0 - ry_, r1 = box.r1 - ry_;
    if (c0 < 0 || r0 < 0 || c1 > rw_ || r1 > rh_) return false;
    if (static_cast<long long>(box.cols) * (box.r1 - box.r0) * image.channels() >= (narrow_ ? 256 : 65536))
        return false;
    if (lanes_ == 0) return true;

    const std::size_t row = static_cast<std::size_t>(rw_ + 1) * static_cast<std::size_t>(lanes_);
    const std::size_t a = static_cast<std::size_t>(r0) * row + static_cast<std::size_t>(c0) * lanes_;
    const std::size_t b = static_cast<std::size_t>(r0) * row + static_cast<std::size_t>(c1) * lanes_;
    const std::size_t c = static_cast<std::size_t>(r1) * row + static_cast<std::size_t>(c0) * lanes_;
    const std::size_t d = static_cast<std::size_t>(r1) * row + static_cast<std::size_t>(c1) * lanes_;
    uint16_t v[kMaxValues];
    uint8_t v8[kMaxValues];
    uint64_t nonzero;
    if (narrow_) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(table_.data());
        nonzero = rectangle_counts(t + a, t + b, t + c, t + d, lanes_, v8);
    } else {
        const uint16_t* t = table_.data();
        nonzero = rectangle_counts(t + a, t + b, t + c, t + d, lanes_, v);
    }
    for (; nonzero; nonzero &= nonzero - 1) {
        const int j = __builtin_ctzll(nonzero);
        entries[n] = static_cast<uint16_t>(offset + value_[j]);
        counts[n] = narrow_ ? v8[j] : v[j];
        ++n;
    }
    return true;
}

// ---- box_likelihood_cache -----------------------------------------------------

float box_likelihood_cache::compute(const CvColourHistogram& model, histogram_triple& set, const cv::Mat& image,
                                    const cv::Rect& box, uint32_t* counts) {
    if (computed_ >= kSampled)
        return box_likelihood_from(model, set, image, box, counts, region_.ready() ? &region_ : nullptr);
    const histogram_counted_box b(image, box.x, box.y, box.width, box.height);
    int* s = sampled_[computed_];
    s[0] = b.c0, s[1] = b.r0, s[2] = b.cols, s[3] = b.r1 - b.r0;
    if (++computed_ == kSampled) plan_region(set, image);
    return box_likelihood_from(model, set, image, box, counts, nullptr);
}

// After kSampled boxes: a table over the boxes computed so far, widened on
// each side by a third of the spread of their corners plus two pixels (the
// boxes still to come scatter somewhat further than a sample of them). No
// table for small boxes, which are counted directly about as fast as read
// from a table, nor for boxes scattered so widely that building the table
// would cost more than it saves, nor when the region holds so many values
// that reading them costs more than counting the box's bytes.
void box_likelihood_cache::plan_region(const histogram_triple& set, const cv::Mat& image) {
    const counting_layout l = layout_of(set);
    if (!l.regular || !usable_index_image(image)) return;
    int boxes = 0;
    long long pixels = 0, largest = 0;
    int left = INT_MAX, left_max = INT_MIN, top = INT_MAX, top_max = INT_MIN, right = INT_MIN, bottom = INT_MIN;
    for (const int* s : sampled_) {
        if (s[2] < 1 || s[3] < 1) continue;
        ++boxes;
        pixels += static_cast<long long>(s[2]) * s[3];
        largest = std::max(largest, static_cast<long long>(s[2]) * (l.halves ? (s[3] + 1) / 2 : s[3]));
        left = std::min(left, s[0]), left_max = std::max(left_max, s[0]);
        top = std::min(top, s[1]), top_max = std::max(top_max, s[1]);
        right = std::max(right, s[0] + s[2]), bottom = std::max(bottom, s[1] + s[3]);
    }
    if (boxes == 0) return;
    // Index bytes of one counted part (a half with the halves layout).
    const long long bytes = pixels / boxes * image.channels() / (l.halves ? 2 : 1);
    if (bytes < 32) return;
    const int mx = (left_max - left) / 2 + 2, my = (top_max - top) / 2 + 2;
    const cv::Rect region = cv::Rect(left - mx, top - my, right - left + 2 * mx, bottom - top + 2 * my) &
                            cv::Rect(0, 0, image.cols, image.rows);
    if (static_cast<long long>(region.area()) > 32 * (pixels / boxes) + 1024) return;
    // 8-bit counts while the parts stay well below 256 bytes (a larger part
    // is counted directly).
    const bool narrow = largest * image.channels() * 3 / 2 < 256;
    region_.build(image, region, l.limit,
                  static_cast<int>(std::min<long long>(bytes / 2, region_value_counts::kMaxValues)), narrow);
}
