#include "analysis/CvHoG.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "platform/console.h"

// ---- orientation table ------------------------------------------------------

HOG_T CvLutHOG::compute_entry(int x, int y) const {
    HOG_T e;
    const double m = std::sqrt(double(x) * x + double(y) * y);
    double a = std::atan2(double(y), double(x)) * 180.0 / CV_PI + 180.0;
    if (fold_180 && a > 180.0) a -= 180.0;
    e.magnitude = cv::saturate_cast<std::uint8_t>(cvRound(255.0 * m / 360.6244584051392));
    const double pos = a * bins / 180.0;
    const int nb = std::max(1, static_cast<int>(bins));
    e.bin0 = static_cast<std::uint8_t>(cvRound(pos) % nb);
    if (interpolate) {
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

int CvHoG::descriptor_size() const {
    if (cell_size.width < 1 || cell_size.height < 1 || block_stride.width < 1 || block_stride.height < 1 ||
        nbins < 1)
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
    band_rows = band_height - 1;

    lut.fold_180 = 1;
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
        pixel_buffer.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), HOG_T{});
        pixel_records = cv::Mat(rows, cols, CV_8UC(sizeof(HOG_T)), pixel_buffer.data());
    }
    if (integral.empty() || integral.cols != cols || integral.rows != rows || integral.bins != nbins)
        integral.create(cols, rows, nbins);
    m_init_size = source->size();
    m_init_type = type;
    return 1;
}

