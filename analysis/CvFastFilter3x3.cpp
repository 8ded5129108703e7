/*
 * Computes image derivatives in two passes: a row kernel turns one source row into a work row, and
 * a column kernel combines consecutive work rows into one output row. Set-up picks both as
 * function pointers by pixel type; the band path feeds them through a ring with replicated
 * borders, while the light-weight path reads image interiors through rotating row pointers. Both
 * paths share one kernel pair, so the last set-up decides what is computed. Ring state survives
 * between calls, so an image's bands must come in order, beginning with START. A separate colour
 * Sobel works without this engine.
 */
#include "analysis/CvFastFilter3x3.h"

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace {

// ---- own 3x3 kernels -------------------------------------------------------
// p points at the left border pixel; p[0], p[CN], p[2 CN] are the left, centre
// and right values of one channel.

template <typename S, typename W, int CN>
void row_3x3(const CvFastFilter3x3& f, const unsigned char* src, void* work, int width) {
    // Element i reads up to 2 * CN values further on, so the caller must supply width + 2 pixels.
    // Channels need no logic of their own: with CN = 3, element 4 uses p[4], p[7] and p[10], which
    // all belong to channel 1.
    const S* p = reinterpret_cast<const S*>(src);
    W* out = static_cast<W*>(work);
    const int n = width * CN;
    // Element-wise loops, vectorised (integer or exact float operations per
    // element, so the results do not change).
    switch (f.dx) {
        case 0:
            if (f.no_smooth) {
#pragma omp simd
                for (int i = 0; i < n; ++i) out[i] = W(p[i + CN]);
            } else {
#pragma omp simd
                for (int i = 0; i < n; ++i) out[i] = W(p[i]) + W(p[i + CN]) + W(p[i + CN]) + W(p[i + 2 * CN]);
            }
            break;
        // Pixels 10, 50, 90 give 80 here and 10 - 100 + 90 = 0 for order 2. Results from bytes can
        // be negative (-255 to 255 here), so the work type has to be signed.
        case 1:
#pragma omp simd
            for (int i = 0; i < n; ++i) out[i] = W(p[i + 2 * CN]) - W(p[i]);
            break;
        case 2:
#pragma omp simd
            for (int i = 0; i < n; ++i) out[i] = W(p[i]) - W(p[i + CN]) - W(p[i + CN]) + W(p[i + 2 * CN]);
            break;
        default: break;
    }
}

// Column value of one work value position from the rows above (a), at (b)
// and below (c).
template <typename W>
inline W column_value(const CvFastFilter3x3& f, W a, W b, W c) {
    // flip_y only touches order 1: orders 0 and 2 treat a and c alike and come out the same upside
    // down.
    switch (f.dy) {
        case 0: return f.no_smooth ? b : a + b + b + c;
        case 1: return f.flip_y ? a - c : c - a;
        case 2: return a - b - b + c;
        default: return W(0);
    }
}

// Plain cast, used for short and float outputs. The largest result from 8-bit pixels is 2040 in
// size, for instance a second derivative of 510 smoothed by 1-2-1, so a short holds it without
// clamping.
template <typename D, typename W>
inline D convert_out(W v) {
    return static_cast<D>(v);
}
// Bytes need clamping instead: -80 becomes 0 and 300 becomes 255, where a plain cast would wrap
// them to 176 and 44.
template <>
inline unsigned char convert_out<unsigned char, int>(int v) {
    return cv::saturate_cast<unsigned char>(v);
}

// Combines three work rows element by element; the channels stay interleaved throughout. The
// formulas repeat those of column_value, with the order tested once outside the loops, so a change
// to one has to be made in both.
template <typename W, typename D, int CN>
void column_3x3(const CvFastFilter3x3& f, const void* const* rows, unsigned char* dst, int width) {
    const W* a = static_cast<const W*>(rows[0]);
    const W* b = static_cast<const W*>(rows[1]);
    const W* c = static_cast<const W*>(rows[2]);
    D* out = reinterpret_cast<D*>(dst);
    const int n = width * CN;
    // One loop per kernel, each vectorised (see row_3x3).
    switch (f.dy) {
        case 0:
            if (f.no_smooth) {
#pragma omp simd
                for (int i = 0; i < n; ++i) out[i] = convert_out<D, W>(b[i]);
            } else {
#pragma omp simd
                for (int i = 0; i < n; ++i) out[i] = convert_out<D, W>(a[i] + b[i] + b[i] + c[i]);
            }
            break;
        case 1:
            if (f.flip_y) {
#pragma omp simd
                for (int i = 0; i < n; ++i) out[i] = convert_out<D, W>(a[i] - c[i]);
            } else {
#pragma omp simd
                for (int i = 0; i < n; ++i) out[i] = convert_out<D, W>(c[i] - a[i]);
            }
            break;
        case 2:
#pragma omp simd
            for (int i = 0; i < n; ++i) out[i] = convert_out<D, W>(a[i] - b[i] - b[i] + c[i]);
            break;
        default: break;
    }
}

// Three channels in, one out: of the channel values a, b, c the result is c
// when |c| > |a|, else b when |b| > |a|, else a.
template <typename D>
void column_3x3_c3c1(const CvFastFilter3x3& f, const void* const* rows, unsigned char* dst, int width) {
    const int* a = static_cast<const int*>(rows[0]);
    const int* b = static_cast<const int*>(rows[1]);
    const int* c = static_cast<const int*>(rows[2]);
    D* out = reinterpret_cast<D*>(dst);
    if (f.dy < 0 || f.dy > 2) return;
    for (int x = 0; x < width; ++x) {
        const int i = 3 * x;
        const int v0 = column_value<int>(f, a[i], b[i], c[i]);
        const int v1 = column_value<int>(f, a[i + 1], b[i + 1], c[i + 1]);
        const int v2 = column_value<int>(f, a[i + 2], b[i + 2], c[i + 2]);
        int v = v0;
        // Both tests compare with v0 alone, so 10, -50, 20 gives 20. The chosen value keeps its
        // sign, and an equal magnitude does not displace v0.
        if (std::abs(v2) > std::abs(v0))
            v = v2;
        else if (std::abs(v1) > std::abs(v0))
            v = v1;
        out[x] = convert_out<D, int>(v);
    }
}

// ---- general kernels (any aperture and order) -----------------------------

template <typename S, int CN>
void row_general_cn(const CvFastFilter3x3& f, const unsigned char* src, void* work, int width) {
    // Sums in float whatever the source depth, which is why the general set-up uses CV_32F work
    // rows. src must begin half a kernel length left of the first output pixel.
    const S* p = reinterpret_cast<const S*>(src);
    float* out = static_cast<float*>(work);
    const int k = static_cast<int>(f.kernel_x.size());
    const float* kx = f.kernel_x.data();
    for (int i = 0; i < width * CN; ++i) {
        float s = 0.f;
        for (int j = 0; j < k; ++j) s += kx[j] * static_cast<float>(p[i + j * CN]);
        out[i] = s;
    }
}

template <typename D, int CN>
void column_general_cn(const CvFastFilter3x3& f, const void* const* rows, unsigned char* dst, int width) {
    D* out = reinterpret_cast<D*>(dst);
    const int k = static_cast<int>(f.kernel_y.size());
    const float* ky = f.kernel_y.data();
    for (int i = 0; i < width * CN; ++i) {
        float s = 0.f;
        for (int j = 0; j < k; ++j) s += ky[j] * static_cast<const float*>(rows[j])[i];
        out[i] = cv::saturate_cast<D>(s);
    }
}

// Turns the run-time channel count into a compile-time stride. More than four channels gives null,
// which base_init_deriv treats as unsupported.
template <typename S>
CvFastFilter3x3::RowFunc general_row_for(int cn) {
    switch (cn) {
        case 1: return row_general_cn<S, 1>;
        case 2: return row_general_cn<S, 2>;
        case 3: return row_general_cn<S, 3>;
        case 4: return row_general_cn<S, 4>;
        default: return nullptr;
    }
}

template <typename D>
CvFastFilter3x3::ColumnFunc general_column_for(int cn) {
    switch (cn) {
        case 1: return column_general_cn<D, 1>;
        case 2: return column_general_cn<D, 2>;
        case 3: return column_general_cn<D, 3>;
        case 4: return column_general_cn<D, 4>;
        default: return nullptr;
    }
}

}  // namespace

