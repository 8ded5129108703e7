#pragma once
// Pedestrian detector on histograms of oriented gradients.
//
// The image is never resized. Each frame the gradients are computed once at
// full resolution (centred differences through two CvFastFilter3x3 filters),
// every pixel's gradient becomes two weighted votes for neighbouring
// orientation bins through a 4096-entry table keyed by 8-value buckets of the
// two derivatives, and the votes are summed into an integral orientation
// histogram. Every scale then only changes the size of the cells read out of
// that histogram: a 64 x 128 window of 8 x 8 cells, 16 x 16 blocks stepping
// by 8, 9 bins, is scored by a linear classifier. The scales are scanned on
// the threads of the shared pool (platform/chunk_pool.h); the hits are
// grouped and nested detections weakened.
//
// Usage: construct, optionally change the public parameters, init() with an
// image of the size and type of the frames to come (8-bit, one or three
// channels), then process() per frame; results in raw_hits and hits.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "analysis/CvFastFilter3x3.h"
#include "scenes/DetectionPoint.h"

// One pixel's orientation votes: w0 to bin0, w1 to bin1 (the bin above bin0,
// wrapping to 0), and the gradient magnitude scaled to 0..255.
struct HOG_T {
    float w0 = 0.f;
    float w1 = 0.f;
    std::uint8_t bin1 = 0;
    std::uint8_t magnitude = 0;
    std::uint8_t bin0 = 0;
};

// Storage and bounds of a look-up table (bounds in buckets).
template <class T>
class CvLutCore {
public:
    std::vector<T> table;
    int entry_count = 0;
    int MIN_X = 0, MAX_X = 0, MIN_Y = 0, MAX_Y = 0;
    int columns = 0;  // entries per table row
};

// Two-dimensional table over integer arguments x in MIN_X_..MAX_X_ and y in
// MIN_Y_..MAX_Y_, bucketed by 2^FACTOR_X and 2^FACTOR_Y values; each bucket
// holds compute_entry of its centre.
template <class T, int MIN_X_, int MAX_X_, int FACTOR_X, int MIN_Y_, int MAX_Y_, int FACTOR_Y>
class CvLutCore2D : public CvLutCore<T> {
public:
    virtual ~CvLutCore2D() = default;

    // Entry of the bucket of (x, y), both clamped to their ranges; an empty
    // entry while the table is not built.
    virtual T lookup(int x, int y) const {
        x = std::min(std::max(x, MIN_X_), MAX_X_);
        y = std::min(std::max(y, MIN_Y_), MAX_Y_);
        if (this->table.empty()) return T{};
        const int index = ((x >> FACTOR_X) - this->MIN_X) + ((y >> FACTOR_Y) - this->MIN_Y) * this->columns;
        return this->table[static_cast<std::size_t>(index)];
    }
    virtual T compute_entry(int x, int y) const {
        (void)x;
        (void)y;
        return T{};
    }
    // Recomputes every bucket from compute_entry at the bucket's centre.
    void rebuild() {
        this->MIN_X = MIN_X_ >> FACTOR_X;
        this->MAX_X = MAX_X_ >> FACTOR_X;
        this->MIN_Y = MIN_Y_ >> FACTOR_Y;
        this->MAX_Y = MAX_Y_ >> FACTOR_Y;
        this->columns = this->MAX_X - this->MIN_X + 1;
        const int rows = this->MAX_Y - this->MIN_Y + 1;
        this->table.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(this->columns), T{});
        this->entry_count = static_cast<int>(this->table.size());
        const int half_x = (1 << FACTOR_X) / 2, half_y = (1 << FACTOR_Y) / 2;
        // Bucket i starts at i * 2^FACTOR (a left shift of a negative bucket
        // number would be undefined; the product is the same value).
        for (int j = this->MIN_Y; j <= this->MAX_Y; ++j)
            for (int i = this->MIN_X; i <= this->MAX_X; ++i)
                this->table[static_cast<std::size_t>((j - this->MIN_Y) * this->columns + (i - this->MIN_X))] =
                    compute_entry(i * (1 << FACTOR_X) + half_x, j * (1 << FACTOR_Y) + half_y);
    }
};

