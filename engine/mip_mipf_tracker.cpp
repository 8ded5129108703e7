/*
 * Gives the shared tracker module its MIPF name and particle note.
 */
#include "engine/mip_mipf_tracker.h"

mip_mipf_tracker::mip_mipf_tracker() { m_name = "MIPF"; }

void mip_mipf_tracker::print_particle_note() {
    platform::console_printf("number of paricle in MIPF tracker is %d\n", m_tracker.particle_per_object);
}
