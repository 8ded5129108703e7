// The parts of the application engine that reach into the tracker modules
// and the pedestrian-detector filter: creation, chaining, grid cells,
// parameters, noise, regions and the deletion window.
//
// Every visit of the trackers skips the roles whose pointer is null (the
// tracker's particle number was below 1).
#include "app/MyEIP.h"

#include <initializer_list>

#include "engine/mip_detection.h"
#include "engine/mip_dmot_tracker.h"
#include "engine/mip_hog_filter.h"
#include "engine/mip_jpf_tracker.h"
#include "engine/mip_mcjpdaf_tracker.h"
#include "engine/mip_mcmc_tracker.h"
#include "engine/mip_mfmc_tracker.h"
#include "engine/mip_mipf_tracker.h"
#include "engine/mip_vex_jpf_tracker.h"
#include "engine/mip_vexo_tracker.h"
#include "pf_core/target_colour_model.h"
#include "platform/console.h"

namespace {

// The potential and thresholds every tracker with an interaction takes.
void write_potential(tracker_potential& potential, const demo_config& c, int type, double alpha) {
    // Type and alpha come as arguments because they differ from tracker to tracker. The two
    // thresholds and the base sharpness come from the configuration, so trackers written from one
    // configuration share them.
    potential.type = type;
    potential.sharpness = alpha;
    potential.threshold_of_likelihood = c.Threshold_of_Likelihood;
    potential.threshold_of_sharpness = c.Threshold_of_Sharpness;
    // The base may differ from the tracker's own sharpness. With sharpness_of_VEXO 4 and
    // sharpness_of_JPF 16 in a custom configuration, the MRF-PF tracker gets sharpness 16 and base
    // 4, because shared_sharpness is copied from sharpness_of_VEXO.
    potential.base_sharpness = c.shared_sharpness;
}

// The prototype fields every VEXO-family tracker takes from the configuration.
template <class Prototype>
void write_family_values(Prototype& p, const demo_config& c, int k, int potential_type, double alpha, int adaptive) {
    p.m_interaction_iterations = k;
    write_potential(p.m_potential, c, potential_type, alpha);
    // write_potential leaves this field alone, so a tracker outside the family that needs the
    // lower bound, as MFMC does, has to write it itself.
    p.m_potential.min_sharpness = c.MIN_sharpness;
    p.m_potential.test_shift = c.Test_shift;
    p.m_potential.test_new_potential = c.Test_new_potential;
    p.m_adaptive_sharpness = adaptive;
}

// Works for a module of whatever class, as long as its m_tracker has these fields. The pointer is
// dereferenced without a test, so the caller must have checked the role first. Passing false for
// report_level keeps the level the tracker already has.
template <class Module>
void write_common(Module* m, const demo_config& c, int particles, bool report_level = true) {
    m->m_tracker.particle_per_object = particles;
    m->m_tracker.display_mode = c.Show_targets_flag;
    if (report_level) m->m_tracker.report_level = 0;
}

// A tracker outside the VEXO family: particles, display mode, potential and
// thresholds (the report level stays). Returns the prototype for the
// tracker's own fields.
template <class Module>
auto& write_pairwise_values(Module* m, const demo_config& c, int particles, int potential_type, double alpha) {
    write_common(m, c, particles, false);
    // This has to be a reference: with a copy, the writes below would be lost to the tracker, and
    // the caller would receive a reference to a dead local.
    auto& p = m->m_tracker.m_prototype;
    write_potential(p.m_potential, c, potential_type, alpha);
    return p;
}

// A joint-filter tracker (MRF-PF, MCMC): the pairwise values, its motion
// (random_walk), and its potential type (verbose only) and alpha on the
// console under its configuration name.
template <class Module>
void write_joint_values(Module* m, const demo_config& c, const char* name, int particles, int potential_type,
                        double alpha, int random_walk) {
    auto& p = write_pairwise_values(m, c, particles, potential_type, alpha);
    p.random_walk = random_walk;
    if (c.verbose) platform::console_printf("potential_type_of_%s=%d\n", name, potential_type);
    // Printed whatever verbose says, so the alpha still shows in a run where only the type line is
    // silenced.
    platform::console_printf("alpha of %s = %g\n", name, alpha);
}

// Takes the pointer by reference so that the member itself becomes null, and later visits then
// skip the role. Deleting a null pointer does nothing, so a role that was not created needs no
// test.
template <class Module>
void delete_module(Module*& m) {
    delete m;
    m = nullptr;
}

// Skips a tracker whose global() returns null as well as a role that is null. The index is not
// checked here: set_transition_noise limits it to 0 to 3, and scene_tracker_adjustments passes 0
// and 1. The value is narrowed to single precision.
template <class Module>
void set_noise(Module* m, int index, double value) {
    if (m == nullptr) return;
    if (tracker_global_parameter* g = m->m_tracker.global()) g->noise[index] = static_cast<float>(value);
}

// Appends to the tracker's list, so earlier regions stay in force and the same region given twice
// is stored twice.
template <class Module>
void add_region(Module* m, const cv::Rect& region) {
    if (m != nullptr) m->m_tracker.exclusion_regions.push_back(region);
}

// Writes into the tracker's prototype without checking the index; set_tracker_parameter has
// already limited it to 0 to 15.
template <class Module>
void set_parameter(Module* m, int index, double value) {
    if (m != nullptr) m->m_tracker.m_prototype.m_parameters[index] = value;
}

}  // namespace