// Orientation table of the detector: x, y are the horizontal and vertical
// derivatives (-255..255, buckets of 8: 64 x 64 entries).
class CvLutHOG : public CvLutCore2D<HOG_T, -255, 255, 3, -255, 255, 3> {
public:
    HOG_T compute_entry(int x, int y) const override;

    double bins = 180;                 // orientation bins over 0..180 degrees
    int fold_180 = 1;                  // orientations folded to 0..180 degrees
    int interpolate = 1;               // every gradient votes into two bins
    cv::Mat scratch_hsv, scratch_bgr;  // one pixel each, for bin colours
};

// Integral histogram: cell (Y, X), 0 <= Y <= rows, 0 <= X <= cols, holds
// `bins` sums of the votes of all pixels (y, x) with y < Y and x < X; row 0
// and column 0 are zero. With fewer than 2 bins it is a single sum of the
// records' bin0 values.
template <class Rec, class Cell>
class CvIntegralImage2D {
public:
    virtual ~CvIntegralImage2D() = default;

    // Adds one pixel's record to a row of running bin sums.
    virtual void vote(const Rec& record, Cell* sum) const { sum[record.bin0] += Cell(1); }

    // Sizes the integral for a cols x rows source; 1 on success.
    int create(int cols_, int rows_, int bins_) {
        if (cols_ < 0 || rows_ < 0 || bins_ < 1) return 0;
        cols = cols_;
        rows = rows_;
        bins = bins_;
        cell_bytes = static_cast<int>(sizeof(Cell)) * (bins < 2 ? 1 : bins);
        row_step = (((cols + 1) * cell_bytes + 31) / 32) * 32;
        buffer_size = (rows + 2) * row_step;
        m_buffer.assign(static_cast<std::size_t>(buffer_size) / sizeof(Cell), Cell(0));
        header = cv::Mat(rows + 1, (cols + 1) * (cell_bytes / static_cast<int>(sizeof(Cell))), cv::DataType<Cell>::type,
                         m_buffer.data(), static_cast<std::size_t>(row_step));
        spare_row = cell(rows + 1, 0);
        return 1;
    }
    bool empty() const { return m_buffer.empty(); }

    Cell* cell(int Y, int X) {
        return reinterpret_cast<Cell*>(reinterpret_cast<unsigned char*>(m_buffer.data()) +
                                       static_cast<std::size_t>(Y) * static_cast<std::size_t>(row_step)) +
               static_cast<std::size_t>(X) * static_cast<std::size_t>(cell_bytes / static_cast<int>(sizeof(Cell)));
    }
    const Cell* cell(int Y, int X) const { return const_cast<CvIntegralImage2D*>(this)->cell(Y, X); }

    // Fills the integral from cols x rows records (row_step_bytes between
    // rows, record_step records between columns). Nothing without a buffer
    // or records.
    void accumulate(const Rec* records, std::size_t row_step_bytes, int record_step) {
        if (m_buffer.empty() || records == nullptr) return;
        const int n = cell_bytes / static_cast<int>(sizeof(Cell));
        Cell* running = spare_row;
        std::fill(running, running + n, Cell(0));
        std::fill(cell(0, 0), cell(0, 0) + static_cast<std::size_t>(cols + 1) * n, Cell(0));
        for (int y = 0; y < rows; ++y) {
            const Rec* r = reinterpret_cast<const Rec*>(reinterpret_cast<const unsigned char*>(records) +
                                                        static_cast<std::size_t>(y) * row_step_bytes);
            Cell* above = cell(y, 0);
            Cell* out = cell(y + 1, 0);
            std::fill(out, out + n, Cell(0));
            std::fill(running, running + n, Cell(0));
            for (int x = 0; x < cols; ++x, r += record_step) {
                if (bins < 2)
                    running[0] += Cell(r->bin0);
                else
                    vote(*r, running);
                const Cell* a = above + static_cast<std::size_t>(x + 1) * n;
                Cell* o = out + static_cast<std::size_t>(x + 1) * n;
                for (int b = 0; b < n; ++b) o[b] = a[b] + running[b];
            }
        }
    }

