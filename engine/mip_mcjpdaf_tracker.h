#pragma once
// The JPDA tracker in the engine's chain. It weighs its particles by the
// frame's detections alone, which reach it through the shared detection-list
// pointer (the background filter hands the list over), and it draws every
// target's gating ellipse between the particles and the boxes.
#include "engine/mip_common_tracker.h"
#include "front_ends/mcjpdaf_tracker.h"

class mip_mcjpdaf_tracker : public mip_tracker_module_t<mcjpdaf_tracker> {
public:
    mip_mcjpdaf_tracker();
    ~mip_mcjpdaf_tracker() override = default;

    // Estimate, particles, the engine's hook (the magnified inset), the
    // gating ellipses, then the boxes.
    void draw_to_dst_img() override;

protected:
    void print_particle_note() override;
};
