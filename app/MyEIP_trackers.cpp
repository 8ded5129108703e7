// The parts of the application engine that reach into the tracker modules
// and the pedestrian-detector filter: creation, chaining, grid cells,
// parameters, noise, regions and the deletion window.
//
// The MRF-PF, MCMC, MFMC, DMOT and JPDA trackers have no module class yet: a
// configuration that asks for them gets a console note and runs without
// them. Their role pointers stay null, so every visit below skips them.
#include "app/MyEIP.h"

#include "engine/mip_hog_filter.h"
#include "engine/mip_mipf_tracker.h"
#include "engine/mip_vex_jpf_tracker.h"
#include "engine/mip_vexo_tracker.h"
#include "pf_core/target_colour_model.h"
#include "platform/console.h"
#include "ui/console_color.h"

namespace {

void note_missing(const char* what, const char* key) {
    set_console_color(12);
    platform::console_printf("%s is not available in this build: %s is ignored and the run goes on without it.\n",
                             what, key);
    restore_console_color();
}

// The prototype fields every VEXO-family tracker takes from the configuration.
template <class Prototype>
void write_family_values(Prototype& p, const demo_config& c, int k, int potential_type, double alpha,
                         int adaptive) {
    p.m_interaction_iterations = k;
    p.m_potential.type = potential_type;
    p.m_potential.sharpness = alpha;
    p.m_potential.threshold_of_likelihood = c.Threshold_of_Likelihood;
    p.m_potential.threshold_of_sharpness = c.Threshold_of_Sharpness;
    p.m_potential.base_sharpness = c.shared_sharpness;
    p.m_potential.min_sharpness = c.MIN_sharpness;
    p.m_potential.test_shift = c.Test_shift;
    p.m_potential.test_new_potential = c.Test_new_potential;
    p.m_adaptive_sharpness = adaptive;
}

template <class Module>
void write_common(Module* m, const demo_config& c, int particles) {
    m->m_tracker.particle_per_object = particles;
    m->m_tracker.display_mode = c.Show_targets_flag;
    m->m_tracker.report_level = 0;
}

template <class Module>
void set_noise(Module* m, int index, double value) {
    if (m == nullptr) return;
    if (tracker_global_parameter* g = m->m_tracker.global()) g->noise[index] = static_cast<float>(value);
}

template <class Module>
void add_region(Module* m, const cv::Rect& region) {
    if (m != nullptr) m->m_tracker.exclusion_regions.push_back(region);
}

template <class Module>
void set_parameter(Module* m, int index, double value) {
    if (m != nullptr) m->m_tracker.m_prototype.m_parameters[index] = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// HoG filter

void MyEIP::create_hog_filter() { m_hog_filter = new mip_HoG_filter; }
void MyEIP::chain_hog_filter() {
    if (m_hog_filter) m_hog_filter->add_to_mip_list(this);
}
void MyEIP::claim_hog_cell(int show_hog_flag) {
    if (m_hog_filter == nullptr) return;
    if (show_hog_flag >= 3) m_hog_filter->register_image(0, 2);
    m_hog_filter->m_show_mode = show_hog_flag;
}
void MyEIP::set_hog_scales(double smallest, double largest) {
    if (m_hog_filter == nullptr) return;
    m_hog_filter->m_hog.min_scale = smallest;
    m_hog_filter->m_hog.max_scale = largest;
}
void MyEIP::delete_hog_filter() {
    delete m_hog_filter;
    m_hog_filter = nullptr;
}

// ---------------------------------------------------------------------------
// Tracker modules

void MyEIP::create_tracker_modules() {
    const demo_config& c = m_config;
    if (c.particle_number_of_MIPF >= 1) m_mipf = new mip_mipf_tracker;
    if (c.particle_number_of_VEXO >= 1) m_vexo = new mip_vexo_tracker;
    if (c.particle_number_of_VEXO2 >= 1) m_vexo2 = new mip_vexo_tracker;
    if (c.particle_number_of_JPF >= 1) note_missing("The MRF-PF tracker", "particle_number_of_JPF");
    if (c.particle_number_of_MCMC >= 1) note_missing("The MCMC tracker", "particle_number_of_MCMC");
    if (c.particle_number_of_MFMC >= 1) note_missing("The MFMC tracker", "particle_number_of_MFMC");
    if (c.particle_number_of_DMOT >= 1) note_missing("The DMOT tracker", "particle_number_of_DMOT");
    if (c.particle_number_of_VEX_PF >= 1) m_vex_pf = new mip_vex_jpf_tracker;
    if (c.particle_number_of_VEX_PF2 >= 1) m_vex_pf2 = new mip_vex_jpf_tracker;
    if (c.particle_number_of_JPDA >= 1) note_missing("The JPDA tracker", "particle_number_of_JPDA");
}

void MyEIP::chain_tracker_modules() {
    // Chain order: MIPF, MRF-PF, MCMC, MFMC, DMOT, VEX-PF2, VEX-PF, VEXO2, VEXO, JPDA.
    if (m_mipf) m_mipf->add_to_mip_list(this);
    if (m_vex_pf2) m_vex_pf2->add_to_mip_list(this);
    if (m_vex_pf) m_vex_pf->add_to_mip_list(this);
    if (m_vexo2) m_vexo2->add_to_mip_list(this);
    if (m_vexo) m_vexo->add_to_mip_list(this);
}

void MyEIP::claim_tracker_cells() {
    // Claim order: VEX-PF, VEX-PF2, VEXO, VEXO2, MIPF, MRF-PF, MCMC, MFMC, DMOT, JPDA.
    if (m_vex_pf) m_vex_pf->register_image(1, 5);
    if (m_vex_pf2) m_vex_pf2->register_image(1, 6);
    if (m_vexo) m_vexo->register_image(1, 1);
    if (m_vexo2) m_vexo2->register_image(1, 2);
    if (m_mipf) m_mipf->register_image(1, 3);
}

void MyEIP::delete_tracker_modules() {
    delete m_vexo;
    m_vexo = nullptr;
    delete m_vexo2;
    m_vexo2 = nullptr;
    delete m_vex_pf;
    m_vex_pf = nullptr;
    delete m_vex_pf2;
    m_vex_pf2 = nullptr;
    delete m_mipf;
    m_mipf = nullptr;
}

void MyEIP::write_tracker_values() {
    const demo_config& c = m_config;
    const int v = c.verbose;
    if (v && c.mixture_weight_of_component_0 != 0.5)
        platform::console_printf("mixture_weight_of_component_0=%g\n", c.mixture_weight_of_component_0);

    if (m_mipf) {
        write_common(m_mipf, c, c.particle_number_of_MIPF);
        m_mipf->m_tracker.m_prototype.random_walk = 0;
    }
    if (m_vexo) {
        write_common(m_vexo, c, c.particle_number_of_VEXO);
        auto& p = m_vexo->m_tracker.m_prototype;
        write_family_values(p, c, c.K_of_VEXO, c.potential_type_of_VEXO, c.sharpness_of_VEXO,
                            c.Adaptive_alpha_of_VEXO);
        p.m_resampling_type = c.Resampling_Type_of_VEXO;
        p.set_algorithm_type(c.algorithm_type_of_VEXO);
        if (v) platform::console_printf("potential_type_of_VEXO=%d\n", c.potential_type_of_VEXO);
        platform::console_printf("alpha of VEXO = %g\n", c.sharpness_of_VEXO);
        if (v && c.Resampling_Type_of_VEXO)
            platform::console_printf("resampling_type_of_VEXO=%d\n", c.Resampling_Type_of_VEXO);
        if (v && c.algorithm_type_of_VEXO)
            platform::console_printf("algorithm_type_of_VEXO=%d\n", c.algorithm_type_of_VEXO);
    }
    if (m_vexo2) {
        m_vexo2->set_name("VEXO2");
        write_common(m_vexo2, c, c.particle_number_of_VEXO2);
        write_family_values(m_vexo2->m_tracker.m_prototype, c, c.K_of_VEXO, c.potential_type_of_VEXO,
                            c.sharpness_of_VEXO, c.Adaptive_alpha_of_VEXO2);
        if (v) platform::console_printf("potential_type_of_VEXO2=%d\n", c.potential_type_of_VEXO);
    }
    if (m_vex_pf) {
        write_common(m_vex_pf, c, c.particle_number_of_VEX_PF);
        auto& p = m_vex_pf->m_tracker.m_prototype;
        write_family_values(p, c, c.vex_pf_k, c.potential_type_of_VEX_PF, c.sharpness_of_VEX_PF,
                            c.Adaptive_alpha_of_VEXO);
        p.m_resampling_type = c.Resampling_Type_of_VEXO;
        p.set_algorithm_type(c.algorithm_type_of_VEX_PF);
        p.likelihood_type = c.likelihood_type_of_VEX_PF;
        const int a = c.algorithm_type_of_VEX_PF;
        if ((a == 1 || a == 5) && c.potential_type_of_VEX_PF == 1) m_vex_pf->set_name("MVEX");
        if (a == 5 && c.potential_type_of_VEX_PF == 1) p.m_use_pre_observation = 1;
        if (v) platform::console_printf("potential_type_of_VEX_PF=%d\n", c.potential_type_of_VEX_PF);
        if (v && c.Resampling_Type_of_VEXO)
            platform::console_printf("resampling_type_of_VEX_PF=%d\n", c.Resampling_Type_of_VEXO);
        if (v && a) platform::console_printf("algorithm_type_of_VEX_PF=%d\n", a);
        platform::console_printf("alpha of %s = %g\n", m_vex_pf->m_name.c_str(), c.sharpness_of_VEX_PF);
    }
    if (m_vex_pf2) {
        write_common(m_vex_pf2, c, c.particle_number_of_VEX_PF2);
        auto& p = m_vex_pf2->m_tracker.m_prototype;
        write_family_values(p, c, c.K_of_VEX_PF, c.potential_type_of_VEX_PF, c.sharpness_of_VEX_PF,
                            c.Adaptive_alpha_of_VEXO);
        p.m_resampling_type = c.Resampling_Type_of_VEXO;
        p.set_algorithm_type(0);
        if (v) platform::console_printf("potential_type_of_VEX_PF2=%d\n", c.potential_type_of_VEX_PF);
        if (v && c.Resampling_Type_of_VEXO)
            platform::console_printf("resampling_type_of_VEX_PF2=%d\n", c.Resampling_Type_of_VEXO);
    }

    if (v && c.Threshold_of_Likelihood != 0.0)
        platform::console_printf("Threshold_of_Likelihood=%g\n", c.Threshold_of_Likelihood);
    if (m_vexo) platform::console_printf("VEXO parameters: K=%d \n", c.K_of_VEXO);
    if (m_vex_pf) platform::console_printf("%s parameters: K=%d \n", m_vex_pf->m_name.c_str(), c.vex_pf_k);
}

void MyEIP::clip_tracker_settings(int sn) {
    // Clips 105 and 106 switch on the detection association of DMOT, and of
    // MFMC when VEX-PF runs too: neither tracker exists in this build.
    if (sn == 107 && m_vex_pf) {
        m_vex_pf->m_tracker.exclusion_regions.push_back(cv::Rect(161, 1, 222, 160));
        m_vex_pf->m_tracker.m_prototype.m_use_pre_observation = 1;
    }
}

void MyEIP::scene_tracker_adjustments(int sn) {
    if (sn == 34 && m_mipf) {
        set_noise(m_mipf, 0, 0.6);
        set_noise(m_mipf, 1, 0.6);
    }
    // Scene 35 also sets the JPDA tracker's spread flag (no JPDA in this build).
}

void MyEIP::set_transition_noise(int index, double value) {
    if (index < 0 || index > 3) return;
    // Order: VEXO, VEXO2, MRF-PF, MIPF, MCMC, MFMC, DMOT, VEX-PF, VEX-PF2, JPDA.
    set_noise(m_vexo, index, value);
    set_noise(m_vexo2, index, value);
    set_noise(m_mipf, index, value);
    set_noise(m_vex_pf, index, value);
    set_noise(m_vex_pf2, index, value);
}

void MyEIP::add_region_to_trackers(const cv::Rect& region) {
    // VEX-PF, VEX-PF2, VEXO, VEXO2 (and MFMC, DMOT); never MIPF.
    add_region(m_vex_pf, region);
    add_region(m_vex_pf2, region);
    add_region(m_vexo, region);
    add_region(m_vexo2, region);
}

void MyEIP::set_tracker_parameter(int index, double value) {
    if (index < 0 || index > 15) return;
    set_parameter(m_vex_pf, index, value);
    set_parameter(m_vex_pf2, index, value);
    set_parameter(m_vexo, index, value);
    set_parameter(m_vexo2, index, value);
}

void MyEIP::set_auto_delete_window(int window) {
    // VEX-PF, MFMC, DMOT, VEXO.
    if (m_vex_pf) m_vex_pf->m_tracker.del_targets(0, 0, 1, 1, window);
    if (m_vexo) m_vexo->m_tracker.del_targets(0, 0, 1, 1, window);
}

void MyEIP::set_box_halves(int value) { colour_model_halves = value; }
