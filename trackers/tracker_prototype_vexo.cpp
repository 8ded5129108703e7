#include "trackers/tracker_prototype_vexo.h"

#include <algorithm>
#include <cmath>

#include "platform/chunk_pool.h"
#include "platform/console.h"

template class tracker_prototype_common<tracker_particle_vexo, tracker_global_parameter,
                                        tracker_variable_parameter_vexo>;
template class tracker_prototype_common<tracker_particle_mcjpdaf, tracker_global_parameter,
                                        tracker_variable_parameter_mcjpdaf>;

namespace {
constexpr int kMaxTargets = 36;

// The overlap term of a pair after one more neighbour: the larger of c and
// the term of an overlap o pixels of the uniform draw with the neighbour's
// draw (relative to the drawn particle's area), or of no overlap.
inline double widen_overlap_term(double c, int o, int area, double no_overlap_term, bool& overlapped) {
    if (o > 0) {
        const double r = o / static_cast<double>(area);
        overlapped = true;
        return std::max(c, std::exp(-((r - 0.4) * (r - 0.4)) * (3.5 * 3.5)));
    }
    return std::max(c, no_overlap_term);
}
}  // namespace

tracker_prototype_vexo::tracker_prototype_vexo() {
    m_slots.reserve(kMaxTargets);
    m_slot_neighbours.reserve(kMaxTargets * kMaxTargets);
    m_slot_streams.reserve(kMaxTargets);
}

tracker_prototype_vexo::~tracker_prototype_vexo() { m_target_random.release(); }

void tracker_prototype_vexo::set_algorithm_type(int type) {
    if (type == algorithm_mixture_with_association) {
        algorithm_type = algorithm_mixture;
        m_use_pre_observation = 1;
    } else {
        algorithm_type = type;
    }
}

int tracker_prototype_vexo::quantile_mask_for(int p) {
    if (p <= 200) return 1023;
    if (p <= 599) return 2047;
    if (p <= 999) return 4095;
    return 8191;
}

int tracker_prototype_vexo::configure_interaction(int particles_per_target) {
    m_quantile_mask = quantile_mask_for(particles_per_target);
    m_particles_per_target = particles_per_target;
    m_max_targets = kMaxTargets;
    if (m_max_sample_size > 0) m_credits.reserve(static_cast<std::size_t>(m_max_sample_size));
    if (!m_target_random.m_state && !m_target_random.init(kMaxTargets)) return 0;
    return 1;
}

void tracker_prototype_vexo::draw_particles(cv::Mat& image) const {
    draw_marked_particles(image, m_target_records, m_sample_buf);
}

void tracker_prototype_vexo::build_slots() {
    m_slots.clear();
    m_slot_neighbours.clear();
    m_slot_streams.clear();
    const std::size_t count = m_target_records.size();
    const uint32_t entries = static_cast<uint32_t>(m_quantile_mask) + 1u;
    for (std::size_t j = 0; j < count; ++j) {
        record* r = m_target_records[j];
        r->drawn_particle = nullptr;
        r->uniform_particle = nullptr;
        const bool usable = m_quantile_mask >= 0 && static_cast<int>(j) < m_target_random.m_stream_count &&
                            r->quantile_table && static_cast<uint32_t>(r->quantile_size) >= entries &&
                            r->particle_count >= 1;
        if (!usable) continue;
        m_slots.push_back(
            {r, r->quantile_table, m_sample_buf + r->start_index, static_cast<uint32_t>(r->particle_count), 0, 0, 0});
        m_slot_streams.push_back(&m_target_random.m_state[j]);
    }
    int credits = 0;
    for (interaction_slot& s : m_slots) {
        s.credit_offset = credits;
        credits += static_cast<int>(s.count);
        s.neighbour_begin = static_cast<int>(m_slot_neighbours.size());
        for (record* n : s.rec->neighbours)
            for (std::size_t k = 0; k < m_slots.size(); ++k)
                if (m_slots[k].rec == n) {
                    m_slot_neighbours.push_back(static_cast<int>(k));
                    break;
                }
        s.neighbour_end = static_cast<int>(m_slot_neighbours.size());
    }
    m_credits.resize(static_cast<std::size_t>(credits));
}

