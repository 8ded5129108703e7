#include "engine/mip_jpf_tracker.h"

// Gives the shared joint-tracker module its MRF-PF name and particle note.
mip_jpf_tracker::mip_jpf_tracker() { m_name = "MRF-PF"; }

void mip_jpf_tracker::print_particle_note() {
    platform::console_printf("number of paricle in JPF tracker is %d\n", m_tracker.particle_per_object);
}
