#pragma once
// MRF-PF tracker: the joint particle filter of tracker_prototype_jpf behind
// the common tracker front end. Every target adds one sub-particle to each
// joint sample; the estimate of a target is the weighted mean of its
// sub-particles over all joint samples.
// The joint instances of the front end are instantiated where they are used
// (the range-form slot allocation does not apply to them).
#include <climits>

#include "front_ends/tracker_interface.h"
#include "trackers/tracker_prototype_jpf.h"

using jpf_tracker_interface =
    tracker_interface<tracker_prototype_jpf, tracker_particle_jpf, tracker_variable_parameter_jpf>;

// Sizes a joint filter for p joint samples of up to kTrackerMaxTargets
// sub-particles each (the sub-particle pointer array included). 0 for p < 1,
// a size beyond int, or a failed allocation; for p of 1 or more the failure
// is reported on the console under the tracker's name.
template <class Prototype>
int size_joint_sample_set(Prototype& prototype, int p, const char* tracker) {
    if (p < 1) return 0;
    if (p <= INT_MAX / kTrackerMaxTargets && prototype.init(p, p * kTrackerMaxTargets)) return 1;
    tracker_detail::print_particle_storage_note(tracker, p);
    return 0;
}

class jpf_tracker : public jpf_tracker_interface {
public:
    // p joint samples of room for 36 targets, then the common part. 0 for an
    // empty image, a second call, or when the storage cannot be had.
    int init(const cv::Mat& image, int colour_count, int particles) override;
    // One sub-particle per joint sample, each a copy of `initial`.
    tracker_variable_parameter_jpf* create_target(tracker_particle_jpf& initial) override;
    const char* name() const override { return "MRF-PF"; }
};
