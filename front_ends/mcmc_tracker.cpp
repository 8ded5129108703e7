#include "front_ends/mcmc_tracker.h"

int mcmc_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    int done = 0;
    if (!image.empty() && initialised != 1 && size_joint_sample_set(m_prototype, particles, name()))
        done = init_common(image, colour_count);
    // Only the call that initialises the tracker sets the MCMC values: a
    // refused second call leaves what the driver set since untouched.
    if (done == 1 && m_prototype.m_global) {
        float* noise = m_prototype.m_global->noise;
        noise[0] = noise[1] = 0.5f;
        noise[4] = noise[5] = 0.5f;
        estimation_switch = 1;
    }
    return done;
}

tracker_variable_parameter_mcmc* mcmc_tracker::create_target(tracker_particle_mcmc& initial) {
    return create_joint_target(initial);
}
