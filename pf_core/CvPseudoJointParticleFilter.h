#pragma once
// Pseudo-joint particle filter: an independent particle filter per target,
// then an interaction between targets whose particle clouds overlap.
// Before the step, prepare_interaction finds each target's neighbours (and,
// when m_adaptive_sharpness is set, an estimate particle and one sharpness per
// neighbour); after it, each target gets a quantile table of its weighted
// particles through which interaction_step draws particles by weight and lets
// the drawn particles of neighbours repel each other (m_potential).
//
// A tracker derives from CvPseudoJointParticleFilter<particle,
// tracker_global_parameter, record>, fills in the hooks of CvParticleFilter,
// and may replace interaction_step(iterations). Its front end allocates every
// record's quantile table (allocate_quantile_table(m_quantile_mask + 1)) and
// gives m_target_random one stream per target slot.
#include <algorithm>
#include <cmath>
#include <vector>

#include "pf_core/CvParticleFilter.h"
#include "pf_core/target_colour_model.h"
#include "pf_core/tracker_potential.h"
#include "platform/chunk_pool.h"

template <class particle, class global, class record>
class CvPseudoJointParticleFilter : public CvParticleFilter<particle, global, record> {
    using filter = CvParticleFilter<particle, global, record>;

public:
    using filter::m_current_sample;
    using filter::m_target_records;

    tracker_potential m_potential;
    int m_adaptive_sharpness = 1;
    int m_symmetric_neighbours = 1;
    CvRandomGenerator m_target_random;  // stream j serves the j-th record of the list
    int m_quantile_mask = 0;            // K: tables of K + 1 entries, draws use value & K
    int m_interaction_iterations = 5000;
    int m_particles_per_target = 0;
    int m_max_targets = 0;

    CvPseudoJointParticleFilter() = default;

    // --- hook (slot 8)
    // Default interaction: per iteration, every target draws one particle
    // through its quantile table; a drawn particle with neighbours collects the
    // product of its potentials against the neighbours' drawn particles (when
    // some pair overlaps), else its prior potential. Afterwards every particle's
    // weight is its collected sum.
    virtual void interaction_step(int iterations) {
        const int K = m_quantile_mask;
        const int streams = m_target_random.m_stream_count;
        for (int it = 0; it < iterations; ++it) {
            for (std::size_t j = 0; j < m_target_records.size(); ++j) {
                record* r = m_target_records[j];
                if (int(j) >= streams || !has_table(r)) {
                    r->drawn_particle = nullptr;
                    continue;
                }
                const uint32_t v = CvRandomGenerator::step(m_target_random.m_state[j]);
                r->drawn_particle = r->quantile_table[v & uint32_t(K)];
            }
            for (record* a : m_target_records) {
                particle* d = a->drawn_particle;
                if (!d) continue;
                double add = d->prior_potential;
                if (!a->neighbours.empty()) {
                    double L = 1.0;
                    bool overlap = false;
                    for (std::size_t k = 0; k < a->neighbours.size(); ++k) {
                        if (m_adaptive_sharpness && k < a->neighbour_sharpness.size())
                            m_potential.sharpness = a->neighbour_sharpness[k];
                        m_potential.last_overlap = 0;
                        L *= m_potential.calc(*d, a->neighbours[k]->drawn_particle);
                        if (m_potential.last_overlap != 0) overlap = true;
                    }
                    if (overlap) add = L;
                }
                d->interaction_sum = float(double(d->interaction_sum) + add);
            }
        }
        for (record* r : m_target_records) {
            this->select_subset(r->start_index, nullptr);
            for (int i = 0; i < r->particle_count; ++i)
                m_current_sample[i].weight = m_current_sample[i].interaction_sum;
        }
    }

    // The pseudo-joint step.
    int process_samples(int start, int count = -1) override {
        prepare_interaction();
        filter::process_samples(start, count);
        if (!m_target_records.empty() && m_interaction_iterations > 0) {
            // Each table reads and writes only its own target's storage.
            const int targets = int(m_target_records.size());
            platform::run_chunks(targets, std::max(1, std::min(processor_count, targets)),
                                 [this](int j, int) { build_quantile_table(m_target_records[std::size_t(j)]); });
            interaction_step(m_interaction_iterations);
        }
        return 1;
    }

