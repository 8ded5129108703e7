#include "engine/mip_dmot_tracker.h"

// Gives the shared tracker module its DMOT name and particle note.
mip_dmot_tracker::mip_dmot_tracker() { m_name = "DMOT"; }

void mip_dmot_tracker::print_particle_note() {
    platform::console_printf("number of paricle in DMOT tracker is %d\n", m_tracker.particle_per_object);
}
