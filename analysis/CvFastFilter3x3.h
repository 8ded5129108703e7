#pragma once
// Separable derivative filter working in horizontal bands, with hand-written
// 3x3 kernels.
//
// The band engine (init_deriv's general set-up, process) works like a classic
// separable filter engine: every incoming source row gets one replicated
// border pixel (kernel radius) on each side and goes through the row kernel
// into a ring of work rows; every output row is the column kernel over the
// consecutive work rows around it. Bands are flagged START (first rows of an
// image: the first row is replicated above), MIDDLE, END (last rows: the last
// row is replicated below); process returns the output rows finished, which
// lag the source rows by the kernel radius.
//
// For aperture 3 and orders up to 2 the general kernels are replaced by
// written-out integer and float kernels (no multiplications); with
// no_smooth set a direction of order 0 is passed through instead of smoothed
// with 1-2-1, so that a first derivative becomes the plain centred
// difference. Other apertures and orders use the general kernels of
// cv::getDerivKernels with float work rows.
//
// The light-weight path (init_lw_deriv, lw_process) filters only the
// interior of an image, without border handling, through a ring of about
// 16 KB of work rows.
#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

class CvFastFilter3x3 {
public:
    // Band flags of process and lw_process.
    enum { START = 1, END = 2, MIDDLE = 4 };
    // Set-up flag: odd y derivatives are taken upwards (row above minus row below).
    enum { FLIP_KERNEL = 2 };

    CvFastFilter3x3() = default;
    virtual ~CvFastFilter3x3() = default;
    CvFastFilter3x3(const CvFastFilter3x3&) = delete;
    CvFastFilter3x3& operator=(const CvFastFilter3x3&) = delete;

    // Derivative set-up for rows of at most max_width pixels: the general
    // kernels first, then, for aperture 3 and dx, dy <= 2, the own kernel pair
    // (set_xy_func), whose result is returned. Returns the work type (non-zero)
    // on success, 0 when the types, orders or aperture cannot be handled (the
    // filter is then not usable).
    virtual int init_deriv(int max_width, int src_type, int dst_type, int dx, int dy, int aperture_size, int flags = 0);
    // Installs the own 3x3 kernel pair for the type pair and records dx, dy
    // and flip_y. Returns the work type (CV_32SC1/CV_32SC3 for 8-bit sources,
    // CV_32FC1/CV_32FC3 for float sources); 0 when the pair is not handled,
    // leaving the installed kernels and the recorded orders as they were.
    int set_xy_func(int src_type, int dst_type, int dx, int dy, int flags);

    // Filters the rows src_rect of src into dst from dst_origin downwards.
    // Returns the output rows finished by this call; 0 also when the filter is
    // not set up, the types do not match the set-up, the rectangle leaves the
    // source, is wider than the set-up width, differs in width from the band
    // before it, or the finished rows would not fit into dst (nothing is
    // consumed then).
    int process(const cv::Mat& src, cv::Mat& dst, cv::Rect src_rect, cv::Point dst_origin, int band_flags);

    // Prepares lw_process; 1 on success, 0 (nothing changed) unless aperture
    // is 3, dx and dy below 3 and the type pair has own kernels.
    int init_lw_deriv(int max_width, int src_type, int dst_type, int dx, int dy, int aperture_size, int flags = 0);
    // Filters the interior: every -1 takes its default (width = columns - 2,
    // height = rows - 2, src_x = src_y = dst_x = dst_y = 1, flags START|END).
    // Returns the destination rows written; 0 when not prepared, an image is
    // missing or of another type than prepared, or the rows read or written
    // would leave the images.
    int lw_process(const cv::Mat* src, cv::Mat* dst, int src_x = -1, int src_y = -1, int width = -1, int height = -1,
                   int dst_x = -1, int dst_y = -1, int flags = -1);

    // Own kernels' settings.
    int dx = -1;
    int dy = -1;
    int flip_y = 0;
    int no_smooth = 0;
    int lw_ready = 0;
    int lw_count = 0;
    int max_rows = 0;
    int aperture = 3;

    // Row kernel: src points at the left border pixel (radius pixels before
    // the first processed one); writes width x channels work values.
    using RowFunc = void (*)(const CvFastFilter3x3& f, const unsigned char* src, void* work, int width);
    // Column kernel: rows holds the kernel's consecutive work rows (top first);
    // writes one output row of width pixels.
    using ColumnFunc = void (*)(const CvFastFilter3x3& f, const void* const* rows, unsigned char* dst, int width);

    // Kernel pair in use (the general or the own ones).
    RowFunc row_func = nullptr;
    ColumnFunc column_func = nullptr;

    // General kernels and their radii (used by the general row and column functions).
    std::vector<float> kernel_x, kernel_y;

protected:
    // Feeds one source row through the row kernel into the ring; produces
    // the output rows that become complete. Returns the rows produced.
    int fill_cyclic_buffer(const unsigned char* src_row, unsigned char* dst_base, std::size_t dst_step, int dst_x_bytes,
                           int produced_before);

private:
    int base_init_deriv(int max_width, int src_type, int dst_type, int dx, int dy, int aperture_size, int flags);
    int push_work_row(const void* work, unsigned char* dst_base, std::size_t dst_step, int dst_x_bytes,
                      int produced_before);
    void reset_ring();

    // Engine set-up.
    int m_src_type = -1, m_dst_type = -1, m_work_type = -1;
    // Types the installed kernel pair was made for.
    int m_kernel_src_type = -1, m_kernel_dst_type = -1;
    int m_max_width = 0;
    int m_radius_x = 1;
    int m_rows_k = 3;  // work rows per output row
    // Band state.
    int m_start_x = 0, m_end_x = 0;     // processed columns of the current image
    std::vector<unsigned char> m_ring;  // m_rows_k work rows
    std::size_t m_ring_row_bytes = 0;
    int m_ring_head = 0, m_ring_count = 0;
    std::vector<unsigned char> m_bordered;   // one source row with its borders
    std::vector<unsigned char> m_last_work;  // last work row (replicated below at END)
    bool m_in_image = false;

    // Light-weight path.
    int m_lw_src_type = -1, m_lw_dst_type = -1, m_lw_work_type = -1;
    std::size_t m_lw_row_bytes = 0;
    int m_lw_max_width = 0;
    std::vector<unsigned char> m_lw_buffer;
    std::vector<unsigned char*> m_lw_rows;
    int m_lw_start_x = 0, m_lw_end_x = 0;
};

// Horizontal Sobel derivative of an 8-bit three-channel image per channel,
// negative values clipped to 0. Inner mode views both images without their
// one-pixel frame; whole mode covers every pixel, replicating the edge pixels.
class CvFastColorSobel {
public:
    // 1 when both images exist, have the same size, are 8-bit three-channel
    // and are wider or higher than 2 pixels; 0 otherwise.
    int init(const cv::Mat* src, cv::Mat* dst, int inner);
    // Order 1 and flag 0: writes the derivative of every viewed pixel into
    // the same pixel of the destination and returns 1. Any other order or a
    // set flag writes nothing and returns 0.
    int process(int order, int flag);

private:
    cv::Mat m_src, m_dst;
    cv::Rect m_view;
    std::vector<int> m_work;
};
