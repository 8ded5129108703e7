#pragma once
// The VEXO tracker in the engine's chain.
#include "engine/mip_common_tracker.h"
#include "front_ends/tracker_classes.h"

class mip_vexo_tracker : public mip_tracker_module_t<vexo_tracker> {
public:
    mip_vexo_tracker();
    ~mip_vexo_tracker() override = default;

    // The target's particles arranged on a grid (the tracker's particle-set
    // writer).
    void write_particle_plot_data(FILE* file, int target_id) override;

protected:
    void print_particle_note() override;
    // The prototype's flagged particles, over the boxes.
    void draw_overlay(cv::Mat& image) override;
};