void tracker_prototype_vexo::reset_interaction_records() {
    for (record* r : m_target_records) {
        particle* p = m_sample_buf + r->start_index;
        for (int i = 0; i < r->particle_count; ++i) {
            p[i].independent_count = 0;
            p[i].overlap_sum = kWeightFloor;
        }
    }
}

void tracker_prototype_vexo::interaction_step(int iterations) {
    reset_interaction_records();
    build_slots();
    interaction_iterations(iterations);
    combine_weights();
}

int tracker_prototype_vexo::list_paired_slots() {
    m_paired_slots.clear();
    for (std::size_t s = 0; s < m_slots.size(); ++s)
        if (m_slots[s].neighbour_end > m_slots[s].neighbour_begin) m_paired_slots.push_back(static_cast<int>(s));
    return static_cast<int>(m_paired_slots.size());
}

const uint16_t* tracker_prototype_vexo::offset_tables() {
    const std::size_t entries = static_cast<std::size_t>(m_quantile_mask) + 1u;
    for (const interaction_slot& s : m_slots)
        if (s.count > 65536u) return nullptr;
    m_offset_tables.resize(entries * m_slots.size());
    uint16_t* out = m_offset_tables.data();
    for (const interaction_slot& s : m_slots) {
        // A range of at most 65536 particles spans less than 2^32 bytes, so
        // the low 32 bits of the addresses give the distance from the first
        // particle; in blocks of 16 entries the compiler converts several at
        // once.
        const uint32_t base = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(s.first));
        auto offset = [base](const particle* p) {
            return static_cast<uint16_t>((static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(p)) - base) /
                                         sizeof(particle));
        };
        std::size_t i = 0;
        for (; i + 16 <= entries; i += 16)
            for (std::size_t k = 0; k < 16; ++k) out[i + k] = offset(s.table[i + k]);
        for (; i < entries; ++i) out[i] = offset(s.table[i]);
        out += entries;
    }
    return m_offset_tables.data();
}

std::size_t tracker_prototype_vexo::list_linked_slots() {
    const std::size_t S = m_slots.size();
    m_linked_index.assign(S, -1);
    for (std::size_t s = 0; s < S; ++s)
        for (int k = m_slots[s].neighbour_begin; k < m_slots[s].neighbour_end; ++k)
            m_linked_index[s] = m_linked_index[static_cast<std::size_t>(m_slot_neighbours[k])] = 0;
    m_linked_slots.clear();
    for (std::size_t s = 0; s < S; ++s)
        if (m_linked_index[s] == 0) {
            m_linked_index[s] = static_cast<int>(m_linked_slots.size());
            m_linked_slots.push_back(static_cast<int>(s));
        }
    return m_linked_slots.size();
}

void tracker_prototype_vexo::copy_linked_boxes() {
    const std::size_t L = m_linked_slots.size();
    m_linked_box_start.resize(L);
    std::size_t count = 0;
    for (std::size_t l = 0; l < L; ++l) {
        m_linked_box_start[l] = count;
        count += m_slots[static_cast<std::size_t>(m_linked_slots[l])].count;
    }
    m_linked_boxes.resize(count);
    for (std::size_t l = 0; l < L; ++l) {
        const interaction_slot& s = m_slots[static_cast<std::size_t>(m_linked_slots[l])];
        box_copy* out = m_linked_boxes.data() + m_linked_box_start[l];
        for (uint32_t i = 0; i < s.count; ++i) out[i].rect = s.first[i].rect;
    }
}

namespace {

using particle = tracker_prototype_vexo::particle;

// a % d for 32-bit a and d >= 1 by two multiplications, exact for every a
// and d (the remainder from the fraction a / d, as a 64-bit fixed-point
// number rounded up).
struct fast_modulo {
    uint64_t fraction;
    uint32_t d;
    explicit fast_modulo(uint32_t divisor = 1) : fraction(UINT64_MAX / divisor + 1), d(divisor) {}
    uint32_t operator()(uint32_t a) const {
        return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction * a) * d) >> 64);
    }
};

