#pragma once
// MRF-PF prototype: one particle filter over the joint state of all targets.
// Every joint sample holds one sub-particle per target (in target-list order)
// and is weighed by the product of the targets' colour likelihoods and of the
// pairwise interaction potentials between the sub-particles of the same
// sample (a Markov random field over the targets).
//
// The joint filter's step (CvJointParticleFilter::process_samples) resamples
// whole joint samples and then calls the three hooks below with the number of
// joint samples N; each hook visits N x T sub-particles, T the number of
// targets. All three run on the calling thread: the observation uses the
// first histogram work set of every target.
#include <cstdint>

#include "pf_core/particle_filters.h"
#include "pf_core/tracker_potential.h"
#include "trackers/tracker_colour_observation.h"

using tracker_jpf_filter =
    CvJointParticleFilter<tracker_particle_jpf, tracker_global_parameter, tracker_variable_parameter_jpf>;

class tracker_prototype_jpf : public tracker_jpf_filter {
public:
    tracker_potential m_potential;  // sharpness 3.0, type 3 (the driver writes both)
    int random_walk = 0;            // 1: position random walk while the scale noise is 0

    tracker_prototype_jpf() = default;
    ~tracker_prototype_jpf() override = default;

    // N x T standard normal deviates into each of buffers 0 and 1 (scaled by
    // sigma x and sigma y) and, only when sigma s is non-zero, into buffers 2
    // and 3 (scaled by sigma s); otherwise buffers 2 and 3 keep their values.
    int on_generate_random_all(int n) override;
    // Moves every sub-particle of n joint samples: constant velocity with
    // scale noise when sigma s is non-zero; else a random walk of the centre
    // when random_walk is set; else constant velocity without scale noise.
    void on_transition(int n) override;
    // Each sub-particle's clipped box, its colour likelihood (plus the floor)
    // and, for every joint sample, the joint weight: the pair potentials
    // (each unordered pair once for potential type 1, each ordered pair for
    // the other types) times the likelihoods, written to every sub-particle of
    // the sample.
    void on_observation(int n) override;

    // Pair product of the T sub-particles of one joint sample (double).
    double pair_product(const tracker_particle_jpf* sample, int T);

private:
    alignas(64) uint32_t m_counts[kSparseCountBins] = {};  // zeroed count table of the likelihood
};
