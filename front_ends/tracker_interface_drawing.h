#pragma once
// Drawing operations of tracker_interface (included by tracker_interface.h).
//
// Display modes (display_mode):
//   mode | particles | history polyline        | neighbour links | candidates          | box thickness
//   0    | yes       | no                      | yes             | no                  | 2
//   1    | yes       | thickness 2             | yes             | no                  | 2
//   2    | yes       | no                      | no              | no                  | 2
//   3    | no        | no                      | yes             | no                  | 2
//   4    | yes       | no                      | no              | yes, with the model | 1
//   5    | yes       | thickness 1             | yes             | no                  | 1
//   6    | yes       | thickness 2, red at 80  | yes             | no                  | 2
//   other values draw as mode 0.
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "scenes/CvGroundTrueDataSet.h"
#include "scenes/CvImageGenerator.h"
#include "scenes/DetectionPoint.h"

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_one_particle(const particle& p, cv::Mat& dst, int mode,
                                                                       int colour_flag, const cv::Scalar& colour,
                                                                       int size, float value, const char* suffix) {
    const record* t = p.target;
    if (!t) return;
    tracker_particle_geometry g;
    g.cx = p.x;
    g.cy = p.y;
    g.vx = p.vx;
    g.vy = p.vy;
    g.sx = p.sx;
    g.sy = p.sy;
    g.bw = t->base_width;
    g.bh = t->base_height;
    const cv::Scalar& c = colour_flag == 0 ? t->colour : colour;
    if (mode == particle_draw_own_style) {
        draw_particle_shape(dst, t->particle_style, g, c, size, value);
    } else if (mode == particle_draw_given_style) {
        draw_particle_shape(dst, size, g, c, size, value);
    } else if (mode == particle_draw_box_label) {
        const tracker_box b = tracker_box_of(g.cx, g.cy, g.sx, g.sy, g.bw, g.bh);
        cv::rectangle(dst, cv::Point(b.x0, b.y0), cv::Point(b.x1, b.y1), colour, std::max(size, 0), cv::LINE_8, 0);
        char text[96];
        if (suffix)
            std::snprintf(text, sizeof text, "%d %s", t->id, suffix);
        else
            std::snprintf(text, sizeof text, "%d", t->id);
        if (t->global) draw_box_label(dst, b.x1, b.y0, text, t->region, *t->global);
    }
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_history(const tracker_estimate_history<particle>& history,
                                                                  cv::Mat& dst, int thickness, int dim) {
    if (history.limit == 0 || history.entries.empty()) return;
    const particle* previous = &history.entries.front();
    for (const particle& e : history.entries) {
        const particle& before = *previous;
        previous = &e;
        if (!e.target) continue;
        cv::Scalar colour = e.target->colour;
        if (dim && colour[2] != 0) colour[2] = 80;
        cv::line(dst, cv::Point(truncate_to_pixel(e.x), truncate_to_pixel(e.y)),
                 cv::Point(truncate_to_pixel(before.x), truncate_to_pixel(before.y)), colour, thickness, cv::LINE_8, 0);
    }
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_colour_model(const record& r, cv::Mat& dst,
                                                                       const tracker_global_parameter& global) {
    draw_colour_model_parts(dst, global.image, r.last_update_box, r.colour_model, r.colour_model_bottom,
                            r.colour_model_top);
}

template <class prototype, class particle, class record>
template <class Visit>
void tracker_interface<prototype, particle, record>::visit_target_particles(int n, int target_id, Visit&& visit) {
    if (n <= 0) return;
    particle** P = m_prototype.m_current_index;
    if (!P || !m_prototype.m_sample_index) return;
    // Never read past the end of the particle-pointer array.
    const long long left = (long long)m_prototype.m_max_sample_size - (P - m_prototype.m_sample_index);
    if (left < n) n = int(std::max(0LL, left));
    const int J = m_prototype.m_joint_particle_size;
    if (J == 1) {
        for (int i = 0; i < n; ++i)
            if (P[i]) visit(*P[i]);
        return;
    }
    if (J <= 0) return;
    if (target_id == -1) {
        for (int d = 0; d < n; ++d)
            if (P[d])
                for (int q = 0; q < J; ++q) visit(P[d][q]);
        return;
    }
    int k = 0;
    if (P[0])
        for (int q = 0; q < J; ++q)
            if (P[0][q].target && P[0][q].target->id == target_id) k = q;
    for (int d = 0; d < n; ++d)
        if (P[d]) visit(P[d][k]);
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_target_particles(cv::Mat& dst, int n, int target_id) {
    if (dst.empty()) return;
    const cv::Scalar none;
    visit_target_particles(n, target_id, [&](const particle& p) {
        draw_one_particle(p, dst, particle_draw_own_style, 0, none, 1, -1.f, nullptr);
    });
}

template <class prototype, class particle, class record>
bool tracker_interface<prototype, particle, record>::collect_particle_outlines(const cv::Mat& dst) {
    m_outlines.clear();
    bool outlines_only = true;
    for (record* r : targets()) {
        m_prototype.select_subset(r->start_index, nullptr);
        const int n = m_prototype.m_joint_particle_size == 1 ? r->particle_count : joint_sample_count();
        visit_target_particles(n, -1, [&](const particle& p) {
            const record* t = p.target;
            if (!t || !outlines_only) return;
            if (t->particle_style != style_outline) {
                outlines_only = false;
                return;
            }
            tracker_particle_geometry g;
            g.cx = p.x;
            g.cy = p.y;
            g.sx = p.sx;
            g.sy = p.sy;
            g.bw = t->base_width;
            g.bh = t->base_height;
            particle_outline o;
            if (particle_outline_of(dst, g, t->colour, o)) m_outlines.push_back(o);
        });
        if (!outlines_only) return false;
    }
    return true;
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_particles_to_dst(cv::Mat& dst) {
    if (targets().empty() || dst.empty()) return;
    const int mode = display_mode;
    // Without histories between them, the particles of all targets are
    // outlines drawn one after the other, which can be shared out by rows;
    // any other style draws the usual way.
    const bool histories = mode == display_history || mode == display_thin_history || mode == display_dimmed_history;
    if (mode != display_links_only && !histories && collect_particle_outlines(dst)) {
        draw_outlines(dst, m_outlines);
    } else {
        for (record* r : targets()) {
            m_prototype.select_subset(r->start_index, nullptr);
            const int n = m_prototype.m_joint_particle_size == 1 ? r->particle_count : joint_sample_count();
            if (mode == display_links_only) continue;
            draw_target_particles(dst, n, -1);
            if (mode == display_history)
                draw_history(r->estimate_history, dst, 2, 0);
            else if (mode == display_thin_history)
                draw_history(r->estimate_history, dst, 1, 0);
            else if (mode == display_dimmed_history)
                draw_history(r->estimate_history, dst, 2, 1);
        }
    }
    const double lower = lower_adaptive_sharpness();
    for (record* r : targets()) {
        const cv::Point from(truncate_to_pixel(r->estimate.x), truncate_to_pixel(r->estimate.y));
        if (!r->neighbours.empty() && mode != display_no_links && mode != display_candidates) {
            for (std::size_t k = 0; k < r->neighbours.size(); ++k) {
                const record* nb = r->neighbours[k];
                if (!nb) continue;
                const cv::Point to(truncate_to_pixel(nb->estimate.x), truncate_to_pixel(nb->estimate.y));
                const bool normal = k >= r->neighbour_sharpness.size() || r->neighbour_sharpness[k] > lower;
                if (normal)
                    cv::line(dst, from, to, tracker_colours::link_normal, 1, cv::LINE_8, 0);
                else
                    cv::line(dst, from, to, tracker_colours::link_strong, 2, cv::LINE_8, 0);
            }
        }
        if (mode == display_candidates) {
            for (const detection_candidate& c : r->candidates) {
                if (!c.assigned || !c.detection) continue;
                const DetectionPoint& d = *c.detection;
                const cv::Scalar& colour = c.mark == 1   ? tracker_colours::candidate_taken
                                           : c.mark == 2 ? tracker_colours::candidate_passed
                                                         : tracker_colours::candidate_other;
                cv::rectangle(dst, cv::Point(d.x, d.y), cv::Point(d.x + d.width, d.y + d.height), colour, 2, cv::LINE_8,
                              0);
                cv::line(dst, cv::Point(truncate_to_pixel(d.rect.cx), truncate_to_pixel(d.rect.cy)), from, colour, 2,
                         cv::LINE_8, 0);
                if (c.mark == 1 && r->global) draw_colour_model(*r, dst, *r->global);
            }
        }
    }
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_target_boxes(cv::Mat& dst, int target_id) {
    if (target_count() < 2 || dst.empty()) return;
    if (target_id < -1) return;
    const int thickness = (display_mode == display_candidates || display_mode == display_thin_history) ? 1 : 2;
    for (record* r : targets()) {
        if (target_id != -1 && target_id != r->id) continue;
        const tracker_box b = estimate_box(*r);
        cv::rectangle(dst, cv::Point(b.x0, b.y0), cv::Point(b.x1, b.y1), tracker_colours::box, thickness, cv::LINE_8,
                      0);
        char text[16];
        std::snprintf(text, sizeof text, "%d", r->id);
        if (r->global) draw_box_label(dst, b.x1, b.y0, text, r->region, *r->global);
    }
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_ground_truth(cv::Mat& dst, CvImageGenerator* scene,
                                                                       CvGroundTrueDataSet* truth) {
    if (target_count() < 2 || dst.empty()) return;
    const tracker_global_parameter* g = targets().front()->global;
    if (!g) return;
    if (truth && truth->count() > 0 && truth->m_frame_index != -1) {
        for (GroundTruePoint* p = truth->begin_subset(); p; p = truth->next_in_subset())
            draw_truth_label(dst, p->x, p->y, p->object_id, *g, tracker_colours::truth_record_ink);
    }
    if (scene && scene->begin_objects()) {
        for (CvImageGenerator_MotionObject* o = scene->next_object(); o; o = scene->next_object())
            draw_truth_label(dst, o->state.x, o->state.y, o->id, *g, tracker_colours::truth_scene_ink);
    }
}