// One group of G slots that are in no neighbour list, each with its stream,
// table and particles: every iteration makes the slot's weighted and uniform
// draw and credits what a target without neighbours gets (L = 1, the
// overlap term 2^-23 with type 2, one independent draw). The G streams are
// independent chains, so that their steps overlap; every sum still receives
// its additions in iteration order. Returns through last_drawn[] and
// last_uniform[] the offsets drawn in the last iteration.
template <int G, bool type2, class Draw>
void draw_unlinked(std::size_t iterations, uint32_t mask, CvRandomGenerator::Stream* const* streams, const Draw* draws,
                   const fast_modulo* modulos, particle* const* firsts, uint32_t* last_drawn, uint32_t* last_uniform) {
    const double term = kWeightFloor;
    CvRandomGenerator::Stream st[G];
    uint32_t o[G], u[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        st[g] = *streams[g];
        o[g] = u[g] = 0;
    }
    for (std::size_t it = 0; it < iterations; ++it) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            o[g] = draws[g](CvRandomGenerator::step(st[g]) & mask);
            u[g] = modulos[g](CvRandomGenerator::step(st[g]));
            particle& d = firsts[g][o[g]];
            d.interaction_sum = static_cast<float>(static_cast<double>(d.interaction_sum) + 1.0);
            d.independent_count += 1;
            if constexpr (type2) {
                particle& v = firsts[g][u[g]];
                v.overlap_sum = static_cast<float>(static_cast<double>(v.overlap_sum) + term);
            }
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        *streams[g] = st[g];
        last_drawn[g] = o[g];
        last_uniform[g] = u[g];
    }
}

}  // namespace

void tracker_prototype_vexo::interaction_iterations(int iterations) {
    const std::size_t S = m_slots.size();
    if (S == 0 || iterations < 1) return;
    if (parallel_interaction_iterations(iterations)) return;
    with_slot_draws([&](const auto& draw_of) { one_pass_interaction_iterations(iterations, draw_of); });
}

