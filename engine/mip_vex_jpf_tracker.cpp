#include "engine/mip_vex_jpf_tracker.h"

mip_vex_jpf_tracker::mip_vex_jpf_tracker() { m_name = "VEX-PF"; }

void mip_vex_jpf_tracker::print_particle_note() {
    // Under the name the module has now ("VEX-PF", or "MVEX" after renaming).
    platform::console_printf("number of paricle in %s tracker is %d\n", m_name.c_str(), m_tracker.particle_per_object);
}

void mip_vex_jpf_tracker::draw_overlay(cv::Mat& image) { m_tracker.m_prototype.draw_particles(image); }

void mip_vex_jpf_tracker::write_particle_plot_data(FILE* file, int target_id) {
    if (file != nullptr) m_tracker.write_particle_set(file, target_id);
}
