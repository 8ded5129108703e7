/*
 * Keeps a row of bins that is either owned, at the start of one block with a work area behind it,
 * or a view of bins held elsewhere. init0 sets the length and storage; calc then counts image
 * bytes into the bins, normalize scales them to sum 1, and distance_from_2nn compares two such
 * results. m_mat is a matrix header over owned bins, so each change of storage ends by refreshing
 * it or handing it over.
 */
#include "pf_core/CvHistogramFloat1D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <opencv2/core.hpp>

// Returns snprintf's result: the length the full text needs, which is size or more when the text
// was cut short.
template <class bin, class count>
int CvHistogramCore<bin, count>::value_to_text(char* buffer, std::size_t size, bin value) const {
    if (!buffer || size == 0) return 0;
    return std::snprintf(buffer, size, "%d", static_cast<int>(value));
}

// The matrix shares m_bins without copying or owning it, so it must be rebuilt whenever the
// pointer or length changes. A view gets an empty matrix.
template <class bin, class count>
void CvHistogramCore<bin, count>::refresh_mat() {
    if (m_length >= 1 && m_bins && !m_is_view)
        m_mat = cv::Mat(1, m_length, cv::traits::Type<bin>::value, m_bins);
    else
        m_mat = cv::Mat();
}

// m_bins and m_extra still point into the freed block afterwards; the caller has to reset them
// before anything reads the bins.
template <class bin, class count>
void CvHistogramCore<bin, count>::release_block() {
    if (m_block) cv::fastFree(m_block);
    m_block = nullptr;
    m_block_bytes = 0;
}

template <class bin, class count>
int CvHistogramCore<bin, count>::init0(int length) {
    if (length < 1) return 0;
    // A view gets no storage here: its bin pointer is dropped and has to be set again afterwards.
    // Until then clear, fill and calc leave without writing.
    if (m_is_view) {
        release_block();
        m_length = length;
        m_bins = nullptr;
        m_extra = nullptr;
        m_bins_bytes = 0;
        refresh_mat();
        return 1;
    }
    // With an unchanged length the block is kept and only the bins are zeroed; the work area keeps
    // its old contents.
    if (length == m_length && m_block) {
        std::memset(m_bins, 0, sizeof(bin) * static_cast<std::size_t>(m_length));
    } else {
        release_block();
        // Emptied before the allocation, so a failure leaves a histogram of length 0 with null
        // pointers.
        m_length = 0;
        m_bins = nullptr;
        m_extra = nullptr;
        const int bins_bytes = round_up_32(length * static_cast<int>(sizeof(bin)));
        const int total = bins_bytes + round_up_32(extra_bytes(bins_bytes));
        void* block = nullptr;
        try {
            block = cv::fastMalloc(static_cast<std::size_t>(total));
        } catch (const cv::Exception&) {
            block = nullptr;
        }
        if (!block) {
            m_bins_bytes = 0;
            refresh_mat();
            return 0;
        }
        m_block = block;
        m_block_bytes = static_cast<std::size_t>(total);
        m_bins = static_cast<bin*>(block);
        m_extra = static_cast<char*>(block) + bins_bytes;
        m_bins_bytes = bins_bytes;
        m_length = length;
        std::memset(m_block, 0, static_cast<std::size_t>(total));
    }
    refresh_mat();
    return 1;
}

