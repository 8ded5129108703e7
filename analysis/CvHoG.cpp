/*
 * Detects objects by scoring windows of gradient-orientation histograms against a linear detector
 * at a series of scales. init fixes the image size, type, table and buffers; process then makes
 * one record per pixel, sums the records into an integral and scans each scale by enlarging cells
 * and windows instead of shrinking the image. The scans only read the integral, so they can be
 * split over threads, each work item collecting its own hits. The merged raw hits are finally
 * grouped into averaged boxes. The display helpers draw cells and results and take no part in
 * detection.
 */
#include "analysis/CvHoG.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "platform/chunk_pool.h"
#include "platform/console.h"
#include "platform/threads.h"

// ---- orientation table ------------------------------------------------------

HOG_T CvLutHOG::compute_entry(int x, int y) const {
    // Builds the record for the gradient (x, y): a magnitude byte and either the nearest bin alone
    // or two neighbouring bins whose weights add up to the unscaled length m. The gradient (255,
    // 255) has length 360.62 and gets magnitude 255.
    HOG_T e;
    const double m = std::sqrt(double(x) * x + double(y) * y);
    // The sum runs from 0 to 360, and folding maps opposite directions onto one orientation.
    // Exactly 180 is left as it is, which is what the gradient (1, 0) gives, so the bin steps
    // below have to wrap.
    double a = std::atan2(double(y), double(x)) * 180.0 / CV_PI + 180.0;
    if (fold_180 && a > 180.0) a -= 180.0;
    e.magnitude = cv::saturate_cast<std::uint8_t>(cvRound(255.0 * m / 360.6244584051392));
    const double pos = a * bins / 180.0;
    const int nb = std::max(1, static_cast<int>(bins));
    // With 9 bins, 45 degrees gives pos 2.25 and bin 2, while 180 gives pos 9, which the remainder
    // turns into bin 0.
    e.bin0 = static_cast<std::uint8_t>(cvRound(pos) % nb);
    if (interpolate) {
        // Bin centres lie at half positions here: pos 2.25 becomes 1.75, so bin 1 gets a quarter
        // of m and bin 2 three quarters. u must be taken before r is wrapped, or it would be off
        // by the bin count. A pos of 0.2 gives r = -1, which wraps to the last bin and is paired
        // with bin 0.
        int r = static_cast<int>(std::floor(pos - 0.5));
        const float u = static_cast<float>(pos - 0.5 - r);
        if (r < 0)
            r += nb;
        else if (r >= nb)
            r -= nb;
        e.w0 = static_cast<float>((1.0 - u) * m);
        e.w1 = static_cast<float>(u * m);
        e.bin1 = static_cast<std::uint8_t>(r + 1 < nb ? r + 1 : 0);
        e.bin0 = static_cast<std::uint8_t>(r);
    }
    return e;
}

// ---- detector -----------------------------------------------------------------

std::vector<float> CvHoG::default_people_detector() {
    // The published 64 x 128 people detector (3780 weights, then its bias).
    std::vector<float> w = cv::HOGDescriptor::getDefaultPeopleDetector();
    if (w.size() > 3780) w.resize(3780);
    return w;
}

CvHoG::CvHoG() : detector(default_people_detector()), font_face(cv::FONT_HERSHEY_PLAIN) {
    int baseline = 0;
    char_size = cv::getTextSize("1", font_face, font_scale, font_thickness, &baseline);
}

// Returns 0 for a geometry that yields no descriptor, and process then does not run. A 64 x 128
// window with 16 x 16 blocks, stride 8, 8 x 8 cells and 9 bins has 7 * 15 blocks of 2 * 2 * 9
// values, 3780 in all.
int CvHoG::descriptor_size() const {
    if (cell_size.width < 1 || cell_size.height < 1 || block_stride.width < 1 || block_stride.height < 1 || nbins < 1)
        return 0;
    const int bcx = block_size.width / cell_size.width, bcy = block_size.height / cell_size.height;
    const int nbx = (win_size.width - block_size.width) / block_stride.width + 1;
    const int nby = (win_size.height - block_size.height) / block_stride.height + 1;
    if (bcx < 1 || bcy < 1 || win_size.width < block_size.width || win_size.height < block_size.height) return 0;
    return nbx * nby * bcx * bcy * nbins;
}

int CvHoG::init(const cv::Mat* source) {
    if (source == nullptr || source->empty()) return 0;
    const int type = source->type();
    if (type != CV_8UC1 && type != CV_8UC3) return 0;
    // The records store bin numbers as bytes, which limits how many bins there can be.
    if (nbins < 1 || nbins > 255) return 0;
    const int cols = source->cols, rows = source->rows;
    const int band_height = std::max(5, 4096 / cols);
    const int dst_type = type == CV_8UC3 ? CV_16SC3 : CV_16SC1;
    dx_filter.init_deriv(cols, type, dst_type, 1, 0, 3, 0);
    dy_filter.init_deriv(cols, type, dst_type, 0, 1, 3, 0);
    dx_band.create(band_height, (cols + 3) / 4 * 4, dst_type);
    dy_band.create(band_height, (cols + 3) / 4 * 4, dst_type);
    magnitude_image.create(rows, cols, CV_8UC1);
    bin_image.create(rows, cols, CV_8UC1);
    magnitude_image.setTo(cv::Scalar::all(0));
    bin_image.setTo(cv::Scalar::all(0));
    // One row fewer goes in than the band images can hold, because the END band also delivers the
    // row held back before it. With a band height of 6, 5 rows go in and up to 6 come out.
    band_rows = band_height - 1;

    // compute_entry reads fold_180 and bins, so both have to be in place before rebuild is called
    // below.
    lut.fold_180 = 1;
    // Setting the flag after init_deriv is enough, because the row and column kernels look at it
    // on each call. Without smoothing the outputs are plain differences of two pixels, which the
    // table index in compute_gradients relies on; with 1-2-1 they could reach 1020 and index
    // outside the table.
    dx_filter.no_smooth = 1;
    dy_filter.no_smooth = 1;
    lut.bins = nbins;
    if (lut.scratch_hsv.empty()) {
        lut.scratch_hsv.create(1, 1, CV_8UC3);
        lut.scratch_bgr.create(1, 1, CV_8UC3);
    }
    lut.rebuild();

    // The per-pixel records and the integral follow the image size (and the
    // bin count) of the latest init.
    if (pixel_records.rows != rows || pixel_records.cols != cols) {
        // pixel_records is only a view of pixel_buffer, one record per element, so a reassigned
        // buffer needs its new header at once.
        pixel_buffer.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), HOG_T{});
        pixel_records = cv::Mat(rows, cols, CV_8UC(sizeof(HOG_T)), pixel_buffer.data());
    }
    if (integral.empty() || integral.cols != cols || integral.rows != rows || integral.bins != nbins)
        integral.create(cols, rows, nbins);
    m_init_size = source->size();
    m_init_type = type;
    return 1;
}

