/*
 * Draws particles, labels and colour-model back-projections directly into OpenCV images. Single
 * particles go through draw_particle_shape; large sets go through a particle_drawing, which begin
 * prepares, outlines and lines fill, and draw_particles renders in row bands. Both routes compute
 * boxes with tracker_box_of and paint outlines with draw_outline_rows, so they agree pixel for
 * pixel. The batch route shares a stamp image between its steps: add_line writes line numbers into
 * it, the bands read and zero them, and stamp_clean tells the next begin whether a wipe is needed.
 */
#include "front_ends/tracker_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "pf_core/target_colour_model.h"
#include "platform/chunk_pool.h"
#include "platform/threads.h"

namespace {

inline int round_pixel(float v) { return int(std::lrint(v)); }

inline int truncate_pixel(double v) { return truncate_to_pixel(v); }

inline bool in_image(const cv::Mat& m, int x, int y) { return x >= 0 && y >= 0 && x < m.cols && y < m.rows; }

uchar saturate_colour(double c) { return cv::saturate_cast<uchar>(c); }

// Fewer outlines than this are drawn on the calling thread alone.
constexpr std::size_t kOutlinesWorthThreads = 512;

}  // namespace

// Corner and size are rounded separately, so the far corner follows from the rounded values and
// not from the exact right edge. With W = 5, centre 10 gives x0 = round(7.5) = 8 and x1 = 12;
// centre 11 gives round(8.5) = 8 and the same x1. A size that rounds to 0 leaves x1 one less than
// x0.
tracker_box tracker_box_of(float cx, float cy, float sx, float sy, float bw, float bh) {
    tracker_box b;
    const float W = bw * sx;
    const float H = bh * sy;
    b.x0 = round_pixel(cx - W * 0.5f);
    b.y0 = round_pixel(cy - H * 0.5f);
    b.w = round_pixel(W);
    b.h = round_pixel(H);
    b.x1 = b.x0 + b.w - 1;
    b.y1 = b.y0 + b.h - 1;
    return b;
}

namespace {

// The outline of box b on dst; false when dst is not 8-bit three-channel or
// the box leaves it.
bool outline_of_box(const cv::Mat& dst, const tracker_box& b, const cv::Scalar& colour, particle_outline& out) {
    if (dst.type() != CV_8UC3) return false;
    // The corners are ordered because a zero-size box has its far corner before its near one; it
    // then covers the two columns x0 - 1 and x0.
    out.left = std::min(b.x0, b.x1);
    out.right = std::max(b.x0, b.x1);
    out.top = std::min(b.y0, b.y1);
    out.bottom = std::max(b.y0, b.y1);
    if (out.left < 0 || out.right > dst.cols - 1 || out.top < 0 || out.bottom > dst.rows - 1) return false;
    for (int k = 0; k < 3; ++k) out.ink[k] = saturate_colour(colour[k]);
    return true;
}

}  // namespace

bool particle_outline_of(const cv::Mat& dst, const tracker_particle_geometry& g, const cv::Scalar& colour,
                         particle_outline& out) {
    if (dst.empty()) return false;
    // Rounding a NaN or an infinity to an integer has no defined result, so such geometry is
    // refused before the box is computed.
    if (!std::isfinite(g.cx) || !std::isfinite(g.cy) || !std::isfinite(g.sx) || !std::isfinite(g.sy)) return false;
    return outline_of_box(dst, tracker_box_of(g.cx, g.cy, g.sx, g.sy, g.bw, g.bh), colour, out);
}

