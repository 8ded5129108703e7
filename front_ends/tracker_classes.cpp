#include "front_ends/tracker_classes.h"

#include <climits>

template class tracker_interface<tracker_prototype_vexo, tracker_particle_vexo, tracker_variable_parameter_vexo>;
template class tracker_interface<tracker_prototype_vex_jpf, tracker_particle_vexo, tracker_variable_parameter_vexo>;

namespace {

// Sizes a range-form sample set for p particles per target, kTrackerMaxTargets
// targets. 0 for p < 1, a size beyond int, or a failed allocation.
template <class Prototype>
int size_sample_set(Prototype& prototype, int p) {
    if (p < 1 || p > INT_MAX / kTrackerMaxTargets) return 0;
    return prototype.init(p * kTrackerMaxTargets);
}

}  // namespace

int vexo_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    if (image.empty() || initialised == 1) return 0;
    int ready = size_sample_set(m_prototype, particles);
    if (ready) ready = m_prototype.configure_interaction(particles);
    m_prototype.m_subset_length = particles;
    if (!ready) return 0;
    return init_common(image, colour_count);
}

tracker_variable_parameter_vexo* vexo_tracker::create_target(tracker_particle_vexo& initial) {
    return create_range_target(initial, false, true);
}

int mipf_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    if (image.empty() || initialised == 1) return 0;
    const int ready = size_sample_set(m_prototype, particles);
    m_prototype.m_interaction_iterations = 0;
    m_prototype.m_subset_length = particles;
    if (!ready) return 0;
    return init_common(image, colour_count);
}

tracker_variable_parameter_vexo* mipf_tracker::create_target(tracker_particle_vexo& initial) {
    return create_range_target(initial, false, false);
}

int vex_jpf_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    if (image.empty() || initialised == 1) return 0;
    int ready = size_sample_set(m_prototype, particles);
    if (ready) ready = m_prototype.configure_interaction(particles);
    m_prototype.m_subset_length = particles;
    if (!ready) return 0;
    return init_common(image, colour_count);
}

tracker_variable_parameter_vexo* vex_jpf_tracker::create_target(tracker_particle_vexo& initial) {
    return create_range_target(initial, true, true);
}

void vex_jpf_tracker::delete_target(int position) {
    if (position < 0 || position >= target_count()) return;
    m_prototype.delete_subset(targets()[std::size_t(position)]->id);
}
