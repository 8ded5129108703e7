// One instance of each particle-filter template per particle family.
#include "pf_core/particle_filters.h"

// These are explicit instantiation definitions: the members' code is generated here once, and
// other translation units link to it because the header declares the same instances extern.
// Instantiating a class does not instantiate its base classes, so every template layer needs its
// own line.
template class CvSampleSet<tracker_particle_vexo, tracker_global_parameter, tracker_variable_parameter_vexo>;
template class CvParticleFilterCore<tracker_particle_vexo, tracker_global_parameter, tracker_variable_parameter_vexo>;
template class CvParticleFilter<tracker_particle_vexo, tracker_global_parameter, tracker_variable_parameter_vexo>;
template class CvPseudoJointParticleFilter<tracker_particle_vexo, tracker_global_parameter,
                                           tracker_variable_parameter_vexo>;

template class CvSampleSet<tracker_particle_mcjpdaf, tracker_global_parameter, tracker_variable_parameter_mcjpdaf>;
template class CvParticleFilterCore<tracker_particle_mcjpdaf, tracker_global_parameter,
                                    tracker_variable_parameter_mcjpdaf>;
template class CvParticleFilter<tracker_particle_mcjpdaf, tracker_global_parameter, tracker_variable_parameter_mcjpdaf>;
template class CvPseudoJointParticleFilter<tracker_particle_mcjpdaf, tracker_global_parameter,
                                           tracker_variable_parameter_mcjpdaf>;

// Instantiation compiles members even if nobody calls them, so a template listed for this family
// may only use fields the particle has; tracker_particle_jpf has a tag but no box or
// interaction_sum.
template class CvSampleSet<tracker_particle_jpf, tracker_global_parameter, tracker_variable_parameter_jpf>;
template class CvParticleFilterCore<tracker_particle_jpf, tracker_global_parameter, tracker_variable_parameter_jpf>;
template class CvJointParticleFilter<tracker_particle_jpf, tracker_global_parameter, tracker_variable_parameter_jpf>;

// Although its fields match the jpf particle, this is a distinct type with its own record and
// random_types, so it needs separate instances.
template class CvSampleSet<tracker_particle_mcmc, tracker_global_parameter, tracker_variable_parameter_mcmc>;
template class CvParticleFilterCore<tracker_particle_mcmc, tracker_global_parameter, tracker_variable_parameter_mcmc>;
template class CvJointParticleFilter<tracker_particle_mcmc, tracker_global_parameter, tracker_variable_parameter_mcmc>;