// ---- set-up ---------------------------------------------------------------

int CvFastFilter3x3::base_init_deriv(int max_width, int src_type, int dst_type, int dx_, int dy_, int aperture_size,
                                     int flags) {
    const int sdepth = CV_MAT_DEPTH(src_type), ddepth = CV_MAT_DEPTH(dst_type);
    const int cn = CV_MAT_CN(src_type);
    if (max_width < 1 || dx_ < 0 || dy_ < 0 || dx_ + dy_ < 1) return 0;
    if (sdepth != CV_8U && sdepth != CV_32F) return 0;
    if (ddepth != CV_8U && ddepth != CV_16S && ddepth != CV_32F) return 0;
    if (CV_MAT_CN(dst_type) != cn) return 0;
    if (!(aperture_size == 1 || aperture_size == 3 || aperture_size == 5 || aperture_size == 7)) return 0;
    // Aperture n carries orders up to n - 1, so 3 allows 2 and 5 allows 4. Aperture 1 is checked
    // apart because OpenCV widens it to three taps in a differentiated direction, hence its limit
    // of 2.
    if (dx_ >= aperture_size && aperture_size > 1) return 0;
    if (dy_ >= aperture_size && aperture_size > 1) return 0;
    if (aperture_size == 1 && (dx_ > 2 || dy_ > 2)) return 0;

    RowFunc row = sdepth == CV_8U ? general_row_for<unsigned char>(cn) : general_row_for<float>(cn);
    ColumnFunc column = ddepth == CV_8U    ? general_column_for<unsigned char>(cn)
                        : ddepth == CV_16S ? general_column_for<short>(cn)
                                           : general_column_for<float>(cn);
    if (row == nullptr || column == nullptr) return 0;

    cv::Mat kx, ky;
    cv::getDerivKernels(kx, ky, dx_, dy_, aperture_size, false, CV_32F);
    // The lengths come from the returned matrices, not from aperture_size: aperture 1 with dx 1
    // and dy 0 yields three x taps and one y tap, so the radius is 1 and a single work row makes
    // an output row.
    kernel_x.assign(kx.ptr<float>(), kx.ptr<float>() + kx.total());
    kernel_y.assign(ky.ptr<float>(), ky.ptr<float>() + ky.total());
    // getDerivKernels gives correlation coefficients for increasing
    // coordinates; a flipped image takes odd y derivatives upwards.
    if ((flags & FLIP_KERNEL) && (dy_ & 1))
        for (float& v : kernel_y) v = -v;

    row_func = row;
    column_func = column;
    m_src_type = src_type;
    m_dst_type = dst_type;
    m_work_type = CV_MAKETYPE(CV_32F, cn);
    m_kernel_src_type = src_type;
    m_kernel_dst_type = dst_type;
    m_max_width = max_width;
    m_radius_x = static_cast<int>(kernel_x.size()) / 2;
    m_rows_k = static_cast<int>(kernel_y.size());
    reset_ring();
    return m_work_type;
}

