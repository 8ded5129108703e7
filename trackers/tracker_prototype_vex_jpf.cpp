#include "trackers/tracker_prototype_vex_jpf.h"

#include <algorithm>

#include "platform/chunk_pool.h"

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
    const bool type2 = algorithm_type == algorithm_overlap_term;
    if (type2) reset_interaction_records();
    build_slots();
    joint_iterations(iterations, type2);
    combine_weights();
}

void tracker_prototype_vex_jpf::joint_iterations(int iterations, bool count_independent) {
    const std::size_t S = m_slots.size();
    if (S == 0 || iterations < 1) return;
    if (!count_independent && parallel_joint_iterations(iterations)) return;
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

    const uint16_t* offsets = offset_tables();
    const std::size_t entries = static_cast<std::size_t>(mask) + 1u;
    for (int it = 0; it < iterations; ++it) {
        for (std::size_t s = 0; s < S; ++s) {
            const uint32_t v = CvRandomGenerator::step(st[s]) & mask;
            drawn[s] = offsets ? slots[s].first + offsets[s * entries + v] : slots[s].table[v];
        }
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

// The joint iterations in three passes of the shared pool:
//  1. per target: its stream's draws of every iteration, in iteration order
//     (the stream serves only that target), kept as offsets into its range;
//  2. per iteration: the joint value P, the pair potentials multiplied in
//     list order exactly as in the one-pass loop (targets without
//     neighbours multiply nothing and are skipped);
//  3. per target: the credits of its drawn particles, added in iteration
//     order.
// The draws are stored target after target, so that passes 1 and 3 walk
// them in order and pass 2 reads one sequence per target with neighbours.
// Each credit is thus the same sequence of double additions rounded to float
// as in the one-pass loop, and the streams end in the same states. False
// (nothing done) when a range is too long for 16-bit offsets.
bool tracker_prototype_vex_jpf::parallel_joint_iterations(int iterations) {
    const int S = static_cast<int>(m_slots.size());
    const int threads = std::min(team_size(), std::max(S, 1));
    // One thread: the one-pass loop, without the passes' extra memory
    // traffic (decided before any of their buffers is sized).
    if (threads < 2) return false;
    for (const interaction_slot& s : m_slots)
        if (s.count > 65536u) return false;
    const uint32_t mask = static_cast<uint32_t>(m_quantile_mask);
    const interaction_slot* slots = m_slots.data();
    const int* nb = m_slot_neighbours.data();
    const std::size_t I = static_cast<std::size_t>(iterations);
    m_draws.resize(I * static_cast<std::size_t>(S));
    m_joint_values.resize(I);
    uint16_t* draws = m_draws.data();  // target-major: draws[s * I + it]
    double* P = m_joint_values.data();
    CvRandomGenerator::Stream* const* streams = m_slot_streams.data();
    float* credits = m_credits.data();
    const int paired_count = list_paired_slots();
    const bool any_pair = paired_count > 0;
    const int* paired = m_paired_slots.data();
    int last_overlap = m_potential.last_overlap;

    // Pass 1: one piece per target.
    platform::run_chunks(S, threads, [&](int s, int) {
        CvRandomGenerator::Stream st = *streams[s];
        particle* const* table = slots[s].table;
        const particle* first = slots[s].first;
        uint16_t* out = draws + static_cast<std::size_t>(s) * I;
        for (std::size_t it = 0; it < I; ++it)
            out[it] = static_cast<uint16_t>(table[CvRandomGenerator::step(st) & mask] - first);
        *streams[s] = st;
    });
    // Pass 2: pieces of consecutive iterations. Each piece evaluates on its
    // own copy of the potential (its last_overlap is per evaluation); the
    // piece that holds the last iteration leaves the value the one-pass loop
    // leaves behind.
    if (any_pair) {
        const std::size_t per = kIterationsPerPiece;
        const int pieces = static_cast<int>((I + per - 1) / per);
        platform::run_chunks(pieces, threads, [&](int piece, int) {
            tracker_potential potential = m_potential;
            const std::size_t begin = static_cast<std::size_t>(piece) * per;
            const std::size_t end = std::min(I, begin + per);
            for (std::size_t it = begin; it < end; ++it) {
                double p = 1.0;
                for (int q = 0; q < paired_count; ++q) {
                    const int s = paired[q];
                    const particle& a = slots[s].first[draws[static_cast<std::size_t>(s) * I + it]];
                    for (int k = slots[s].neighbour_begin; k < slots[s].neighbour_end; ++k)
                        p *= potential.calc(a, &slots[nb[k]].first[draws[static_cast<std::size_t>(nb[k]) * I + it]]);
                }
                P[it] = p;
            }
            if (end == I) last_overlap = potential.last_overlap;
        });
    } else {
        std::fill(P, P + I, 1.0);
    }
    // Pass 3: one piece per target.
    platform::run_chunks(S, threads, [&](int s, int) {
        float* c = credits + slots[s].credit_offset;
        const particle* first = slots[s].first;
        for (uint32_t i = 0; i < slots[s].count; ++i) c[i] = first[i].interaction_sum;
        const uint16_t* d = draws + static_cast<std::size_t>(s) * I;
        for (std::size_t it = 0; it < I; ++it) {
            float& v = c[d[it]];
            v = static_cast<float>(static_cast<double>(v) + P[it]);
        }
        particle* out = slots[s].first;
        for (uint32_t i = 0; i < slots[s].count; ++i) out[i].interaction_sum = c[i];
    });
    m_potential.last_overlap = last_overlap;
    for (int s = 0; s < S; ++s)
        m_slots[s].rec->drawn_particle = m_slots[s].first + draws[static_cast<std::size_t>(s) * I + (I - 1)];
    return true;
}
