#pragma once
// Pixel-level drawing shared by every tracker front end: one particle in one
// of nine styles, the id label beside a target box, the grey back-projection
// of a target's colour model and the labels of ground-truth points.
//
// Boxes follow one rule everywhere: corner = centre - base size * 0.5 * scale
// and size = base size * scale, each rounded to the nearest pixel (halves to
// even); the right and bottom edges are inclusive (corner + size - 1).
#include <vector>

#include <opencv2/core/mat.hpp>

#include "pf_core/CvHistogramFloat1D.h"
#include "pf_core/tracker_particles.h"

// Fixed colours of the drawing (blue, green, red, 0).
namespace tracker_colours {
inline const cv::Scalar box(0, 0, 0, 0);
inline const cv::Scalar label_ink(10, 10, 10, 0);
inline const cv::Scalar label_paper(255, 255, 255, 0);
inline const cv::Scalar link_normal(0, 0, 0, 0);
inline const cv::Scalar link_strong(0, 0, 255, 0);
inline const cv::Scalar candidate_taken(0, 0, 0, 0);
inline const cv::Scalar candidate_passed(0, 0, 255, 0);
inline const cv::Scalar candidate_other(200, 200, 200, 0);
inline const cv::Scalar truth_paper(200, 200, 200, 0);
inline const cv::Scalar truth_record_ink(0, 0, 0, 0);
inline const cv::Scalar truth_scene_ink(50, 50, 50, 0);
inline const cv::Scalar switch_paint(0, 0, 255, 0);
}  // namespace tracker_colours

// Truncation toward zero for pixel coordinates; values far outside any image
// (and NaN) are pinned to a coordinate the drawing library clips away.
inline int truncate_to_pixel(double v) {
    if (!(v > -1e8)) return -100000000;
    if (v > 1e8) return 100000000;
    return int(v);
}

// Particle styles (a target's particle_style).
enum tracker_particle_style {
    style_outline = 0,
    style_rectangle = 1,
    style_point = 2,
    style_filled_rectangle = 3,
    style_circle = 4,
    style_filled_circle = 5,
    style_cross = 6,
    style_filled_ellipse = 7,
    style_intensity_pixel = 8,
};

// Display modes of a tracker (tracker_interface::display_mode, the
// Show_targets_flag setting); any other value draws as display_plain.
enum tracker_display_mode {
    display_plain = 0,           // particles and neighbour links
    display_history = 1,         // also the estimate history, thickness 2
    display_no_links = 2,        // particles without neighbour links
    display_links_only = 3,      // neighbour links alone
    display_candidates = 4,      // candidate detections with the colour model, no links, thin boxes
    display_thin_history = 5,    // the estimate history with thickness 1, thin boxes
    display_dimmed_history = 6,  // the estimate history with thickness 2, red dimmed to 80
};

// What tracker_interface::draw_one_particle draws; any other value nothing.
enum tracker_particle_draw {
    particle_draw_own_style = 1,    // in the style of the particle's target
    particle_draw_box_label = 2,    // the box with an id label
    particle_draw_given_style = 3,  // in the style given as the size argument
};

// The box of a particle or estimate with centre (cx, cy), scale (sx, sy) and
// base size (bw, bh).
struct tracker_box {
    int x0 = 0, y0 = 0;  // corner
    int w = 0, h = 0;    // size
    int x1 = 0, y1 = 0;  // inclusive far corner: x0 + w - 1, y0 + h - 1
};
tracker_box tracker_box_of(float cx, float cy, float sx, float sy, float bw, float bh);

// What the drawing of one particle needs.
struct tracker_particle_geometry {
    float cx = 0.f, cy = 0.f;
    float vx = 0.f, vy = 0.f;
    float sx = 1.f, sy = 1.f;
    float bw = 0.f, bh = 0.f;  // the target's base width and height
};

