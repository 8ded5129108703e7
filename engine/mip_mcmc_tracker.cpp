/*
 * Narrows the prototype's sample count for the length of the estimate, then draws.
 */
#include "engine/mip_mcmc_tracker.h"

mip_mcmc_tracker::mip_mcmc_tracker() { m_name = "MCMC"; }

void mip_mcmc_tracker::print_particle_note() {
    platform::console_printf("number of paricle in MCMC tracker is %d\n", m_tracker.particle_per_object);
}

void mip_mcmc_tracker::draw_to_dst_img() {
    if (m_dst == nullptr || m_dst->empty()) return;
    cv::Mat& image = *m_dst;
    tracker_prototype_mcmc& prototype = m_tracker.m_prototype;
    // Before the first step there is no recorded count: all samples count.
    const int samples = prototype.m_joint_sample_count;
    // With 1000 joint samples and 50 recorded, the estimate runs over 50; a recorded 0 leaves
    // 1000.
    if (prototype.m_recorded_sample_count > 0 && prototype.m_recorded_sample_count < samples)
        prototype.m_joint_sample_count = prototype.m_recorded_sample_count;
    m_tracker.estimate_targets();
    // Restored at once, so the reduced count reaches nothing but the estimate.
    prototype.m_joint_sample_count = samples;
    m_tracker.draw_particles_to_dst(image);
    if (m_engine != nullptr) m_engine->on_mip_event(this, 1);
    m_tracker.draw_target_boxes(image, -1);
}