// ---------------------------------------------------------------------------
// HoG filter

void MyEIP::create_hog_filter() { m_hog_filter = new mip_HoG_filter; }
// Has an effect only after create_hog_filter, since a null filter is passed over and not
// remembered for later.
void MyEIP::chain_hog_filter() {
    if (m_hog_filter) m_hog_filter->add_to_mip_list(this);
}
// The cell is claimed only for modes from show_orientation upward. A lower mode is still stored in
// the filter, but cell (0, 2) is not registered.
void MyEIP::claim_hog_cell(int show_hog_flag) {
    if (m_hog_filter == nullptr) return;
    if (show_hog_flag >= mip_HoG_filter::show_orientation) m_hog_filter->register_image(0, 2);
    m_hog_filter->m_show_mode = show_hog_flag;
}
// The limits go straight into the filter's own m_hog. A call before create_hog_filter is dropped,
// so the scales must be set after creation.
void MyEIP::set_hog_scales(double smallest, double largest) {
    if (m_hog_filter == nullptr) return;
    m_hog_filter->m_hog.min_scale = smallest;
    m_hog_filter->m_hog.max_scale = largest;
}
// Resetting the pointer makes the chain, claim and scale methods do nothing until a filter is
// created again.
void MyEIP::delete_hog_filter() {
    delete m_hog_filter;
    m_hog_filter = nullptr;
}

// ---------------------------------------------------------------------------
// Tracker modules

void MyEIP::create_tracker_modules() {
    // The counts must be final here, because the later methods look at the pointers and a count
    // changed afterwards neither adds nor removes a tracker. Menu choice 1, for example, sets
    // particle_number_of_VEX_PF to 300 and the other nine counts to 0, so only m_vex_pf is
    // created.
    const demo_config& c = m_config;
    if (c.particle_number_of_MIPF >= 1) m_mipf = new mip_mipf_tracker;
    if (c.particle_number_of_VEXO >= 1) m_vexo = new mip_vexo_tracker;
    // The second role is another instance of the same class as m_vexo. What separates the two is
    // the settings and the name given in write_tracker_values. The VEX-PF pair below works the
    // same way.
    if (c.particle_number_of_VEXO2 >= 1) m_vexo2 = new mip_vexo_tracker;
    if (c.particle_number_of_JPF >= 1) m_mrf_pf = new mip_jpf_tracker;
    if (c.particle_number_of_MCMC >= 1) m_mcmc = new mip_mcmc_tracker;
    if (c.particle_number_of_MFMC >= 1) m_mfmc = new mip_mfmc_tracker;
    if (c.particle_number_of_DMOT >= 1) m_dmot = new mip_dmot_tracker;
    if (c.particle_number_of_VEX_PF >= 1) m_vex_pf = new mip_vex_jpf_tracker;
    if (c.particle_number_of_VEX_PF2 >= 1) m_vex_pf2 = new mip_vex_jpf_tracker;
    if (c.particle_number_of_JPDA >= 1) m_jpda = new mip_mcjpdaf_tracker;
}