void draw_outline_rows(cv::Mat& dst, const particle_outline& o, int row0, int row_end) {
    const uchar c0 = o.ink[0], c1 = o.ink[1], c2 = o.ink[2];
    // A zero ink channel keeps what the picture already holds, so a black outline changes nothing
    // at all.
    auto put = [=](uchar* px) {
        if (c0) px[0] = c0;
        if (c1) px[1] = c1;
        if (c2) px[2] = c2;
    };
    // The row range is clipped to the outline, but the horizontal edges below are recognised by
    // the outline's own top and bottom. A band boundary cutting through a box therefore adds no
    // extra edge.
    const int first = std::max(o.top, row0), last = std::min(o.bottom, row_end - 1);
    for (int y = first; y <= last; ++y) {
        uchar* row = dst.ptr<uchar>(y);
        if (y == o.top || y == o.bottom) {
            for (int x = o.left; x <= o.right; ++x) put(row + 3 * x);
        } else {
            put(row + 3 * o.left);
            put(row + 3 * o.right);
        }
    }
}

void particle_drawing::begin(const cv::Mat& dst, int group_count) {
    // Resizing and clearing keep the capacity of the groups that remain, so repeated drawings need
    // few new allocations.
    groups.resize(std::size_t(std::max(group_count, 0)));
    for (std::vector<particle_outline>& g : groups) g.clear();
    line_groups.clear();
    line_inks.clear();
    if (stamp.rows != dst.rows || stamp.cols != dst.cols || stamp.type() != CV_16UC1) {
        stamp.create(dst.rows, dst.cols, CV_16UC1);
        // Newly created image memory has undefined contents and must be wiped before any line is
        // stamped.
        stamp_clean = false;
    }
    if (!stamp_clean) {
        stamp.setTo(cv::Scalar(0));
        stamp_clean = true;
    }
}

bool particle_drawing::add_line(int group, cv::Point from, cv::Point to, const cv::Scalar& colour, int thickness) {
    // Stamp pixels are 16-bit and 0 means no line, which leaves the numbers 1 to 65535.
    if (line_inks.size() >= 65535 || group < 0 || group >= int(groups.size())) return false;
    line_groups.push_back(group);
    line_inks.emplace_back(saturate_colour(colour[0]), saturate_colour(colour[1]), saturate_colour(colour[2]));
    // The ink was appended just before, so the size is this line's number: the first line stamps 1
    // and its ink sits at index 0.
    cv::line(stamp, from, to, cv::Scalar(double(line_inks.size())), thickness, cv::LINE_8, 0);
    stamp_clean = false;
    return true;
}

namespace {

// One band of rows [row0, row_end) of a drawing; leaves the band's stamp 0.
void draw_band(cv::Mat& dst, particle_drawing& d, int row0, int row_end) {
    const int groups = int(d.groups.size());
    // The band's line pixels, sorted by group (counted, then placed).
    struct line_pixel {
        int x, y, line;
    };
    // Counts go in one slot late, so that the running sum turns first[g] into the start of group g
    // and first[g + 1] into its end. Counts of 2, 0 and 3 give 0, 2, 2, 5.
    std::vector<int> first(groups + 1, 0);
    std::vector<line_pixel> pixels;
    if (!d.line_inks.empty()) {
        for (int y = row0; y < row_end; ++y) {
            const ushort* s = d.stamp.ptr<ushort>(y);
            for (int x = 0; x < d.stamp.cols; ++x)
                if (s[x]) ++first[d.line_groups[s[x] - 1] + 1];
        }
        for (int g = 0; g < groups; ++g) first[g + 1] += first[g];
        pixels.resize(std::size_t(first[groups]));
        // The write positions advance in a copy, because the drawing loop below still needs the
        // original group starts.
        std::vector<int> next(first.begin(), first.end() - 1);
        for (int y = row0; y < row_end; ++y) {
            ushort* s = d.stamp.ptr<ushort>(y);
            for (int x = 0; x < d.stamp.cols; ++x)
                if (s[x]) {
                    pixels[std::size_t(next[d.line_groups[s[x] - 1]]++)] = {x, y, s[x] - 1};
                    // Each band zeroes the stamp in its own rows only, so concurrent bands never
                    // touch the same stamp pixel.
                    s[x] = 0;
                }
        }
    }
    // Group order decides what ends on top: a group's lines cover its own outlines, and the
    // outlines of later groups cover both.
    for (int g = 0; g < groups; ++g) {
        for (const particle_outline& outline : d.groups[std::size_t(g)])
            if (outline.bottom >= row0 && outline.top < row_end) draw_outline_rows(dst, outline, row0, row_end);
        for (int k = first[g]; k < first[g + 1]; ++k) {
            const line_pixel& p = pixels[std::size_t(k)];
            dst.at<cv::Vec3b>(p.y, p.x) = d.line_inks[std::size_t(p.line)];
        }
    }
}

}  // namespace

