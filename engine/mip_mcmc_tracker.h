#pragma once
// The MCMC tracker in the engine's chain. Its estimate is taken over the
// chains' first output samples: while the targets are estimated, the
// prototype's joint sample count is the number of chains its first step
// recorded.
#include "engine/mip_joint_tracker.h"
#include "front_ends/mcmc_tracker.h"

class mip_mcmc_tracker : public mip_joint_tracker_module_t<mcmc_tracker> {
public:
    mip_mcmc_tracker();
    ~mip_mcmc_tracker() override = default;

    // Estimate (over the recorded count), particles, the engine's hook, boxes.
    void draw_to_dst_img() override;

protected:
    void print_particle_note() override;
};
