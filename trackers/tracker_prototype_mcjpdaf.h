#pragma once
// MC-JPDAF prototype: the JPDA comparison tracker, a Monte Carlo joint
// probabilistic data association filter. Every target keeps its own
// particles, moved by the common noise and transition (scale left unchanged)
// and weighed by the frame's detections alone (no colour); the weights of all
// targets are coupled through the joint probabilistic data association:
//
//   per target   resample, move, per-detection likelihoods of each particle
//                (a Gaussian of 15 pixels around each detection centre, at
//                most 12 detections), the particle cloud's mean and
//                covariance (the gate), the predictive likelihood of each
//                detection (mean over the particles);
//   all targets  gate the detections (Mahalanobis distance below 3), walk
//                every feasible joint hypothesis (each detection is clutter
//                or belongs to one target, each target takes at most one
//                detection), accumulate the marginal association posteriors
//                beta, and weigh each particle by
//                beta_0 + sum_j beta_j * (its share of detection j);
//   per target   normalise the weights.
//
// The association runs only for at most 12 targets and 12 detections; larger
// frames, and frames without detections, keep the observation's weights.
//
// The number of joint hypotheses grows with the gates' overlaps, up to about
// 5e10 for 12 targets whose gates each hold all 12 detections. The gates
// split targets and detections into independent clusters (connected
// components of the gate graph), whose hypotheses combine freely: every
// posterior is one cluster's sum times the total mass of the other clusters
// and lambda for each detection outside every gate. A frame whose whole walk
// stays within full_walk_limit hypotheses takes the walk over all targets
// as it always did, keeping its results to the bit (it rounds the float
// posteriors after every hypothesis, the clusters round each exact sum
// once); a larger one is walked cluster by cluster; a cluster
// beyond cluster_limit hypotheses makes the association skip the frame,
// like a frame beyond 12 targets or detections, with one console note per
// program run.
//
// Set-up by the front end (mcjpdaf_tracker): init(p * 36), m_subset_length = p,
// targets through add_subset. draw_jpda_to_dst, which draws the gating
// ellipses with the drawing utilities, is defined with that front end.
#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "scenes/DetectionPoint.h"
#include "trackers/tracker_prototype_common.h"

// Process-wide: 1 until the association has noted a frame whose gate cluster
// was too large to walk; never set again by the program (tests reset it).
extern int jpda_cluster_note_pending;

using tracker_prototype_mcjpdaf_base =
    tracker_prototype_common<tracker_particle_mcjpdaf, tracker_global_parameter, tracker_variable_parameter_mcjpdaf>;

class tracker_prototype_mcjpdaf : public tracker_prototype_mcjpdaf_base {
public:
    using particle = tracker_particle_mcjpdaf;
    using record = tracker_variable_parameter_mcjpdaf;

    // Most targets and detections the association takes.
    static constexpr int MAX = 12;
    // Most joint hypotheses walked for one frame or one gate cluster: about
    // 10 ms of walking (some 30 to 40 ns a hypothesis). Seven targets whose
    // gates all hold the same seven detections make 130922.
    static constexpr std::uint64_t kHypothesisBound = 262144;

    // Frames with at most this many joint hypotheses take the walk over all
    // targets at once; larger ones are walked cluster by cluster.
    std::uint64_t full_walk_limit = kHypothesisBound;
    // A gate cluster with more hypotheses makes the association skip the
    // frame.
    std::uint64_t cluster_limit = kHypothesisBound;

    // Density of clutter detections: 1 / (columns x rows) of the colour-index
    // image, set by every observation that sees detections.
    double false_alarm_density = 0.0;
    // Stands for clutter in the association; never a target.
    record clutter_marker;

    tracker_prototype_mcjpdaf();
    ~tracker_prototype_mcjpdaf() override;

    // One JPDA step over all targets; 0 when the filter has no target, else 1.
    // start and count are not read.
    int process_samples(int start, int count = -1) override;

    // Per-detection particle likelihoods, gating statistics and predictive
    // likelihoods of the current target (n particles). Marks every detection
    // of the frame invalid and numbers it (jpda_index 1, 2, ...). Nothing
    // happens without a current record or without detections in the frame.
    void on_observation(int n) override;

    // Gating, hypothesis enumeration, marginal posteriors and particle
    // weights of all targets; see the .cpp.
    void data_association();

    // Accumulates the posteriors of every hypothesis that extends the
    // current partial one (targets 0 .. t - 1 already decided).
    void enumerate_hypotheses(int t, int T, int D);

    // Splits the gated targets and detections into clusters (connected
    // components of the validation matrix).
    void build_clusters(int T, int D);

    // Number of joint hypotheses of the current cluster's gates (exact).
    std::uint64_t count_cluster_hypotheses() const;

    // The posteriors of all targets, cluster by cluster.
    void walk_clusters(int T, int D);

    // As enumerate_hypotheses over the current cluster only: its targets
    // from position level on are still to decide. Sums each hypothesis's
    // probability over the cluster's detections into m_beta and
    // m_cluster_mass.
    void enumerate_cluster(int level);

    // Draws every target's gating ellipse (its particle covariance, scale
    // 0.25, grey, thickness 2) into image. Defined in
    // front_ends/mcjpdaf_tracker.cpp.
    void draw_jpda_to_dst(cv::Mat& image) const;

    // --- association working state (rebuilt by every data_association)
    DetectionPoint m_no_detection;                    // jpda_index 0
    DetectionPoint* m_detection_table[MAX + 1] = {};  // 0: no detection
    record* m_target_table[MAX + 1] = {};             // 0: clutter_marker
    record* m_M2T[MAX] = {};                          // source of each detection
    DetectionPoint* m_assignment[MAX] = {};           // detection of each target
    int m_Q[MAX][MAX + 1] = {};                       // validation matrix
    int m_detection_used[MAX] = {};
    // The posteriors summed in double precision beside the float record
    // fields: the weights fall back on them when the float sums have lost
    // their precision (tiny hypothesis probabilities).
    double m_beta[MAX][MAX + 1] = {};

    // Gate clusters: cluster of each target and of each detection (0-based),
    // -1 for a detection outside every gate; per cluster its targets in list
    // order and its detections (1-based) in list order.
    int m_target_cluster[MAX] = {};
    int m_detection_cluster[MAX] = {};
    int m_cluster_count = 0;
    int m_cluster_targets[MAX][MAX] = {};
    int m_cluster_target_count[MAX] = {};
    int m_cluster_detections[MAX][MAX] = {};
    int m_cluster_detection_count[MAX] = {};
    std::uint64_t m_cluster_hypotheses[MAX] = {};
    // The cluster being walked and its total probability mass.
    int m_current_cluster = 0;
    double m_cluster_mass = 0.0;
    // How the last call went: 0 walked over all targets, 1 walked cluster by
    // cluster, 2 skipped (a cluster beyond cluster_limit), -1 returned early
    // (no target or detection, or beyond 12).
    int m_last_walk = -1;

protected:
    // Weights of one target's particles from its posteriors (step 6 of the
    // association), for D detections.
    void weigh_target(int t, record& r, int D);
};