// Looks up the pair by source type and then by destination type. Nothing is stored until both
// kernels are found, so after a failed lookup init_deriv can fall back on the general kernels it
// has just installed. Orders 0 and 0 are accepted here, giving 1-2-1 smoothing both ways unless
// no_smooth is set.
int CvFastFilter3x3::set_xy_func(int src_type, int dst_type, int dx_, int dy_, int flags) {
    if (dx_ < 0 || dx_ > 2 || dy_ < 0 || dy_ > 2) return 0;
    RowFunc row = nullptr;
    ColumnFunc column = nullptr;
    int work = 0;
    switch (src_type) {
        case CV_8UC1:
            row = row_3x3<unsigned char, int, 1>;
            work = CV_32SC1;
            if (dst_type == CV_8UC1) column = column_3x3<int, unsigned char, 1>;
            if (dst_type == CV_16SC1) column = column_3x3<int, short, 1>;
            if (dst_type == CV_32FC1) column = column_3x3<int, float, 1>;
            break;
        case CV_8UC3:
            row = row_3x3<unsigned char, int, 3>;
            work = CV_32SC3;
            if (dst_type == CV_8UC3) column = column_3x3<int, unsigned char, 3>;
            if (dst_type == CV_16SC3) column = column_3x3<int, short, 3>;
            if (dst_type == CV_32FC3) column = column_3x3<int, float, 3>;
            if (dst_type == CV_8UC1) column = column_3x3_c3c1<unsigned char>;
            if (dst_type == CV_16SC1) column = column_3x3_c3c1<short>;
            break;
        case CV_32FC1:
            row = row_3x3<float, float, 1>;
            work = CV_32FC1;
            if (dst_type == CV_32FC1) column = column_3x3<float, float, 1>;
            break;
        case CV_32FC3:
            row = row_3x3<float, float, 3>;
            work = CV_32FC3;
            if (dst_type == CV_32FC3) column = column_3x3<float, float, 3>;
            break;
        default: break;
    }
    if (row == nullptr || column == nullptr) return 0;
    row_func = row;
    column_func = column;
    dx = dx_;
    dy = dy_;
    flip_y = (flags >> 1) & 1;
    m_kernel_src_type = src_type;
    m_kernel_dst_type = dst_type;
    return work;
}

