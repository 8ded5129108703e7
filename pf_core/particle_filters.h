/*
 * Brings in the filter templates with the particle and record types they are instantiated over,
 * then declares each instance extern. Code including this header can use and derive from those
 * instances without generating their members again; the linker takes them from the definitions in
 * particle_filters.cpp. The two lists therefore have to stay in step: an instance declared here
 * but not defined there can end in unresolved symbols, and one defined there but not declared here
 * is compiled again wherever it is used.
 */
#pragma once
// The particle-filter templates and their one instance per particle family:
//   CvParticleFilter / CvPseudoJointParticleFilter over tracker_particle_vexo
//   CvPseudoJointParticleFilter over tracker_particle_mcjpdaf
//   CvJointParticleFilter over tracker_particle_jpf and tracker_particle_mcmc
// Trackers include this header and derive from the instance of their family.
#include "pf_core/CvJointParticleFilter.h"
#include "pf_core/CvParticleFilter.h"
#include "pf_core/CvPseudoJointParticleFilter.h"
#include "pf_core/tracker_particles.h"
#include "pf_core/tracker_records.h"

// In a translation unit holding both forms, the extern declaration must precede the definition;
// particle_filters.cpp meets this by including this header first.
extern template class CvSampleSet<tracker_particle_vexo, tracker_global_parameter, tracker_variable_parameter_vexo>;
extern template class CvParticleFilterCore<tracker_particle_vexo, tracker_global_parameter,
                                           tracker_variable_parameter_vexo>;
extern template class CvParticleFilter<tracker_particle_vexo, tracker_global_parameter,
                                       tracker_variable_parameter_vexo>;
extern template class CvPseudoJointParticleFilter<tracker_particle_vexo, tracker_global_parameter,
                                                  tracker_variable_parameter_vexo>;

// Template arguments must match the definitions exactly, since a different record type names an
// unrelated instance.
extern template class CvSampleSet<tracker_particle_mcjpdaf, tracker_global_parameter,
                                  tracker_variable_parameter_mcjpdaf>;
extern template class CvParticleFilterCore<tracker_particle_mcjpdaf, tracker_global_parameter,
                                           tracker_variable_parameter_mcjpdaf>;
extern template class CvParticleFilter<tracker_particle_mcjpdaf, tracker_global_parameter,
                                       tracker_variable_parameter_mcjpdaf>;
extern template class CvPseudoJointParticleFilter<tracker_particle_mcjpdaf, tracker_global_parameter,
                                                  tracker_variable_parameter_mcjpdaf>;

// The joint families have no CvParticleFilter line, so using that template over them would
// instantiate it implicitly in the including file.
extern template class CvSampleSet<tracker_particle_jpf, tracker_global_parameter, tracker_variable_parameter_jpf>;
extern template class CvParticleFilterCore<tracker_particle_jpf, tracker_global_parameter,
                                           tracker_variable_parameter_jpf>;
extern template class CvJointParticleFilter<tracker_particle_jpf, tracker_global_parameter,
                                            tracker_variable_parameter_jpf>;

extern template class CvSampleSet<tracker_particle_mcmc, tracker_global_parameter, tracker_variable_parameter_mcmc>;
extern template class CvParticleFilterCore<tracker_particle_mcmc, tracker_global_parameter,
                                           tracker_variable_parameter_mcmc>;
extern template class CvJointParticleFilter<tracker_particle_mcmc, tracker_global_parameter,
                                            tracker_variable_parameter_mcmc>;
