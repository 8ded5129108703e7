/*
 * Paints a tracker's state onto a picture: particles and estimate histories first, then neighbour
 * links or detection candidates over them, with target boxes and truth labels as separate calls.
 * Two visitors, one for particles and one for history segments, choose what is drawn, so the
 * direct path and the collected multi-threaded path walk the same items. The collected path fills
 * m_drawing with one group per target and returns false when it meets something it cannot take,
 * upon which the caller draws directly. Direct particle drawing reads the prototype's current
 * subset, so a subset must be selected first. Estimates are read as they stand in the records, so
 * estimation belongs before drawing.
 */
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
#include <atomic>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "platform/chunk_pool.h"
#include "platform/threads.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "scenes/CvImageGenerator.h"
#include "scenes/DetectionPoint.h"

// Joins the particle's own state with the base size held by its target, because a particle carries
// only scales. The result has no template types, so the shape functions can work without knowing
// the particle or record class.
template <class prototype, class particle, class record>
tracker_particle_geometry tracker_interface<prototype, particle, record>::geometry_of(const particle& p,
                                                                                      const record& t) {
    tracker_particle_geometry g;
    g.cx = p.x;
    g.cy = p.y;
    g.vx = p.vx;
    g.vy = p.vy;
    g.sx = p.sx;
    g.sy = p.sy;
    g.bw = t.base_width;
    g.bh = t.base_height;
    return g;
}

// A particle without an owner link is skipped, since style, base size, label region and id all
// come from the target. A mode other than the three tested here draws nothing.
template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_one_particle(const particle& p, cv::Mat& dst, int mode,
                                                                       int colour_flag, const cv::Scalar& colour,
                                                                       int size, float value, const char* suffix) {
    const record* t = p.target;
    if (!t) return;
    const tracker_particle_geometry g = geometry_of(p, *t);
    const cv::Scalar& c = colour_flag == 0 ? t->colour : colour;
    if (mode == particle_draw_own_style) {
        draw_particle_shape(dst, t->particle_style, g, c, size, value);
    } else if (mode == particle_draw_given_style) {
        // In this mode size serves twice: as the style number and as the size argument of the
        // shape.
        draw_particle_shape(dst, size, g, c, size, value);
    } else if (mode == particle_draw_box_label) {
        const tracker_box b = tracker_box_of(g.cx, g.cy, g.sx, g.sy, g.bw, g.bh);
        // OpenCV fills a rectangle whose thickness is negative, so the clamp to 0 keeps this an
        // outline.
        cv::rectangle(dst, cv::Point(b.x0, b.y0), cv::Point(b.x1, b.y1), colour, std::max(size, 0), cv::LINE_8, 0);
        // snprintf cuts a long suffix to fit the buffer, so the label may be shortened but cannot
        // overrun it.
        char text[96];
        if (suffix)
            std::snprintf(text, sizeof text, "%d %s", t->id, suffix);
        else
            std::snprintf(text, sizeof text, "%d", t->id);
        if (t->global) draw_box_label(dst, b.x1, b.y0, text, t->region, *t->global);
    }
}