int CvFastFilter3x3::init_deriv(int max_width, int src_type, int dst_type, int dx_, int dy_, int aperture_size,
                                int flags) {
    // The general set-up accepts only equal channel counts; the own kernels
    // also turn three channels into one.
    const bool three_to_one = CV_MAT_CN(src_type) == 3 && CV_MAT_CN(dst_type) == 1 && aperture_size == 3;
    // For three channels into one, the general set-up runs with a three-channel destination just
    // to pass its checks and record the width. The real destination type is stored further down,
    // once the own kernels are installed.
    int work = base_init_deriv(max_width, src_type, three_to_one ? CV_MAKETYPE(CV_MAT_DEPTH(dst_type), 3) : dst_type,
                               dx_, dy_, aperture_size, flags);
    if (work == 0) return 0;
    if (aperture_size == 3 && dx_ <= 2 && dy_ <= 2) {
        const int own = set_xy_func(src_type, dst_type, dx_, dy_, flags);
        if (own != 0) {
            // The light-weight path runs the same row_func and column_func, so installing a pair
            // here withdraws its readiness until init_lw_deriv is called again.
            lw_ready = 0;
            m_dst_type = dst_type;
            m_work_type = own;
            m_radius_x = 1;
            m_rows_k = 3;
            reset_ring();
            return own;
        }
        // The general kernels now installed would write three values per pixel into a one-channel
        // row, so both pointers are cleared and process refuses to run.
        if (three_to_one) {
            // No general kernel for three channels into one.
            row_func = nullptr;
            column_func = nullptr;
            return 0;
        }
    }
    return work;
}

void CvFastFilter3x3::reset_ring() {
    // Int and float work values both take 4 bytes: 640 columns of 3 channels make rows of 640 * 3
    // * 4 = 7680 bytes.
    const int cn = CV_MAT_CN(m_work_type);
    m_ring_row_bytes = static_cast<std::size_t>(std::max(m_max_width, 1)) * static_cast<std::size_t>(cn) * 4u;
    m_ring.assign(m_ring_row_bytes * static_cast<std::size_t>(std::max(m_rows_k, 1)), 0);
    m_last_work.assign(m_ring_row_bytes, 0);
    m_ring_head = 0;
    m_ring_count = 0;
    m_in_image = false;
}

// ---- band processing --------------------------------------------------------

int CvFastFilter3x3::push_work_row(const void* work, unsigned char* dst_base, std::size_t dst_step, int dst_x_bytes,
                                   int produced_before) {
    // Copies the work row behind the newest one in the ring and, once k rows are present, writes
    // one output row and drops the oldest. With k = 3 the first image row goes in twice and yields
    // nothing; the second image row completes output row 0, and from then on each push completes
    // one more.
    const int k = m_rows_k;
    const int tail = (m_ring_head + m_ring_count) % k;
    std::memcpy(&m_ring[static_cast<std::size_t>(tail) * m_ring_row_bytes], work, m_ring_row_bytes);
    ++m_ring_count;
    if (m_ring_count < k) return 0;
    const void* rows[16];
    for (int i = 0; i < k; ++i) rows[i] = &m_ring[static_cast<std::size_t>((m_ring_head + i) % k) * m_ring_row_bytes];
    unsigned char* out = dst_base + static_cast<std::size_t>(produced_before) * dst_step + dst_x_bytes;
    column_func(*this, rows, out, m_end_x - m_start_x);
    m_ring_head = (m_ring_head + 1) % k;
    --m_ring_count;
    return 1;
}

