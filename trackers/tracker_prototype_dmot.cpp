#include "trackers/tracker_prototype_dmot.h"

#include <cmath>

#include "platform/console.h"

int dmot_parameters_pending = 1;

tracker_prototype_dmot::tracker_prototype_dmot() { m_symmetric_neighbours = 0; }

void tracker_prototype_dmot::build_estimate(record& r, const particle* p, int n) {
    if (n < 1 || p == nullptr) return;
    particle e = p[0];
    e.x = e.y = 0.f;
    e.vx = e.vy = kWeightFloor;
    e.sx = e.sy = 0.f;
    double total = 0.0;
    for (int i = 1; i < n; ++i) {
        const float w = p[i].weight;
        e.x += w * p[i].x;
        e.y += w * p[i].y;
        e.vx += w * p[i].vx;
        e.vy += w * p[i].vy;
        e.sx += w * p[i].sx;
        e.sy += w * p[i].sy;
        total += w;
    }
    const float f = static_cast<float>(1.0 / total);
    if (total > 0.0 && std::isfinite(f)) {
        scale_particle_state(e, f);
    } else {
        e.x = p[0].x;
        e.y = p[0].y;
        e.vx = p[0].vx;
        e.vy = p[0].vy;
        e.sx = p[0].sx;
        e.sy = p[0].sy;
    }
    const float wp = r.base_width * e.sx;
    const float hp = r.base_height * e.sy;
    const int left = tracker_round_pixel(e.x - 0.5f * wp);
    const int top = tracker_round_pixel(e.y - 0.5f * hp);
    const int width = tracker_round_pixel(wp);
    const int height = tracker_round_pixel(hp);
    e.box = cv::Rect(left, top, width, height);
    e.rect.set(left, top, width, height);
    r.estimate_particle = e;
}

int tracker_prototype_dmot::process_samples(int /*start*/, int /*count*/) {
    if (m_target_records.empty()) return 0;
    if (dmot_parameters_pending) {
        platform::console_printf("DMOT parameters: K=%d\n", dmot_iterations);
        dmot_parameters_pending = 0;
    }
    // Prediction: resample, noise and transition of every target.
    move_all_targets();
    if (m_use_pre_observation) on_pre_observation();

    // Weighting: observation, sorted pointer slice, bounding box, normalised
    // weights and estimate (all in storage order).
    observe_all_targets(true);
    for (record* r : m_target_records) {
        const int n = r->particle_count;
        select_subset(r->start_index, r);
        particle* p = m_current_sample;
        range_bounding_box(r->bounding_box, p, n);
        if (n < 1) continue;
        normalise_range_weights(p, n);
        build_estimate(*r, p, n);
    }

    // Neighbour lists: every pair whose bounding boxes share a pixel stands in
    // both lists.
    for (record* t : m_target_records) {
        t->neighbours.clear();
        for (record* u : m_target_records)
            if (u->id != t->id && overlap_area(t->bounding_box, u->bounding_box) != 0) t->neighbours.push_back(u);
    }

    // Interaction, pair by pair; later pairs start from what earlier ones left.
    if (m_products.size() < static_cast<std::size_t>(m_max_sample_size))
        m_products.resize(static_cast<std::size_t>(m_max_sample_size));
    for (record* t : m_target_records)
        for (record* u : t->neighbours)
            for (int k = 0; k < dmot_iterations; ++k) interact(t, u);
    return 1;
}

// One iteration of the pair (t, u). A correction whose weights all underflow
// to 0 carries no information and leaves that target's weights as they were.
void tracker_prototype_dmot::interact(record* t, record* u) {
    const int nt = t->particle_count;
    const int nu = u->particle_count;
    if (nt < 1 || nu < 1) return;

    // 1. t's particles against u's estimate, kept aside in interaction_sum.
    select_subset(t->start_index, t);
    particle* tp = m_current_sample;
    for (int i = 0; i < nt; ++i)
        tp[i].interaction_sum =
            static_cast<float>(m_potential.calc(tp[i], &u->estimate_particle) * static_cast<double>(tp[i].weight));

    // 2. u's particles against t's estimate (before t's update).
    select_subset(u->start_index, u);
    particle* up = m_current_sample;
    float* product = m_products.data() + u->start_index;
    double sum = 0.0;
    for (int q = 0; q < nu; ++q) {
        product[q] =
            static_cast<float>(static_cast<double>(up[q].weight) * m_potential.calc(up[q], &t->estimate_particle));
        sum += product[q];
    }
    if (sum > 0.0 && std::isfinite(sum))
        for (int q = 0; q < nu; ++q) up[q].weight = static_cast<float>(product[q] / sum);
    build_estimate(*u, up, nu);

    // 3. t's weights from step 1.
    select_subset(t->start_index, t);
    sum = 0.0;
    for (int i = 0; i < nt; ++i) sum += tp[i].interaction_sum;
    if (sum > 0.0 && std::isfinite(sum))
        for (int i = 0; i < nt; ++i) tp[i].weight = static_cast<float>(tp[i].interaction_sum / sum);
    build_estimate(*t, tp, nt);
}
