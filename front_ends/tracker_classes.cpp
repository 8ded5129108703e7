/*
 * Three trackers share the range-form init and differ in the step they pass to it and in the flags
 * given to create_range_target. That step receives the sizing result and returns the final
 * verdict, so a failed interaction set-up also fails the init.
 */
#include "front_ends/tracker_classes.h"

template class tracker_interface<tracker_prototype_vexo, tracker_particle_vexo, tracker_variable_parameter_vexo>;
template class tracker_interface<tracker_prototype_vex_jpf, tracker_particle_vexo, tracker_variable_parameter_vexo>;

int vexo_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    return init_range_form(image, colour_count, particles,
                           [&](int sized) { return sized ? m_prototype.configure_interaction(particles) : 0; });
}

tracker_variable_parameter_vexo* vexo_tracker::create_target(tracker_particle_vexo& initial) {
    return create_range_target(initial, false, true);
}

int mipf_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    return init_range_form(image, colour_count, particles, [&](int sized) {
        // Zero iterations are what separate this tracker from the VEXO one, which runs the same
        // prototype.
        m_prototype.m_interaction_iterations = 0;
        return sized;
    });
}

tracker_variable_parameter_vexo* mipf_tracker::create_target(tracker_particle_vexo& initial) {
    return create_range_target(initial, false, false);
}

int vex_jpf_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    return init_range_form(image, colour_count, particles,
                           [&](int sized) { return sized ? m_prototype.configure_interaction(particles) : 0; });
}

tracker_variable_parameter_vexo* vex_jpf_tracker::create_target(tracker_particle_vexo& initial) {
    return create_range_target(initial, true, true);
}

void vex_jpf_tracker::delete_target(int position) {
    // The position must be checked before the unsigned cast, where a negative value would become a
    // huge index. The prototype is then addressed by the target's id, not its position.
    if (position < 0 || position >= target_count()) return;
    m_prototype.delete_subset(targets()[std::size_t(position)]->id);
}