// Runs both derivative filters over the image in bands and turns each finished row into records.
// The output lags one row behind the input, so out_row counts on its own: 12 rows in bands of 5, 5
// and 2 deliver 4, 5 and 3 rows. Both filters share width, aperture and flags, so their row counts
// agree.
void CvHoG::compute_gradients(const cv::Mat& image) {
    const int rows = image.rows, cols = image.cols;
    if (rows == 0 || band_rows < 1) return;
    const bool colour = image.channels() == 3;
    const HOG_T* table = lut.table.empty() ? nullptr : lut.table.data();
    int out_row = 0;
    for (int start = 0; start < rows; start += band_rows) {
        const int n = std::min(band_rows, rows - start);
        int flags = start == 0 ? CvFastFilter3x3::START : CvFastFilter3x3::MIDDLE;
        if (start + n >= rows)
            flags = start == 0 ? (CvFastFilter3x3::START | CvFastFilter3x3::END) : CvFastFilter3x3::END;
        const cv::Rect band(0, start, cols, n);
        const int got_x = dx_filter.process(image, dx_band, band, cv::Point(0, 0), flags);
        const int got_y = dy_filter.process(image, dy_band, band, cv::Point(0, 0), flags);
        const int got = std::min(std::min(got_x, got_y), rows - out_row);
        for (int r = 0; r < got; ++r, ++out_row) {
            const short* gx = dx_band.ptr<short>(r);
            const short* gy = dy_band.ptr<short>(r);
            HOG_T* rec = pixel_records.ptr<HOG_T>(out_row);
            std::uint8_t* mag = magnitude_image.ptr<std::uint8_t>(out_row);
            std::uint8_t* bin = bin_image.ptr<std::uint8_t>(out_row);
            for (int x = 0; x < cols; ++x) {
                int dx, dy;
                if (colour) {
                    const short* px = gx + 3 * x;
                    const short* py = gy + 3 * x;
                    // The channel with the longest gradient supplies both dx and dy, so they are
                    // not mixed from two channels. The strict comparison keeps the lower channel
                    // on a tie.
                    int best = 0;
                    float best_m = float(px[0]) * float(px[0]) + float(py[0]) * float(py[0]);
                    for (int c = 1; c < 3; ++c) {
                        const float m = float(px[c]) * float(px[c]) + float(py[c]) * float(py[c]);
                        if (m > best_m) {
                            best_m = m;
                            best = c;
                        }
                    }
                    dx = px[best];
                    dy = py[best];
                } else {
                    dx = gx[x];
                    dy = gy[x];
                }
                // Centred differences of 8-bit pixels lie in -255..255.
                const HOG_T e = table ? table[((dx >> 3) + 32) + ((dy >> 3) + 32) * 64] : HOG_T{};
                rec[x] = e;
                mag[x] = e.magnitude;
                bin[x] = e.bin0;
            }
        }
    }
}

void CvHoG::rect_histogram(int x, int y, int width, int height, float* out) const {
    // Sums the bins over a rectangle clipped to the image; out must have room for nbins floats.
    // They are zeroed first, so an empty integral or a rectangle wholly outside the image gives
    // zeros.
    if (out == nullptr) return;
    const int n = std::max(1, nbins);
    std::fill(out, out + n, 0.f);
    if (integral.empty()) return;
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(integral.cols, x + width), y1 = std::min(integral.rows, y + height);
    if (x1 <= x0 || y1 <= y0) return;
    const int cell_n = integral.cell_bytes / static_cast<int>(sizeof(float));
    const float* a = integral.cell(y0, x0);
    const float* b = integral.cell(y0, x1);
    const float* c = integral.cell(y1, x0);
    const float* d = integral.cell(y1, x1);
    // d covers everything up to the lower right corner, b takes off what lies above the rectangle,
    // c what lies to its left, and a puts back the corner that was taken off twice.
    for (int k = 0; k < std::min(n, cell_n); ++k) out[k] = a[k] - b[k] - c[k] + d[k];
}

std::vector<double> CvHoG::scale_list() {
    // Steps up from min_scale by 5 percent while below max_scale. A scale is skipped when its
    // rounded cell and window step equal those of the last one kept: with 8-pixel cells and steps,
    // 1.05 still gives 8 and 8 and is dropped, while 1.1025 gives a 9-pixel cell and is kept. The
    // limit of 64 candidates also ends the loop when min_scale is 0, which multiplying cannot
    // raise.
    std::vector<double> scales;
    int last_c = 0, last_d = 0;
    double s = min_scale;
    for (int examined = 0; s < max_scale && examined < 64; ++examined, s *= 1.05) {
        const int c = cvRound(cell_size.width * s);
        const int d = static_cast<int>(std::floor(std::max(1.0, win_stride.width * s)));
        if (c == last_c && d == last_d) {
            if (verbose) platform::console_printf("\tSKIP scale=%.4g\n", s);
            continue;
        }
        scales.push_back(s);
        last_c = c;
        last_d = d;
    }
    return scales;
}

