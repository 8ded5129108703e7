#pragma once
// Drawing of marked particles (display_flag set) into a 3-channel 8-bit
// image, in the particle style of their target (0 to 8). The VEXO-family
// prototypes' draw_particles(image) is draw_marked_particles over their
// record list.
#include <vector>

#include <opencv2/core/mat.hpp>

// One particle with centre (x, y), velocity (vx, vy), scale (sx, sy), of a
// target whose base size is base_width x base_height, in `style`.
// Colour: blue 1, green 1, red 255. Style 8 marks the pixel under the
// centre and skips centres outside the image; style 0 draws nothing when a
// corner lies outside the image.
void draw_one_marked_particle(cv::Mat& image, float x, float y, float vx, float vy, float sx, float sy,
                              float base_width, float base_height, int style);

// Every particle with a non-zero display_flag of every record's range of
// the sample buffer (the filter's m_sample_buf).
template <class record, class particle>
void draw_marked_particles(cv::Mat& image, const std::vector<record*>& records, const particle* sample_buf) {
    if (!sample_buf) return;
    for (const record* r : records) {
        for (int i = 0; i < r->particle_count; ++i) {
            const particle& p = sample_buf[r->start_index + i];
            if (!p.display_flag) continue;
            draw_one_marked_particle(image, p.x, p.y, p.vx, p.vy, p.sx, p.sy, r->base_width, r->base_height,
                                     r->particle_style);
        }
    }
}
