#pragma once
// Estimation, scoring against ground truth and particle-set data of
// tracker_interface (included by tracker_interface.h).
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/c_numeric.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "scenes/CvImageGenerator.h"

// ---------------------------------------------------------------------------
// Estimation
//
// Every target's estimate becomes the weighted mean of its particles' centre,
// velocity and scale (range form: the particles of its range; joint form: its
// sub-particle of every joint sample, unweighted when estimation_switch is
// set). The velocity sums start at 2^-23, the velocity of a new particle. A
// copy of the estimate joins the history, which keeps the last `limit`
// entries. When the weights of a target sum to 0 or to no finite number, the
// plain mean of the same particles stands in; a target without particles keeps
// its previous estimate. The estimate's other fields (rectangle, likelihood,
// weight) keep their values.

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::estimate_targets() {
    std::vector<record*>& list = targets();
    for (std::size_t t = 0; t < list.size(); ++t) {
        record& r = *list[t];
        particle& e = r.estimate;
        const particle previous = e;
        auto reset = [&]() {
            e.x = e.y = e.sx = e.sy = 0.f;
            e.vx = e.vy = kWeightFloor;
            r.estimate_weight_sum = 0.0;
        };
        auto add_plain = [&](const particle& s) {
            e.x += s.x;
            e.y += s.y;
            e.vx += s.vx;
            e.vy += s.vy;
            e.sx += s.sx;
            e.sy += s.sy;
            e.target = s.target;
            r.estimate_weight_sum += 1.0;
        };
        // Visits the particles of this target in order.
        auto for_each_particle = [&](auto visit) {
            if constexpr (!joint_form) {
                m_prototype.select_subset(r.start_index, nullptr);
                particle** index = m_prototype.m_sample_index;
                const int n = r.particle_count;
                if (!index || r.start_index < 0 || r.start_index + n > m_prototype.m_max_sample_size) return;
                for (int i = 0; i < n; ++i) visit(*index[r.start_index + i]);
            } else {
                particle** index = m_prototype.m_sample_index;
                const int J = m_prototype.m_joint_sample_count;
                if (!index || int(t) >= m_prototype.m_joint_particle_size) return;
                for (int d = 0; d < J; ++d) visit(index[d][t]);
            }
        };

        reset();
        const bool weighted = !joint_form || estimation_switch == 0;
        if (weighted)
            for_each_particle([&](const particle& s) { accumulate_estimate(r, s); });
        else
            for_each_particle(add_plain);
        if (!(r.estimate_weight_sum > 0.0 && std::isfinite(r.estimate_weight_sum))) {
            reset();
            for_each_particle(add_plain);
        }
        if (r.estimate_weight_sum > 0.0) {
            const float f = float(1.0 / r.estimate_weight_sum);
            scale_particle_state(e, f);
        } else {
            e = previous;
            r.estimate_weight_sum = 0.0;
        }

        auto& history = r.estimate_history;
        if (history.limit > 0) {
            while (int(history.entries.size()) >= history.limit) history.entries.pop_front();
            history.entries.push_back(e);
        }
        r.estimate_pointer = &r.estimate;
    }
}

// ---------------------------------------------------------------------------
// Scoring
//
// check_tracking matches every ground-truth object of the frame (the
// ground-truth set's records of its current frame when the set holds any,
// else the synthetic scene's objects) to the nearest target estimate and
// returns the frame's mean distance; an object without a target costs its
// tolerance T (the larger side of a scene object, the set's tolerance for a
// record). -1.0 when there is no ground truth at all; 0.0 when the source has
// nothing for this frame. With report_level >= 1 an object further than T is
// lost (a note, no match); with report_level >= 2 a target nearest to a second
// object prints a heavy-occlusion note. Targets take at most one record per
// frame; scene objects may share a target.

