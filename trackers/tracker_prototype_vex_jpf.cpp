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

namespace {

using particle = tracker_prototype_vex_jpf::particle;

// One group of G slots without pairs, each with its stream, table, credits
// and particles: every iteration steps each stream once and adds that
// iteration's joint value to the drawn particle's credit (and, when
// counting, one to its independent_count, as a target without pairs
// overlaps nothing). The G streams are independent chains, so that their
// steps and credit additions overlap; each credit still receives its
// additions in iteration order. Returns through last[] each slot's offset
// drawn in the last iteration.
template <int G, bool count_independent, class Draw>
void credit_unlinked(const double* P, std::size_t iterations, uint32_t mask, CvRandomGenerator::Stream* const* streams,
                     const Draw* draws, float* const* credits, particle* const* firsts, uint32_t* last) {
    CvRandomGenerator::Stream st[G];
    uint32_t o[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        st[g] = *streams[g];
        o[g] = 0;
    }
    for (std::size_t it = 0; it < iterations; ++it) {
        const double p = P[it];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            o[g] = draws[g](CvRandomGenerator::step(st[g]) & mask);
            credits[g][o[g]] = static_cast<float>(static_cast<double>(credits[g][o[g]]) + p);
            if constexpr (count_independent) firsts[g][o[g]].independent_count += 1;
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        *streams[g] = st[g];
        last[g] = o[g];
    }
}

}  // namespace

void tracker_prototype_vex_jpf::joint_iterations(int iterations, bool count_independent) {
    const std::size_t S = m_slots.size();
    if (S == 0 || iterations < 1) return;
    if (!count_independent && parallel_joint_iterations(iterations)) return;
    with_slot_draws([&](const auto& draw_of) { one_pass_joint_iterations(iterations, count_independent, draw_of); });
}