// The iterations on one thread. The linked slots run first, iteration by
// iteration: their weighted and uniform draws, then slot after slot the
// credit L (the potentials against the neighbours' draws multiplied in list
// order), the overlap term and the independence count. The other slots then
// run group by group over all iterations, as their credits depend on no
// other slot's draws. Each stream serves one slot, so it makes the same
// draws in the same order; every sum receives the same double additions in
// iteration order, and the potentials are evaluated in the same order.
template <class DrawOf>
void tracker_prototype_vexo::one_pass_interaction_iterations(int iterations, const DrawOf& draw_of) {
    using Draw = decltype(draw_of(std::size_t{0}));
    const std::size_t I = static_cast<std::size_t>(iterations);
    const uint32_t mask = static_cast<uint32_t>(m_quantile_mask);
    const bool type2 = algorithm_type == algorithm_overlap_term;
    const double no_overlap_term = std::exp(-((0.0 - 0.4) * (0.0 - 0.4)) * (3.5 * 3.5));
    const interaction_slot* slots = m_slots.data();
    const int* nb = m_slot_neighbours.data();
    const std::size_t L = list_linked_slots();
    const int* linked = m_linked_slots.data();
    const int* index = m_linked_index.data();

    if (L > 0) {
        struct linked_slot {
            CvRandomGenerator::Stream st;
            Draw draw;
            fast_modulo modulo;
            particle* first;
            const box_copy* boxes;
            uint32_t o, u;
        };
        // The states live in locals for the whole loop and are stored back after it.
        linked_slot local[kMaxTargets];
        std::vector<linked_slot> more;  // only when more than 36 targets are linked
        linked_slot* ls = local;
        if (L > static_cast<std::size_t>(kMaxTargets)) {
            more.resize(L);
            ls = more.data();
        }
        copy_linked_boxes();
        for (std::size_t l = 0; l < L; ++l) {
            const std::size_t s = static_cast<std::size_t>(linked[l]);
            ls[l] = {*m_slot_streams[s],
                     draw_of(s),
                     fast_modulo(slots[s].count),
                     slots[s].first,
                     m_linked_boxes.data() + m_linked_box_start[l],
                     0u,
                     0u};
        }
        tracker_potential potential = m_potential;
        for (std::size_t it = 0; it < I; ++it) {
            for (std::size_t l = 0; l < L; ++l) {
                ls[l].o = ls[l].draw(CvRandomGenerator::step(ls[l].st) & mask);
                ls[l].u = ls[l].modulo(CvRandomGenerator::step(ls[l].st));
            }
            for (std::size_t l = 0; l < L; ++l) {
                const std::size_t s = static_cast<std::size_t>(linked[l]);
                const box_copy& d = ls[l].boxes[ls[l].o];
                const box_copy& uniform = ls[l].boxes[ls[l].u];
                double credit = 1.0;
                double c = kWeightFloor;
                bool overlapped = false;
                for (int k = slots[s].neighbour_begin; k < slots[s].neighbour_end; ++k) {
                    const linked_slot& n = ls[index[nb[k]]];
                    const box_copy* other = n.boxes + n.o;
                    const double m = potential.calc(d, other);
                    if (type2)
                        c = widen_overlap_term(c, overlap_area(uniform.rect, other->rect), d.rect.area, no_overlap_term,
                                               overlapped);
                    if (potential.last_overlap > 0) overlapped = true;
                    credit *= m;
                }
                particle& drawn = ls[l].first[ls[l].o];
                drawn.interaction_sum = static_cast<float>(static_cast<double>(drawn.interaction_sum) + credit);
                if (type2) {
                    particle& v = ls[l].first[ls[l].u];
                    v.overlap_sum = static_cast<float>(static_cast<double>(v.overlap_sum) + c);
                }
                if (!overlapped) drawn.independent_count += 1;
            }
        }
        m_potential.last_overlap = potential.last_overlap;
        for (std::size_t l = 0; l < L; ++l) {
            const std::size_t s = static_cast<std::size_t>(linked[l]);
            *m_slot_streams[s] = ls[l].st;
            m_slots[s].rec->drawn_particle = ls[l].first + ls[l].o;
            m_slots[s].rec->uniform_particle = ls[l].first + ls[l].u;
        }
    }

    // The other slots, in groups of up to four.
    for_unlinked_groups([&](const std::size_t* group, auto size) {
        constexpr int G = decltype(size)::value;
        CvRandomGenerator::Stream* streams[G];
        Draw draws[G];
        fast_modulo modulos[G];
        particle* firsts[G];
        uint32_t o[G], u[G];
        for (int g = 0; g < G; ++g) {
            streams[g] = m_slot_streams[group[g]];
            draws[g] = draw_of(group[g]);
            modulos[g] = fast_modulo(slots[group[g]].count);
            firsts[g] = slots[group[g]].first;
        }
        if (type2)
            draw_unlinked<G, true>(I, mask, streams, draws, modulos, firsts, o, u);
        else
            draw_unlinked<G, false>(I, mask, streams, draws, modulos, firsts, o, u);
        for (int g = 0; g < G; ++g) {
            m_slots[group[g]].rec->drawn_particle = slots[group[g]].first + o[g];
            m_slots[group[g]].rec->uniform_particle = slots[group[g]].first + u[g];
        }
    });
}

