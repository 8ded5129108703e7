/*
 * Sizes the joint sample set before the common init, which is reached only once that storage
 * exists; targets join through create_joint_target.
 */
#include "front_ends/jpf_tracker.h"

#include <climits>

int jpf_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    if (image.empty() || initialised == 1) return 0;
    if (!size_joint_sample_set(m_prototype, particles, name())) return 0;
    return init_common(image, colour_count);
}

tracker_variable_parameter_jpf* jpf_tracker::create_target(tracker_particle_jpf& initial) {
    return create_joint_target(initial);
}