// The old m_block is overwritten without being freed, so the destination must not own a block when
// this is called.
template <class bin, class count>
void CvHistogramCore<bin, count>::copy_from(const CvHistogramCore& other) {
    m_length = other.m_length;
    m_bins_bytes = other.m_bins_bytes;
    m_is_view = other.m_is_view;
    m_normalized = other.m_normalized;
    m_block = nullptr;
    m_extra = nullptr;
    m_bins = nullptr;
    if (other.m_block) {
        // A block of the same size: the bins copied, the work area zeroed.
        const std::size_t total = other.m_block_bytes;
        void* block = nullptr;
        try {
            block = cv::fastMalloc(total);
        } catch (const cv::Exception&) {
            block = nullptr;
        }
        if (!block) {
            m_length = 0;
            m_bins_bytes = 0;
            refresh_mat();
            return;
        }
        std::memset(block, 0, total);
        std::memcpy(block, other.m_bins, sizeof(bin) * static_cast<std::size_t>(m_length));
        m_block = block;
        m_block_bytes = total;
        m_bins = static_cast<bin*>(block);
        m_extra = static_cast<char*>(block) + m_bins_bytes;
    } else if (other.m_is_view) {
        // A copied view shares the same bins: writes through one show in the other, and the
        // storage must outlive both.
        m_bins = other.m_bins;
    }
    refresh_mat();
}

// Ownership of the block moves without copying bins, so the copied matrix header stays valid.
// Clearing the source's pointers keeps the block from being freed twice. As in copy_from, the
// destination must own no block beforehand.
template <class bin, class count>
void CvHistogramCore<bin, count>::take_from(CvHistogramCore& other) noexcept {
    m_length = other.m_length;
    m_bins = other.m_bins;
    m_extra = other.m_extra;
    m_block = other.m_block;
    m_block_bytes = other.m_block_bytes;
    m_bins_bytes = other.m_bins_bytes;
    m_is_view = other.m_is_view;
    m_normalized = other.m_normalized;
    m_mat = other.m_mat;
    other.m_length = 0;
    other.m_bins = nullptr;
    other.m_extra = nullptr;
    other.m_block = nullptr;
    other.m_block_bytes = 0;
    other.m_bins_bytes = 0;
    other.m_normalized = 0;
    other.m_mat = cv::Mat();
}

template <class bin, class count>
void CvHistogramCore<bin, count>::clear() {
    if (m_length < 1 || !m_bins) return;
    std::memset(m_bins, 0, sizeof(bin) * static_cast<std::size_t>(m_length));
}

template <class bin, class count>
void CvHistogramCore<bin, count>::fill(bin value) {
    if (m_length < 1 || !m_bins) return;
    std::fill(m_bins, m_bins + m_length, value);
}

// Float bins 1 and 3 sum to 4 and become 0.25 and 0.75. A sum of 0 is left alone to avoid dividing
// by it, yet the histogram is still marked normalized.
template <class bin, class count>
void CvHistogramCore<bin, count>::normalize() {
    if (m_bins && m_length >= 1) {
        float sum = 0.f;
        for (int i = 0; i < m_length; ++i) sum += static_cast<float>(m_bins[i]);
        if (sum != 0.f && sum != 1.f) {
            const float r = 1.f / sum;
            for (int i = 0; i < m_length; ++i) m_bins[i] = static_cast<bin>(static_cast<float>(m_bins[i]) * r);
        }
    }
    m_normalized = 1;
}

template <class bin, class count>
void CvHistogramCore<bin, count>::calc(const cv::Mat& image, int x, int y, int width, int height) {
    // Cleared before the checks, so an unsupported image or an empty box leaves zero bins, not the
    // previous counts.
    clear();
    if (!m_bins || m_length < 1) return;
    if (image.empty() || !image.data || image.dims != 2 || image.rows < 1 || image.cols < 1) return;
    const int type = image.type();
    if (type != CV_8UC1 && type != CV_8UC2) return;
    const int channels = image.channels();

    const histogram_counted_box box(image, x, y, width, height);
    if (box.empty()) return;
    // Integer counts in four interleaved tables, so that runs of one value do
    // not wait on each other; an index past the histogram is not counted (it
    // would land outside the bins, or in another histogram's bins for a view).
    std::uint32_t counts[4][256];
    std::memset(counts, 0, sizeof counts);
    // Bytes per row, not pixels: both channels of a CV_8UC2 image go into the same bins, so 3
    // pixels add 6 counts.
    const std::size_t n = static_cast<std::size_t>(box.cols) * channels;
    for (int r = box.r0; r < box.r1; ++r) {
        const unsigned char* p = image.ptr<unsigned char>(r) + static_cast<std::size_t>(box.c0) * channels;
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++counts[0][p[i]];
            ++counts[1][p[i + 1]];
            ++counts[2][p[i + 2]];
            ++counts[3][p[i + 3]];
        }
        // Takes the last n % 4 bytes: of 10, eight go through the loop above and two are counted
        // here.
        for (; i < n; ++i) ++counts[0][p[i]];
    }
    // Tables have 256 entries, so in a longer histogram the bins from 256 on stay 0.
    const int used = std::min(m_length, 256);
    for (int v = 0; v < used; ++v)
        m_bins[v] = static_cast<bin>(counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v]);
}