template <class prototype, class particle, class record>
double tracker_interface<prototype, particle, record>::check_tracking(cv::Mat* /*image*/, CvImageGenerator* scene,
                                                                      CvGroundTrueDataSet* truth) {
    if (!scene && !truth) return -1.0;
    const bool scene_has_objects = scene && !scene->targets.empty();
    int frame = scene_has_objects ? scene->frame_counter : 0;
    const bool use_set = truth && truth->count() > 0;
    const bool use_scene = !use_set && scene_has_objects;
    if (use_set)
        frame = truth->m_frame_index;
    else if (!use_scene)
        return -1.0;

    if (use_scene)
        for (const auto& o : scene->targets) {
            scene_object_match& m = scene_matches[o->id];
            m.previous_matched_target_id = m.matched_target_id;
            m.matched_target_id = -1;
        }
    for (record* r : targets()) r->ground_truth_id = -1;
    frame_error_sum = 0.0;
    objects_counted = 0;

    auto visit = [&](double gx, double gy, double T, int object_id, int* match) {
        double best = 3.4028234663852886e38;
        record* nearest = nullptr;
        for (record* r : targets()) {
            if (use_set && r->ground_truth_id != -1) continue;
            const double dx = gx - double(r->estimate.x), dy = gy - double(r->estimate.y);
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                nearest = r;
            }
        }
        const double e = nearest ? best : T;
        frame_error_sum += e;
        ++objects_counted;
        const bool lost = report_level >= 1 && e > T;
        if (lost)
            tracker_detail::print_lost_note(name(), frame, object_id);
        else
            *match = nearest ? nearest->id : -1;
        if (nearest && nearest->ground_truth_id >= 0 && report_level >= 2) {
            tracker_detail::print_occlusion_note(name(), frame, nearest->id);
            for (const record* r : targets())
                if (r->ground_truth_id == object_id) tracker_detail::print_occlusion_target(r->id);
        }
        if (!lost && nearest) nearest->ground_truth_id = object_id;
    };

    if (use_scene) {
        if (scene->begin_objects())
            for (CvImageGenerator_MotionObject* o = scene->next_object(); o; o = scene->next_object())
                visit(o->state.x, o->state.y, double(std::max(o->width, o->height)), o->id,
                      &scene_matches[o->id].matched_target_id);
    } else if (truth->m_frame_index != -1) {
        for (GroundTruePoint* p = truth->begin_subset(); p; p = truth->next_in_subset())
            visit(double(p->x), double(p->y), double(truth->m_tolerance), p->object_id, &p->spare);
    }

    if (objects_counted == 0) return 0.0;
    const double mean = frame_error_sum / objects_counted;
    ++frames_counted;
    sum_of_frame_errors += mean;
    return mean;
}

// Every change of a target's matched ground-truth object since the last count
// is one identity switch, also to and from -1. Targets whose particle cloud
// overlaps another target's in this step are passed over until it clears.
template <class prototype, class particle, class record>
int tracker_interface<prototype, particle, record>::count_changed_objects(cv::Mat* image) {
    for (record* r : targets()) {
        if (r->has_neighbours) continue;
        if (r->ground_truth_id == r->last_ground_truth_id) continue;
        r->last_ground_truth_id = r->ground_truth_id;
        ++identity_switches;
        if (image && !image->empty()) {
            const tracker_box b = estimate_box(*r);
            cv::rectangle(*image, cv::Point(b.x0, b.y0), cv::Point(b.x1, b.y1), tracker_colours::switch_paint,
                          cv::FILLED, cv::LINE_8, 0);
        }
    }
    return identity_switches;
}

// ---------------------------------------------------------------------------
// Particle-set data
//
// The target's particles binned into 2-pixel cells over their bounding box:
// x0 = floor(min x), nx = trunc((ceil(max x) - x0) / 2 + 2), likewise y. One
// block per column of cells, one line per cell "x y weight likelihood-share
// interaction-share overlap-share", each block followed by an empty line
// (gnuplot's grid layout). Particles with a non-finite position or value are
// left out; a side of the grid has at most kParticleGridMaxCells cells and
// particles beyond it are left out too. A share whose total is 0 is written 0.

