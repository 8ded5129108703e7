#pragma once
// Particle records of the four tracker families and the record of parameters
// shared by all targets of one filter.
//
// A particle's `target` points at its per-target record (tracker_records.h).
// Each particle type names its record type (record_type), its random-buffer
// types (random_types, tags of CvRandomGenerator) and its default sample, the
// value every slot of a fresh sample set holds (default_sample()). A
// default-constructed particle is the neutral particle of the per-target
// records (likelihood 0, weight 1, accumulator and velocity 2^-23).
#include <type_traits>
#include <utility>

#include <opencv2/core/types.hpp>
#include <opencv2/imgproc.hpp>

#include "pf_core/CvRectEx.h"

struct DetectionPoint;
template <class Feature>
class CvImageFeatureManagerBase;

struct tracker_variable_parameter_vexo;
struct tracker_variable_parameter_jpf;
struct tracker_variable_parameter_mcmc;
struct tracker_variable_parameter_mcjpdaf;

// Floor added to every likelihood and weight so that none is zero (2^-23).
constexpr float kWeightFloor = 1.1920929e-7f;

// Particle of the VEXO, MIPF, VEX-PF, MFMC and DMOT trackers.
struct tracker_particle_vexo {
    using record_type = tracker_variable_parameter_vexo;
    static constexpr int random_types[4] = {6, 6, 6, 6};

    float likelihood = 0.f;
    float weight = 1.f;
    float interaction_sum = kWeightFloor;
    double prior_potential = 1.0;
    int display_flag = 0;
    float x = 0.f, y = 0.f;
    float vx = kWeightFloor, vy = kWeightFloor;
    float sx = 0.f, sy = 0.f;
    CvRectEx rect;
    int moved = 0;
    tracker_variable_parameter_vexo* target = nullptr;
    cv::Rect box;
    float overlap_sum = 0.f;
    int independent_count = 0;

    static tracker_particle_vexo default_sample() {
        tracker_particle_vexo p;
        p.interaction_sum = 0.f;
        return p;
    }
};

// Sub-particle of a joint sample (MRF-PF). tag = (id & 0xFFF) | (sample << 12).
struct tracker_particle_jpf {
    using record_type = tracker_variable_parameter_jpf;
    static constexpr int random_types[4] = {6, 6, 6, 6};

    float likelihood = 0.f;
    float weight = 1.f;
    int tag = -4096;
    float x = 0.f, y = 0.f;
    float vx = kWeightFloor, vy = kWeightFloor;
    float sx = 0.f, sy = 0.f;
    CvRectEx rect;
    int moved = 0;
    tracker_variable_parameter_jpf* target = nullptr;

    static tracker_particle_jpf default_sample() { return tracker_particle_jpf(); }
};

// Sub-particle of the MCMC sampler; same layout as tracker_particle_jpf.
struct tracker_particle_mcmc {
    using record_type = tracker_variable_parameter_mcmc;
    static constexpr int random_types[4] = {2, 6, 6, 4};

    float likelihood = 0.f;
    float weight = 1.f;
    int tag = -4096;
    float x = 0.f, y = 0.f;
    float vx = kWeightFloor, vy = kWeightFloor;
    float sx = 0.f, sy = 0.f;
    CvRectEx rect;
    int moved = 0;
    tracker_variable_parameter_mcmc* target = nullptr;

    static tracker_particle_mcmc default_sample() { return tracker_particle_mcmc(); }
};

// Particle of the JPDA tracker: the VEXO particle up to `box`, then its
// likelihood for each of at most 12 detections of the frame.
struct tracker_particle_mcjpdaf {
    using record_type = tracker_variable_parameter_mcjpdaf;
    static constexpr int random_types[4] = {6, 6, 6, 6};

    float likelihood = 0.f;
    float weight = 1.f;
    float interaction_sum = kWeightFloor;
    double prior_potential = 1.0;
    int display_flag = 0;
    float x = 0.f, y = 0.f;
    float vx = kWeightFloor, vy = kWeightFloor;
    float sx = 0.f, sy = 0.f;
    CvRectEx rect;
    int moved = 0;
    tracker_variable_parameter_mcjpdaf* target = nullptr;
    cv::Rect box;
    float per_detection_likelihood[12] = {};

    static tracker_particle_mcjpdaf default_sample() {
        tracker_particle_mcjpdaf p;
        p.interaction_sum = 0.f;
        return p;
    }
};

