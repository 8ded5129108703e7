#pragma once
// MCMC prototype: a Markov chain Monte Carlo sampler over the joint state of
// all targets, on the storage of the joint filter (one sub-particle per
// target in every joint sample, target-list order).
//
// Each step starts up to ten chains from the best joint samples of the
// previous frame (each moved by the start move and reweighed in place), lets
// the chains take turns at single-target Metropolis moves scored by the chain
// posterior (pair potentials times colour likelihoods), discards a burn-in of
// N / 4 moves and writes the chain states after each further move back as the
// N new joint samples. The joint filter's resampling and its transition and
// observation hooks are not used. Everything runs on the calling thread.
//
// Noise values read from the shared record: 0 and 1 sigma x and y of the
// start moves, 2 and 3 the scale noise of constant-velocity start moves, 4
// and 5 the deviations of the chain moves (the MCMC front end sets 0.5).
#include <cstdint>
#include <vector>

#include "pf_core/particle_filters.h"
#include "pf_core/tracker_potential.h"
#include "trackers/tracker_colour_observation.h"

using tracker_mcmc_filter =
    CvJointParticleFilter<tracker_particle_mcmc, tracker_global_parameter, tracker_variable_parameter_mcmc>;

// Set at program start; the first MCMC step of the run prints its parameter
// line and clears it.
extern int mcmc_first_call;

class tracker_prototype_mcmc : public tracker_mcmc_filter {
public:
    static constexpr int kChains = 10;

    tracker_potential m_potential;  // sharpness 3.0, type 3 (the driver writes both)
    int random_walk = 1;            // 1: random-walk start moves; 0: constant velocity with scale noise
    // Number of chains, recorded by this prototype's first step (0 before);
    // the MCMC module estimates the targets over that many output samples.
    int m_recorded_sample_count = 0;

    tracker_prototype_mcmc() = default;
    ~tracker_prototype_mcmc() override = default;

    // One MCMC step over count joint samples (-1: all of them); the start
    // argument is not read. Does nothing without a target. Returns 1.
    int process_samples(int start, int count = -1) override;

    // The sub-particle's colour likelihood plus the floor; stores its box
    // (centre and scaled base size, rounded, not clipped) in its rect.
    double calc_likelihood(tracker_particle_mcmc& p);
    // Chain posterior of T sub-particles: pair potentials times likelihoods.
    double chain_posterior(const tracker_particle_mcmc* state, int T);

    // Metropolis acceptance: the ratio of the proposed to the current
    // posterior strictly above the uniform draw. An infinite ratio (current 0,
    // proposal positive) is accepted; 0 / 0 is rejected.
    static bool accept_move(double proposed, double current, float uniform) {
        return proposed / current > double(uniform);
    }

private:
    // Random draws of one step: the sample set's buffers, or these when a
    // step needs more values than the buffers hold.
    std::vector<uint32_t> m_spare_integers;
    std::vector<float> m_spare_floats[3];
    alignas(64) uint32_t m_counts[kSparseCountBins] = {};
};