// The joint iterations on one thread. Only the slots that take part in a
// pair (listing neighbours or listed as one) decide the joint value P, so
// they run first, iteration by iteration: their draws, P (the pair
// potentials multiplied in list order, as slot after slot walks its
// neighbour list), their credits; every P is kept. The slots without pairs
// then run group by group over all iterations: a draw from their own
// stream and the kept P added to the drawn particle's credit. Each stream
// serves one slot, so it makes the same draws in the same order; each
// credit receives the same double additions in iteration order.
template <class DrawOf>
void tracker_prototype_vex_jpf::one_pass_joint_iterations(int iterations, bool count_independent,
                                                          const DrawOf& draw_of) {
    using Draw = decltype(draw_of(std::size_t{0}));
    const std::size_t S = m_slots.size();
    const std::size_t I = static_cast<std::size_t>(iterations);
    const uint32_t mask = static_cast<uint32_t>(m_quantile_mask);
    const interaction_slot* slots = m_slots.data();
    const int* nb = m_slot_neighbours.data();
    // The credits accumulate in a compact array (the same float sums), so
    // that the scattered additions do not walk the whole particle buffer.
    float* credits = m_credits.data();
    for (std::size_t s = 0; s < S; ++s)
        for (uint32_t i = 0; i < slots[s].count; ++i)
            credits[slots[s].credit_offset + int(i)] = slots[s].first[i].interaction_sum;

    // The slots in pairs, and the pairs in the order of the product.
    const std::size_t L = list_linked_slots();
    const int* linked = m_linked_slots.data();
    const int* index = m_linked_index.data();
    m_pairs.clear();
    for (std::size_t s = 0; s < S; ++s)
        for (int k = slots[s].neighbour_begin; k < slots[s].neighbour_end; ++k)
            m_pairs.push_back({index[s], index[nb[k]]});
    const std::pair<int, int>* pairs = m_pairs.data();
    const std::size_t pair_count = m_pairs.size();

    m_joint_values.resize(I);
    double* P = m_joint_values.data();
    m_last_offsets.resize(S);
    uint32_t* last = m_last_offsets.data();

    if (L > 0) {
        struct paired_slot {
            CvRandomGenerator::Stream st;
            Draw draw;
            particle* first;
            const box_copy* boxes;
            float* credits;
            uint32_t o;
            unsigned char overlapped;
        };
        paired_slot local[36];
        std::vector<paired_slot> more;  // only when more than 36 targets are in pairs
        paired_slot* ps = local;
        if (L > 36) {
            more.resize(L);
            ps = more.data();
        }
        copy_linked_boxes();
        for (std::size_t l = 0; l < L; ++l) {
            const std::size_t s = static_cast<std::size_t>(linked[l]);
            ps[l] = {*m_slot_streams[s],
                     draw_of(s),
                     slots[s].first,
                     m_linked_boxes.data() + m_linked_box_start[l],
                     credits + slots[s].credit_offset,
                     0u,
                     0};
        }
        tracker_potential potential = m_potential;
        for (std::size_t it = 0; it < I; ++it) {
            for (std::size_t l = 0; l < L; ++l) ps[l].o = ps[l].draw(CvRandomGenerator::step(ps[l].st) & mask);
            double p = 1.0;
            if (!count_independent) {
                for (std::size_t q = 0; q < pair_count; ++q) {
                    const paired_slot& a = ps[pairs[q].first];
                    const paired_slot& b = ps[pairs[q].second];
                    p *= potential.calc(a.boxes[a.o], &b.boxes[b.o]);
                }
            } else {
                for (std::size_t l = 0; l < L; ++l) ps[l].overlapped = 0;
                for (std::size_t q = 0; q < pair_count; ++q) {
                    paired_slot& a = ps[pairs[q].first];
                    paired_slot& b = ps[pairs[q].second];
                    const box_copy& d = a.boxes[a.o];
                    const box_copy& e = b.boxes[b.o];
                    p *= potential.calc(d, &e);
                    if (overlap_area(d.rect, e.rect) > 0) a.overlapped = b.overlapped = 1;
                }
                for (std::size_t l = 0; l < L; ++l)
                    if (!ps[l].overlapped) ps[l].first[ps[l].o].independent_count += 1;
            }
            P[it] = p;
            for (std::size_t l = 0; l < L; ++l) {
                float& c = ps[l].credits[ps[l].o];
                c = static_cast<float>(static_cast<double>(c) + p);
            }
        }
        m_potential.last_overlap = potential.last_overlap;
        for (std::size_t l = 0; l < L; ++l) {
            const std::size_t s = static_cast<std::size_t>(linked[l]);
            *m_slot_streams[s] = ps[l].st;
            last[s] = ps[l].o;
        }
    } else {
        std::fill(P, P + I, 1.0);
    }

    // The slots without pairs, in groups of up to four.
    for_unlinked_groups([&](const std::size_t* group, auto size) {
        constexpr int G = decltype(size)::value;
        CvRandomGenerator::Stream* streams[G];
        Draw draws[G];
        float* c[G];
        particle* firsts[G];
        uint32_t o[G];
        for (int g = 0; g < G; ++g) {
            streams[g] = m_slot_streams[group[g]];
            draws[g] = draw_of(group[g]);
            c[g] = credits + slots[group[g]].credit_offset;
            firsts[g] = slots[group[g]].first;
        }
        if (count_independent)
            credit_unlinked<G, true>(P, I, mask, streams, draws, c, firsts, o);
        else
            credit_unlinked<G, false>(P, I, mask, streams, draws, c, firsts, o);
        for (int g = 0; g < G; ++g) last[group[g]] = o[g];
    });

    for (std::size_t s = 0; s < S; ++s)
        for (uint32_t i = 0; i < slots[s].count; ++i)
            slots[s].first[i].interaction_sum = credits[slots[s].credit_offset + int(i)];
    for (std::size_t s = 0; s < S; ++s) m_slots[s].rec->drawn_particle = m_slots[s].first + last[s];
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