void tracker_prototype_vexo::combine_weights() {
    const double a = m_parameters[0];
    for (record* r : m_target_records) {
        particle* p = m_sample_buf + r->start_index;
        const int n = r->particle_count;
        if (n < 1) continue;
        double sum_l = 0.0, sum_i = 0.0, sum_c = 0.0;
        for (int i = 0; i < n; ++i) {
            sum_l += p[i].likelihood;
            sum_i += p[i].interaction_sum;
            sum_c += p[i].overlap_sum;
        }
        switch (algorithm_type) {
            case algorithm_mixture:
                for (int i = 0; i < n; ++i)
                    p[i].weight =
                        static_cast<float>(a * p[i].likelihood / sum_l + (1 - a) * p[i].interaction_sum / sum_i);
                break;
            case algorithm_product:
                for (int i = 0; i < n; ++i)
                    p[i].weight =
                        static_cast<float>((a * p[i].likelihood / sum_l) * ((1 - a) * p[i].interaction_sum / sum_i));
                break;
            case algorithm_overlap_term: {
                long long independent = 0;
                for (int i = 0; i < n; ++i) independent += p[i].independent_count;
                const bool good = sum_l / n > 0.001;
                if (r->id == 1) platform::console_printf("independent_count=%d\n", static_cast<int>(independent));
                if (r->m2) {
                    if (good && independent >= 21) {
                        r->m2 = false;
                        platform::console_printf("m2=true ------> m2=false\n");
                    }
                } else {
                    r->m2 = !good;
                }
                if (r->m2) {
                    for (int i = 0; i < n; ++i) p[i].weight = static_cast<float>(p[i].overlap_sum / sum_c);
                } else {
                    for (int i = 0; i < n; ++i)
                        p[i].weight =
                            static_cast<float>(0.5 * (p[i].likelihood / sum_l + p[i].interaction_sum / sum_i));
                }
                break;
            }
            default:
                for (int i = 0; i < n; ++i) p[i].weight = p[i].interaction_sum;
                break;
        }
    }
}

