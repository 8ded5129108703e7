#pragma once
// VEX-PF prototype: the VEXO prototype with a joint interaction. Each
// overlapping pair of targets is listed once, in the neighbour list of the
// earlier target; every iteration draws one particle per target by weight and
// credits the product of the pair potentials over all listed pairs (one joint
// value) to the drawn particles of all targets at once. Resampling, noise,
// transition, observation, association, quantile tables and the weight update
// are the VEXO prototype's.
#include <cstdint>
#include <utility>
#include <vector>

#include "trackers/tracker_prototype_vexo.h"

class tracker_prototype_vex_jpf : public tracker_prototype_vexo {
public:
    tracker_prototype_vex_jpf();
    ~tracker_prototype_vex_jpf() override = default;

    // Joint iterations, then combine_weights. With algorithm type 2 the
    // step first resets every particle's overlap_sum (2^-23) and
    // independent_count (0) and counts, per iteration, the drawn particles
    // that overlap none of their pair partners' draws; the overlap term stays
    // uniform, as this step has no uniform draw.
    void interaction_step(int iterations) override;

    // Quantile mask K for p particles per target: 1023 up to 200, 2047 up to
    // 400, 4095 up to 600, 8191 above.
    static int quantile_mask_for(int particles_per_target);
    // As tracker_prototype_vexo::configure_interaction with this prototype's mask.
    int configure_interaction(int particles_per_target);

private:
    void joint_iterations(int iterations, bool count_independent);
    bool parallel_joint_iterations(int iterations);
    // The one-thread loop; draw_of(slot) gives the slot's draw (a masked
    // random value to the drawn particle's offset in the slot's range).
    template <class DrawOf>
    void one_pass_joint_iterations(int iterations, bool count_independent, const DrawOf& draw_of);

    std::vector<uint16_t> m_draws;             // per target and iteration: drawn particle's offset in its range
    std::vector<double> m_joint_values;        // per iteration: P
    std::vector<std::pair<int, int>> m_pairs;  // the pairs as places in m_linked_slots, in the product's order
    std::vector<uint32_t> m_last_offsets;      // per slot: the offset drawn in the last iteration
};