void CvHoG::compute_gradients(const cv::Mat& image) {
    const int rows = image.rows, cols = image.cols;
    if (rows == 0 || band_rows < 1) return;
    const bool colour = image.channels() == 3;
    const HOG_T* table = lut.table.empty() ? nullptr : lut.table.data();
    int out_row = 0;
    for (int start = 0; start < rows; start += band_rows) {
        const int n = std::min(band_rows, rows - start);
        int flags = start == 0 ? CvFastFilter3x3::START : CvFastFilter3x3::MIDDLE;
        if (start + n >= rows) flags = start == 0 ? (CvFastFilter3x3::START | CvFastFilter3x3::END)
                                                   : CvFastFilter3x3::END;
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
    for (int k = 0; k < std::min(n, cell_n); ++k) out[k] = a[k] - b[k] - c[k] + d[k];
}

std::vector<double> CvHoG::scale_list() {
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

void CvHoG::detect_at_scale(const cv::Mat& image, scan_scales_result& record) {
    const double s = record.scale;
    const int ncx = win_size.width / cell_size.width, ncy = win_size.height / cell_size.height;
    const int bcx = block_size.width / cell_size.width, bcy = block_size.height / cell_size.height;
    const int nbx = (win_size.width - block_size.width) / block_stride.width + 1;
    const int nby = (win_size.height - block_size.height) / block_stride.height + 1;
    const int ww = cvRound(win_size.width * s), wh = cvRound(win_size.height * s);
    const int cw = cvRound(cell_size.width * s), ch = cvRound(cell_size.height * s);
    const int sx = cvRound(block_stride.width * s), sy = cvRound(block_stride.height * s);
    const int step_x = static_cast<int>(std::floor(std::max(1.0, win_stride.width * s)));
    const int step_y = static_cast<int>(std::floor(std::max(1.0, win_stride.height * s)));
    if (image.cols < ww || image.rows < wh) return;
    // Cells under one pixel read nothing: the scale has no windows.
    if (cw < 1 || ch < 1) return;

    const int W = ncx * cw, H = ncy * ch;
    // The pixels a window reads: normally W x H; kept inside the image when
    // the rounded block stride reaches beyond the whole cells.
    const int reach_x = std::max(W, (nbx - 1) * sx + bcx * cw);
    const int reach_y = std::max(H, (nby - 1) * sy + bcy * ch);
    const bool on_grid = sx == cw && sy == ch;
    const int nb = nbins;
    const int block_len = bcx * bcy * nb;
    const float thr = static_cast<float>(clip_threshold);
    const int cell_floats = integral.cell_bytes / static_cast<int>(sizeof(float));
    const int grid_x = on_grid ? nbx - 1 + bcx : 0, grid_y = on_grid ? nby - 1 + bcy : 0;
    std::vector<float> grid(static_cast<std::size_t>(grid_x) * grid_y * nb);
    std::vector<float> block(static_cast<std::size_t>(block_len));
    const float* weights = detector.data();

    // Histogram of the cell whose corner is (x, y) into out.
    auto cell_hist = [&](int x, int y, float* out) {
        const float* a = integral.cell(y, x);
        const float* b = integral.cell(y, x + cw);
        const float* c = integral.cell(y + ch, x);
        const float* d = integral.cell(y + ch, x + cw);
        for (int k = 0; k < nb && k < cell_floats; ++k) out[k] = a[k] - b[k] - c[k] + d[k];
    };

    // Normalises the assembled block in place: L2, clip, L2 again.
    auto normalise = [&](float* v) {
        float sq = 0.f;
        for (int k = 0; k < block_len; ++k) sq += v[k] * v[k];
        const float s1 = 1.f / (std::sqrt(sq) + 0.1f * static_cast<float>(block_len));
        float sq2 = 0.f;
        for (int k = 0; k < block_len; ++k) {
            v[k] = std::min(v[k] * s1, thr);
            sq2 += v[k] * v[k];
        }
        const float s2 = 1.f / (std::sqrt(sq2) + 1e-3f);
        for (int k = 0; k < block_len; ++k) v[k] = v[k] * s2;
    };
    // Block (bx, by) of the window at (x, y), assembled from its cells.
    auto assemble = [&](int x, int y, int bx, int by, float* v, const float* cells, int cells_y) {
        for (int cx = 0; cx < bcx; ++cx)
            for (int cy = 0; cy < bcy; ++cy) {
                float* dst = v + static_cast<std::size_t>(cx * bcy + cy) * nb;
                if (cells != nullptr)
                    std::memcpy(dst, cells + (static_cast<std::size_t>(bx + cx) * cells_y + (by + cy)) * nb,
                                sizeof(float) * nb);
                else
                    cell_hist(x + bx * sx + cx * cw, y + by * sy + cy * ch, dst);
            }
    };
    const int wins_x = image.cols - reach_x > 0 ? (image.cols - reach_x - 1) / step_x + 1 : 0;
    const int wins_y = image.rows - reach_y > 0 ? (image.rows - reach_y - 1) / step_y + 1 : 0;
    // When the windows step by whole blocks strides, neighbouring windows
    // share blocks: every block of the scale is normalised once, on a grid of
    // the block stride, and each window only sums its blocks' products.
    const bool shared = on_grid && step_x == sx && step_y == sy && wins_x > 0 && wins_y > 0;
    std::vector<float> blocks, all_cells;
    const int blocks_x = shared ? wins_x - 1 + nbx : 0, blocks_y = shared ? wins_y - 1 + nby : 0;
    if (shared) {
        const int cells_x = blocks_x - 1 + bcx, cells_y = blocks_y - 1 + bcy;
        all_cells.resize(static_cast<std::size_t>(cells_x) * cells_y * nb);
        for (int gx = 0; gx < cells_x; ++gx)
            for (int gy = 0; gy < cells_y; ++gy)
                cell_hist(gx * cw, gy * ch, &all_cells[(static_cast<std::size_t>(gx) * cells_y + gy) * nb]);
        blocks.resize(static_cast<std::size_t>(blocks_x) * blocks_y * block_len);
        for (int i = 0; i < blocks_x; ++i)
            for (int j = 0; j < blocks_y; ++j) {
                float* v = &blocks[(static_cast<std::size_t>(i) * blocks_y + j) * block_len];
                assemble(0, 0, i, j, v, all_cells.data(), cells_y);
                normalise(v);
            }
    }

    for (int wx = 0, x = 0; wx < wins_x; ++wx, x += step_x) {
        for (int wy = 0, y = 0; wy < wins_y; ++wy, y += step_y) {
            if (on_grid && !shared)
                for (int gx = 0; gx < grid_x; ++gx)
                    for (int gy = 0; gy < grid_y; ++gy)
                        cell_hist(x + gx * cw, y + gy * ch, &grid[(static_cast<std::size_t>(gx) * grid_y + gy) * nb]);
            double sum = 0.0;
            for (int bx = 0; bx < nbx; ++bx) {
                for (int by = 0; by < nby; ++by) {
                    const float* v;
                    if (shared) {
                        v = &blocks[(static_cast<std::size_t>(wx + bx) * blocks_y + (wy + by)) * block_len];
                    } else {
                        assemble(x, y, bx, by, block.data(), on_grid ? grid.data() : nullptr, grid_y);
                        normalise(block.data());
                        v = block.data();
                    }
                    const float* w = weights + static_cast<std::size_t>(bx * nby + by) * block_len;
                    for (int k = 0; k < block_len; ++k) sum += double(w[k]) * double(v[k]);
                }
            }
            const double score = -double(bias) + sum;
            if (score >= 0.0) {
                DetectionPoint p;
                p.x = x;
                p.y = y;
                p.width = ww;
                p.height = wh;
                p.scale = record.scale;
                p.count = 1;
                p.score = static_cast<float>(score);
                p.valid = 1;
                record.hits.push_back(p);
                if (verbose)
                    platform::console_printf("\t%d. DETECTED position=(%d,%d,%d,%d) score=%g\n", record.scale_index, x,
                                             y, ww, wh, score);
            }
        }
    }
    if (verbose)
        platform::console_printf("%d. scale=%.4g win=(%d,%d) cell=(%d,%d) win_dx=%.3g DETECT=%d thread_index=%d\n",
                                 record.scale_index, s, ww, wh, cw, ch, double(step_x),
                                 static_cast<int>(record.hits.size()), record.thread_index);
}

void CvHoG::scan_scales(const cv::Mat& image, const std::vector<double>& scales,
                        std::vector<scan_scales_result>& records) {
    const int n = static_cast<int>(scales.size());
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < n; ++i) {
        const int t = omp_get_thread_num();
        scan_scales_result& record = records[static_cast<std::size_t>(t)];
        record.scale = static_cast<float>(scales[static_cast<std::size_t>(i)]);
        record.scale_index = i;
        record.thread_index = t;
        detect_at_scale(image, record);
    }
}

int CvHoG::process(const cv::Mat* image) {
    if (image == nullptr) return 0;
    if (m_init_type < 0 || image->size() != m_init_size || image->type() != m_init_type) return 0;
    const int length = descriptor_size();
    if (length == 0 || static_cast<int>(detector.size()) < length) return 0;

    compute_gradients(*image);
    integral.accumulate(pixel_records.ptr<HOG_T>(0), pixel_records.step, 1);
    hits.clear();
    raw_hits.clear();

    int threads = thread_count > 0 ? thread_count : omp_get_num_procs();
    if (threads < 1) threads = 1;
    std::vector<scan_scales_result> records(static_cast<std::size_t>(threads));
    const std::vector<double> scales = scale_list();
#pragma omp parallel num_threads(threads)
    scan_scales(*image, scales, records);

    for (const scan_scales_result& r : records) hits.insert(hits.end(), r.hits.begin(), r.hits.end());
    // Which thread scanned which scale varies; in scale order (the scale
    // list rises) the hits are those of a scan on one thread.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const DetectionPoint& a, const DetectionPoint& b) { return a.scale < b.scale; });
    raw_hits = hits;
    group_detections(1, 0.2);
    if (verbose) platform::console_printf("\n");
    return 1;
}

// ---- grouping -------------------------------------------------------------------

namespace {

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

struct GroupSum {
    float sum_x = 0.f, sum_y = 0.f, sum_w = 0.f, sum_h = 0.f;
    int count = 0;
    float sum_score = 0.f;
    float max_score = 0.f;
    // Unweighted sums, for a group whose scores add up to 0.
    double plain_x = 0, plain_y = 0, plain_w = 0, plain_h = 0;
};

}  // namespace

int CvHoG::group_detections(int min_count, double eps) {
    if (min_count < 0 || raw_hits.empty()) return 0;
    const int n = static_cast<int>(raw_hits.size());
    UnionFind sets(n);
    for (int i = 0; i < n; ++i) {
        const DetectionPoint& a = raw_hits[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < n; ++j) {
            const DetectionPoint& b = raw_hits[static_cast<std::size_t>(j)];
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
    lut.scratch_hsv.at<cv::Vec3b>(0, 0) = cv::Vec3b(cv::saturate_cast<uchar>(bin * 180.0 / bins), 255, 255);
    cv::cvtColor(lut.scratch_hsv, lut.scratch_bgr, cv::COLOR_HSV2BGR);
    const cv::Vec3b c = lut.scratch_bgr.at<cv::Vec3b>(0, 0);
    return cv::Scalar(c[0], c[1], c[2], 0);
}

void CvHoG::draw_cell_orientations(const float* values, cv::Mat* image, int x, int y, int width, int height) {
    if (values == nullptr || image == nullptr || image->empty() || x < 0 || y < 0) return;
    cv::rectangle(*image, cv::Point(x, y), cv::Point(x + width, y + height), cv::Scalar::all(0), cv::FILLED);
    double sum = 0.0, maximum = 0.0;
    for (int i = 0; i < nbins; ++i) {
        sum += values[i];
        maximum = std::max(maximum, double(values[i]));
    }
    if (sum == 0.0 || nbins < 1 || maximum <= 0.0) return;
    const double scale = std::max(width, height) * 0.5 / maximum;
    for (int i = 0; i < nbins; ++i) {
        const double angle = i * CV_PI / nbins;
        const double dx = std::cos(angle) * values[i] * scale, dy = std::sin(angle) * values[i] * scale;
        cv::line(*image, cv::Point(x + cvRound(width / 2.0 + dx), y + cvRound(height / 2.0 + dy)),
                 cv::Point(x + cvRound(width / 2.0 - dx), y + cvRound(height / 2.0 - dy)), bin_color(i), 1,
                 cv::LINE_8);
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
        cv::rectangle(*image, cv::Point(h.x, h.y),
                      cv::Point(h.x + chars * char_size.width - 5, h.y - char_size.height), cv::Scalar::all(255),
                      cv::FILLED, cv::LINE_8);
        cv::putText(*image, text, cv::Point(h.x, h.y), font_face, font_scale, cv::Scalar(10, 10, 10), font_thickness,
                    cv::LINE_8);
    }
}
