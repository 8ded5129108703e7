#pragma once
// The MIPF tracker in the engine's chain.
#include "engine/mip_common_tracker.h"
#include "front_ends/tracker_classes.h"

class mip_mipf_tracker : public mip_tracker_module_t<mipf_tracker> {
public:
    mip_mipf_tracker();
    ~mip_mipf_tracker() override = default;

protected:
    void print_particle_note() override;
};
