#pragma once
// DMOT prototype: independent particle filters per target whose weights are
// then corrected by pairwise interaction with the estimates of neighbouring
// targets. After every target is resampled, moved, weighed, sorted and
// normalised, each target t and each neighbour u (boxes of their particle
// clouds sharing a pixel) exchange dmot_iterations corrections: t's particles
// are scored against u's estimate particle, u's particles against t's
// estimate, both sets renormalised and both estimates rebuilt. Each particle
// meets only the neighbour's single estimate particle, never its particles.
//
// Fields, transition, observation, association and potential are the VEXO
// prototype's; the VEXO interaction is never run.
#include <vector>

#include "trackers/tracker_prototype_mfmc.h"

// Process-wide: 1 until the first DMOT step that has a target has printed
// "DMOT parameters: K=%d"; never set again by the program (tests reset it).
extern int dmot_parameters_pending;

class tracker_prototype_dmot : public tracker_prototype_vexo {
public:
    int dmot_iterations = 5;  // K per neighbour pair; none when below 1

    tracker_prototype_dmot();
    ~tracker_prototype_dmot() override = default;

    // One DMOT step over all targets; 0 when the filter holds no target, else
    // 1. start and count are not used.
    int process_samples(int start, int count = -1) override;

    // The estimate particle of a target from its n particles in storage
    // order: a copy of the first particle whose centre, velocity and scale are
    // the weighted mean over particles 1 to n - 1 (the first one does not
    // contribute; the velocity sums start at 2^-23), in single precision, and
    // whose box (unclipped) comes from that centre, scale and the base size.
    // When particles 1 to n - 1 carry no weight (n = 1, or weights that
    // underflowed to 0) the first particle's centre, velocity and scale are
    // kept.
    static void build_estimate(record& r, const particle* p, int n);

protected:
    std::vector<float> m_products;  // corrected weights of one range before normalising

    void interact(record* t, record* u);
};