int CvFastFilter3x3::fill_cyclic_buffer(const unsigned char* src_row, unsigned char* dst_base, std::size_t dst_step,
                                        int dst_x_bytes, int produced_before) {
    const int width = m_end_x - m_start_x;
    const std::size_t pix = CV_ELEM_SIZE(m_src_type);
    const int r = m_radius_x;
    // The row kernel reads r pixels beyond both ends, which the source may not have, so it works
    // on a padded copy: pixels a b c d with r = 1 become a a b c d d.
    m_bordered.resize(static_cast<std::size_t>(width + 2 * r) * pix);
    unsigned char* b = m_bordered.data();
    std::memcpy(b + r * pix, src_row, static_cast<std::size_t>(width) * pix);
    // Borders replicate the edge pixels of the processed columns.
    for (int i = 0; i < r; ++i) {
        std::memcpy(b + static_cast<std::size_t>(i) * pix, src_row, pix);
        std::memcpy(b + static_cast<std::size_t>(r + width + i) * pix,
                    src_row + static_cast<std::size_t>(width - 1) * pix, pix);
    }
    row_func(*this, b, m_last_work.data(), width);
    int produced = 0;
    // (m_rows_k - 1) / 2 copies stand in for the missing rows and the row itself follows, so a
    // 7-tap kernel gets it four times.
    if (!m_in_image) {
        // First row of the image: replicated above it.
        m_in_image = true;
        for (int i = 0; i < (m_rows_k - 1) / 2; ++i)
            produced += push_work_row(m_last_work.data(), dst_base, dst_step, dst_x_bytes, produced_before + produced);
    }
    produced += push_work_row(m_last_work.data(), dst_base, dst_step, dst_x_bytes, produced_before + produced);
    return produced;
}

int CvFastFilter3x3::process(const cv::Mat& src, cv::Mat& dst, cv::Rect r, cv::Point o, int band_flags) {
    if (row_func == nullptr || column_func == nullptr) return 0;
    if (src.type() != m_src_type || dst.type() != m_dst_type) return 0;
    // A later set_xy_func or init_lw_deriv may have installed kernels for other types, which would
    // misread these pixels, so the types are compared again here.
    if (m_kernel_src_type != m_src_type || m_kernel_dst_type != m_dst_type) return 0;
    if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 0 || r.x + r.width > src.cols || r.y + r.height > src.rows)
        return 0;
    if (r.width > m_max_width) return 0;
    const bool start = (band_flags & START) != 0;
    const bool end = (band_flags & END) != 0;
    if (!start && !m_in_image) return 0;
    if (!start && r.width != m_end_x - m_start_x) return 0;

    // Rows this call will finish, to check the destination before anything
    // is consumed.
    const int ry = (m_rows_k - 1) / 2;
    const bool any_row = (start ? r.height > 0 : (m_in_image || r.height > 0));
    const int before = start ? 0 : m_ring_count;
    // Ten rows in bands of 4, 4 and 2 with three taps: START pushes 1 + 4 and finishes 3 rows, the
    // middle band has 2 waiting plus 4 and finishes 4, END has 2 + 2 + 1 and finishes 3, which
    // adds up to 10.
    const int pushes = ((start && r.height > 0) ? ry : 0) + r.height + ((end && any_row) ? ry : 0);
    const int produced_total = std::max(0, before + pushes - (m_rows_k - 1));
    if (o.x < 0 || o.y < 0 || o.x + r.width > dst.cols) return 0;
    if (produced_total > 0 && o.y + produced_total > dst.rows) return 0;

    if (start) {
        m_ring_head = 0;
        m_ring_count = 0;
        m_in_image = false;
        m_start_x = r.x;
        m_end_x = r.x + r.width;
    }
    unsigned char* dst_base = dst.ptr(0) + static_cast<std::size_t>(o.y) * dst.step;
    const int dst_x_bytes = o.x * static_cast<int>(dst.elemSize());
    const std::size_t pix = src.elemSize();
    int produced = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        produced += fill_cyclic_buffer(src.ptr(y) + static_cast<std::size_t>(r.x) * pix, dst_base, dst.step,
                                       dst_x_bytes, produced);
    if (end) {
        if (m_in_image)
            for (int i = 0; i < ry; ++i)
                produced += push_work_row(m_last_work.data(), dst_base, dst.step, dst_x_bytes, produced);
        m_ring_head = 0;
        m_ring_count = 0;
        m_in_image = false;
    }
    return produced;
}