namespace {

// Windows scored side by side: each lane is one window with its own sums, so
// every lane computes exactly what a window scored alone would, in the same
// order, while the lanes give the processor independent work.
constexpr int kLanes = 16;

// Normalises kLanes blocks in place: value k of lane l at v[k * stride + l].
// Per lane: L2, clip, L2 again, all in single precision.
void normalise_lanes_plain(float* v, std::size_t stride, int block_len, float thr) {
    // The first epsilon grows with the block, 3.6 for 36 values, so faint blocks are not blown up
    // to full length. The second is a mere 0.001. Both keep the divisors above zero, so an
    // all-zero block stays zero, and the zero padding lanes of scan_shared_blocks never turn into
    // NaN.
    float sq[kLanes] = {}, s1[kLanes], sq2[kLanes] = {}, s2[kLanes];
    for (int k = 0; k < block_len; ++k) {
        const float* p = v + static_cast<std::size_t>(k) * stride;
        for (int l = 0; l < kLanes; ++l) sq[l] += p[l] * p[l];
    }
    const float eps1 = 0.1f * static_cast<float>(block_len);
    for (int l = 0; l < kLanes; ++l) s1[l] = 1.f / (std::sqrt(sq[l]) + eps1);
    for (int k = 0; k < block_len; ++k) {
        float* p = v + static_cast<std::size_t>(k) * stride;
        for (int l = 0; l < kLanes; ++l) {
            p[l] = std::min(p[l] * s1[l], thr);
            sq2[l] += p[l] * p[l];
        }
    }
    for (int l = 0; l < kLanes; ++l) s2[l] = 1.f / (std::sqrt(sq2[l]) + 1e-3f);
    for (int k = 0; k < block_len; ++k) {
        float* p = v + static_cast<std::size_t>(k) * stride;
        for (int l = 0; l < kLanes; ++l) p[l] = p[l] * s2[l];
    }
}

// acc[l] += weight k x value k of lane l, k in order, in double precision.
void dot_lanes_plain(const float* w, const float* v, std::size_t stride, int block_len, double* acc) {
    // The sums continue from acc, so one call per block adds up a whole window.
    double a[kLanes];
    for (int l = 0; l < kLanes; ++l) a[l] = acc[l];
    for (int k = 0; k < block_len; ++k) {
        const double wk = double(w[k]);
        const float* p = v + static_cast<std::size_t>(k) * stride;
        for (int l = 0; l < kLanes; ++l) a[l] += wk * double(p[l]);
    }
    for (int l = 0; l < kLanes; ++l) acc[l] = a[l];
}

// The same two steps in AVX2 registers: every lane still does its own IEEE
// multiplications, additions, square roots and divisions in the same order
// (no fused multiply-add), so the results are bit for bit those above.
#if defined(__x86_64__) || defined(__i386__)
#define VEXO_HOG_AVX2 1
// The target attribute enables AVX2 for this function alone, so it may run only after use_avx2 has
// said yes. Names ending in 0 and 1 hold lanes 0 to 7 and 8 to 15. Loads are unaligned because v
// may point at a block row that is not on a register boundary.
__attribute__((target("avx2"))) void normalise_lanes_avx2(float* v, std::size_t stride, int block_len, float thr) {
    static_assert(kLanes == 16, "two registers of eight lanes");
    __m256 sq0 = _mm256_setzero_ps(), sq1 = _mm256_setzero_ps();
    for (int k = 0; k < block_len; ++k) {
        const float* p = v + static_cast<std::size_t>(k) * stride;
        const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
        sq0 = _mm256_add_ps(sq0, _mm256_mul_ps(a, a));
        sq1 = _mm256_add_ps(sq1, _mm256_mul_ps(b, b));
    }
    const __m256 one = _mm256_set1_ps(1.f), eps1 = _mm256_set1_ps(0.1f * static_cast<float>(block_len));
    const __m256 s10 = _mm256_div_ps(one, _mm256_add_ps(_mm256_sqrt_ps(sq0), eps1));
    const __m256 s11 = _mm256_div_ps(one, _mm256_add_ps(_mm256_sqrt_ps(sq1), eps1));
    const __m256 t = _mm256_set1_ps(thr);
    __m256 q0 = _mm256_setzero_ps(), q1 = _mm256_setzero_ps();
    for (int k = 0; k < block_len; ++k) {
        float* p = v + static_cast<std::size_t>(k) * stride;
        // min(x, thr) as std::min gives it: thr when thr < x, else x.
        const __m256 a = _mm256_min_ps(t, _mm256_mul_ps(_mm256_loadu_ps(p), s10));
        const __m256 b = _mm256_min_ps(t, _mm256_mul_ps(_mm256_loadu_ps(p + 8), s11));
        _mm256_storeu_ps(p, a);
        _mm256_storeu_ps(p + 8, b);
        q0 = _mm256_add_ps(q0, _mm256_mul_ps(a, a));
        q1 = _mm256_add_ps(q1, _mm256_mul_ps(b, b));
    }
    const __m256 eps2 = _mm256_set1_ps(1e-3f);
    const __m256 s20 = _mm256_div_ps(one, _mm256_add_ps(_mm256_sqrt_ps(q0), eps2));
    const __m256 s21 = _mm256_div_ps(one, _mm256_add_ps(_mm256_sqrt_ps(q1), eps2));
    for (int k = 0; k < block_len; ++k) {
        float* p = v + static_cast<std::size_t>(k) * stride;
        _mm256_storeu_ps(p, _mm256_mul_ps(_mm256_loadu_ps(p), s20));
        _mm256_storeu_ps(p + 8, _mm256_mul_ps(_mm256_loadu_ps(p + 8), s21));
    }
}

// Four registers of four doubles carry the 16 sums. Each group of eight floats is split into
// halves and widened before the multiplication, matching the double arithmetic of the plain
// version.
__attribute__((target("avx2"))) void dot_lanes_avx2(const float* w, const float* v, std::size_t stride, int block_len,
                                                    double* acc) {
    __m256d a0 = _mm256_loadu_pd(acc), a1 = _mm256_loadu_pd(acc + 4), a2 = _mm256_loadu_pd(acc + 8),
            a3 = _mm256_loadu_pd(acc + 12);
    for (int k = 0; k < block_len; ++k) {
        const __m256d wk = _mm256_set1_pd(double(w[k]));
        const float* p = v + static_cast<std::size_t>(k) * stride;
        const __m256 x = _mm256_loadu_ps(p), y = _mm256_loadu_ps(p + 8);
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm256_castps256_ps128(x))));
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))));
        a2 = _mm256_add_pd(a2, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm256_castps256_ps128(y))));
        a3 = _mm256_add_pd(a3, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1))));
    }
    _mm256_storeu_pd(acc, a0);
    _mm256_storeu_pd(acc + 4, a1);
    _mm256_storeu_pd(acc + 8, a2);
    _mm256_storeu_pd(acc + 12, a3);
}

// The answer is kept in a static, whose initialisation C++ makes thread-safe, since a scan worker
// may be the first to ask.
bool use_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

void normalise_lanes(float* v, std::size_t stride, int block_len, float thr) {
#ifdef VEXO_HOG_AVX2
    if (use_avx2()) return normalise_lanes_avx2(v, stride, block_len, thr);
#endif
    normalise_lanes_plain(v, stride, block_len, thr);
}

void dot_lanes(const float* w, const float* v, std::size_t stride, int block_len, double* acc) {
#ifdef VEXO_HOG_AVX2
    if (use_avx2()) return dot_lanes_avx2(w, v, stride, block_len, acc);
#endif
    dot_lanes_plain(w, v, stride, block_len, acc);
}

}  // namespace

// ---- integral ------------------------------------------------------------------

#ifdef VEXO_HOG_AVX2
namespace {
// One-hot rows: lane b of row b is 1, every other lane 0. A vote
// w0 x onehot(bin0) + w1 x onehot(bin1) is exactly w0 in lane bin0, w1 in
// lane bin1 and 0 elsewhere (the weights are finite, the bins differ).
struct OneHot {
    // A row takes 64 bytes, so with 32-byte alignment both of its halves can be read with aligned
    // loads.
    alignas(32) float rows[16][16] = {};
    // A cell holds only n floats, so masked stores stop 16 lanes from running into the next cell,
    // the next row or past the end of the buffer. With 9 bins the lower half is fully on and the
    // upper half has a single lane on.
    alignas(32) int mask_bits[16];
    explicit OneHot(int n) {
        for (int b = 0; b < 16; ++b) {
            rows[b][b] = 1.f;
            mask_bits[b] = b < n ? -1 : 0;
        }
    }
};

// Integral row y + 1 from source row y: cell x + 1 = above (row y, or nothing
// when above is null) + the running sum of the row's votes up to x. The
// running sum of the last pixel goes to last[0..n-1].
__attribute__((target("avx2"))) void integral_row_avx2(const OneHot& h, int n, const HOG_T* r, int record_step,
                                                       int cols, const float* above, float* out, float* last) {
    const __m256i m0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(h.mask_bits));
    const __m256i m1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(h.mask_bits + 8));
    // Column 0 of the integral is zero, so a cell at the left image edge needs no special case.
    // Writing goes on one cell further right.
    std::fill(out, out + n, 0.f);
    out += n;
    if (above) above += n;
    __m256 run0 = _mm256_setzero_ps(), run1 = _mm256_setzero_ps();
    for (int x = 0; x < cols; ++x, r += record_step, out += n) {
        const __m256 w0 = _mm256_set1_ps(r->w0), w1 = _mm256_set1_ps(r->w1);
        const float* h0 = h.rows[r->bin0];
        const float* h1 = h.rows[r->bin1];
        run0 = _mm256_add_ps(
            run0, _mm256_add_ps(_mm256_mul_ps(w0, _mm256_load_ps(h0)), _mm256_mul_ps(w1, _mm256_load_ps(h1))));
        run1 = _mm256_add_ps(
            run1, _mm256_add_ps(_mm256_mul_ps(w0, _mm256_load_ps(h0 + 8)), _mm256_mul_ps(w1, _mm256_load_ps(h1 + 8))));
        // In the threaded first pass above is null, since the row above may not be finished yet;
        // the cells then hold just this row's own sums.
        if (above) {
            _mm256_maskstore_ps(out, m0, _mm256_add_ps(_mm256_maskload_ps(above, m0), run0));
            _mm256_maskstore_ps(out + 8, m1, _mm256_add_ps(_mm256_maskload_ps(above + 8, m1), run1));
            above += n;
        } else {
            _mm256_maskstore_ps(out, m0, run0);
            _mm256_maskstore_ps(out + 8, m1, run1);
        }
    }
    alignas(32) float t[16];
    _mm256_store_ps(t, run0);
    _mm256_store_ps(t + 8, run1);
    std::copy(t, t + n, last);
}

