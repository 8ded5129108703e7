#pragma once
// Chief header of the tracking algorithms: the common prototype (noise,
// transition, colour observation, detection association), the VEXO prototype
// with its interaction step (also the MIPF tracker, with no interaction
// iterations) and the VEX-PF prototype with its joint interaction step.
// The pairwise potential (tracker_potential), the particle and per-target
// record types (with detection_candidate) come from pf_core.
#include "pf_core/tracker_potential.h"
#include "pf_core/tracker_records.h"
#include "trackers/tracker_prototype_common.h"
#include "trackers/tracker_prototype_dmot.h"
#include "trackers/tracker_prototype_jpf.h"
#include "trackers/tracker_prototype_mcjpdaf.h"
#include "trackers/tracker_prototype_mcmc.h"
#include "trackers/tracker_prototype_mfmc.h"
#include "trackers/tracker_prototype_vex_jpf.h"
#include "trackers/tracker_prototype_vexo.h"
