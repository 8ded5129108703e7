#pragma once
// One-dimensional histograms in one aligned block: sizing, filling, counting
// from an 8-bit index image, normalising to sum 1 and the Bhattacharyya
// distance. The trackers keep their colour models in CvHistogramFloat1D.
//
// A histogram either owns its bins (one block from cv::fastMalloc holding the
// bins and a work area behind them) or is a view: m_is_view is set before
// sizing and the owner points m_bins at a stretch of its own bins.
#include <algorithm>
#include <cstddef>
#include <vector>

#include <opencv2/core/mat.hpp>

// The part of a box a histogram counts: its start moved inside the image, its
// far edges limited by it. Rows r0 to r1 - 1, `cols` columns from c0.
struct histogram_counted_box {
    int c0, r0, cols, r1;

    histogram_counted_box(const cv::Mat& image, int x, int y, int width, int height)
        : c0(std::max(x, 0)),
          r0(std::max(y, 0)),
          cols(std::min(c0 + width, image.cols) - c0),
          r1(std::min(r0 + height, image.rows)) {}
    bool empty() const { return cols < 1 || r1 <= r0; }
};

template <class bin, class count>
class CvHistogramCore {
public:
    using bin_type = bin;
    using count_type = count;

    int m_length = 0;         // number of bins; 0 until sized
    bin* m_bins = nullptr;    // first bin; for a view, inside another histogram
    void* m_extra = nullptr;  // work area behind the bins; null for a view
    cv::Mat m_mat;            // 1 x m_length matrix over the bins (empty for a view)
    void* m_block = nullptr;  // the owned block; null for a view and before sizing
    int m_bins_bytes = 0;     // bytes of the bins, rounded up to 32
    bool m_is_view = false;   // owns no storage
    int m_normalized = 0;     // 1 after normalize

    CvHistogramCore() = default;
    virtual ~CvHistogramCore() { release_block(); }

    // Copies are deep: an owning histogram gets a block of its own, so two
    // copies never free the same block. A copied view shows the same bins.
    CvHistogramCore(const CvHistogramCore& other) { copy_from(other); }
    CvHistogramCore& operator=(const CvHistogramCore& other) {
        if (this != &other) {
            release_block();
            copy_from(other);
        }
        return *this;
    }
    // Moves hand the block over; the source is left empty.
    CvHistogramCore(CvHistogramCore&& other) noexcept { take_from(other); }
    CvHistogramCore& operator=(CvHistogramCore&& other) noexcept {
        if (this != &other) {
            release_block();
            take_from(other);
        }
        return *this;
    }

    // Writes the value as text into buffer (at most size bytes with the
    // terminator); returns what snprintf returns.
    virtual int value_to_text(char* buffer, std::size_t size, bin value) const;
    // Bytes of work area wanted behind bins_bytes bytes of bins.
    virtual int extra_bytes(int /*bins_bytes*/) { return 0; }

    // Sizes to length bins, all 0. 1 on success; 0 for length < 1 (nothing
    // changes) or a failed allocation (the histogram is left without storage).
    int init0(int length);
    void clear();
    void fill(bin value);
    // Scales the bins to sum 1 (sum in single precision) and sets m_normalized.
    void normalize();
    // Replaces the bins by the counts of the index bytes inside the box of an
    // 8-bit one- or two-channel index image. The box's start is moved inside
    // the image; its far edges are limited by the image. Index values not
    // below m_length are not counted.
    void calc(const cv::Mat& index_image, int x, int y, int width, int height);
    // Bhattacharyya distance max(0, 1 - sum sqrt(a_i b_i)) over the bins both
    // histograms have; both must be normalised.
    double distance_from_2nn(const CvHistogramCore& other) const;
    // Bar chart of the bins made with gnuplot: one filled box per bin (the
    // data file holds value_to_text of every bin), x tics every `step` bins
    // (0: m_length / 10, at least 1), no legend, the title (null: "Histogram")
    // in the picture "plot1.jpg" of `folder` (null: "c:\plot"), shown in a
    // window and waited on for a key when wait is not 0. 0 when there are no
    // bins, the title does not fit a script line or gnuplot is missing; 1 once
    // the figure was built, whatever gnuplot then does. The bins stay as they are.
    //
    // This library does not depend on the plotting code: the member is
    // defined beside it (selftest/histogram_plot.cpp), and a program that
    // calls it links that library.
    int plot(int wait, int step, const char* folder, const char* title) const;

protected:
    static int round_up_32(int bytes) { return (bytes + 31) & ~31; }
    std::size_t m_block_bytes = 0;  // size of m_block: bins and work area
    void refresh_mat();
    void release_block();
    void copy_from(const CvHistogramCore& other);
    void take_from(CvHistogramCore& other) noexcept;
};

template <class bin, class count>
class CvHistogramFloat : public CvHistogramCore<bin, count> {
public:
    int value_to_text(char* buffer, std::size_t size, bin value) const override;
};

template <class bin>
class CvDistance1D {
public:
    // Smoothing kernel filled by make_gaussian_kernel; empty until then.
    std::vector<bin> m_kernel;
    int m_work_bytes = 0;  // first part of the work area, set by extra_bytes
};

template <class bin, int kernel, class count>
class CvHistogramFloat1D : public CvHistogramFloat<bin, count>, public CvDistance1D<bin> {
public:
    // Work area: twice the bins (rounded to 32) plus half of them (rounded to 32).
    int extra_bytes(int bins_bytes) override;
    // Fills m_kernel with n normalised Gaussian weights centred on n / 2.
    // sigma 0 (or NaN) picks ((n / 2) - 1) * 0.3 + 0.8. 0 when n < 1.
    virtual int make_gaussian_kernel(int n, float sigma);
};

// The instance every colour model uses.
using CvColourHistogram = CvHistogramFloat1D<float, 5, int>;

extern template class CvHistogramCore<float, int>;
extern template class CvHistogramCore<int, int>;
extern template class CvHistogramFloat<float, int>;
extern template class CvHistogramFloat1D<float, 5, int>;