__attribute__((target("avx2"))) void add_rows_avx2(const float* above, float* row, std::size_t count) {
    std::size_t i = 0;
    // row + above: the same sum as above + row.
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(row + i, _mm256_add_ps(_mm256_loadu_ps(above + i), _mm256_loadu_ps(row + i)));
    for (; i < count; ++i) row[i] = above[i] + row[i];
}

void accumulate_avx2(CvHoG_Integral& g, const HOG_T* records, std::size_t row_step_bytes, int record_step,
                     int threads) {
    const int n = g.bins;
    const OneHot onehot(n);
    auto source_row = [&](int y) {
        return reinterpret_cast<const HOG_T*>(reinterpret_cast<const unsigned char*>(records) +
                                              static_cast<std::size_t>(y) * row_step_bytes);
    };
    std::fill(g.spare_row, g.spare_row + n, 0.f);
    std::fill(g.cell(0, 0), g.cell(0, 0) + static_cast<std::size_t>(g.cols + 1) * n, 0.f);
    if (threads <= 1 || g.rows < 2) {
        for (int y = 0; y < g.rows; ++y)
            integral_row_avx2(onehot, n, source_row(y), record_step, g.cols, g.cell(y, 0), g.cell(y + 1, 0),
                              g.spare_row);
        return;
    }
    // On several threads: first every row's running sums (rows are
    // independent), then each row adds the finished row above, in row order,
    // with the columns shared out. Every cell is the same sum of the same
    // two values as on one thread.
    const std::size_t row_floats = static_cast<std::size_t>(g.cols + 1) * n;
    const int rows_per_piece = std::max(1, (g.rows + 4 * threads - 1) / (4 * threads));
    platform::run_bands(g.rows, rows_per_piece, threads, [&](int begin, int end) {
        // Only the piece with the last row writes spare_row; the others put their final sums into
        // this local array, so threads do not share it.
        float last[16];
        for (int y = begin; y < end; ++y)
            integral_row_avx2(onehot, n, source_row(y), record_step, g.cols, nullptr, g.cell(y + 1, 0),
                              y == g.rows - 1 ? g.spare_row : last);
    });
    // Runs of whole cache lines down the columns.
    const std::size_t per = ((row_floats + 4 * threads - 1) / (4 * threads) + 15) / 16 * 16;
    // This pass relies on run_bands having finished the sums of every row. With 641 cells of 9
    // bins a row has 5769 floats; on 4 threads that is 361 per piece, rounded up to 368, a
    // multiple of 16 floats or 64 bytes.
    platform::run_chunks(static_cast<int>((row_floats + per - 1) / per), threads, [&](int piece, int) {
        const std::size_t begin = per * static_cast<std::size_t>(piece);
        const std::size_t end = std::min(row_floats, begin + per);
        // Starts at row 2, as row 1 has only the zero row above it. Within a piece the rows go top
        // down because each one adds the finished row above.
        for (int y = 2; y <= g.rows; ++y) add_rows_avx2(g.cell(y - 1, 0) + begin, g.cell(y, 0) + begin, end - begin);
    });
}
}  // namespace
#endif

void CvHoG_Integral::accumulate(const HOG_T* records, std::size_t row_step_bytes, int record_step) {
#ifdef VEXO_HOG_AVX2
    // The vector version covers 2 to 16 bins, the width of a one-hot row; other counts and
    // processors without AVX2 take the base class route.
    if (!m_buffer.empty() && records != nullptr && bins >= 2 && bins <= 16 && use_avx2()) {
        // Every record's bins must lie inside the cell for the one-hot rows.
        return accumulate_avx2(*this, records, row_step_bytes, record_step, threads);
    }
#endif
    CvIntegralImage2D<HOG_T, float>::accumulate(records, row_step_bytes, record_step);
}

hog_scale_layout CvHoG::scale_layout(const cv::Mat& image, double s, int scale_index) const {
    hog_scale_layout L;
    L.scale = s;
    L.scale_index = scale_index;
    const int ncx = win_size.width / cell_size.width, ncy = win_size.height / cell_size.height;
    L.bcx = block_size.width / cell_size.width;
    L.bcy = block_size.height / cell_size.height;
    L.nbx = (win_size.width - block_size.width) / block_stride.width + 1;
    L.nby = (win_size.height - block_size.height) / block_stride.height + 1;
    // The reported box is rounded from the whole window, while the pixels read follow the rounded
    // cells, so the two may differ: scale 1.1025 turns 64 into 71, but eight cells of 9 pixels
    // reach 72.
    L.ww = cvRound(win_size.width * s);
    L.wh = cvRound(win_size.height * s);
    L.cw = cvRound(cell_size.width * s);
    L.ch = cvRound(cell_size.height * s);
    L.sx = cvRound(block_stride.width * s);
    L.sy = cvRound(block_stride.height * s);
    L.step_x = static_cast<int>(std::floor(std::max(1.0, win_stride.width * s)));
    L.step_y = static_cast<int>(std::floor(std::max(1.0, win_stride.height * s)));
    if (image.cols < L.ww || image.rows < L.wh) return L;
    // Cells under one pixel read nothing: the scale has no windows.
    if (L.cw < 1 || L.ch < 1) return L;
    L.scanned = true;

    const int W = ncx * L.cw, H = ncy * L.ch;
    // The pixels a window reads: normally W x H; kept inside the image when
    // the rounded block stride reaches beyond the whole cells.
    const int reach_x = std::max(W, (L.nbx - 1) * L.sx + L.bcx * L.cw);
    const int reach_y = std::max(H, (L.nby - 1) * L.sy + L.bcy * L.ch);
    L.on_grid = L.sx == L.cw && L.sy == L.ch;
    L.block_len = L.bcx * L.bcy * nbins;
    // Counts the starts x for which x + reach_x stays below the image width: 100 columns, a reach
    // of 64 and a step of 8 give 35 / 8 + 1 = 5 starts, from 0 to 32. The corners the scans read
    // thus lie inside the integral, which lets cell_histogram go without clipping.
    L.wins_x = image.cols - reach_x > 0 ? (image.cols - reach_x - 1) / L.step_x + 1 : 0;
    L.wins_y = image.rows - reach_y > 0 ? (image.rows - reach_y - 1) / L.step_y + 1 : 0;
    // When the windows step by whole block strides, neighbouring windows
    // share blocks: every block is normalised once and each window only sums
    // its blocks' products.
    L.shared = L.on_grid && L.step_x == L.sx && L.step_y == L.sy && L.wins_x > 0 && L.wins_y > 0;
    return L;
}