// Draws one particle in `style` (0..8; anything else draws nothing). size: the
// half-length of the cross; value: the angle of the filled ellipse (degrees;
// negative: the direction of motion) and the level of the intensity pixel.
// The outline is drawn only when the whole box lies inside the image, and only
// into the channels in which the colour is non-zero; the intensity pixel only
// when its pixel lies inside. Both write 8-bit three-channel images only.
void draw_particle_shape(cv::Mat& dst, int style, const tracker_particle_geometry& g, const cv::Scalar& colour,
                         int size, float value);

// The outline of one particle (style_outline) as draw_particle_shape draws
// it: the box's edge pixels, inked only in the channels in which the
// colour is non-zero.
struct particle_outline {
    int left = 0, right = 0, top = 0, bottom = 0;  // inclusive
    uchar ink[3] = {0, 0, 0};
};

// The outline draw_particle_shape would draw for `g` in style_outline on
// `dst`; false when it would draw nothing (not an 8-bit three-channel image,
// a geometry that is not finite, or a box that leaves the image).
bool particle_outline_of(const cv::Mat& dst, const tracker_particle_geometry& g, const cv::Scalar& colour,
                         particle_outline& out);

// Draws the rows [row0, row_end) of one outline (clipped to the outline).
void draw_outline_rows(cv::Mat& dst, const particle_outline& o, int row0, int row_end);

// Particle outlines in groups (one per target), each group followed by lines
// (the target's estimate history), to be drawn as drawing them one after
// the other would: outlines as draw_particle_shape draws them, lines as the
// library draws them (LINE_8), in their own ink in all three channels.
// The lines are laid down at once in `stamp`, which keeps for every pixel
// the last line that covers it: a line overwrites the whole pixel, so the
// picture there is that line's ink under the outlines of later groups.
struct particle_drawing {
    std::vector<std::vector<particle_outline>> groups;  // each group's outlines, in order
    cv::Mat stamp;                                      // 16-bit: 0, or 1 + the last line over the pixel
    std::vector<int> line_groups;
    std::vector<cv::Vec3b> line_inks;
    bool stamp_clean = true;  // every stamp pixel 0 (draw_particles leaves it so)

    // Starts a drawing of `group_count` empty groups for a picture of dst's
    // size (the storage of earlier drawings is kept).
    void begin(const cv::Mat& dst, int group_count);
    // A line drawn after the outlines of `group` (thickness as the library's
    // line). Lines are added in drawing order: group by group, in order.
    // False when the stamp can take no more lines.
    bool add_line(int group, cv::Point from, cv::Point to, const cv::Scalar& colour, int thickness);
};

// Draws a drawing into dst, which has the size
// given to begin. Bands of rows are shared among the threads of the shared
// pass pool; each band draws, group by group, the outlines that cross it and
// then the band's pixels of the group's lines, so every pixel ends as in the
// drawing one after the other, on any thread count. The lines are used up:
// the stamp is left clear for the next begin.
void draw_particles(cv::Mat& dst, particle_drawing& drawing);

// The id label of a box whose top-right corner is (x1, y0): a leader line from
// that corner to a white label framed in dark grey, kept inside `region`
// (left, top, left + width, top + height) on the right and at the top.
void draw_box_label(cv::Mat& dst, int x1, int y0, const char* text, const cv::Rect& region,
                    const tracker_global_parameter& global);

// Grey back-projection of a colour model into its model box, read from the
// colour-index image (one combined index, or hue and saturation indices).
// With the half-box switch on, the upper half shows `top` and the lower half
// `bottom`; otherwise the whole box shows `whole`. A part whose histogram is
// all zero is left alone; a destination that is not 8-bit three-channel, or an
// index image that is not 8-bit with one or two channels, is left alone.
void draw_colour_model_parts(cv::Mat& dst, const cv::Mat& index_image, const cv::Rect& model_box,
                             const CvColourHistogram& whole, const CvColourHistogram& bottom,
                             const CvColourHistogram& top);

// A ground-truth label: the text on a grey strip above (x, y); the corners and
// the text origin are computed from (x, y) and truncated.
void draw_truth_label(cv::Mat& dst, double x, double y, int id, const tracker_global_parameter& global,
                      const cv::Scalar& ink);
