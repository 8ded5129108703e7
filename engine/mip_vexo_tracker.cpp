/*
 * Adds to the shared tracker module an overlay of the prototype's particles and a plot-data
 * writer.
 */
#include "engine/mip_vexo_tracker.h"

mip_vexo_tracker::mip_vexo_tracker() { m_name = "VEXO"; }

void mip_vexo_tracker::print_particle_note() {
    // A second VEXO module (renamed "VEXO2") prints the same note.
    platform::console_printf("number of paricle in VEXO tracker is %d\n", m_tracker.particle_per_object);
}

void mip_vexo_tracker::draw_overlay(cv::Mat& image) { m_tracker.m_prototype.draw_particles(image); }

void mip_vexo_tracker::write_particle_plot_data(FILE* file, int target_id) {
    // A null file, such as a failed fopen returns, writes nothing.
    if (file != nullptr) m_tracker.write_particle_set(file, target_id);
}