// The iterations in three passes of the shared pool:
//  1. per target: its stream's weighted and uniform draws of every
//     iteration, in iteration order (the stream serves only that target),
//     kept as offsets into its range;
//  2. per iteration: every target's credit L (its potentials against the
//     neighbours' draws multiplied in list order), its overlap term and
//     whether it overlapped, exactly as in the one-pass loop; a target
//     without neighbours always has L = 1, the term 2^-23 and no overlap,
//     which pass 3 uses without storing them;
//  3. per target: the credits, overlap terms and independence counts of its
//     drawn particles, added in iteration order.
// Every sum is thus the same sequence of double additions rounded to float
// as in the one-pass loop, and the streams end in the same states. The
// values are stored target after target, so that passes 1 and 3 walk them
// in order. False (nothing done) when a range is too long for 16-bit
// offsets.
bool tracker_prototype_vexo::parallel_interaction_iterations(int iterations) {
    const int S = static_cast<int>(m_slots.size());
    const int threads = std::min(team_size(), std::max(S, 1));
    // Fewer than three threads: the one-thread loop, which is as fast as
    // the three passes on two threads (it draws only what each slot needs
    // and skips their extra memory traffic); decided before any of their
    // buffers is sized.
    if (threads < 3) return false;
    for (const interaction_slot& s : m_slots)
        if (s.count > 65536u) return false;
    const uint32_t mask = static_cast<uint32_t>(m_quantile_mask);
    const bool type2 = algorithm_type == algorithm_overlap_term;
    const double no_overlap_term = std::exp(-((0.0 - 0.4) * (0.0 - 0.4)) * (3.5 * 3.5));
    const interaction_slot* slots = m_slots.data();
    const int* nb = m_slot_neighbours.data();
    const std::size_t I = static_cast<std::size_t>(iterations);
    const std::size_t cells = I * static_cast<std::size_t>(S);
    m_draw_offsets.resize(2 * cells);
    m_slot_credits.resize(type2 ? 2 * cells : cells);
    m_slot_overlapped.resize(cells);
    uint16_t* drawn = m_draw_offsets.data();          // [s * I + it]
    uint16_t* uniform = drawn + cells;                // [s * I + it]
    double* credit = m_slot_credits.data();           // L, [s * I + it]
    double* term = type2 ? credit + cells : nullptr;  // c, [s * I + it]
    unsigned char* overlapped = m_slot_overlapped.data();
    CvRandomGenerator::Stream* const* streams = m_slot_streams.data();
    const int paired_count = list_paired_slots();
    const bool any_pair = paired_count > 0;
    const int* paired = m_paired_slots.data();
    int last_overlap = m_potential.last_overlap;

    // Pass 1: one piece per target.
    platform::run_chunks(S, threads, [&](int s, int) {
        CvRandomGenerator::Stream st = *streams[s];
        particle* const* table = slots[s].table;
        const particle* first = slots[s].first;
        const uint32_t count = slots[s].count;
        uint16_t* d = drawn + static_cast<std::size_t>(s) * I;
        uint16_t* u = uniform + static_cast<std::size_t>(s) * I;
        for (std::size_t it = 0; it < I; ++it) {
            d[it] = static_cast<uint16_t>(table[CvRandomGenerator::step(st) & mask] - first);
            u[it] = static_cast<uint16_t>(CvRandomGenerator::step(st) % count);
        }
        *streams[s] = st;
    });
    // Pass 2: pieces of consecutive iterations, each on its own copy of the
    // potential; the piece that holds the last iteration leaves the
    // last_overlap the one-pass loop leaves behind.
    if (any_pair) {
        const std::size_t per = kIterationsPerPiece;
        const int pieces = static_cast<int>((I + per - 1) / per);
        platform::run_chunks(pieces, threads, [&](int piece, int) {
            tracker_potential potential = m_potential;
            const std::size_t begin = static_cast<std::size_t>(piece) * per;
            const std::size_t end = std::min(I, begin + per);
            for (std::size_t it = begin; it < end; ++it) {
                for (int q = 0; q < paired_count; ++q) {
                    const int s = paired[q];
                    const std::size_t cell = static_cast<std::size_t>(s) * I + it;
                    const particle& a = slots[s].first[drawn[cell]];
                    double L = 1.0;
                    double c = kWeightFloor;
                    bool over = false;
                    for (int k = slots[s].neighbour_begin; k < slots[s].neighbour_end; ++k) {
                        const particle* other = &slots[nb[k]].first[drawn[static_cast<std::size_t>(nb[k]) * I + it]];
                        const double m = potential.calc(a, other);
                        if (type2)
                            c = widen_overlap_term(c, overlap_area(slots[s].first[uniform[cell]].rect, other->rect),
                                                   a.rect.area, no_overlap_term, over);
                        if (potential.last_overlap > 0) over = true;
                        L *= m;
                    }
                    credit[cell] = L;
                    if (type2) term[cell] = c;
                    overlapped[cell] = over ? 1 : 0;
                }
            }
            if (end == I) last_overlap = potential.last_overlap;
        });
    }
    // Pass 3: one piece per target.
    platform::run_chunks(S, threads, [&](int s, int) {
        particle* first = slots[s].first;
        const std::size_t row = static_cast<std::size_t>(s) * I;
        const bool has_pairs = slots[s].neighbour_end > slots[s].neighbour_begin;
        for (std::size_t it = 0; it < I; ++it) {
            const std::size_t cell = row + it;
            particle& d = first[drawn[cell]];
            d.interaction_sum =
                static_cast<float>(static_cast<double>(d.interaction_sum) + (has_pairs ? credit[cell] : 1.0));
            if (type2) {
                particle& u = first[uniform[cell]];
                u.overlap_sum = static_cast<float>(static_cast<double>(u.overlap_sum) +
                                                   (has_pairs ? term[cell] : static_cast<double>(kWeightFloor)));
            }
            if (!has_pairs || !overlapped[cell]) d.independent_count += 1;
        }
    });
    m_potential.last_overlap = last_overlap;
    for (int s = 0; s < S; ++s) {
        const std::size_t cell = static_cast<std::size_t>(s) * I + (I - 1);
        m_slots[s].rec->drawn_particle = m_slots[s].first + drawn[cell];
        m_slots[s].rec->uniform_particle = m_slots[s].first + uniform[cell];
    }
    return true;
}
