#pragma once
// The tracker classes: each derives from one instance of tracker_interface,
// fills in create_target and name, and puts its own sizing and prototype
// settings in front of the common init.
//
//   class             prototype                   name      create_target
//   vexo_tracker      tracker_prototype_vexo      "VEXO"    range form, quantile table
//   mipf_tracker      tracker_prototype_vexo      "MIPF"    range form (no interaction)
//   vex_jpf_tracker   tracker_prototype_vex_jpf   "VEX-PF"  range form with the initial
//                                                           particle, quantile table;
//                                                           deleted targets are retired
//
// The MRF-PF, MCMC, MFMC, DMOT and JPDA classes join here with their
// prototypes: MRF-PF and MCMC over the joint filter (create_joint_target;
// MCMC sets estimation_switch to 1 in its init), MFMC, DMOT and JPDA over the
// range form without quantile tables.
//
// init (image, colour count, particles per target p): 0 when the image is
// empty, when already initialised, or when the sample set of p x 36 particles
// (or the interaction set-up) cannot be had; the tracker then stays
// uninitialised and refuses targets.
#include "front_ends/tracker_interface.h"
#include "trackers/MyTracker_Common.h"

using vexo_tracker_interface =
    tracker_interface<tracker_prototype_vexo, tracker_particle_vexo, tracker_variable_parameter_vexo>;
using vex_jpf_tracker_interface =
    tracker_interface<tracker_prototype_vex_jpf, tracker_particle_vexo, tracker_variable_parameter_vexo>;

extern template class tracker_interface<tracker_prototype_vexo, tracker_particle_vexo, tracker_variable_parameter_vexo>;
extern template class tracker_interface<tracker_prototype_vex_jpf, tracker_particle_vexo,
                                        tracker_variable_parameter_vexo>;

// VEXO: quantile mask by particle count (1023 up to 200, 2047 up to 599,
// 4095 up to 999, 8191 above) and 36 per-target random streams.
class vexo_tracker : public vexo_tracker_interface {
public:
    int init(const cv::Mat& image, int colour_count, int particles) override;
    tracker_variable_parameter_vexo* create_target(tracker_particle_vexo& initial) override;
    const char* name() const override { return "VEXO"; }
};

// MIPF: the VEXO prototype without interaction iterations.
class mipf_tracker : public vexo_tracker_interface {
public:
    int init(const cv::Mat& image, int colour_count, int particles) override;
    tracker_variable_parameter_vexo* create_target(tracker_particle_vexo& initial) override;
    const char* name() const override { return "MIPF"; }
};

// VEX-PF: quantile mask 1023 up to 200, 2047 up to 400, 4095 up to 600, 8191
// above. A deleted target is retired with its particle range (the filter's
// spare list) until a new range covers it; deleting the last target destroys
// every record.
class vex_jpf_tracker : public vex_jpf_tracker_interface {
public:
    int init(const cv::Mat& image, int colour_count, int particles) override;
    tracker_variable_parameter_vexo* create_target(tracker_particle_vexo& initial) override;
    void delete_target(int position) override;
    const char* name() const override { return "VEX-PF"; }
};
