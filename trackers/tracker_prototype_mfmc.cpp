#include "trackers/tracker_prototype_mfmc.h"

#include <algorithm>
#include <cmath>

#include "platform/console.h"

int mfmc_parameters_pending = 1;

void range_bounding_box(CvRectEx& box, const tracker_particle_vexo* p, int n) {
    if (n < 1 || p == nullptr) {
        box.set(0, 0, 0, 0);
        return;
    }
    cover_particle_boxes(box, p, n);
}

bool normalise_range_weights(tracker_particle_vexo* p, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += p[i].weight;
    if (!(sum > 0.0) || !std::isfinite(sum)) return false;
    for (int i = 0; i < n; ++i) p[i].weight = static_cast<float>(p[i].weight / sum);
    return true;
}

tracker_prototype_mfmc::tracker_prototype_mfmc() { m_symmetric_neighbours = 0; }

int tracker_prototype_mfmc::process_samples(int /*start*/, int /*count*/) {
    if (m_target_records.empty()) return 0;
    if (mfmc_parameters_pending) {
        platform::console_printf("MFMC parameters: K=%d\n", mean_field_iterations);
        mfmc_parameters_pending = 0;
    }
    // Prediction: resample, noise and transition of every target.
    move_all_targets();
    if (m_use_pre_observation) on_pre_observation();
    observe_targets();
    build_neighbour_lists();
    mean_field(mean_field_iterations);
    for (record* r : m_target_records) {
        select_subset(r->start_index, r);
        sort_particles_by_weight(r->particle_count);
    }
    return 1;
}

// Observation, normalised weights (likelihood = weight), bounding box and,
// with the adaptive switch, the weighted-mean estimate particle.
void tracker_prototype_mfmc::observe_targets() {
    observe_all_targets(false);
    for (record* r : m_target_records) {
        const int n = r->particle_count;
        select_subset(r->start_index, r);
        particle* p = m_current_sample;
        if (n >= 1 && normalise_range_weights(p, n))
            for (int i = 0; i < n; ++i) p[i].likelihood = p[i].weight;
        range_bounding_box(r->bounding_box, p, n);
        if (mfmc_adaptive_alpha && n >= 1) build_estimate_particle(r, p, n);
    }
}

// Every pair whose bounding boxes share a pixel stands in both lists.
void tracker_prototype_mfmc::build_neighbour_lists() {
    for (record* t : m_target_records) {
        t->neighbours.clear();
        if (mfmc_adaptive_alpha) t->neighbour_sharpness.clear();
        select_subset(t->start_index, t);
        for (record* u : m_target_records) {
            if (u->id == t->id) continue;
            if (overlap_area(t->bounding_box, u->bounding_box) == 0) continue;
            t->neighbours.push_back(u);
            if (mfmc_adaptive_alpha)
                t->neighbour_sharpness.push_back(
                    m_potential.choose_sharpness(m_current_sample, u->estimate_particle, t->particle_count));
        }
    }
}

void tracker_prototype_mfmc::mean_field(int iterations) {
    if (iterations < 1) return;
    if (m_messages.size() < static_cast<std::size_t>(m_max_sample_size))
        m_messages.resize(static_cast<std::size_t>(m_max_sample_size));
    for (int it = 0; it < iterations; ++it) {
        // Every message of an iteration reads the weights of the previous one.
        for (record* t : m_target_records) collect_messages(t);
        for (record* t : m_target_records) {
            if (t->neighbours.empty()) continue;
            const int n = t->particle_count;
            const double* s = m_messages.data() + t->start_index;
            double sum = 0.0;
            for (int i = 0; i < n; ++i) sum += s[i];
            // All messages underflowing to 0 tell nothing: the weights stay.
            if (!(sum > 0.0) || !std::isfinite(sum)) continue;
            particle* p = m_sample_buf + t->start_index;
            for (int i = 0; i < n; ++i) p[i].weight = static_cast<float>(s[i] / sum);
        }
    }
}

void tracker_prototype_mfmc::collect_messages(record* t) {
    const int n = t->particle_count;
    if (n < 1) return;
    select_subset(t->start_index, t);
    double* s = m_messages.data() + t->start_index;
    std::fill(s, s + n, 0.0);
    const particle* tp = m_sample_buf + t->start_index;
    for (std::size_t k = 0; k < t->neighbours.size(); ++k) {
        record* u = t->neighbours[k];
        // Each neighbour's own particle count bounds its particles.
        const int m = u->particle_count;
        if (m < 1) continue;
        select_subset(u->start_index, u);
        if (mfmc_adaptive_alpha && k < t->neighbour_sharpness.size()) m_potential.sharpness = t->neighbour_sharpness[k];
        const particle* up = m_sample_buf + u->start_index;
        for (int i = 0; i < n; ++i) {
            double a = 1.0;
            // A box that misses the neighbour's bounding box misses all its
            // particles: every potential is 1 and contributes ln 1 = 0.
            if (overlap_area(tp[i].rect, u->bounding_box) != 0) {
                for (int q = 0; q < m; ++q) {
                    const double w = up[q].weight;
                    // 0 x ln(psi) counts as 0, also where psi underflows to 0.
                    if (w == 0.0) continue;
                    const double psi = m_potential.calc(tp[i], &up[q]);
                    if (psi != 1.0) a += w * std::log(psi);
                }
            }
            s[i] += std::exp(a) * static_cast<double>(tp[i].likelihood);
        }
    }
}
