/*
 * Hands sizing and target creation to the front end's range-form helpers, adding no set-up step of
 * its own.
 */
#include "front_ends/mfmc_tracker.h"

template class tracker_interface<tracker_prototype_mfmc, tracker_particle_vexo, tracker_variable_parameter_vexo>;

int mfmc_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    return init_range_form(image, colour_count, particles);
}

tracker_variable_parameter_vexo* mfmc_tracker::create_target(tracker_particle_vexo& initial) {
    return create_range_target(initial, false, false);
}
