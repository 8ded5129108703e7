#pragma once
// The JPDA tracker class: the front-end template over the MC-JPDAF prototype
// (range form: every target owns one contiguous range of particles, no
// quantile table). The driver sets its spread flag in one scene, so that a
// new target's particles are spread by plain noise (18 x the normal draws)
// instead of by the transition.
//
// init (image, colour count, particles per target p): sizes the sample set
// for p x 36 particles; p becomes the particle count of a new target. 0 when
// the image is empty, when already initialised, or when the sample set
// cannot be had; the tracker then stays uninitialised and refuses targets.
#include "front_ends/tracker_interface.h"
#include "trackers/tracker_prototype_mcjpdaf.h"

using mcjpdaf_tracker_interface =
    tracker_interface<tracker_prototype_mcjpdaf, tracker_particle_mcjpdaf, tracker_variable_parameter_mcjpdaf>;

extern template class tracker_interface<tracker_prototype_mcjpdaf, tracker_particle_mcjpdaf,
                                        tracker_variable_parameter_mcjpdaf>;

class mcjpdaf_tracker : public mcjpdaf_tracker_interface {
public:
    int init(const cv::Mat& image, int colour_count, int particles) override;
    tracker_variable_parameter_mcjpdaf* create_target(tracker_particle_mcjpdaf& initial) override;
    const char* name() const override { return "JPDA"; }
};
