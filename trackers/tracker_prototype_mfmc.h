#pragma once
// MFMC prototype: a mean-field Monte Carlo tracker. Every target keeps its own
// particle set, resampled, moved and weighed independently; then, for
// mean_field_iterations iterations, the weight of each particle of a target is
// recomputed from its observation weight and the whole weighted particle sets
// of the targets whose particle clouds overlap its own:
//
//   s[p] = sum over neighbours U of exp(1 + sum_q w_q ln psi(p, q)) * l(p)
//
// (psi the pairwise potential, w_q the neighbour's weights of the previous
// iteration, l(p) the normalised observation weight), and the new weights are
// s normalised per target. At the end each target's pointer slice is sorted
// by descending weight.
//
// The step replaces the VEXO-family step entirely (the VEXO interaction is
// never run); fields, transition, observation, association and potential are
// the VEXO prototype's. The helpers below (range bounding box, weight
// normalisation) serve the DMOT prototype too.
#include <vector>

#include "trackers/tracker_prototype_vexo.h"

// Process-wide: 1 until the first MFMC step that has a target has printed
// "MFMC parameters: K=%d"; never set again by the program (tests reset it).
extern int mfmc_parameters_pending;

// Bounding box of n particle boxes: the first particle's rect with the
// smallest x and y and the largest right and bottom of all n (width, height,
// area and centre stay the first particle's). n < 1 gives a box that overlaps
// nothing.
void range_bounding_box(CvRectEx& box, const tracker_particle_vexo* p, int n);

// Divides the n weights by their sum (taken in double precision). When the
// sum is not a positive finite number the weights are left as they are and
// the result is false.
bool normalise_range_weights(tracker_particle_vexo* p, int n);

class tracker_prototype_mfmc : public tracker_prototype_vexo {
public:
    int mean_field_iterations = 5;  // K; none when below 1
    int mfmc_adaptive_alpha = 0;    // non-zero: one sharpness per neighbour pair (choose_sharpness)

    tracker_prototype_mfmc();
    ~tracker_prototype_mfmc() override = default;

    // One MFMC step over all targets; 0 when the filter holds no target, else
    // 1. start and count are not used.
    int process_samples(int start, int count = -1) override;

protected:
    // Mean-field messages, one per particle, at the particle's sample index.
    std::vector<double> m_messages;

    void observe_targets();
    void build_neighbour_lists();
    void mean_field(int iterations);
    // s[p] of one target (messages from all its neighbours).
    void collect_messages(record* target);
};
