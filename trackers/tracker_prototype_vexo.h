#pragma once
// VEXO prototype: the common prototype (noise, transition, colour observation,
// detection association) on the pseudo-joint filter, plus VEXO's interaction
// between targets. Every frame each target's particles are resampled, moved
// and weighed independently; then, for m_interaction_iterations iterations,
// every target draws one particle by weight (through its quantile table) and
// one uniformly, the drawn particle is credited with the product of its
// potentials against the neighbours' drawn particles, and at the end the
// credits (alone or mixed with the likelihoods, by algorithm_type) become the
// weights that the next frame resamples.
//
// The MIPF tracker is this prototype with m_interaction_iterations = 0: a set
// of independent particle filters.
//
// Set-up by the tracker front end: CvSampleSet::init(p * 36),
// m_subset_length = p, configure_interaction(p) (quantile mask, particles per
// target, 36 targets, 36 per-target random streams), then targets through
// add_subset with a quantile table of m_quantile_mask + 1 entries each.
#include <cstdint>
#include <type_traits>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "pf_core/particle_drawing.h"
#include "trackers/tracker_prototype_common.h"

using tracker_prototype_vexo_base =
    tracker_prototype_common<tracker_particle_vexo, tracker_global_parameter, tracker_variable_parameter_vexo>;

// How combine_weights turns likelihoods and interaction credits into weights
// (tracker_prototype_vexo::algorithm_type, the algorithm_type_of_* settings);
// every other value behaves like algorithm_credit_alone.
enum vexo_algorithm_type {
    algorithm_credit_alone = 0,  // the credit accumulator alone
    algorithm_mixture = 1,       // mixture of likelihood and credit
    algorithm_overlap_term = 2,  // overlap term with the m2 switch
    algorithm_product = 3,       // product of likelihood and credit
    // Only as a setting (set_algorithm_type): algorithm_mixture with the
    // detection association switched on.
    algorithm_mixture_with_association = 5,
};

class tracker_prototype_vexo : public tracker_prototype_vexo_base {
public:
    using particle = tracker_particle_vexo;
    using record = tracker_variable_parameter_vexo;

    // A vexo_algorithm_type: credit alone, mixture, overlap term with the m2
    // switch, product; every other value behaves like algorithm_credit_alone.
    int algorithm_type = algorithm_credit_alone;

    tracker_prototype_vexo();
    ~tracker_prototype_vexo() override;

    // algorithm_mixture_with_association: algorithm_mixture with the detection
    // association switched on; any other type is stored as it is (the
    // association switch unchanged).
    void set_algorithm_type(int type);

    double on_pair_score(record* /*rec*/, const particle& /*p*/) override { return 0.0; }
    void interaction_step(int iterations) override;

    // Turns likelihoods and interaction records into the particle weights.
    void combine_weights();

    // Draws every particle whose display_flag is set, in its target's style.
    void draw_particles(cv::Mat& image) const;

    // Quantile mask K for p particles per target: 1023 up to 200, 2047 up to
    // 599, 4095 up to 999, 8191 above.
    static int quantile_mask_for(int particles_per_target);

    // Interaction set-up of the tracker's init: the quantile mask for p,
    // m_particles_per_target = p, m_max_targets = 36, and 36 random streams
    // (seeded from the tick counter) when there are none yet. 0 when the
    // streams cannot be had.
    int configure_interaction(int particles_per_target);

protected:
    // One entry per target taking part in an interaction step.
    struct interaction_slot {
        record* rec;
        particle** table;
        particle* first;
        uint32_t count;
        int neighbour_begin, neighbour_end;  // into m_slot_neighbours
        int credit_offset;                   // first entry of the slot in m_credits
    };
    std::vector<interaction_slot> m_slots;
    std::vector<int> m_slot_neighbours;  // slot indices
    std::vector<CvRandomGenerator::Stream*> m_slot_streams;
    std::vector<float> m_credits;  // compact copy of the slots' interaction_sum during a step