// Run this after create_tracker_modules: a role that is still null is left out of the chain, and
// no other method here adds it later.
void MyEIP::chain_tracker_modules() {
    // Chain order: MIPF, MRF-PF, MCMC, MFMC, DMOT, VEX-PF2, VEX-PF, VEXO2, VEXO, JPDA.
    if (m_mipf) m_mipf->add_to_mip_list(this);
    if (m_mrf_pf) m_mrf_pf->add_to_mip_list(this);
    if (m_mcmc) m_mcmc->add_to_mip_list(this);
    if (m_mfmc) m_mfmc->add_to_mip_list(this);
    if (m_dmot) m_dmot->add_to_mip_list(this);
    if (m_vex_pf2) m_vex_pf2->add_to_mip_list(this);
    if (m_vex_pf) m_vex_pf->add_to_mip_list(this);
    if (m_vexo2) m_vexo2->add_to_mip_list(this);
    if (m_vexo) m_vexo->add_to_mip_list(this);
    if (m_jpda) m_jpda->add_to_mip_list(this);
}

// Each role has a fixed cell, so a tracker that was not created leaves its cell unclaimed and the
// others do not move up. The ten pairs differ from one another and from the (0, 2) of the
// pedestrian filter; a new role needs a pair of its own.
void MyEIP::claim_tracker_cells() {
    // Claim order: VEX-PF, VEX-PF2, VEXO, VEXO2, MIPF, MRF-PF, MCMC, MFMC, DMOT, JPDA.
    if (m_vex_pf) m_vex_pf->register_image(1, 5);
    if (m_vex_pf2) m_vex_pf2->register_image(1, 6);
    if (m_vexo) m_vexo->register_image(1, 1);
    if (m_vexo2) m_vexo2->register_image(1, 2);
    if (m_mipf) m_mipf->register_image(1, 3);
    if (m_mrf_pf) m_mrf_pf->register_image(1, 4);
    if (m_mcmc) m_mcmc->register_image(2, 0);
    if (m_mfmc) m_mfmc->register_image(2, 1);
    if (m_dmot) m_dmot->register_image(2, 2);
    if (m_jpda) m_jpda->register_image(2, 3);
}

// Afterwards all ten roles are null, so the other methods pass over them and a second call has
// nothing to delete.
void MyEIP::delete_tracker_modules() {
    delete_module(m_vexo);
    delete_module(m_vexo2);
    delete_module(m_vex_pf);
    delete_module(m_vex_pf2);
    delete_module(m_mipf);
    delete_module(m_mrf_pf);
    delete_module(m_mcmc);
    delete_module(m_mfmc);
    delete_module(m_dmot);
    delete_module(m_jpda);
}