void draw_particles(cv::Mat& dst, particle_drawing& drawing) {
    // Stamp and picture are indexed with the same coordinates, so a picture of another size than
    // the one given to begin is refused. The stamp flag stays as it was, and any stamped lines are
    // wiped by the next begin.
    if (dst.empty() || dst.type() != CV_8UC3 || dst.size() != drawing.stamp.size()) return;
    const int rows = dst.rows;
    const int threads = platform::chunk_pool::shared().allowance(std::min(platform::thread_count(), rows));
    std::size_t outlines = 0;
    for (const std::vector<particle_outline>& g : drawing.groups) outlines += g.size();
    if (threads <= 1 || outlines < kOutlinesWorthThreads) {
        draw_band(dst, drawing, 0, rows);
    } else {
        // A few bands per thread, so that a thread whose bands hold little
        // takes over bands of the others. Bands are disjoint rows, and within
        // a band everything keeps its order.
        const int band = std::max(8, (rows + 3 * threads - 1) / (3 * threads));
        // For 480 rows and 4 threads the band height is 491 / 12 = 40, which makes 12 bands. For
        // 60 rows the division gives 5 and the minimum of 8 applies.
        platform::run_bands(rows, band, threads,
                            [&](int row0, int row_end) { draw_band(dst, drawing, row0, row_end); });
    }
    // This holds on both branches: the bands together cover every row, and without lines the stamp
    // was already zero from begin.
    drawing.stamp_clean = true;
}