// Which of the optional fields a particle type has (the four families differ).
namespace particle_fields {

template <class T, class = void>
struct has_prior_potential : std::false_type {};
template <class T>
struct has_prior_potential<T, std::void_t<decltype(std::declval<T&>().prior_potential)>> : std::true_type {};

template <class T, class = void>
struct has_interaction_sum : std::false_type {};
template <class T>
struct has_interaction_sum<T, std::void_t<decltype(std::declval<T&>().interaction_sum)>> : std::true_type {};

template <class T, class = void>
struct has_overlap_sum : std::false_type {};
template <class T>
struct has_overlap_sum<T, std::void_t<decltype(std::declval<T&>().overlap_sum)>> : std::true_type {};

template <class T, class = void>
struct has_box : std::false_type {};
template <class T>
struct has_box<T, std::void_t<decltype(std::declval<T&>().box)>> : std::true_type {};

template <class T, class = void>
struct has_tag : std::false_type {};
template <class T>
struct has_tag<T, std::void_t<decltype(std::declval<T&>().tag)>> : std::true_type {};

}  // namespace particle_fields

// The particle a new target starts from on the box (x, y, w, h): likelihood
// and weight 1, prior potential 1, both accumulators at the floor, no
// velocity, scale 1, centre (x + w / 2, y + h / 2) (half the width, not half
// of width - 1), box and rect the given box, tag 0 and no owner yet; the
// fields a type lacks are skipped and the others keep their defaults.
template <class Particle>
Particle initial_particle(int x, int y, int w, int h) {
    Particle p;
    p.likelihood = 1.f;
    p.weight = 1.f;
    if constexpr (particle_fields::has_prior_potential<Particle>::value) p.prior_potential = 1.0;
    if constexpr (particle_fields::has_interaction_sum<Particle>::value) p.interaction_sum = kWeightFloor;
    if constexpr (particle_fields::has_overlap_sum<Particle>::value) p.overlap_sum = kWeightFloor;
    if constexpr (particle_fields::has_box<Particle>::value) p.box = cv::Rect(x, y, w, h);
    if constexpr (particle_fields::has_tag<Particle>::value) p.tag = 0;
    p.vx = p.vy = 0.f;
    p.sx = p.sy = 1.f;
    p.x = float(x) + float(w) / 2.f;
    p.y = float(y) + float(h) / 2.f;
    p.rect.set(x, y, w, h);
    p.target = nullptr;
    return p;
}

template <class Particle>
Particle initial_particle(const cv::Rect& box) {
    return initial_particle<Particle>(box.x, box.y, box.width, box.height);
}

static_assert(std::is_trivially_copyable<tracker_particle_vexo>::value, "particles are block-copied");
static_assert(std::is_trivially_copyable<tracker_particle_jpf>::value, "particles are block-copied");
static_assert(std::is_trivially_copyable<tracker_particle_mcmc>::value, "particles are block-copied");
static_assert(std::is_trivially_copyable<tracker_particle_mcjpdaf>::value, "particles are block-copied");

// Multiplies the state of a particle (position, velocity, scale) by f: turns
// the weighted sums of an estimate into the weighted mean.
template <class Particle>
void scale_particle_state(Particle& p, float f) {
    p.x *= f;
    p.y *= f;
    p.vx *= f;
    p.vy *= f;
    p.sx *= f;
    p.sy *= f;
}

// Label font of the front ends (Hershey plain, scale 1, thickness 1, 8-connected).
struct tracker_font {
    int face = cv::FONT_HERSHEY_PLAIN;
    double scale = 1.0;
    int thickness = 1;
    int line_type = cv::LINE_8;
};

// Parameters shared by all targets of one filter; created by CvSampleSet::init
// and owned by the sample set.
struct tracker_global_parameter {
    int target_id_counter = 0;  // last id handed out
    tracker_font font;
    cv::Size text_size;  // size of "A" in the font
    cv::Mat image;       // colour-index image of the current step (empty until set)
    CvImageFeatureManagerBase<DetectionPoint>* detections = nullptr;
    int color_count = 0;
    float noise[6] = {0.f, 0.f, 0.f, 0.f, 0.f, 0.f};  // sigma x, sigma y, sigma s, ...
    float width = 0.f, height = 0.f;

    tracker_global_parameter() {
        int baseline = 0;
        text_size = cv::getTextSize("A", font.face, font.scale, font.thickness, &baseline);
    }
};
