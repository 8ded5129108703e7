// The parts of the application engine that reach into the tracker modules
// and the pedestrian-detector filter: creation, chaining, grid cells,
// parameters, noise, regions and the deletion window.
#include "app/MyEIP.h"

#include "platform/console.h"
#include "ui/console_color.h"

namespace {

void note_missing(const char* what, const char* key) {
    set_console_color(12);
    platform::console_printf("%s is not available in this build: %s is ignored and the run goes on without it.\n",
                             what, key);
    restore_console_color();
}

}  // namespace

void MyEIP::create_hog_filter() {
    if (m_config.Show_HoG_flag != 0) note_missing("The HoG filter", "Show_HoG_flag");
}
void MyEIP::chain_hog_filter() {}
void MyEIP::claim_hog_cell(int show_hog_flag) { (void)show_hog_flag; }
void MyEIP::set_hog_scales(double smallest, double largest) {
    (void)smallest;
    (void)largest;
}
void MyEIP::delete_hog_filter() {}

void MyEIP::create_tracker_modules() {
    const demo_config& c = m_config;
    struct wanted {
        int particles;
        const char* what;
        const char* key;
    };
    const wanted all[] = {
        {c.particle_number_of_MIPF, "The MIPF tracker", "particle_number_of_MIPF"},
        {c.particle_number_of_VEXO, "The VEXO tracker", "particle_number_of_VEXO"},
        {c.particle_number_of_VEXO2, "The VEXO2 tracker", "particle_number_of_VEXO2"},
        {c.particle_number_of_JPF, "The MRF-PF tracker", "particle_number_of_JPF"},
        {c.particle_number_of_MCMC, "The MCMC tracker", "particle_number_of_MCMC"},
        {c.particle_number_of_MFMC, "The MFMC tracker", "particle_number_of_MFMC"},
        {c.particle_number_of_DMOT, "The DMOT tracker", "particle_number_of_DMOT"},
        {c.particle_number_of_VEX_PF, "The VEX-PF tracker", "particle_number_of_VEX_PF"},
        {c.particle_number_of_VEX_PF2, "The second VEX-PF tracker", "particle_number_of_VEX_PF2"},
        {c.particle_number_of_JPDA, "The JPDA tracker", "particle_number_of_JPDA"},
    };
    for (const wanted& w : all)
        if (w.particles >= 1) note_missing(w.what, w.key);
}

void MyEIP::chain_tracker_modules() {}
void MyEIP::claim_tracker_cells() {}
void MyEIP::delete_tracker_modules() {}

void MyEIP::write_tracker_values() {
    const demo_config& c = m_config;
    if (c.verbose && c.mixture_weight_of_component_0 != 0.5)
        platform::console_printf("mixture_weight_of_component_0=%g\n", c.mixture_weight_of_component_0);
    if (c.verbose && c.Threshold_of_Likelihood != 0.0)
        platform::console_printf("Threshold_of_Likelihood=%g\n", c.Threshold_of_Likelihood);
}

void MyEIP::clip_tracker_settings(int sn) { (void)sn; }
void MyEIP::scene_tracker_adjustments(int sn) { (void)sn; }

void MyEIP::set_transition_noise(int index, double value) {
    (void)index;
    (void)value;
}
void MyEIP::add_region_to_trackers(const cv::Rect& region) { (void)region; }
void MyEIP::set_tracker_parameter(int index, double value) {
    (void)index;
    (void)value;
}
void MyEIP::set_auto_delete_window(int window) { (void)window; }
void MyEIP::set_box_halves(int value) { (void)value; }