void draw_particle_shape(cv::Mat& dst, int style, const tracker_particle_geometry& g, const cv::Scalar& colour,
                         int size, float value) {
    if (dst.empty()) return;
    if (!std::isfinite(g.cx) || !std::isfinite(g.cy) || !std::isfinite(g.sx) || !std::isfinite(g.sy)) return;
    const tracker_box b = tracker_box_of(g.cx, g.cy, g.sx, g.sy, g.bw, g.bh);
    const int L = std::max(b.w, b.h);
    const cv::Point centre(truncate_pixel(g.cx), truncate_pixel(g.cy));
    switch (style) {
        case style_outline: {
            particle_outline o;
            // The row end is exclusive, hence the + 1 to include the bottom edge.
            if (outline_of_box(dst, b, colour, o)) draw_outline_rows(dst, o, o.top, o.bottom + 1);
            break;
        }
        case style_rectangle:
            cv::rectangle(dst, cv::Point(b.x0, b.y0), cv::Point(b.x1, b.y1), colour, 1, cv::LINE_8, 0);
            break;
        case style_point: cv::circle(dst, centre, 0, colour, 1, cv::LINE_8, 0); break;
        case style_filled_rectangle:
            cv::rectangle(dst, cv::Point(b.x0, b.y0), cv::Point(b.x1, b.y1), colour, cv::FILLED, cv::LINE_8, 0);
            break;
        case style_circle:
        case style_filled_circle: {
            // The radius is half the longer side, truncated: a 7 by 4 box gives 3. The library
            // rejects a negative radius with an exception, so it is filtered out here.
            const int radius = int(L * 0.5);
            if (radius < 0) return;
            cv::circle(dst, centre, radius, colour, style == style_circle ? 1 : cv::FILLED, cv::LINE_8, 0);
            break;
        }
        case style_cross: {
            const float s = float(size);
            cv::line(dst, cv::Point(truncate_pixel(g.cx - s), truncate_pixel(g.cy)),
                     cv::Point(truncate_pixel(g.cx + s), truncate_pixel(g.cy)), colour, 1, cv::LINE_8, 0);
            cv::line(dst, cv::Point(truncate_pixel(g.cx), truncate_pixel(g.cy - s)),
                     cv::Point(truncate_pixel(g.cx), truncate_pixel(g.cy + s)), colour, 1, cv::LINE_8, 0);
            break;
        }
        case style_filled_ellipse: {
            // The half height comes first, so the box's height lies along the angle: at 0 degrees
            // it runs horizontally.
            const int first_axis = round_pixel(g.bh * g.sy * 0.5f);
            const int second_axis = round_pixel(g.bw * g.sx * 0.5f);
            if (first_axis < 0 || second_axis < 0) return;
            // A target without motion gives atan2(0, 0) = 0, hence an unrotated ellipse.
            const double angle = value >= 0.f ? double(value) : std::atan2(double(g.vy), double(g.vx)) * 180.0 / CV_PI;
            cv::ellipse(dst, cv::Point(round_pixel(g.cx), round_pixel(g.cy)), cv::Size(first_axis, second_axis), angle,
                        0, 360, colour, cv::FILLED, cv::LINE_8, 0);
            break;
        }
        case style_intensity_pixel: {
            if (dst.type() != CV_8UC3) return;
            if (!in_image(dst, centre.x, centre.y)) return;
            const float level = value * 255.f;
            // Converting an out-of-range float to int is undefined. Written as a negated range
            // test, the check also stops NaN, for which both comparisons are false.
            if (!(level > -2147483648.f && level < 2147483648.f)) return;
            // Levels above 255 wrap instead of saturating: a value of 1.5 gives 382 and is stored
            // as 126.
            const uchar v = uchar(int(level) & 0xFF);
            uchar* px = dst.ptr<uchar>(centre.y) + 3 * centre.x;
            // This must be read before red is overwritten. On a pixel that is pure red and at
            // least as strong as the new level, blue stays 0 whatever the colour asks for; red
            // itself still takes the new level.
            const bool keep_blue = px[0] == 0 && px[1] == 0 && px[2] >= v;
            px[2] = v;
            px[1] = colour[1] != 0 ? v : 0;
            if (!keep_blue) px[0] = colour[0] != 0 ? v : 0;
            break;
        }
        default: break;
    }
}

void draw_box_label(cv::Mat& dst, int x1, int y0, const char* text, const cv::Rect& region,
                    const tracker_global_parameter& global) {
    const int n = int(std::strlen(text));
    const int cw = global.text_size.width, ch = global.text_size.height;
    const int tw = n * (cw + 1);
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : std::min(v, hi); };
    // The right edge is fixed first and the left edge follows from it, so a label pushed back at
    // the region's border keeps its width. With x1 = 100, two characters and a character width of
    // 8, tw is 18, r is 123 and l is 103.
    const int r = clamp(x1 + tw + 5, region.x, region.x + region.width);
    const int t = clamp(y0 - 5, region.y, region.y + region.height);
    const int l = r - tw - 2;
    cv::line(dst, cv::Point(x1, y0), cv::Point(l, t), tracker_colours::label_ink, 1, cv::LINE_8, 0);
    cv::rectangle(dst, cv::Point(l, t), cv::Point(r, t + ch + 3), tracker_colours::label_paper, cv::FILLED, cv::LINE_8,
                  0);
    cv::rectangle(dst, cv::Point(l, t), cv::Point(r, t + ch + 3), tracker_colours::label_ink, 1, cv::LINE_8, 0);
    // The text origin is the baseline's left end, so it is placed near the bottom of the label and
    // not at its top.
    cv::putText(dst, text, cv::Point(l + 1, t + ch + 2), global.font.face, global.font.scale,
                tracker_colours::label_ink, global.font.thickness, global.font.line_type);
}

