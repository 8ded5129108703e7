#include "trackers/tracker_prototype_vex_jpf.h"

tracker_prototype_vex_jpf::tracker_prototype_vex_jpf() { m_symmetric_neighbours = 0; }

int tracker_prototype_vex_jpf::quantile_mask_for(int p) {
    if (p <= 200) return 1023;
    if (p <= 400) return 2047;
    if (p <= 600) return 4095;
    return 8191;
}

int tracker_prototype_vex_jpf::configure_interaction(int particles_per_target) {
    const int ok = tracker_prototype_vexo::configure_interaction(particles_per_target);
    m_quantile_mask = quantile_mask_for(particles_per_target);
    return ok;
}

void tracker_prototype_vex_jpf::interaction_step(int iterations) {
    const bool type2 = algorithm_type == 2;
    if (type2) reset_interaction_records();
    build_slots();
    joint_iterations(iterations, type2);
    combine_weights();
}

void tracker_prototype_vex_jpf::joint_iterations(int iterations, bool count_independent) {
    const std::size_t S = m_slots.size();
    if (S == 0 || iterations < 1) return;
    const uint32_t mask = static_cast<uint32_t>(m_quantile_mask);
    const interaction_slot* slots = m_slots.data();
    const int* nb = m_slot_neighbours.data();
    particle** drawn = m_drawn.data();
    unsigned char* overlapped = m_overlapped.data();

    CvRandomGenerator::Stream states[36];
    std::vector<CvRandomGenerator::Stream> more;  // only when a filter holds more than 36 targets
    CvRandomGenerator::Stream* st = states;
    if (S > 36) {
        more.resize(S);
        st = more.data();
    }
    for (std::size_t s = 0; s < S; ++s) st[s] = *m_slot_streams[s];
    // The credits accumulate in a compact array (the same float sums), so
    // that the scattered additions do not walk the whole particle buffer.
    float* credits = m_credits.data();
    for (std::size_t s = 0; s < S; ++s)
        for (uint32_t i = 0; i < slots[s].count; ++i)
            credits[slots[s].credit_offset + int(i)] = slots[s].first[i].interaction_sum;

    for (int it = 0; it < iterations; ++it) {
        for (std::size_t s = 0; s < S; ++s) drawn[s] = slots[s].table[CvRandomGenerator::step(st[s]) & mask];
        double P = 1.0;
        if (!count_independent) {
            for (std::size_t s = 0; s < S; ++s) {
                const particle& d = *drawn[s];
                for (int k = slots[s].neighbour_begin; k < slots[s].neighbour_end; ++k)
                    P *= m_potential.calc(d, drawn[nb[k]]);
            }
        } else {
            for (std::size_t s = 0; s < S; ++s) overlapped[s] = 0;
            for (std::size_t s = 0; s < S; ++s) {
                const particle& d = *drawn[s];
                for (int k = slots[s].neighbour_begin; k < slots[s].neighbour_end; ++k) {
                    P *= m_potential.calc(d, drawn[nb[k]]);
                    if (overlap_area(d.rect, drawn[nb[k]]->rect) > 0) overlapped[s] = overlapped[nb[k]] = 1;
                }
            }
            for (std::size_t s = 0; s < S; ++s)
                if (!overlapped[s]) drawn[s]->independent_count += 1;
        }
        for (std::size_t s = 0; s < S; ++s) {
            float& c = credits[slots[s].credit_offset + int(drawn[s] - slots[s].first)];
            c = static_cast<float>(static_cast<double>(c) + P);
        }
    }
    for (std::size_t s = 0; s < S; ++s)
        for (uint32_t i = 0; i < slots[s].count; ++i)
            slots[s].first[i].interaction_sum = credits[slots[s].credit_offset + int(i)];

    for (std::size_t s = 0; s < S; ++s) {
        *m_slot_streams[s] = st[s];
        m_slots[s].rec->drawn_particle = drawn[s];
    }
}