    int row_step = 0;    // bytes per integral row
    int cell_bytes = 0;  // bytes per cell
    int cols = 0, rows = 0;
    int bins = 0;
    cv::Mat header;             // (rows + 1) x (cols + 1) cells over the buffer
    Cell* spare_row = nullptr;  // the running row sum, after the last integral row
    int buffer_size = 0;
    std::vector<Cell> m_buffer;
};

// The detector's integral: each pixel adds w0 to bin0 and w1 to bin1.
class CvHoG_Integral : public CvIntegralImage2D<HOG_T, float> {
public:
    void vote(const HOG_T& record, float* sum) const override {
        sum[record.bin0] += record.w0;
        sum[record.bin1] += record.w1;
    }
    // The base's accumulation, with the running sums held in vector
    // registers when the processor has AVX2 and there are 2..16 bins: the
    // same additions per bin, so the same sums.
    // With several threads the rows' running sums are made in parallel and
    // then added down the columns in row order: the same sums.
    void accumulate(const HOG_T* records, std::size_t row_step_bytes, int record_step);
    int threads = 1;  // team size of accumulate
};

// Window geometry of one scale of the scan (see CvHoG::scale_layout).
struct hog_scale_layout {
    double scale = 0.0;
    int scale_index = 0;
    bool scanned = false;                    // false: the scale contributes nothing, not even a trace
    int nbx = 0, nby = 0, bcx = 0, bcy = 0;  // blocks per window, cells per block
    int ww = 0, wh = 0;                      // reported box size
    int cw = 0, ch = 0;                      // scaled cell
    int sx = 0, sy = 0;                      // scaled block stride
    int step_x = 0, step_y = 0;              // window step
    int block_len = 0;                       // values per block
    int wins_x = 0, wins_y = 0;              // window columns and rows
    bool on_grid = false;                    // block stride equals the cell size
    bool shared = false;                     // windows step by block strides: blocks shared
};

// One window that passed the classifier.
struct hog_window_hit {
    int x = 0, y = 0;
    double score = 0.0;
};

// Scan state of one scale in one detection run.
struct scan_scales_result {
    std::vector<DetectionPoint> hits;  // hits of every scale this thread scanned
    float scale = 0.f;
    int scale_index = 0;
    int thread_index = 0;
};

class CvHoG {
public:
    CvHoG();
    ~CvHoG() = default;
    CvHoG(const CvHoG&) = delete;
    CvHoG& operator=(const CvHoG&) = delete;

    // Prepares filters, bands, images, table and integral for images of the
    // source's size and type. 0 (nothing changed) for a null or empty source,
    // a source that is not 8-bit with one or three channels, or nbins outside
    // 1..255; else 1.
    int init(const cv::Mat* source);
    // One detection run: gradients, integral, scan of every scale, grouping.
    // 0 with both lists unchanged for a null image, before a successful init,
    // for an image of another size or type than init's, or when the
    // parameters give no window layout or `detector` is shorter than the
    // descriptor; else 1.
    int process(const cv::Mat* image);
    // Fills the pixel records, magnitude_image and bin_image.
    void compute_gradients(const cv::Mat& image);
    // Window scan at the record's scale; appends the hits to the record.
    void detect_at_scale(const cv::Mat& image, scan_scales_result& record);
    // Groups raw_hits into hits, then weakens nested boxes. The run calls it
    // with (1, 0.2). Returns 0.
    int group_detections(int min_count, double eps);
    // Raw hits as thin rectangles, grouped hits as thick ones with scores.
    void draw_detections(cv::Mat* image) const;
    // Display colour (blue, green, red, 0) of an orientation bin: its hue
    // (bin x 180 / bins) at full saturation and value.
    cv::Scalar bin_color(int bin);
    // Vote sums of the pixels x..x+width-1, y..y+height-1 (the part inside
    // the image) into out[0..nbins-1].
    void rect_histogram(int x, int y, int width, int height, float* out) const;
    // Draws nbins values as a star of lines in a black rectangle.
    void draw_cell_orientations(const float* values, cv::Mat* image, int x, int y, int width, int height);
    // The built-in linear classifier: 3780 weights in descriptor order.
    static std::vector<float> default_people_detector();
    // The scale list of a run (at most 64 candidates examined).
    std::vector<double> scale_list();
    // Length of the descriptor the parameters give; 0 when they give none.
    int descriptor_size() const;