namespace {

// One part of the back-projection: rows [row0, row_end) and columns
// [col0, col_end) of the destination from the histogram `h`.
void back_project_part(cv::Mat& dst, const cv::Mat& index_image, int col0, int col_end, int row0, int row_end,
                       const CvColourHistogram& h) {
    if (!h.m_bins || h.m_length < 1) return;
    float largest = 0.f;
    for (int k = 0; k < h.m_length; ++k) largest = std::max(largest, h.m_bins[k]);
    if (!(largest > 0.f) || !std::isfinite(largest)) return;
    // Entries beyond the histogram's length stay 0, so a pixel index without a bin is painted
    // black.
    uchar table[256] = {};
    // Scaling by the largest bin makes the strongest colour white whatever the histogram's total:
    // with a largest bin of 0.5, a bin of 0.125 becomes 63.75, stored as 64.
    const float factor = 255.f / largest;
    for (int k = 0; k < 256 && k < h.m_length; ++k) table[k] = cv::saturate_cast<uchar>(h.m_bins[k] * factor);
    const int channels = index_image.channels();
    for (int y = std::max(row0, 0); y < row_end && y < dst.rows && y < index_image.rows; ++y) {
        const uchar* src = index_image.ptr<uchar>(y);
        uchar* out = dst.ptr<uchar>(y);
        for (int x = std::max(col0, 0); x < col_end && x < dst.cols && x < index_image.cols; ++x) {
            // With two indices per pixel, both are looked up in the same table and averaged:
            // levels 100 and 51 give 75.
            const uchar grey =
                channels == 1 ? table[src[x]] : uchar((int(table[src[2 * x]]) + int(table[src[2 * x + 1]])) / 2);
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = grey;
        }
    }
}

}  // namespace

void draw_colour_model_parts(cv::Mat& dst, const cv::Mat& index_image, const cv::Rect& model_box,
                             const CvColourHistogram& whole, const CvColourHistogram& bottom,
                             const CvColourHistogram& top) {
    if (dst.empty() || dst.type() != CV_8UC3) return;
    if (index_image.empty() || index_image.depth() != CV_8U ||
        (index_image.channels() != 1 && index_image.channels() != 2))
        return;
    const int x = model_box.x, y = model_box.y, w = model_box.width, h = model_box.height;
    const int width = index_image.cols, height = index_image.rows;
    const int col0 = std::max(x, 0);
    const int col_end = std::min(col0 + w, width);
    if (!colour_model_halves) {
        const int row0 = std::max(y, 0);
        back_project_part(dst, index_image, col0, col_end, row0, std::min(row0 + h, height), whole);
        return;
    }
    // The lower part takes h - m rows, so an odd height loses none: h = 25 gives m = 12 above and
    // 13 below.
    const int m = int(std::lrint(h * 0.5));
    const int upper0 = std::max(y, 0);
    back_project_part(dst, index_image, col0, col_end, upper0, std::min(upper0 + m, height), top);
    const int lower0 = std::max(y + m, 0);
    back_project_part(dst, index_image, col0, col_end, lower0, std::min(lower0 + h - m, height), bottom);
}

void draw_truth_label(cv::Mat& dst, double x, double y, int id, const tracker_global_parameter& global,
                      const cv::Scalar& ink) {
    // Sixteen bytes hold any 32-bit id, whose longest form is 11 characters plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", id);
    const int n = int(std::strlen(text));
    const int cw = global.text_size.width, ch = global.text_size.height;
    // Half the text width centres the strip on x; for two characters of width 8 it is 2 * 9 / 2 =
    // 9.
    const int hw = n * (cw + 1) / 2;
    // This corner is the strip's lower left and also the text origin. With a character height of
    // 10 the strip runs from y - 11 up to y - 22, leaving the point itself uncovered.
    const cv::Point a(truncate_pixel(x - hw), truncate_pixel(y - ch - 1));
    const cv::Point b(truncate_pixel(x + hw), truncate_pixel(y - 2 * ch - 2));
    cv::rectangle(dst, a, b, tracker_colours::truth_paper, cv::FILLED, cv::LINE_8, 0);
    cv::putText(dst, text, a, global.font.face, global.font.scale, ink, global.font.thickness, global.font.line_type);
}