#ifdef VEXO_HOG_AVX2
namespace {
// ((a - b) - c) + d for n bins, eight at a time in AVX2 registers (the same
// IEEE operations per bin), into out[k * stride].
__attribute__((target("avx2"))) void corner_sums_avx2(const float* a, const float* b, const float* c, const float* d,
                                                      int n, float* out, std::size_t stride) {
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 r = _mm256_add_ps(
            _mm256_sub_ps(_mm256_sub_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k)), _mm256_loadu_ps(c + k)),
            _mm256_loadu_ps(d + k));
        if (stride == 1) {
            _mm256_storeu_ps(out + k, r);
        } else {
            alignas(32) float t[8];
            _mm256_store_ps(t, r);
            for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(k + i) * stride] = t[i];
        }
    }
    for (; k < n; ++k) out[static_cast<std::size_t>(k) * stride] = a[k] - b[k] - c[k] + d[k];
}
}  // namespace
#endif

#ifdef VEXO_HOG_AVX2
namespace {
// Turns eight rows into eight columns: interleave neighbours, join pairs, then regroup the 128-bit
// halves. Afterwards r[k] holds value k of all eight inputs, in input order.
__attribute__((target("avx2"))) inline void transpose8(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The histograms of kLanes cells, cell l at (x, ys[l]), cw x ch pixels, into
// out[b * kLanes + l]: each bin ((a - b) - c) + d as in cell_histogram, the
// first eight bins of eight cells transposed in registers.
__attribute__((target("avx2"))) void lane_cells_avx2(const CvHoG_Integral& g, int n, int x, const int* ys, int cw,
                                                     int ch, float* out) {
    // n must be at least 8, since eight floats are loaded at each corner; scan_window_blocks
    // checks this. Each round does eight cells, and their bins from 8 on are written one at a
    // time.
    for (int half = 0; half < kLanes / 8; ++half) {
        __m256 r[8];
        for (int l = 0; l < 8; ++l) {
            const int y = ys[half * 8 + l];
            const float* a = g.cell(y, x);
            const float* b = g.cell(y, x + cw);
            const float* c = g.cell(y + ch, x);
            const float* d = g.cell(y + ch, x + cw);
            r[l] =
                _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)), _mm256_loadu_ps(c)),
                              _mm256_loadu_ps(d));
            for (int k = 8; k < n; ++k)
                out[static_cast<std::size_t>(k) * kLanes + half * 8 + l] = a[k] - b[k] - c[k] + d[k];
        }
        transpose8(r);
        for (int k = 0; k < 8; ++k) _mm256_storeu_ps(out + static_cast<std::size_t>(k) * kLanes + half * 8, r[k]);
    }
}
}  // namespace
#endif

// Histogram of the cell whose corner is (x, y): out[b * lane_stride] for bin b.
void CvHoG::cell_histogram(int x, int y, int cw, int ch, float* out, std::size_t lane_stride) const {
    // Unlike rect_histogram this does no clipping, so both corners must lie inside the integral. A
    // lane_stride of 1 gives a packed histogram, while kLanes places it in one lane of a batch,
    // with out already pointing at that lane.
    const float* a = integral.cell(y, x);
    const float* b = integral.cell(y, x + cw);
    const float* c = integral.cell(y + ch, x);
    const float* d = integral.cell(y + ch, x + cw);
    const int n = std::min(nbins, integral.cell_bytes / static_cast<int>(sizeof(float)));
#ifdef VEXO_HOG_AVX2
    if (n >= 8 && use_avx2()) return corner_sums_avx2(a, b, c, d, n, out, lane_stride);
#endif
    for (int k = 0; k < n; ++k) out[static_cast<std::size_t>(k) * lane_stride] = a[k] - b[k] - c[k] + d[k];
}

// Windows that step by whole block strides: the blocks of the columns are
// normalised once, stored block column by block column with the values of
// one block row next to each other, and every window sums its blocks.
void CvHoG::scan_shared_blocks(const hog_scale_layout& L, int wx_begin, int wx_end,
                               std::vector<hog_window_hit>& hits) const {
    const int nb = nbins, block_len = L.block_len;
    // Neighbouring windows lie one block apart, so 12 window columns of 7 blocks each need only 11
    // + 7 = 18 block columns, and with blocks two cells wide 19 cell columns.
    const int blocks_x = wx_end - wx_begin - 1 + L.nbx, blocks_y = L.wins_y - 1 + L.nby;
    const int cells_x = blocks_x - 1 + L.bcx, cells_y = blocks_y - 1 + L.bcy;
    // Rows rounded up to whole lanes (and one lane more for the last
    // windows' batch), the padding zero.
    const std::size_t row = static_cast<std::size_t>((blocks_y + kLanes - 1) / kLanes * kLanes + kLanes);
    const std::size_t cell_row = static_cast<std::size_t>(cells_y);
    std::vector<float> cells(static_cast<std::size_t>(cells_x) * cell_row * nb);
    for (int gx = 0; gx < cells_x; ++gx)
        for (int gy = 0; gy < cells_y; ++gy)
            cell_histogram((wx_begin + gx) * L.cw, gy * L.ch, L.cw, L.ch,
                           &cells[(static_cast<std::size_t>(gx) * cell_row + gy) * nb], 1);
    std::vector<float> blocks(static_cast<std::size_t>(blocks_x) * block_len * row, 0.f);
    const float thr = static_cast<float>(clip_threshold);
    for (int i = 0; i < blocks_x; ++i) {
        float* column = &blocks[static_cast<std::size_t>(i) * block_len * row];
        for (int cx = 0; cx < L.bcx; ++cx)
            for (int cy = 0; cy < L.bcy; ++cy)
                for (int k = 0; k < nb; ++k) {
                    // Within a block the values go by cell column, then cell row, then bin, the
                    // order in which the detector weights are read. The block one step further
                    // down is the next float here, but nb floats further on in cells.
                    float* dst = column + static_cast<std::size_t>((cx * L.bcy + cy) * nb + k) * row;
                    const float* src = &cells[(static_cast<std::size_t>(i + cx) * cell_row + cy) * nb + k];
                    for (int j = 0; j < blocks_y; ++j) dst[j] = src[static_cast<std::size_t>(j) * nb];
                }
        for (int j = 0; j < blocks_y; j += kLanes) normalise_lanes(column + j, row, block_len, thr);
    }

    const float* weights = detector.data();
    for (int wx = wx_begin; wx < wx_end; ++wx) {
        const int x = wx * L.step_x;
        for (int wy0 = 0; wy0 < L.wins_y; wy0 += kLanes) {
            // Scores up to 16 windows stacked in this column at once. Lane l is the window l block
            // rows further down, so moving the pointer by wy0 + by gives each lane its own block
            // without copying.
            double acc[kLanes] = {};
            for (int bx = 0; bx < L.nbx; ++bx) {
                const float* column = &blocks[static_cast<std::size_t>(wx - wx_begin + bx) * block_len * row];
                for (int by = 0; by < L.nby; ++by)
                    dot_lanes(weights + static_cast<std::size_t>(bx * L.nby + by) * block_len, column + wy0 + by, row,
                              block_len, acc);
            }
            const int lanes = std::min(kLanes, L.wins_y - wy0);
            for (int l = 0; l < lanes; ++l) {
                const double score = -double(bias) + acc[l];
                if (score >= 0.0) hits.push_back({x, (wy0 + l) * L.step_y, score});
            }
        }
    }
}