    // Bias of the built-in classifier, subtracted from the dot product.
    static constexpr float bias = 6.6657915f;

    int verbose = 1;
    std::vector<DetectionPoint> hits;
    std::vector<DetectionPoint> raw_hits;
    cv::Size win_size{64, 128};
    cv::Size block_size{16, 16};
    cv::Size block_stride{8, 8};
    cv::Size cell_size{8, 8};
    int nbins = 9;
    std::vector<float> detector;
    cv::Size win_stride{8, 8};
    double clip_threshold = 0.2;
    double min_scale = 0.5;
    double max_scale = 2.0;
    CvFastFilter3x3 dx_filter;
    CvFastFilter3x3 dy_filter;
    cv::Mat magnitude_image;  // 8-bit: magnitude byte of every pixel
    cv::Mat bin_image;        // 8-bit: first orientation bin of every pixel
    cv::Mat pixel_records;    // rows x cols HOG_T over pixel_buffer
    std::vector<HOG_T> pixel_buffer;
    CvHoG_Integral integral;
    int band_rows = 0;  // source rows per filter call
    cv::Mat dx_band, dy_band;
    int frame_index = 0;  // copied into every grouped detection
    int font_face;
    double font_scale = 0.7;
    int font_thickness = 1;
    cv::Size char_size;  // size of "1" in the label font
    // The detector's own orientation table (every detector has one, so that
    // detectors with different bin counts cannot mix their tables).
    CvLutHOG lut;
    // Team size of the scan; 0: platform::thread_count() (OMP_NUM_THREADS or
    // the CPUs the process may run on).
    int thread_count = 0;

    // Geometry of scale s on the image.
    hog_scale_layout scale_layout(const cv::Mat& image, double s, int scale_index) const;
    // Scores the windows of columns wx_begin..wx_end-1 of a scale, column by
    // column, top to bottom, and appends those that pass to hits.
    void scan_columns(const hog_scale_layout& L, int wx_begin, int wx_end, std::vector<hog_window_hit>& hits) const;

private:
    // A part of one scale's window columns, scanned on one thread.
    struct scan_item {
        int layout = 0;  // index into the run's layouts
        int wx_begin = 0, wx_end = 0;
        int thread_index = 0;
        double cost = 0.0;
        std::vector<hog_window_hit> hits;
    };
    void scan_scales(std::vector<scan_item>& items, const std::vector<hog_scale_layout>& layouts,
                     const std::vector<int>& order, int threads);
    void scan_shared_blocks(const hog_scale_layout& L, int wx_begin, int wx_end,
                            std::vector<hog_window_hit>& hits) const;
    void scan_window_blocks(const hog_scale_layout& L, int wx_begin, int wx_end,
                            std::vector<hog_window_hit>& hits) const;
    void cell_histogram(int x, int y, int cw, int ch, float* out, std::size_t lane_stride) const;
    cv::Size m_init_size{0, 0};
    int m_init_type = -1;
};