    // Fills the slots for the current target list: every target that has a
    // random stream and a quantile table of m_quantile_mask + 1 entries;
    // neighbour lists become slot indices (neighbours without a slot are
    // left out). Targets without a slot get no drawn particle.
    void build_slots();
    // Every particle: independent_count = 0, overlap_sum = 2^-23.
    void reset_interaction_records();
    void interaction_iterations(int iterations);
    bool parallel_interaction_iterations(int iterations);
    // The slots' quantile tables as 16-bit offsets into their ranges, slot
    // after slot (m_quantile_mask + 1 entries each): a quarter of the
    // pointer tables' memory, so that the one-thread loops' random draws
    // from every table stay in the cache. Null when a range is too long.
    const uint16_t* offset_tables();
    std::vector<uint16_t> m_offset_tables;

    std::vector<uint16_t> m_draw_offsets;          // weighted, then uniform draws per slot and iteration
    std::vector<double> m_slot_credits;            // credit (and overlap term) per slot and iteration
    std::vector<unsigned char> m_slot_overlapped;  // per slot and iteration
    std::vector<int> m_paired_slots;               // slots with neighbours, in slot order
    // Fills m_paired_slots; returns their number.
    int list_paired_slots();
    // Iterations per piece of the parallel passes that evaluate the joint
    // values.
    static constexpr std::size_t kIterationsPerPiece = 250;

    // The one-thread loops' weighted draw of a slot: a masked random value
    // through its quantile table, as the drawn particle's offset in the
    // slot's range.
    struct offset_draw {  // 16-bit offset table
        const uint16_t* table;
        uint32_t operator()(uint32_t v) const { return table[v]; }
    };
    struct pointer_draw {  // pointer table, for ranges too long for 16 bits
        particle* const* table;
        const particle* first;
        uint32_t operator()(uint32_t v) const { return static_cast<uint32_t>(table[v] - first); }
    };
    // Calls run(draw_of), draw_of(slot) giving the slot's draw: through the
    // 16-bit offset tables, or through the pointer tables when a range is
    // too long for them.
    template <class Run>
    void with_slot_draws(const Run& run) {
        const uint16_t* offsets = offset_tables();
        const std::size_t entries = static_cast<std::size_t>(m_quantile_mask) + 1u;
        if (offsets)
            run([offsets, entries](std::size_t s) { return offset_draw{offsets + s * entries}; });
        else
            run([this](std::size_t s) { return pointer_draw{m_slots[s].table, m_slots[s].first}; });
    }
    // The linked slots: those that list neighbours or are listed as one, in
    // slot order (m_linked_slots), and per slot its place among them or -1
    // (m_linked_index). Returns their number. The other slots neither read
    // nor are read by another slot's draws.
    std::size_t list_linked_slots();
    std::vector<int> m_linked_slots;
    std::vector<int> m_linked_index;
    // Calls run(group, size) for the slots that are not linked, in slot
    // order, in groups of four (the last one of one to four): group holds
    // the slot indices, size is std::integral_constant<int, group size>.
    template <class Run>
    void for_unlinked_groups(const Run& run) const {
        std::size_t group[4];
        std::size_t n = 0;
        auto flush = [&]() {
            switch (n) {
                case 4: run(group, std::integral_constant<int, 4>{}); break;
                case 3: run(group, std::integral_constant<int, 3>{}); break;
                case 2: run(group, std::integral_constant<int, 2>{}); break;
                default: run(group, std::integral_constant<int, 1>{}); break;
            }
            n = 0;
        };
        for (std::size_t s = 0; s < m_slots.size(); ++s) {
            if (m_linked_index[s] >= 0) continue;
            group[n++] = s;
            if (n == 4) flush();
        }
        if (n > 0) flush();
    }
    // Copies of the boxes of the linked slots' particles, linked slot after
    // linked slot (m_linked_box_start[l] the first of linked slot l), for the
    // potentials: they stay in the cache where the particles do not.
    struct box_copy {
        CvRectEx rect;
    };
    void copy_linked_boxes();
    std::vector<box_copy> m_linked_boxes;
    std::vector<std::size_t> m_linked_box_start;

private:
    template <class DrawOf>
    void one_pass_interaction_iterations(int iterations, const DrawOf& draw_of);
};
