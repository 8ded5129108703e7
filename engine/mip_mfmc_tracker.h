#pragma once
// The MFMC tracker in the engine's chain: tracking step, drawing (estimate,
// particles, the engine's hook, boxes) and the evaluation hooks of the
// shared tracker module; no prototype overlay and no particle-plot data.
#include "engine/mip_common_tracker.h"
#include "front_ends/mfmc_tracker.h"

class mip_mfmc_tracker : public mip_tracker_module_t<mfmc_tracker> {
public:
    mip_mfmc_tracker();
    ~mip_mfmc_tracker() override = default;

protected:
    void print_particle_note() override;
};