// Copies the configuration into the trackers that exist, so it must follow create_tracker_modules.
// Console lines come in two kinds: those tested on v appear only in verbose runs, while the alpha
// and K lines appear for each tracker that prints them. The order of the blocks is also the order
// of the output.
void MyEIP::write_tracker_values() {
    const demo_config& c = m_config;
    const int v = c.verbose;
    // Only a weight other than 0.5 is worth a line. The exact comparison holds because 0.5 has an
    // exact binary form and survives the reading in single precision.
    if (v && c.mixture_weight_of_component_0 != 0.5)
        platform::console_printf("mixture_weight_of_component_0=%g\n", c.mixture_weight_of_component_0);

    if (m_mipf) {
        write_common(m_mipf, c, c.particle_number_of_MIPF);
        // MIPF gets no potential and no iteration count, only the common values and this flag.
        m_mipf->m_tracker.m_prototype.random_walk = 0;
    }
    if (m_vexo) {
        write_common(m_vexo, c, c.particle_number_of_VEXO);
        auto& p = m_vexo->m_tracker.m_prototype;
        write_family_values(p, c, c.K_of_VEXO, c.potential_type_of_VEXO, c.sharpness_of_VEXO, c.Adaptive_alpha_of_VEXO);
        p.m_resampling_type = c.Resampling_Type_of_VEXO;
        p.set_algorithm_type(c.algorithm_type_of_VEXO);
        if (v) platform::console_printf("potential_type_of_VEXO=%d\n", c.potential_type_of_VEXO);
        platform::console_printf("alpha of VEXO = %g\n", c.sharpness_of_VEXO);
        // Type 0 is left unreported, here and for the algorithm type below; only a non-zero choice
        // is printed.
        if (v && c.Resampling_Type_of_VEXO)
            platform::console_printf("resampling_type_of_VEXO=%d\n", c.Resampling_Type_of_VEXO);
        if (v && c.algorithm_type_of_VEXO)
            platform::console_printf("algorithm_type_of_VEXO=%d\n", c.algorithm_type_of_VEXO);
    }
    if (m_vexo2) {
        m_vexo2->set_name("VEXO2");
        write_common(m_vexo2, c, c.particle_number_of_VEXO2);
        // VEXO2 shares K, potential type and sharpness with VEXO. It differs in its particle
        // number and its adaptive flag, and its resampling and algorithm types are not written
        // here, so they keep the prototype's values.
        write_family_values(m_vexo2->m_tracker.m_prototype, c, c.K_of_VEXO, c.potential_type_of_VEXO,
                            c.sharpness_of_VEXO, c.Adaptive_alpha_of_VEXO2);
        if (v) platform::console_printf("potential_type_of_VEXO2=%d\n", c.potential_type_of_VEXO);
    }
    if (m_vex_pf) {
        write_common(m_vex_pf, c, c.particle_number_of_VEX_PF);
        auto& p = m_vex_pf->m_tracker.m_prototype;
        // K comes from vex_pf_k, not K_of_VEX_PF. The two are equal after reading the ini file,
        // but a menu choice replaces only vex_pf_k, for instance with 5000 for choice 1. The
        // adaptive flag and the resampling type are borrowed from VEXO's settings.
        write_family_values(p, c, c.vex_pf_k, c.potential_type_of_VEX_PF, c.sharpness_of_VEX_PF,
                            c.Adaptive_alpha_of_VEXO);
        p.m_resampling_type = c.Resampling_Type_of_VEXO;
        p.set_algorithm_type(c.algorithm_type_of_VEX_PF);
        p.likelihood_type = c.likelihood_type_of_VEX_PF;
        const int a = c.algorithm_type_of_VEX_PF;
        // The name depends on both the algorithm and the potential, and must be set before the
        // alpha and K lines that print m_name. The four menu experiments all meet the condition,
        // so their tracker appears as MVEX.
        if ((a == algorithm_mixture || a == algorithm_mixture_with_association) &&
            c.potential_type_of_VEX_PF == potential_squared_overlap)
            m_vex_pf->set_name("MVEX");
        // Narrower than the test above: plain algorithm_mixture changes the name but leaves this
        // flag as it was. Menu choice 2 turns it on here, choice 1 does not.
        if (a == algorithm_mixture_with_association && c.potential_type_of_VEX_PF == potential_squared_overlap)
            p.m_use_pre_observation = 1;
        if (v) platform::console_printf("potential_type_of_VEX_PF=%d\n", c.potential_type_of_VEX_PF);
        if (v && c.Resampling_Type_of_VEXO)
            platform::console_printf("resampling_type_of_VEX_PF=%d\n", c.Resampling_Type_of_VEXO);
        if (v && a) platform::console_printf("algorithm_type_of_VEX_PF=%d\n", a);
        platform::console_printf("alpha of %s = %g\n", m_vex_pf->m_name.c_str(), c.sharpness_of_VEX_PF);
    }
    if (m_vex_pf2) {
        write_common(m_vex_pf2, c, c.particle_number_of_VEX_PF2);
        auto& p = m_vex_pf2->m_tracker.m_prototype;
        // Unlike VEX-PF, this role takes K_of_VEX_PF itself, so the menu's K does not reach it.
        // Potential type and sharpness are the same as VEX-PF's.
        write_family_values(p, c, c.K_of_VEX_PF, c.potential_type_of_VEX_PF, c.sharpness_of_VEX_PF,
                            c.Adaptive_alpha_of_VEXO);
        p.m_resampling_type = c.Resampling_Type_of_VEXO;
        // Fixed, whatever algorithm_type_of_VEX_PF says, so that setting changes VEX-PF alone.
        p.set_algorithm_type(algorithm_credit_alone);
        if (v) platform::console_printf("potential_type_of_VEX_PF2=%d\n", c.potential_type_of_VEX_PF);
        if (v && c.Resampling_Type_of_VEXO)
            platform::console_printf("resampling_type_of_VEX_PF2=%d\n", c.Resampling_Type_of_VEXO);
    }

    if (m_mrf_pf)
        write_joint_values(m_mrf_pf, c, "JPF", c.particle_number_of_JPF, c.potential_type_of_JPF, c.sharpness_of_JPF,
                           0);
    // MCMC is written with random_walk 1, the MRF-PF tracker above with 0.
    if (m_mcmc)
        write_joint_values(m_mcmc, c, "MCMC", c.particle_number_of_MCMC, c.potential_type_of_MCMC, c.sharpness_of_MCMC,
                           1);
    if (m_mfmc) {
        auto& p =
            write_pairwise_values(m_mfmc, c, c.particle_number_of_MFMC, c.potential_type_of_MFMC, c.sharpness_of_MFMC);
        p.m_potential.min_sharpness = c.MIN_sharpness;
        p.mean_field_iterations = c.K_of_MFMC;
        // Switched off outright; the adaptive settings in the configuration do not apply to MFMC.
        p.mfmc_adaptive_alpha = 0;
        platform::console_printf("alpha of MFMC = %g\n", c.sharpness_of_MFMC);
        if (v) platform::console_printf("potential_type_of_MFMC=%d\n", p.m_potential.type);
    }
    if (m_dmot) {
        auto& p =
            write_pairwise_values(m_dmot, c, c.particle_number_of_DMOT, c.potential_type_of_DMOT, c.sharpness_of_DMOT);
        p.dmot_iterations = c.K_of_DMOT;
        platform::console_printf("alpha of DMOT = %g\n", c.sharpness_of_DMOT);
        if (v) platform::console_printf("potential_type_of_DMOT=%d\n", p.m_potential.type);
    }
    // JPDA takes only the particle number and display mode: no potential is written, and false
    // keeps its report level.
    if (m_jpda) write_common(m_jpda, c, c.particle_number_of_JPDA, false);

    if (v && c.Threshold_of_Likelihood != 0.0)
        platform::console_printf("Threshold_of_Likelihood=%g\n", c.Threshold_of_Likelihood);
    if (m_vexo) platform::console_printf("VEXO parameters: K=%d \n", c.K_of_VEXO);
    // Must stay after the VEX-PF block, which may have renamed the tracker. The K shown is the one
    // written there.
    if (m_vex_pf) platform::console_printf("%s parameters: K=%d \n", m_vex_pf->m_name.c_str(), c.vex_pf_k);
}

