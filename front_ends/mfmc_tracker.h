#pragma once
// The MFMC tracker class: the front end over the mean-field Monte Carlo
// prototype. init sizes the sample set for p x 36 particles and makes p the
// particle count of a new target (no quantile tables, no per-target random
// streams: the MFMC step draws nothing of its own); targets take the range
// form without an initial particle.
#include "front_ends/tracker_interface.h"
#include "trackers/tracker_prototype_mfmc.h"

using mfmc_tracker_interface =
    tracker_interface<tracker_prototype_mfmc, tracker_particle_vexo, tracker_variable_parameter_vexo>;

extern template class tracker_interface<tracker_prototype_mfmc, tracker_particle_vexo, tracker_variable_parameter_vexo>;

class mfmc_tracker : public mfmc_tracker_interface {
public:
    // 0 for an empty image, when already initialised, or when the sample set
    // of p x 36 particles cannot be had (p < 1 among them); the tracker then
    // stays uninitialised and refuses targets.
    int init(const cv::Mat& image, int colour_count, int particles) override;
    tracker_variable_parameter_vexo* create_target(tracker_particle_vexo& initial) override;
    const char* name() const override { return "MFMC"; }
};
