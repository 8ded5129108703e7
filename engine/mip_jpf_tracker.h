#pragma once
// The MRF-PF tracker in the engine's chain.
#include "engine/mip_joint_tracker.h"
#include "front_ends/jpf_tracker.h"

class mip_jpf_tracker : public mip_joint_tracker_module_t<jpf_tracker> {
public:
    mip_jpf_tracker();
    ~mip_jpf_tracker() override = default;

protected:
    void print_particle_note() override;
};