void MyEIP::clip_tracker_settings(int sn) {
    if (sn == 105 || sn == 106) {
        if (m_dmot) m_dmot->m_tracker.m_prototype.m_use_pre_observation = 1;
        // MFMC gets the flag only when VEX-PF is running too, whereas DMOT gets it on its own.
        if (m_mfmc && m_vex_pf) m_mfmc->m_tracker.m_prototype.m_use_pre_observation = 1;
    }
    if (sn == 107 && m_vex_pf) {
        // The rectangle is given as x, y, width and height, so it covers columns 161 to 382 and
        // rows 1 to 160. Each call appends it again, so call this once per set of trackers.
        m_vex_pf->m_tracker.exclusion_regions.push_back(cv::Rect(161, 1, 222, 160));
        m_vex_pf->m_tracker.m_prototype.m_use_pre_observation = 1;
    }
}

void MyEIP::scene_tracker_adjustments(int sn) {
    // A later set_transition_noise with index 0 or 1 overwrites these values, so for scene 34 this
    // call has to come after the general setting.
    if (sn == 34 && m_mipf) {
        set_noise(m_mipf, 0, 0.6);
        set_noise(m_mipf, 1, 0.6);
    }
    if (sn == 35 && m_jpda) m_jpda->m_tracker.spread_flag = 1;
}

