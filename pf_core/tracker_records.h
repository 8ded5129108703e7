#pragma once
// Per-target records: one heap object per target, owned by the filter's
// m_target_records (or m_spare_records). The colour-model members come first
// (target_colour_model); then the front end's counters, the candidate
// detections of the association, and the filter state, at which every
// particle's `target` points.
//
// tracker_variable_parameter_vexo  <- tracker_particle_vexo   (VEXO, MIPF, VEX-PF, MFMC, DMOT)
// tracker_variable_parameter_jpf   <- tracker_particle_jpf    (MRF-PF)
// tracker_variable_parameter_mcmc  <- tracker_particle_mcmc   (MCMC)
// tracker_variable_parameter_mcjpdaf <- tracker_particle_mcjpdaf (JPDA)
#include <list>
#include <vector>

#include <opencv2/core/types.hpp>

#include "pf_core/CvAlloc.h"
#include "pf_core/CvRectEx.h"
#include "pf_core/target_colour_model.h"
#include "pf_core/tracker_particles.h"

// One entry of a target's candidate list, written by the detection
// association and drawn by the front ends.
struct detection_candidate {
    DetectionPoint* detection = nullptr;  // not owned
    float weight = 0.f;
    float likelihood = 0.f;
    float distance = 0.f;
    int kind = 0;      // 1 overlaps the estimate, 2 overlaps the particles, 3 near
    int assigned = 0;  // particles moved onto the detection this frame
    int mark = 0;      // 1 model updated from it, 2 unclaimed kind-3 candidate used
    int selected = 0;  // takes part in the re-seeding
};

// The last estimates of a target, oldest first; `limit` entries at most.
template <class Particle>
struct tracker_estimate_history {
    int limit = 0;
    std::list<Particle> entries;
};

// Fields shared by the four record types.
template <class Particle>
struct tracker_record_base : target_colour_model {
    using particle_type = Particle;
    using record_type = typename Particle::record_type;

    // --- colour-model updates from detections
    int update_count = 0;
    cv::Rect last_update_box;     // box the model was last built or updated from
    double reference_size = 0.0;  // width^2 + height^2 of that box

    // --- counters and identities of the front end
    int particles_in_image = 0;
    int ground_truth_id = -1;       // ground-truth object matched in this frame
    int last_ground_truth_id = -1;  // remembered ground-truth object
    int frames_without_detection = 0;
    int overlap_candidates = 0;  // candidates of kinds 1 and 2 this frame
    int candidate_tried = 0;     // the association tried a candidate for the target

    // --- candidate detections of the frame
    std::vector<detection_candidate> candidates;
    detection_candidate* best_candidate = nullptr;
    detection_candidate* reference_candidate = nullptr;

    // --- filter state
    int id = 0;
    float base_width = 0.f, base_height = 0.f;  // box size at scale 1
    cv::Rect region;                            // centres inside it count as in the image
    tracker_global_parameter* global = nullptr;
    cv::Scalar colour;
    int particle_style = 0;                         // 0..8, how each particle is drawn
    Particle* estimate_pointer = nullptr;           // the current estimate (set at admission)
    double weight_statistics[5] = {0, 0, 0, 0, 0};  // max, min, sum, mean, sd of likelihoods
    int start_index = 0;                            // first sample of the range
    int particle_count = 0;                         // samples in use
    int capacity = 0;                               // size the range was created with
    int end_index = 0;                              // start_index + capacity
    Particle** quantile_table = nullptr;            // quantile_size entries
    int quantile_size = 0;
    std::vector<record_type*> neighbours;
    std::vector<double> neighbour_sharpness;
    Particle* drawn_particle = nullptr;
    Particle* uniform_particle = nullptr;
    CvRectEx bounding_box;  // of the range's particle boxes
    int has_neighbours = 0;
    Particle estimate_particle;  // weighted mean of the range (interaction preparation)
    Particle work_particles[2];
    Particle* first_particle = nullptr;

    // --- estimate and its history
    tracker_estimate_history<Particle> estimate_history;
    Particle estimate;
    double estimate_weight_sum = 0.0;

    tracker_record_base() {
        candidates.reserve(36);
        neighbours.reserve(36);
        neighbour_sharpness.reserve(36);
    }
    ~tracker_record_base() { release_quantile_table(); }
    tracker_record_base(const tracker_record_base&) = delete;
    tracker_record_base& operator=(const tracker_record_base&) = delete;

    // Allocates a zeroed quantile table of `entries` pointers (replacing any
    // previous one). 0 when entries < 1 or the memory cannot be had.
    int allocate_quantile_table(int entries) {
        if (entries < 1) return 0;
        auto* table = static_cast<Particle**>(pf_memory::allocate_zeroed(sizeof(Particle*) * std::size_t(entries)));
        if (!table) return 0;
        release_quantile_table();
        quantile_table = table;
        quantile_size = entries;
        return 1;
    }
    void release_quantile_table() {
        pf_memory::release(quantile_table);
        quantile_table = nullptr;
        quantile_size = 0;
    }
};

struct tracker_variable_parameter_vexo : tracker_record_base<tracker_particle_vexo> {
    bool m2 = false;  // switched by the VEX-PF interaction step
};

struct tracker_variable_parameter_jpf : tracker_record_base<tracker_particle_jpf> {};

struct tracker_variable_parameter_mcmc : tracker_record_base<tracker_particle_mcmc> {};

struct tracker_variable_parameter_mcjpdaf : tracker_record_base<tracker_particle_mcjpdaf> {
    float particle_mean[2] = {0, 0};
    float particle_covariance[4] = {0, 0, 0, 0};    // row-major
    float inverse_covariance[4] = {0, 0, 0, 0};     // row-major; all 0 when singular
    float predictive_likelihood[13] = {};           // entries 1..12 used
    float marginal_association_posterior[13] = {};  // beta_0 .. beta_12
    float gaussian_normaliser = 0.f;
};

// 1 when a target list is valid: no record listed twice, and each range ends
// before the next one begins (first + capacity - 1 < next first). A list of one
// record is valid. The list is expected sorted by start_index.
template <class Record>
int check_target_list(const std::vector<Record*>& list) {
    if (list.size() <= 1) return 1;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        for (std::size_t j = 0; j < list.size(); ++j)
            if (j != i && list[j] == list[i]) return 0;
        if (list[i]->start_index + list[i]->capacity - 1 >= list[i + 1]->start_index) return 0;
    }
    return 1;
}
