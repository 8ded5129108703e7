#pragma once
// Small filters for the particle-filter tests: hooks that log their calls,
// and seeding from a fixed tick with sleeps that return at once.
#include <string>
#include <vector>

#include "pf_core/particle_filters.h"
#include "platform/clock.h"

namespace pf_test {

using VexoFilter = CvParticleFilter<tracker_particle_vexo, tracker_global_parameter, tracker_variable_parameter_vexo>;
using VexoPseudoJoint =
    CvPseudoJointParticleFilter<tracker_particle_vexo, tracker_global_parameter, tracker_variable_parameter_vexo>;
using JpfJoint = CvJointParticleFilter<tracker_particle_jpf, tracker_global_parameter, tracker_variable_parameter_jpf>;
using McmcJoint =
    CvJointParticleFilter<tracker_particle_mcmc, tracker_global_parameter, tracker_variable_parameter_mcmc>;

inline void fixed_clock() { platform::install_fixed_ticks({12345}); }

// Records every hook call as "name(n)" with the current record's id (or -).
template <class Base>
class Logging : public Base {
public:
    std::vector<std::string> log;
    std::string tag() const { return this->m_current_record ? std::to_string(this->m_current_record->id) : "-"; }
    int on_generate_random_all(int n) override {
        log.push_back("random(" + std::to_string(n) + ")" + tag());
        return 1;
    }
    void on_transition(int n) override { log.push_back("transition(" + std::to_string(n) + ")" + tag()); }
    void on_observation(int n) override { log.push_back("observation(" + std::to_string(n) + ")" + tag()); }
};

template <class Base>
class LoggingPre : public Logging<Base> {
public:
    void on_pre_observation() override { this->log.push_back("pre"); }
};

}  // namespace pf_test