template <class prototype, class particle, class record>
int tracker_interface<prototype, particle, record>::write_particle_set(std::FILE* file, int target_id) {
    if constexpr (!tracker_detail::has_interaction_sum<particle>::value ||
                  !tracker_detail::has_overlap_sum<particle>::value) {
        (void)file;
        (void)target_id;
        return 0;  // only particles with both accumulators have these data
    } else {
        if (!file || m_prototype.m_joint_particle_size != 1) return 0;
        record* target = nullptr;
        for (record* r : targets())
            if (r->id == target_id) {
                target = r;
                break;
            }
        if (!target) return 0;
        m_prototype.select_subset(target->start_index, nullptr);
        const particle* p = m_prototype.m_current_sample;
        int n = p ? target->particle_count : 0;
        if (target->start_index < 0 || target->start_index + n > m_prototype.m_max_sample_size) n = 0;

        auto usable = [](const particle& q) {
            return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.weight) && std::isfinite(q.likelihood) &&
                   std::isfinite(q.interaction_sum) && std::isfinite(q.overlap_sum);
        };
        double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
        bool first = true;
        for (int i = 0; i < n; ++i) {
            if (!usable(p[i])) continue;
            const double x = p[i].x, y = p[i].y;
            if (first) {
                min_x = max_x = x;
                min_y = max_y = y;
                first = false;
            } else {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
        }
        const double x0 = std::floor(min_x), y0 = std::floor(min_y);
        const double cells_x = std::trunc((std::ceil(max_x) - x0) * 0.5 + 2.0);
        const double cells_y = std::trunc((std::ceil(max_y) - y0) * 0.5 + 2.0);
        const int nx = int(std::min(cells_x, double(kParticleGridMaxCells)));
        const int ny = int(std::min(cells_y, double(kParticleGridMaxCells)));

        struct cell {
            float x, y;
            float weight = 0.f, likelihood = 0.f, interaction = 0.f, overlap = 0.f;
        };
        std::vector<cell> grid(std::size_t(nx) * std::size_t(ny));
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j) {
                cell& c = grid[std::size_t(i) * ny + j];
                c.x = float(x0 + 2.0 * i);
                c.y = float(y0 + 2.0 * j);
            }

        double total_likelihood = 0.0, total_interaction = 0.0, total_overlap = 0.0;
        for (int k = 0; k < n; ++k) {
            const particle& q = p[k];
            if (!usable(q)) continue;
            const double M = std::nearbyint((double(q.x) - x0) / 2.0);
            const double N = std::nearbyint((double(q.y) - y0) / 2.0);
            if (!(M >= 0 && M < nx && N >= 0 && N < ny)) continue;
            const int i = int(M), j = int(N);
            cell& c = grid[std::size_t(i) * ny + j];
            const float ex = float(x0 + 2.0 * i), ey = float(y0 + 2.0 * j);
            if (c.x != ex) tracker_detail::print_grid_note('x', c.x, ex);
            if (c.y != ey) tracker_detail::print_grid_note('y', c.y, ey);
            c.weight += q.weight;
            c.likelihood += q.likelihood;
            c.interaction += q.interaction_sum;
            c.overlap += q.overlap_sum;
            total_likelihood += q.likelihood;
            total_interaction += q.interaction_sum;
            total_overlap += q.overlap_sum;
        }

        auto share = [](float part, double total) { return total != 0.0 ? double(part) / total : 0.0; };
        for (int i = 0; i < nx; ++i) {
            for (int j = 0; j < ny; ++j) {
                const cell& c = grid[std::size_t(i) * ny + j];
                plot_data_printf(file, "%g %g %g %g %g %g\n", double(c.x), double(c.y), double(c.weight),
                                 share(c.likelihood, total_likelihood), share(c.interaction, total_interaction),
                                 share(c.overlap, total_overlap));
            }
            plot_data_printf(file, "\n");
        }
        return target_id;
    }
}
