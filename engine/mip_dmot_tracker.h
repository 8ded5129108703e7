#pragma once
// The DMOT tracker in the engine's chain: tracking step, drawing (estimate,
// particles, the engine's hook, boxes) and the evaluation hooks of the
// shared tracker module; no prototype overlay and no particle-plot data.
#include "engine/mip_common_tracker.h"
#include "front_ends/dmot_tracker.h"

class mip_dmot_tracker : public mip_tracker_module_t<dmot_tracker> {
public:
    mip_dmot_tracker();
    ~mip_dmot_tracker() override = default;

protected:
    void print_particle_note() override;
};