// Windows that cannot share blocks: kLanes windows of one column at a time,
// each block of each window assembled from its cells, normalised and summed.
void CvHoG::scan_window_blocks(const hog_scale_layout& L, int wx_begin, int wx_end,
                               std::vector<hog_window_hit>& hits) const {
    const int nb = nbins, block_len = L.block_len;
    const float thr = static_cast<float>(clip_threshold);
    const float* weights = detector.data();
    // With the block stride equal to the cell size the windows' cells lie on
    // one grid: each cell is summed once per window. The grid is made one
    // cell column at a time, as the blocks need them, and only the columns
    // of one block column are kept, so that it stays in the nearest cache.
    const int grid_y = L.on_grid ? L.nby - 1 + L.bcy : 0;
    const std::size_t grid_column = static_cast<std::size_t>(grid_y) * nb * kLanes;
    std::vector<float> grid(grid_column * static_cast<std::size_t>(L.bcx));
    std::vector<float> block(static_cast<std::size_t>(block_len) * kLanes);
    int ys[kLanes];
    // The bcx stored columns form a ring: with blocks two cells wide, column 2 takes the place of
    // column 0, which no later block of these windows reads.
    auto column_of = [&](int gx) { return &grid[grid_column * static_cast<std::size_t>(gx % L.bcx)]; };
    for (int wx = wx_begin; wx < wx_end; ++wx) {
        const int x = wx * L.step_x;
        auto fill_column = [&](int gx) {
            float* cells = column_of(gx);
#ifdef VEXO_HOG_AVX2
            // The register version writes nb bins per cell, so it is used only when the integral
            // really holds that many.
            if (nb >= 8 && nb == std::min(nbins, integral.cell_bytes / static_cast<int>(sizeof(float))) && use_avx2()) {
                int cell_ys[kLanes];
                for (int gy = 0; gy < grid_y; ++gy) {
                    for (int l = 0; l < kLanes; ++l) cell_ys[l] = ys[l] + gy * L.ch;
                    lane_cells_avx2(integral, nb, x + gx * L.cw, cell_ys, L.cw, L.ch,
                                    cells + static_cast<std::size_t>(gy) * nb * kLanes);
                }
                return;
            }
#endif
            for (int gy = 0; gy < grid_y; ++gy)
                for (int l = 0; l < kLanes; ++l)
                    cell_histogram(x + gx * L.cw, ys[l] + gy * L.ch, L.cw, L.ch,
                                   cells + static_cast<std::size_t>(gy) * nb * kLanes + l, kLanes);
        };
        for (int wy0 = 0; wy0 < L.wins_y; wy0 += kLanes) {
            const int lanes = std::min(kLanes, L.wins_y - wy0);
            // Lanes past the last window repeat it; their sums are dropped.
            for (int l = 0; l < kLanes; ++l) ys[l] = (wy0 + std::min(l, lanes - 1)) * L.step_y;
            // Prepares all columns of the first block but its last. The loop below then adds one
            // column per block, so each cell column is summed once per batch.
            if (L.on_grid)
                for (int gx = 0; gx + 1 < L.bcx; ++gx) fill_column(gx);
            double acc[kLanes] = {};
            for (int bx = 0; bx < L.nbx; ++bx) {
                if (L.on_grid) fill_column(bx + L.bcx - 1);
                for (int by = 0; by < L.nby; ++by) {
                    for (int cx = 0; cx < L.bcx; ++cx)
                        for (int cy = 0; cy < L.bcy; ++cy) {
                            float* dst = &block[static_cast<std::size_t>((cx * L.bcy + cy) * nb) * kLanes];
                            if (L.on_grid) {
                                const float* src = column_of(bx + cx) + static_cast<std::size_t>(by + cy) * nb * kLanes;
                                std::memcpy(dst, src, sizeof(float) * nb * kLanes);
                            } else {
                                for (int l = 0; l < kLanes; ++l)
                                    cell_histogram(x + bx * L.sx + cx * L.cw, ys[l] + by * L.sy + cy * L.ch, L.cw, L.ch,
                                                   dst + l, kLanes);
                            }
                        }
                    normalise_lanes(block.data(), kLanes, block_len, thr);
                    dot_lanes(weights + static_cast<std::size_t>(bx * L.nby + by) * block_len, block.data(), kLanes,
                              block_len, acc);
                }
            }
            for (int l = 0; l < lanes; ++l) {
                const double score = -double(bias) + acc[l];
                if (score >= 0.0) hits.push_back({x, ys[l], score});
            }
        }
    }
}

// Scores window columns wx_begin to wx_end - 1 and appends the hits column by column, top to
// bottom. Any split of the columns therefore gives the same list when the parts are joined in
// order. It only reads members, so several threads may run it as long as each passes its own hits
// vector.
void CvHoG::scan_columns(const hog_scale_layout& L, int wx_begin, int wx_end, std::vector<hog_window_hit>& hits) const {
    wx_begin = std::max(wx_begin, 0);
    wx_end = std::min(wx_end, L.wins_x);
    if (!L.scanned || wx_begin >= wx_end || L.wins_y <= 0) return;
    if (L.shared)
        scan_shared_blocks(L, wx_begin, wx_end, hits);
    else
        scan_window_blocks(L, wx_begin, wx_end, hits);
}

// Scans a single scale on the calling thread and appends to record.hits without clearing it. The
// integral must already hold this image's sums, because nothing is accumulated here.
void CvHoG::detect_at_scale(const cv::Mat& image, scan_scales_result& record) {
    const hog_scale_layout L = scale_layout(image, record.scale, record.scale_index);
    if (!L.scanned) return;
    std::vector<hog_window_hit> found;
    scan_columns(L, 0, L.wins_x, found);
    for (const hog_window_hit& h : found) {
        DetectionPoint p;
        p.x = h.x;
        p.y = h.y;
        p.width = L.ww;
        p.height = L.wh;
        p.scale = record.scale;
        p.count = 1;
        p.score = static_cast<float>(h.score);
        p.valid = 1;
        record.hits.push_back(p);
        if (verbose)
            platform::console_printf("\t%d. DETECTED position=(%d,%d,%d,%d) score=%g\n", record.scale_index, h.x, h.y,
                                     L.ww, L.wh, h.score);
    }
    if (verbose)
        platform::console_printf("%d. scale=%.4g win=(%d,%d) cell=(%d,%d) win_dx=%.3g DETECT=%d thread_index=%d\n",
                                 record.scale_index, L.scale, L.ww, L.wh, L.cw, L.ch, double(L.step_x),
                                 static_cast<int>(record.hits.size()), record.thread_index);
}