// ---- light-weight path --------------------------------------------------------

int CvFastFilter3x3::init_lw_deriv(int max_width, int src_type, int dst_type, int dx_, int dy_, int aperture_size,
                                   int flags) {
    if (aperture_size != 3 || dx_ >= 3 || dy_ >= 3 || max_width < 1) return 0;
    const int work = set_xy_func(src_type, dst_type, dx_, dy_, flags);
    if (work == 0) return 0;
    // The row length, with two spare pixels, is rounded up to a multiple of 32 bytes: 640 columns
    // of CV_32SC1 need 642 * 4 = 2568, which becomes 2592.
    const std::size_t row_bytes =
        (static_cast<std::size_t>(max_width + 2) * static_cast<std::size_t>(CV_ELEM_SIZE(work)) + 31) &
        ~std::size_t(31);
    // Rows of 2592 bytes give 16384 / 2592 = 6 rows. The count must stay above 2, because
    // lw_process finishes lw_count - 2 rows per pass and would not advance otherwise.
    max_rows = std::min(64, std::max(5, static_cast<int>(16384 / row_bytes)));
    m_lw_row_bytes = row_bytes;
    m_lw_buffer.assign(row_bytes * static_cast<std::size_t>(max_rows), 0);
    m_lw_rows.resize(static_cast<std::size_t>(max_rows));
    for (int i = 0; i < max_rows; ++i) m_lw_rows[i] = m_lw_buffer.data() + static_cast<std::size_t>(i) * row_bytes;
    m_lw_src_type = src_type;
    m_lw_dst_type = dst_type;
    m_lw_work_type = work;
    m_lw_max_width = max_width;
    lw_ready = 1;
    lw_count = 0;
    aperture = 3;
    m_lw_start_x = m_lw_end_x = 0;
    return 1;
}

int CvFastFilter3x3::lw_process(const cv::Mat* src, cv::Mat* dst, int src_x, int src_y, int width, int height,
                                int dst_x, int dst_y, int flags) {
    if (src == nullptr || dst == nullptr || !lw_ready) return 0;
    if (src->type() != m_lw_src_type || dst->type() != m_lw_dst_type) return 0;
    if (m_kernel_src_type != m_lw_src_type || m_kernel_dst_type != m_lw_dst_type) return 0;
    const int h = aperture / 2;
    int band = flags == -1 ? 0 : (flags & 7);
    if (band == 0) band = START | END;
    if (width == -1) width = src->cols - 2 * h;
    if (height == -1) height = src->rows - 2 * h;
    if (src_x == -1) src_x = h;
    if (src_y == -1) src_y = h;
    if (dst_x == -1) dst_x = h;
    if (dst_y == -1) dst_y = h;
    if (width < 1 || height < 0 || width > m_lw_max_width) return 0;

    int last = std::min(src_y + height, src_y + dst->rows);
    int first = src_y;
    // START also reads the row above the area and END the row below. Between two 10 x 10 images
    // with all defaults, src_y is 1 and height 8, so rows 0 to 9 are read and 8 rows are written
    // from destination row 1 on.
    if (band & START) {
        first -= h;
    } else if (width != m_lw_end_x - m_lw_start_x) {
        return 0;
    }
    if (band & END) last = std::min(last + h, src_y + dst->rows);
    // No border handling: every row read, with its two neighbours, lies
    // inside the source, and every row written inside the destination.
    if (src_x - 1 < 0 || src_x + width + 1 > src->cols || first < 0 || last > src->rows) return 0;
    const int ring_before = (band & START) ? 0 : lw_count;
    const int will_write = std::max(0, ring_before + (last - first) - 2);
    if (dst_x < 0 || dst_y < 0 || dst_x + width > dst->cols || (will_write > 0 && dst_y + will_write > dst->rows))
        return 0;

    if (band & START) {
        lw_count = 0;
        m_lw_start_x = src_x;
        m_lw_end_x = src_x + width;
    }
    const std::size_t pix = src->elemSize();
    const std::size_t dpix = dst->elemSize();
    int written = 0;
    int y = first;
    while (y < last) {
        while (lw_count < max_rows && y < last) {
            row_func(*this, src->ptr(y) + static_cast<std::size_t>(src_x - 1) * pix, m_lw_rows[lw_count], width);
            ++lw_count;
            ++y;
        }
        const int produce = lw_count - 2;
        for (int i = 0; i < produce; ++i) {
            const void* rows[3] = {m_lw_rows[i], m_lw_rows[i + 1], m_lw_rows[i + 2]};
            column_func(*this, rows, dst->ptr(dst_y + written) + static_cast<std::size_t>(dst_x) * dpix, width);
            ++written;
        }
        // Only pointers move: with 6 rows filled and 4 finished, the order 0 1 2 3 4 5 becomes 4 5
        // 0 1 2 3, and lw_count drops to 2.
        if (produce > 0) {
            // The last two rows stay as context; the used buffers go behind them.
            std::rotate(m_lw_rows.begin(), m_lw_rows.begin() + produce, m_lw_rows.begin() + lw_count);
            lw_count -= produce;
        }
    }
    return written;
}