// Each entry gives a segment from itself back to the entry before it. The first entry is its own
// predecessor, so a history of one still yields a zero-length segment, a dot. For entries A, B, C
// the segments are A-A, B-A and C-B. A limit of 0 means no history is kept, and nothing is
// visited.
template <class prototype, class particle, class record>
template <class Visit>
void tracker_interface<prototype, particle, record>::visit_history_segments(
    const tracker_estimate_history<particle>& history, int dim, Visit&& visit) {
    if (history.limit == 0 || history.entries.empty()) return;
    const particle* previous = &history.entries.front();
    for (const particle& e : history.entries) {
        const particle& before = *previous;
        // Moved on before the owner test, so an entry without a target loses its own segment but
        // still serves as the end point of the next one: with B ownerless, A, B, C gives A-A and
        // C-B.
        previous = &e;
        if (!e.target) continue;
        cv::Scalar colour = e.target->colour;
        // Channel 2 is red in OpenCV's BGR order. Any non-zero red becomes exactly 80, while a
        // colour without red stays as it is; only the local copy changes, not the target's colour.
        if (dim && colour[2] != 0) colour[2] = 80;
        visit(cv::Point(truncate_to_pixel(e.x), truncate_to_pixel(e.y)),
              cv::Point(truncate_to_pixel(before.x), truncate_to_pixel(before.y)), colour);
    }
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_history(const tracker_estimate_history<particle>& history,
                                                                  cv::Mat& dst, int thickness, int dim) {
    visit_history_segments(history, dim, [&](cv::Point from, cv::Point to, const cv::Scalar& colour) {
        cv::line(dst, from, to, colour, thickness, cv::LINE_8, 0);
    });
}

// The pixels come from global.image, the frame last stored by do_tracking or add_one_target, and
// the place from last_update_box, so both must still belong together when this is called.
template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_colour_model(const record& r, cv::Mat& dst,
                                                                       const tracker_global_parameter& global) {
    draw_colour_model_parts(dst, global.image, r.last_update_box, r.colour_model, r.colour_model_bottom,
                            r.colour_model_top);
}

// Each index entry points at the first particle of a sample, and a joint sample's J sub-particles
// lie contiguously behind it. The method only reads the prototype and takes its start as an
// argument, which lets several threads run it at once for different targets as long as nobody
// changes the samples.
template <class prototype, class particle, class record>
template <class Visit>
void tracker_interface<prototype, particle, record>::visit_particles_from(particle** P, int n, int target_id,
                                                                          Visit&& visit) const {
    if (n <= 0) return;
    if (!P || !m_prototype.m_sample_index) return;
    // Never read past the end of the particle-pointer array.
    const long long left = (long long)m_prototype.m_max_sample_size - (P - m_prototype.m_sample_index);
    // With 1000 index entries and P at entry 950, a request for 100 is cut to 50; a start beyond
    // the end gives 0 and the loops do not run.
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
    // The position of the target is looked up in the first sample only and reused for the rest,
    // which relies on every joint sample keeping its sub-particles in the same target order. k
    // stays 0 when no sub-particle matches.
    int k = 0;
    if (P[0])
        for (int q = 0; q < J; ++q)
            if (P[0][q].target && P[0][q].target->id == target_id) k = q;
    for (int d = 0; d < n; ++d)
        if (P[d]) visit(P[d][k]);
}

// Starts from m_current_index, so select_subset must have been called for the wanted target;
// otherwise the particles of whichever subset was selected last are drawn.
template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_target_particles(cv::Mat& dst, int n, int target_id) {
    if (dst.empty()) return;
    const cv::Scalar none;
    visit_particles_from(m_prototype.m_current_index, n, target_id, [&](const particle& p) {
        draw_one_particle(p, dst, particle_draw_own_style, 0, none, 1, -1.f, nullptr);
    });
}

template <class prototype, class particle, class record>
bool tracker_interface<prototype, particle, record>::collect_particle_drawing(const cv::Mat& dst, int threads,
                                                                              int thickness, int dim) {
    // The pass below does pointer arithmetic on the sample index, so missing buffers are refused
    // before any thread starts.
    if (dst.type() != CV_8UC3 || !m_prototype.m_sample_buf || !m_prototype.m_sample_index) return false;
    const std::vector<record*>& list = targets();
    const int count = int(list.size());
    m_drawing.begin(dst, count);
    // The outlines of each target in a piece of its own (reading the
    // particles is most of the work); any other style stops the drawing.
    std::atomic<bool> drawable{true};
    // Chunk j writes only to groups[j], so the pieces need no lock, and the group order follows
    // the target list whichever thread finishes first. The target list must not change while the
    // pass runs.
    platform::run_chunks(count, threads, [&](int j, int) {
        const record* r = list[std::size_t(j)];
        std::vector<particle_outline>& out = m_drawing.groups[std::size_t(j)];
        const int n = drawn_sample_count(*r);
        // The index entries select_subset(r->start_index) makes current.
        visit_particles_from(m_prototype.m_sample_index + r->start_index, n, -1, [&](const particle& p) {
            const record* t = p.target;
            if (!t) return;
            // The return leaves only this one visit; the pass runs on and the flag is tested once
            // it has finished. Relaxed order is enough because the flag guards no other data.
            if (t->particle_style != style_outline) {
                drawable.store(false, std::memory_order_relaxed);
                return;
            }
            particle_outline o;
            if (particle_outline_of(dst, geometry_of(p, *t), t->colour, o)) out.push_back(o);
        });
    });
    if (!drawable.load()) return false;
    // The histories in drawing order, and the subsets selected as drawing
    // them one after the other leaves them.
    for (int j = 0; j < count; ++j) {
        record* r = list[std::size_t(j)];
        // Done on the calling thread after the pass, so the last target's subset ends up current,
        // just as after direct drawing.
        m_prototype.select_subset(r->start_index, nullptr);
        if (thickness > 0) {
            // After the first refused line the remaining segments are skipped, and the whole
            // collection is given up rather than drawn without part of a history.
            bool added = true;
            visit_history_segments(r->estimate_history, dim,
                                   [&](cv::Point from, cv::Point to, const cv::Scalar& colour) {
                                       if (added) added = m_drawing.add_line(j, from, to, colour, thickness);
                                   });
            if (!added) return false;
        }
    }
    return true;
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_particles_to_dst(cv::Mat& dst) {
    if (targets().empty() || dst.empty()) return;
    const int mode = display_mode;
    const int thickness = mode == display_history || mode == display_dimmed_history ? 2
                          : mode == display_thin_history                            ? 1
                                                                                    : 0;
    const int dim = mode == display_dimmed_history ? 1 : 0;
    // With several threads, every target's particles (outlines) and history
    // are collected in drawing order and drawn in bands of rows; a style
    // other than the outline draws the usual way.
    const int threads = platform::chunk_pool::shared().allowance(platform::thread_count());
    // The tests run left to right, so the collection is built only when particles are wanted and
    // more than one thread is allowed. If it returns false, the branch below starts over from the
    // first target.
    if (mode != display_links_only && threads > 1 && collect_particle_drawing(dst, threads, thickness, dim)) {
        draw_particles(dst, m_drawing);
    } else {
        for (record* r : targets()) {
            // Selected even in the links-only mode, so the current subset after drawing does not
            // depend on the display mode.
            m_prototype.select_subset(r->start_index, nullptr);
            const int n = drawn_sample_count(*r);
            if (mode == display_links_only) continue;
            draw_target_particles(dst, n, -1);
            if (thickness > 0) draw_history(r->estimate_history, dst, thickness, dim);
        }
    }
    const double lower = lower_adaptive_sharpness();
    // A second loop over the targets, so that links and candidates lie on top of the particles of
    // all targets and not just of those drawn earlier.
    for (record* r : targets()) {
        const cv::Point from(truncate_to_pixel(r->estimate.x), truncate_to_pixel(r->estimate.y));
        if (!r->neighbours.empty() && mode != display_no_links && mode != display_candidates) {
            for (std::size_t k = 0; k < r->neighbours.size(); ++k) {
                const record* nb = r->neighbours[k];
                if (!nb) continue;
                const cv::Point to(truncate_to_pixel(nb->estimate.x), truncate_to_pixel(nb->estimate.y));
                // A neighbour without a stored sharpness counts as normal. With a bound of 0.8, a
                // sharpness of 0.9 gives the thin normal link and 0.5 the thick strong one.
                const bool normal = k >= r->neighbour_sharpness.size() || r->neighbour_sharpness[k] > lower;
                if (normal)
                    cv::line(dst, from, to, tracker_colours::link_normal, 1, cv::LINE_8, 0);
                else
                    cv::line(dst, from, to, tracker_colours::link_strong, 2, cv::LINE_8, 0);
            }
        }
        if (mode == display_candidates) {
            for (const detection_candidate& c : r->candidates) {
                // Both tests are needed before the dereference below: an entry may be unassigned
                // or have no detection behind it.
                if (!c.assigned || !c.detection) continue;
                const DetectionPoint& d = *c.detection;
                const cv::Scalar& colour = c.mark == 1   ? tracker_colours::candidate_taken
                                           : c.mark == 2 ? tracker_colours::candidate_passed
                                                         : tracker_colours::candidate_other;
                cv::rectangle(dst, cv::Point(d.x, d.y), cv::Point(d.x + d.width, d.y + d.height), colour, 2, cv::LINE_8,
                              0);
                cv::line(dst, cv::Point(truncate_to_pixel(d.rect.cx), truncate_to_pixel(d.rect.cy)), from, colour, 2,
                         cv::LINE_8, 0);
                // Painted after the box and the connecting line, so the back-projection can cover
                // parts of them.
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
        // Here -1 lets each record through; smaller ids have already been turned away above.
        if (target_id != -1 && target_id != r->id) continue;
        const tracker_box b = estimate_box(*r);
        cv::rectangle(dst, cv::Point(b.x0, b.y0), cv::Point(b.x1, b.y1), tracker_colours::box, thickness, cv::LINE_8,
                      0);
        // The longest int, a minus sign and ten digits, needs 12 bytes with the terminator, so 16
        // suffice.
        char text[16];
        std::snprintf(text, sizeof text, "%d", r->id);
        if (r->global) draw_box_label(dst, b.x1, b.y0, text, r->region, *r->global);
    }
}

// The recorded data set and the synthetic scene are independent sources: either pointer may be
// null, and when both have data both sets of labels are drawn, told apart by ink.
template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::draw_ground_truth(cv::Mat& dst, CvImageGenerator* scene,
                                                                       CvGroundTrueDataSet* truth) {
    if (target_count() < 2 || dst.empty()) return;
    const tracker_global_parameter* g = targets().front()->global;
    if (!g) return;
    // A frame index of -1 skips the records. The data set keeps the position of the walk itself,
    // so this loop moves a cursor that other users of the same object share.
    if (truth && truth->count() > 0 && truth->m_frame_index != -1) {
        for (GroundTruePoint* p = truth->begin_subset(); p; p = truth->next_in_subset())
            draw_truth_label(dst, p->x, p->y, p->object_id, *g, tracker_colours::truth_record_ink);
    }
    // begin_objects has to come before the first next_object, and a false result skips the scene
    // labels. The scene also holds its own walking position, so the loop must not be nested in
    // another walk over the same scene.
    if (scene && scene->begin_objects()) {
        for (CvImageGenerator_MotionObject* o = scene->next_object(); o; o = scene->next_object())
            draw_truth_label(dst, o->state.x, o->state.y, o->id, *g, tracker_colours::truth_scene_ink);
    }
}