void MyEIP::set_transition_noise(int index, double value) {
    // The whole call is refused before any tracker is touched, so an index of 4 changes nothing
    // anywhere. set_noise relies on this test.
    if (index < 0 || index > 3) return;
    // Order: VEXO, VEXO2, MRF-PF, MIPF, MCMC, MFMC, DMOT, VEX-PF, VEX-PF2, JPDA.
    set_noise(m_vexo, index, value);
    set_noise(m_vexo2, index, value);
    set_noise(m_mrf_pf, index, value);
    set_noise(m_mipf, index, value);
    set_noise(m_mcmc, index, value);
    set_noise(m_mfmc, index, value);
    set_noise(m_dmot, index, value);
    set_noise(m_vex_pf, index, value);
    set_noise(m_vex_pf2, index, value);
    set_noise(m_jpda, index, value);
}

// The region is added to what each list already holds, including the rectangle
// clip_tracker_settings gives VEX-PF for scene 107. Nothing here takes a region out again.
void MyEIP::add_region_to_trackers(const cv::Rect& region) {
    // VEX-PF, VEX-PF2, VEXO, VEXO2, MFMC, DMOT; never MIPF, MRF-PF, MCMC, JPDA.
    add_region(m_vex_pf, region);
    add_region(m_vex_pf2, region);
    add_region(m_vexo, region);
    add_region(m_vexo2, region);
    add_region(m_mfmc, region);
    add_region(m_dmot, region);
}

// The roles have different classes, so the list converts them to their common base pointer and
// null entries are skipped in the loop. Nothing is returned, so the caller does not learn which
// trackers took the target. MIPF comes before MRF-PF here, the reverse of connect_detections.
void MyEIP::add_target_to_trackers(const cv::Mat* hue_image, int x, int y, int w, int h, const cv::Scalar& colour,
                                   int id) {
    // VEXO, VEXO2, MIPF, MRF-PF, MCMC, MFMC, DMOT, VEX-PF, VEX-PF2, JPDA; each may refuse.
    for (mip_tracker_module* t : std::initializer_list<mip_tracker_module*>{
             m_vexo, m_vexo2, m_mipf, m_mrf_pf, m_mcmc, m_mfmc, m_dmot, m_vex_pf, m_vex_pf2, m_jpda})
        if (t) t->offer_detection(hue_image, x, y, w, h, colour, id);
}

void MyEIP::connect_detections() {
    // With no features loaded the trackers are not connected at all, so this has to be called once
    // the detector has its list. They receive the address of the detector itself, not a copy of
    // its features.
    if (m_detection == nullptr || m_detection->m_detector.m_features.empty()) return;
    // VEXO, VEXO2, MRF-PF, MIPF, MCMC, MFMC, DMOT, VEX-PF, VEX-PF2, JPDA.
    for (mip_tracker_module* t : std::initializer_list<mip_tracker_module*>{
             m_vexo, m_vexo2, m_mrf_pf, m_mipf, m_mcmc, m_mfmc, m_dmot, m_vex_pf, m_vex_pf2, m_jpda})
        if (t) t->connect_detection_list(&m_detection->m_detector);
}

void MyEIP::set_tracker_parameter(int index, double value) {
    // An index outside 0 to 15 changes no tracker. Only the four VEXO and VEX-PF roles take these
    // parameters; the other six are left alone.
    if (index < 0 || index > 15) return;
    set_parameter(m_vex_pf, index, value);
    set_parameter(m_vex_pf2, index, value);
    set_parameter(m_vexo, index, value);
    set_parameter(m_vexo2, index, value);
}

// Only the window varies between calls; the other four arguments are fixed and equal for the four
// trackers. VEXO2 and VEX-PF2 are not called, although they share their classes with VEXO and
// VEX-PF.
void MyEIP::set_auto_delete_window(int window) {
    // VEX-PF, MFMC, DMOT, VEXO.
    if (m_vex_pf) m_vex_pf->m_tracker.del_targets(0, 0, 1, 1, window);
    if (m_mfmc) m_mfmc->m_tracker.del_targets(0, 0, 1, 1, window);
    if (m_dmot) m_dmot->m_tracker.del_targets(0, 0, 1, 1, window);
    if (m_vexo) m_vexo->m_tracker.del_targets(0, 0, 1, 1, window);
}

// Sets one shared variable without visiting the trackers, so it takes effect whether or not any of
// them exist.
void MyEIP::set_box_halves(int value) { colour_model_halves = value; }