    // Quantile table of a record's range (particles in buffer order): entry i
    // is the first particle whose running weight exceeds i * sum / K; entries
    // left over point at the range's first particle. Records without a table
    // of K + 1 entries are left alone.
    void build_quantile_table(record* r) {
        const int K = m_quantile_mask;
        if (!has_table(r)) return;
        particle* p = this->m_sample_buf + r->start_index;
        particle** table = r->quantile_table;
        const int n = r->particle_count;
        double sum = 0.0;
        bool rising = true;  // no weight below 0 (nor NaN): the running sum never falls
        for (int j = 0; j < n; ++j) {
            const float w = p[j].weight;
            sum += w;
            rising &= w >= 0.f;
        }
        const double step = sum / K;
        if (rising && step > 0.0 && step < HUGE_VAL) {  // (no particle: a step of 0)
            // Then whether running_j > i * step holds falls from true to
            // false once as i grows, and entry i is the first particle j
            // whose own bound g_j (the first i for which it fails) lies
            // beyond i: the number of particles with g_j <= i. Counting the
            // bounds and summing them up fills the table without the
            // unforeseeable branches of the loop below (same entries).
            thread_local std::vector<int> bounds;
            bounds.assign(std::size_t(K) + 2, 0);
            int* count = bounds.data();
            double running = 0.0;
            for (int j = 0; j < n; ++j) {
                running += p[j].weight;
                const double q = running / step;  // near the bound; settled by the test itself
                int g = q < double(K) + 1.0 ? int(std::ceil(q)) : K + 1;
                while (g > 0 && !(running > (g - 1) * step)) --g;
                while (g <= K && running > g * step) ++g;
                ++count[g];
            }
            int first = 0;
            for (int i = 0; i <= K; ++i) {
                first += count[i];
                table[i] = first < n ? &p[first] : &p[0];
            }
            return;
        }
        int i = 0;
        double running = 0.0;
        for (int j = 0; i <= K && j < n; ++j) {
            running += p[j].weight;
            while (i <= K && running > i * step) table[i++] = &p[j];
        }
        for (; i <= K; ++i) table[i] = &p[0];
    }

    // Bounding boxes, estimate particles, interaction accumulators and
    // neighbour lists of every record.
    void prepare_interaction() {
        for (record* r : m_target_records) {
            this->select_subset(r->start_index, nullptr);
            particle* p = m_current_sample;
            const int n = r->particle_count;
            cover_particle_boxes(r->bounding_box, p, n);
            if (m_adaptive_sharpness && n >= 1) build_estimate_particle(r, p, n);
            r->first_particle = p;
            for (int i = 0; i < n; ++i) {
                p[i].interaction_sum = kWeightFloor;
                p[i].prior_potential = m_potential.calc(p[i], static_cast<const particle*>(nullptr));
            }
            r->has_neighbours = 0;
        }
        const std::size_t count = m_target_records.size();
        for (std::size_t ia = 0; ia < count; ++ia) {
            record* a = m_target_records[ia];
            a->neighbours.clear();
            if (m_adaptive_sharpness) a->neighbour_sharpness.clear();
            this->select_subset(a->start_index, nullptr);
            for (std::size_t ib = m_symmetric_neighbours ? 0 : ia; ib < count; ++ib) {
                record* b = m_target_records[ib];
                if (b->id == a->id) continue;
                if (overlap_area(a->bounding_box, b->bounding_box) == 0) continue;
                a->has_neighbours = b->has_neighbours = 1;
                a->neighbours.push_back(b);
                if (m_adaptive_sharpness) {
                    int missing = 0;
                    for (int i = 0; i < a->particle_count; ++i)
                        if (overlap_area(m_current_sample[i].rect, b->estimate_particle.rect) == 0) ++missing;
                    const double fraction = a->particle_count > 0 ? double(missing) / a->particle_count : 0.0;
                    a->neighbour_sharpness.push_back(m_potential.threshold_of_sharpness < fraction
                                                         ? m_potential.base_sharpness
                                                         : m_potential.min_sharpness);
                }
            }
        }
    }

protected:
    bool has_table(const record* r) const {
        return r->quantile_table && r->quantile_size >= m_quantile_mask + 1 && m_quantile_mask >= 0;
    }

    // Weighted mean of the range's particles from the second one on (the
    // first supplies every field that is not averaged). With fewer than two
    // particles, or weights that sum to 0, the estimate is the first particle
    // itself. Its box is rebuilt from the centre and scale, unclipped.
    void build_estimate_particle(record* r, const particle* p, int n) {
        particle e = p[0];
        double sw = 0.0;
        float x = 0.f, y = 0.f, sx = 0.f, sy = 0.f, vx = kWeightFloor, vy = kWeightFloor;
        for (int i = 1; i < n; ++i) {
            const float w = p[i].weight;
            sw += w;
            x += p[i].x * w;
            y += p[i].y * w;
            sx += p[i].sx * w;
            sy += p[i].sy * w;
            vx += p[i].vx * w;
            vy += p[i].vy * w;
        }
        if (sw > 0.0 && std::isfinite(sw)) {
            const float scale = float(1.0 / sw);
            e.x = x * scale;
            e.y = y * scale;
            e.sx = sx * scale;
            e.sy = sy * scale;
            e.vx = vx * scale;
            e.vy = vy * scale;
        }
        const float wp = r->base_width * e.sx;
        const float hp = r->base_height * e.sy;
        const int w = int(std::lrint(wp));
        const int h = int(std::lrint(hp));
        const int x0 = int(std::lrint(double(e.x) - 0.5 * double(wp)));
        const int y0 = int(std::lrint(double(e.y) - 0.5 * double(hp)));
        e.box = cv::Rect(x0, y0, w, h);
        e.rect.set(x0, y0, w, h);
        r->estimate_particle = e;
    }
};