// order lists item indices, so the items themselves stay in scale and column order for the merge.
// Each index occurs once and a worker writes only to the item it was given, so no lock is needed.
void CvHoG::scan_scales(std::vector<scan_item>& items, const std::vector<hog_scale_layout>& layouts,
                        const std::vector<int>& order, int threads) {
    platform::run_chunks(static_cast<int>(order.size()), threads, [&](int i, int worker) {
        scan_item& item = items[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
        item.thread_index = worker;
        scan_columns(layouts[static_cast<std::size_t>(item.layout)], item.wx_begin, item.wx_end, item.hits);
    });
}

// Returns 0 for an image whose size or type differs from what init prepared, and for a detector
// shorter than the descriptor, since the scans would read past its weights. On success hits holds
// the grouped boxes and raw_hits the single windows they came from.
int CvHoG::process(const cv::Mat* image) {
    if (image == nullptr) return 0;
    if (m_init_type < 0 || image->size() != m_init_size || image->type() != m_init_type) return 0;
    const int length = descriptor_size();
    if (length == 0 || static_cast<int>(detector.size()) < length) return 0;

    int threads = thread_count > 0 ? thread_count : platform::thread_count();
    if (threads < 1) threads = 1;
    compute_gradients(*image);
    integral.threads = threads;
    integral.accumulate(pixel_records.ptr<HOG_T>(0), pixel_records.step, 1);
    hits.clear();
    raw_hits.clear();
    const std::vector<double> scales = scale_list();
    std::vector<hog_scale_layout> layouts;
    for (std::size_t i = 0; i < scales.size(); ++i)
        layouts.push_back(scale_layout(*image, static_cast<float>(scales[i]), static_cast<int>(i)));

    // Work items: every scale whole on one thread, or with several threads
    // runs of its window columns, so that no single scale bounds the run.
    // Each item keeps its own hits; they are merged in scale and column
    // order below, so the result is that of a scan on one thread.
    std::vector<scan_item> items;
    double total = 0.0;
    for (const hog_scale_layout& L : layouts)
        if (L.scanned) total += double(L.wins_x) * L.wins_y * (L.shared ? 1.0 : 4.0);
    // Aims at about 16 items per thread. With 4 threads and a total of 6400 the target is 100, so
    // an unshared scale with 5 window rows, costing 20 per column, is cut into runs of 5 columns.
    // A target of 0 leaves each scale whole.
    const double target = threads > 1 ? total / (threads * 16.0) : 0.0;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const hog_scale_layout& L = layouts[i];
        if (!L.scanned) continue;
        const double column_cost = double(L.wins_y) * (L.shared ? 1.0 : 4.0);
        int per_item = L.wins_x;
        if (target > 0.0 && column_cost > 0.0) {
            // Shared scales get at least 12 columns because each item builds its own blocks: with
            // 7 blocks across, one item of 12 columns needs 18 block columns, but 12 items of one
            // column would need 84.
            per_item = std::max(L.shared ? 12 : 1, static_cast<int>(target / column_cost));
        }
        per_item = std::max(per_item, 1);
        int begin = 0;
        // Runs once even without window columns, so each scanned scale owns at least one item and
        // the merge finds a thread index for it.
        do {
            scan_item item;
            item.layout = static_cast<int>(i);
            item.wx_begin = begin;
            item.wx_end = std::min(L.wins_x, begin + per_item);
            item.cost = double(item.wx_end - item.wx_begin) * column_cost;
            items.push_back(std::move(item));
            begin += per_item;
        } while (begin < L.wins_x);
    }
    // The costliest items first, for an even finish.
    std::vector<int> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return items[static_cast<std::size_t>(a)].cost > items[static_cast<std::size_t>(b)].cost;
    });
    if (threads > 1 && items.size() > 1) {
        scan_scales(items, layouts, order, threads);
    } else {
        for (scan_item& item : items)
            scan_columns(layouts[static_cast<std::size_t>(item.layout)], item.wx_begin, item.wx_end, item.hits);
    }

    std::size_t next = 0;
    for (const hog_scale_layout& L : layouts) {
        if (!L.scanned) continue;
        const int thread_index = next < items.size() ? items[next].thread_index : 0;
        for (; next < items.size() && items[next].layout == L.scale_index; ++next) {
            for (const hog_window_hit& h : items[next].hits) {
                DetectionPoint p;
                p.x = h.x;
                p.y = h.y;
                p.width = L.ww;
                p.height = L.wh;
                p.scale = static_cast<float>(L.scale);
                p.count = 1;
                p.score = static_cast<float>(h.score);
                p.valid = 1;
                hits.push_back(p);
                if (verbose)
                    platform::console_printf("\t%d. DETECTED position=(%d,%d,%d,%d) score=%g\n", L.scale_index, h.x,
                                             h.y, L.ww, L.wh, h.score);
            }
        }
        if (verbose)
            platform::console_printf("%d. scale=%.4g win=(%d,%d) cell=(%d,%d) win_dx=%.3g DETECT=%d thread_index=%d\n",
                                     L.scale_index, L.scale, L.ww, L.wh, L.cw, L.ch, double(L.step_x),
                                     static_cast<int>(hits.size()), thread_index);
    }
    // group_detections reads raw_hits and rewrites hits, so the copy has to come first. A minimum
    // count of 1 keeps lone windows.
    raw_hits = hits;
    group_detections(1, 0.2);
    if (verbose) platform::console_printf("\n");
    return 1;
}

// ---- grouping -------------------------------------------------------------------

namespace {

// Keeps disjoint sets of indices; two indices belong together when find gives the same root.
// Joining is transitive: if 0 joins 1 and 1 joins 2, all three form one set, even when boxes 0 and
// 2 are not similar themselves.
struct UnionFind {
    std::vector<int> parent, rank;
    explicit UnionFind(int n) : parent(static_cast<std::size_t>(n)), rank(static_cast<std::size_t>(n), 0) {
        std::iota(parent.begin(), parent.end(), 0);
    }
    int find(int i) {
        int root = i;
        while (parent[root] != root) root = parent[root];
        while (parent[i] != root) {
            const int next = parent[i];
            parent[i] = root;
            i = next;
        }
        return root;
    }
    void unite(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (rank[a] < rank[b]) std::swap(a, b);
        parent[b] = a;
        if (rank[a] == rank[b]) ++rank[a];
    }
};

// Score-weighted sums of one group. max_score can start at 0 because the scans keep only scores of
// 0 or more.
struct GroupSum {
    float sum_x = 0.f, sum_y = 0.f, sum_w = 0.f, sum_h = 0.f;
    int count = 0;
    float sum_score = 0.f;
    float max_score = 0.f;
    // Unweighted sums, for a group whose scores add up to 0.
    double plain_x = 0, plain_y = 0, plain_w = 0, plain_h = 0;
};

}  // namespace

