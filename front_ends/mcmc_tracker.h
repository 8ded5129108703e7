#pragma once
// MCMC tracker: the MCMC sampler of tracker_prototype_mcmc behind the common
// tracker front end. Joint layout as the MRF-PF tracker; the chain moves use
// the deviations 0.5 (noise values 4 and 5), the start moves sigma x and y
// 0.5 until the driver sets its own, and the estimate of a target is the
// plain (unweighted) mean of its sub-particles.
#include "front_ends/jpf_tracker.h"
#include "trackers/tracker_prototype_mcmc.h"

using mcmc_tracker_interface =
    tracker_interface<tracker_prototype_mcmc, tracker_particle_mcmc, tracker_variable_parameter_mcmc>;

class mcmc_tracker : public mcmc_tracker_interface {
public:
    // As jpf_tracker::init; then, when this call initialised the tracker,
    // noise values 0, 1, 4 and 5 become 0.5 and the estimation switch 1. A
    // second call returns 0 and changes nothing.
    int init(const cv::Mat& image, int colour_count, int particles) override;
    tracker_variable_parameter_mcmc* create_target(tracker_particle_mcmc& initial) override;
    const char* name() const override { return "MCMC"; }
};