// ---- colour Sobel ---------------------------------------------------------------

int CvFastColorSobel::init(const cv::Mat* src, cv::Mat* dst, int inner) {
    if (src == nullptr || dst == nullptr || src->empty() || dst->empty()) return 0;
    if (src->size() != dst->size() || src->type() != CV_8UC3 || dst->type() != CV_8UC3) return 0;
    if (src->cols <= 2 && src->rows <= 2) return 0;
    // Copying a cv::Mat shares its pixels, so process reads the source as it is at that later time
    // and writes straight into the caller's destination. The two must not overlap, because output
    // row y is written before row y + 1 reads it as its upper neighbour.
    m_src = *src;
    m_dst = *dst;
    m_view = inner ? cv::Rect(1, 1, src->cols - 2, src->rows - 2) : cv::Rect(0, 0, src->cols, src->rows);
    // An image 1 or 2 pixels across in one direction has no interior, so inner mode falls back to
    // the whole image.
    if (m_view.width < 1 || m_view.height < 1) m_view = cv::Rect(0, 0, src->cols, src->rows);
    m_work.assign(static_cast<std::size_t>(src->cols + 2) * 3, 0);
    return 1;
}

int CvFastColorSobel::process(int order, int flag) {
    if (m_src.empty() || order != 1 || flag != 0) return 0;
    const int cols = m_src.cols, rows = m_src.rows;
    for (int y = m_view.y; y < m_view.y + m_view.height; ++y) {
        const unsigned char* above = m_src.ptr(std::max(y - 1, 0));
        const unsigned char* centre = m_src.ptr(y);
        const unsigned char* below = m_src.ptr(std::min(y + 1, rows - 1));
        // Work column i + 1 holds source column i; columns -1 and cols replicate the edges.
        for (int i = -1; i <= cols; ++i) {
            const int sx = std::min(std::max(i, 0), cols - 1);
            for (int c = 0; c < 3; ++c)
                m_work[(i + 1) * 3 + c] = above[sx * 3 + c] + 2 * centre[sx * 3 + c] + below[sx * 3 + c];
        }
        unsigned char* out = m_dst.ptr(y);
        // Because of the shift by one, index x + 2 is source column x + 1 and index x is column x
        // - 1. A right sum of 300 and a left sum of 100 give 200; swapped they give -200, stored
        // as 0.
        for (int x = m_view.x; x < m_view.x + m_view.width; ++x)
            for (int c = 0; c < 3; ++c)
                out[x * 3 + c] = cv::saturate_cast<unsigned char>(m_work[(x + 2) * 3 + c] - m_work[x * 3 + c]);
    }
    return 1;
}