// Joins similar raw hits and replaces hits by one averaged box for each group of at least
// min_count members. raw_hits stays as it is, so the call can be repeated with other settings.
// Without raw hits, or with a negative count, hits is not touched.
int CvHoG::group_detections(int min_count, double eps) {
    if (min_count < 0 || raw_hits.empty()) return 0;
    const int n = static_cast<int>(raw_hits.size());
    UnionFind sets(n);
    for (int i = 0; i < n; ++i) {
        const DetectionPoint& a = raw_hits[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < n; ++j) {
            const DetectionPoint& b = raw_hits[static_cast<std::size_t>(j)];
            // The tolerance follows the smaller sides: two 64 x 128 boxes with eps 0.2 give 0.2 *
            // 192 * 0.5 = 19.2 pixels, and all four edges must agree within it.
            const double delta = eps * (std::min(a.width, b.width) + std::min(a.height, b.height)) * 0.5;
            if (std::abs(a.x - b.x) <= delta && std::abs(a.y - b.y) <= delta &&
                std::abs((a.x + a.width) - (b.x + b.width)) <= delta &&
                std::abs((a.y + a.height) - (b.y + b.height)) <= delta)
                sets.unite(i, j);
        }
    }
    // Classes numbered in the order the list first reaches them.
    std::vector<int> label(static_cast<std::size_t>(n), -1), class_of(static_cast<std::size_t>(n));
    int classes = 0;
    for (int i = 0; i < n; ++i) {
        const int root = sets.find(i);
        if (label[static_cast<std::size_t>(root)] < 0) label[static_cast<std::size_t>(root)] = classes++;
        class_of[static_cast<std::size_t>(i)] = label[static_cast<std::size_t>(root)];
    }
    std::vector<GroupSum> sums(static_cast<std::size_t>(classes));
    for (int i = 0; i < n; ++i) {
        const DetectionPoint& h = raw_hits[static_cast<std::size_t>(i)];
        GroupSum& g = sums[static_cast<std::size_t>(class_of[static_cast<std::size_t>(i)])];
        const float p = h.score;
        g.sum_x += float(h.x) * p;
        g.sum_y += float(h.y) * p;
        g.sum_w += float(h.width) * p;
        g.sum_h += float(h.height) * p;
        g.sum_score += p;
        ++g.count;
        if (p > g.max_score) g.max_score = p;
        g.plain_x += h.x;
        g.plain_y += h.y;
        g.plain_w += h.width;
        g.plain_h += h.height;
    }
    hits.clear();
    for (const GroupSum& g : sums) {
        if (g.count < min_count) continue;
        DetectionPoint d;
        d.frame_index = frame_index;
        // Boxes at x 10 with score 1 and x 20 with score 4 average to 90 / 5 = 18, nearer to the
        // better one.
        if (g.sum_score > 0.f) {
            d.x = cvRound(g.sum_x / g.sum_score);
            d.y = cvRound(g.sum_y / g.sum_score);
            d.width = cvRound(g.sum_w / g.sum_score);
            d.height = cvRound(g.sum_h / g.sum_score);
        } else {
            // Scores adding up to 0 weigh nothing: the plain mean box.
            d.x = cvRound(g.plain_x / g.count);
            d.y = cvRound(g.plain_y / g.count);
            d.width = cvRound(g.plain_w / g.count);
            d.height = cvRound(g.plain_h / g.count);
        }
        d.scale = 1.0f;
        d.count = g.count;
        d.score = g.max_score;
        d.rect.set(d.x, d.y, d.width, d.height);
        d.valid = 1;
        hits.push_back(d);
    }
    // Weaken every detection that lies mostly inside another.
    for (std::size_t a = 0; a < hits.size(); ++a) {
        for (std::size_t b = 0; b < hits.size(); ++b) {
            if (a == b) continue;
            DetectionPoint& ha = hits[a];
            DetectionPoint& hb = hits[b];
            if (ha.rect.area <= 0) continue;
            const int overlap = ha.rect.overlap_area(hb.rect);
            if (double(overlap) / double(ha.rect.area) > 0.8) {
                if (verbose)
                    platform::console_printf("\tDelete small RECT pos=(%d,%d,%f) <-> (%d,%d,%f)\n", ha.x, ha.y,
                                             double(ha.score), hb.x, hb.y, double(hb.score));
                // The box with the lower score loses it, even if that is the outer one; on a tie
                // it is the inner box. The entry stays in hits with score 0, and later pairs
                // compare with the changed value.
                if (ha.score > hb.score)
                    hb.score = 0.f;
                else
                    ha.score = 0.f;
            }
        }
    }
    return 0;
}

// ---- display ------------------------------------------------------------------------

cv::Scalar CvHoG::bin_color(int bin) {
    if (lut.scratch_hsv.empty()) {
        lut.scratch_hsv.create(1, 1, CV_8UC3);
        lut.scratch_bgr.create(1, 1, CV_8UC3);
    }
    const double bins = lut.bins > 0 ? lut.bins : 180.0;
    // OpenCV stores 8-bit hue in units of two degrees, so 180 stands for the full circle: bin 3 of
    // 9 gets hue 60, which is green.
    lut.scratch_hsv.at<cv::Vec3b>(0, 0) = cv::Vec3b(cv::saturate_cast<uchar>(bin * 180.0 / bins), 255, 255);
    cv::cvtColor(lut.scratch_hsv, lut.scratch_bgr, cv::COLOR_HSV2BGR);
    const cv::Vec3b c = lut.scratch_bgr.at<cv::Vec3b>(0, 0);
    return cv::Scalar(c[0], c[1], c[2], 0);
}

void CvHoG::draw_cell_orientations(const float* values, cv::Mat* image, int x, int y, int width, int height) {
    if (values == nullptr || image == nullptr || image->empty() || x < 0 || y < 0) return;
    // The black background is drawn before the values are looked at, so a cell without votes shows
    // as a plain black box instead of keeping old pixels.
    cv::rectangle(*image, cv::Point(x, y), cv::Point(x + width, y + height), cv::Scalar::all(0), cv::FILLED);
    double sum = 0.0, maximum = 0.0;
    for (int i = 0; i < nbins; ++i) {
        sum += values[i];
        maximum = std::max(maximum, double(values[i]));
    }
    if (sum == 0.0 || nbins < 1 || maximum <= 0.0) return;
    // The strongest bin gets a line as long as the larger side, half of it on each side of the
    // centre. In a 16 x 16 cell the factor is 8 / maximum.
    const double scale = std::max(width, height) * 0.5 / maximum;
    for (int i = 0; i < nbins; ++i) {
        const double angle = i * CV_PI / nbins;
        const double dx = std::cos(angle) * values[i] * scale, dy = std::sin(angle) * values[i] * scale;
        cv::line(*image, cv::Point(x + cvRound(width / 2.0 + dx), y + cvRound(height / 2.0 + dy)),
                 cv::Point(x + cvRound(width / 2.0 - dx), y + cvRound(height / 2.0 - dy)), bin_color(i), 1, cv::LINE_8);
    }
}

void CvHoG::draw_detections(cv::Mat* image) const {
    if (image == nullptr || image->empty()) return;
    for (const DetectionPoint& h : raw_hits) {
        const cv::Scalar colour = h.score >= 0.8f ? cv::Scalar(0, 0, 0) : cv::Scalar(110, 110, 110);
        cv::rectangle(*image, cv::Point(h.x, h.y), cv::Point(h.x + h.width, h.y + h.height), colour, 1, cv::LINE_8);
    }
    for (const DetectionPoint& h : hits) {
        cv::rectangle(*image, cv::Point(h.x, h.y), cv::Point(h.x + h.width, h.y + h.height), cv::Scalar(80, 255, 255),
                      2, cv::LINE_8);
        char text[64];
        const int chars = std::snprintf(text, sizeof text, "%.2g", double(h.score));
        // The label background takes one digit width per printed character, less 5 pixels, and
        // lies above the top edge of the box; a score of 0.75 counts 4 characters. putText takes
        // the bottom left corner of the text, so both start at (h.x, h.y).
        cv::rectangle(*image, cv::Point(h.x, h.y), cv::Point(h.x + chars * char_size.width - 5, h.y - char_size.height),
                      cv::Scalar::all(255), cv::FILLED, cv::LINE_8);
        cv::putText(*image, text, cv::Point(h.x, h.y), font_face, font_scale, cv::Scalar(10, 10, 10), font_thickness,
                    cv::LINE_8);
    }
}