// One minus the Bhattacharyya coefficient, which expects both histograms to sum to 1, as nothing
// is normalized here. Equal ones give 0; {0.5, 0.5} against {1, 0} gives 1 - 0.707 = 0.293.
// Missing bins give 1, and the clamp stops sums slightly above 1 from turning negative.
template <class bin, class count>
double CvHistogramCore<bin, count>::distance_from_2nn(const CvHistogramCore& other) const {
    double bc = 0.0;
    if (m_bins && other.m_bins) {
        const int n = std::min(m_length, other.m_length);
        for (int i = 0; i < n; ++i)
            bc += std::sqrt(static_cast<double>(m_bins[i]) * static_cast<double>(other.m_bins[i]));
    }
    return std::max(0.0, 1.0 - bc);
}

template <class bin, class count>
int CvHistogramFloat<bin, count>::value_to_text(char* buffer, std::size_t size, bin value) const {
    if (!buffer || size == 0) return 0;
    return std::snprintf(buffer, size, "%f", static_cast<double>(value));
}

// Sizes two work areas, each rounded up to 32 bytes: twice the bins' bytes, then half of them. For
// 96 bytes that is 192 + 64 = 256. The first size is also stored in m_work_bytes.
template <class bin, int kernel, class count>
int CvHistogramFloat1D<bin, kernel, count>::extra_bytes(int bins_bytes) {
    this->m_work_bytes = (2 * bins_bytes + 31) & ~31;
    return this->m_work_bytes + (((bins_bytes / 2) + 31) & ~31);
}

template <class bin, int kernel, class count>
int CvHistogramFloat1D<bin, kernel, count>::make_gaussian_kernel(int n, float sigma) {
    if (n < 1) return 0;
    // Sigma 0 would divide by zero below, so it means "derive from n": n = 5 gives (2 - 1) * 0.3 +
    // 0.8 = 1.1.
    if (sigma == 0.f || std::isnan(sigma)) sigma = static_cast<float>(static_cast<double>((n / 2) - 1) * 0.3 + 0.8);
    const float k = -0.5f / (sigma * sigma);
    this->m_kernel.assign(static_cast<std::size_t>(n), static_cast<bin>(0));
    float sum = 0.f;
    for (int i = 0; i < n; ++i) {
        // The peak sits at index n / 2. Odd sizes are symmetric; n = 4 covers offsets -2 to 1.
        const float d = static_cast<float>(i - n / 2);
        const float w = std::exp(k * d * d);
        this->m_kernel[static_cast<std::size_t>(i)] = static_cast<bin>(w);
        sum += w;
    }
    // Dividing by the sum makes the weights add up to 1, so smoothing with them keeps the total.
    // For n = 5 and sigma 1.1 the middle weight is 1 / 2.706, about 0.37.
    const float r = 1.f / sum;
    for (auto& w : this->m_kernel) w = static_cast<bin>(static_cast<float>(w) * r);
    return 1;
}

// The member templates are defined in this source file, so using another bin type elsewhere needs
// its own instantiation here to link.
template class CvHistogramCore<float, int>;
template class CvHistogramCore<int, int>;
template class CvHistogramFloat<float, int>;
template class CvHistogramFloat1D<float, 5, int>;
