/*
 * Redefines the drawing order of the shared module to fit in the gating ellipses. Estimation comes
 * first, ahead of everything drawn from the targets.
 */
#include "engine/mip_mcjpdaf_tracker.h"

mip_mcjpdaf_tracker::mip_mcjpdaf_tracker() { m_name = "JPDA"; }

void mip_mcjpdaf_tracker::draw_to_dst_img() {
    if (m_dst == nullptr || m_dst->empty()) return;
    cv::Mat& image = *m_dst;
    m_tracker.estimate_targets();
    m_tracker.draw_particles_to_dst(image);
    if (m_engine != nullptr) m_engine->on_mip_event(this, 1);
    m_tracker.m_prototype.draw_jpda_to_dst(image);
    // Boxes come last and so stay on top.
    m_tracker.draw_target_boxes(image, -1);
}

void mip_mcjpdaf_tracker::print_particle_note() {
    platform::console_printf("number of paricle in JPDA tracker is %d\n", m_tracker.particle_per_object);
}
