/*
 * Gives the shared tracker module its MFMC name and particle note.
 */
#include "engine/mip_mfmc_tracker.h"

mip_mfmc_tracker::mip_mfmc_tracker() { m_name = "MFMC"; }

void mip_mfmc_tracker::print_particle_note() {
    platform::console_printf("number of paricle in MFMC tracker is %d\n", m_tracker.particle_per_object);
}
