/*
 * Puts the DMOT prototype behind the shared front end: the sample set is sized first, the common
 * init follows, and targets take the range form.
 */
#include "front_ends/dmot_tracker.h"

#include <climits>

template class tracker_interface<tracker_prototype_dmot, tracker_particle_vexo, tracker_variable_parameter_vexo>;

int dmot_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    if (image.empty() || initialised == 1) return 0;
    // The bound is tested first, so the product cannot overflow int.
    const bool sized = particles >= 1 && particles <= INT_MAX / kTrackerMaxTargets &&
                       m_prototype.init(particles * kTrackerMaxTargets) == 1;
    m_prototype.m_subset_length = particles;
    if (!sized) return 0;
    return init_common(image, colour_count);
}

tracker_variable_parameter_vexo* dmot_tracker::create_target(tracker_particle_vexo& initial) {
    return create_range_target(initial, false, false);
}
