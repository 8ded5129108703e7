#pragma once
// tracker_interface: the one face every tracker shows the tracker modules and
// the demo driver.
//
// The template owns its prototype (the particle filter with the tracker's own
// transition, observation and interaction steps) and, through it, the sample
// set, the shared tracker_global_parameter and the per-target records. Around
// that filter it adds: initialisation for the colour-index image, admission of
// new targets from boxes and detections, one tracking step per frame followed
// by the deletion of targets that left the image, deletion of targets that went
// too long without a detection, estimation with history, drawing and scoring
// against ground truth.
//
// Two target layouts are served by the same code:
//  - range form (the prototype derives from CvParticleFilter): every target
//    owns a contiguous range of particles of the sample buffer;
//  - joint form (the prototype derives from CvJointParticleFilter): every joint
//    sample holds one sub-particle per target, in target-list order.
//
// Calling order: construction, settings (fields below), init once, initial
// targets through accept_detection; then per frame do_tracking, the driver's
// del_targets, accept_detection for offered detections, estimate_targets,
// draw_particles_to_dst, draw_target_boxes, and the scoring (check_tracking,
// count_changed_objects).
//
// The tracker classes (tracker_classes.h) derive from one instance each and
// fill in create_target and name, with their own sizing in front of the common
// init. All operations run on the main thread; the prototype's steps share
// their passes with the helper threads of the shared pass pool.
//
// Results follow the project's convention: 1 done, 0 refused.
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

#include "front_ends/tracker_drawing.h"
#include "pf_core/particle_filters.h"
#include "pf_core/target_colour_model.h"
#include "ui/object_palette.h"

class CvImageGenerator;
class CvGroundTrueDataSet;

// Most targets one tracker holds; init sizes the sample set for this many.
constexpr int kTrackerMaxTargets = 36;
// Estimates a target's history keeps.
constexpr int kEstimateHistoryLimit = 40;
// Particle-set data: a side of the grid never has more cells than this.
constexpr int kParticleGridMaxCells = 512;

// Match fields of one synthetic scene object, written by check_tracking.
struct scene_object_match {
    int matched_target_id = -1;
    int previous_matched_target_id = -1;
};

namespace tracker_detail {

using particle_fields::has_interaction_sum;
using particle_fields::has_overlap_sum;

template <class T, class = void>
struct has_potential : std::false_type {};
template <class T>
struct has_potential<T, std::void_t<decltype(std::declval<T&>().m_potential.min_sharpness)>> : std::true_type {};

template <class T, class = void>
struct has_quantile_mask : std::false_type {};
template <class T>
struct has_quantile_mask<T, std::void_t<decltype(std::declval<T&>().m_quantile_mask)>> : std::true_type {};

// Box (x, y, w, h) clipped to an image of width x height as the admission
// does it: the corner moved inside, the size at least 1.
inline cv::Rect clip_box(int x, int y, int w, int h, int width, int height) {
    x = std::min(std::max(x, 0), width - 1);
    y = std::min(std::max(y, 0), height - 1);
    w = std::max(std::min(w, width - x), 1);
    h = std::max(std::min(h, height - y), 1);
    return cv::Rect(x, y, w, h);
}

// Prints the lost-tracking note in light red.
void print_lost_note(const char* tracker, int frame, int object_id);
// Prints the heavy-occlusion note (the caller appends the target list).
void print_occlusion_note(const char* tracker, int frame, int target_id);
void print_occlusion_target(int target_id);
// Prints a broken-grid note of the particle-set data.
void print_grid_note(char axis, double stored, double expected);
// Prints, in light red, that the tracker's particles (p per object, for 36
// objects) could not be allocated, so the tracker stays off.
void print_particle_storage_note(const char* tracker, int particles);

}  // namespace tracker_detail

// Adds one particle to a record's estimate sums, weighted by its weight.
template <class record, class particle>
void accumulate_estimate(record& r, const particle& p) {
    const float w = p.weight;
    r.estimate.x += w * p.x;
    r.estimate.y += w * p.y;
    r.estimate.vx += w * p.vx;
    r.estimate.vy += w * p.vy;
    r.estimate.sx += w * p.sx;
    r.estimate.sy += w * p.sy;
    r.estimate.target = p.target;
    r.estimate_weight_sum += double(w);
}

template <class prototype, class particle, class record>
class tracker_interface {
public:
    using prototype_type = prototype;
    using particle_type = particle;
    using record_type = record;
    static constexpr bool joint_form =
        std::is_base_of<CvJointParticleFilter<particle, tracker_global_parameter, record>, prototype>::value;

    // --- members, in the order the driver and modules know them
    prototype m_prototype;
    int particle_per_object = -1;                     // particles per target; the default count of a new target
    int report_level = 0;                             // 1: lost-tracking notes, 2: also heavy-occlusion notes
    int display_mode = display_plain;                 // a tracker_display_mode, see draw_particles_to_dst
    int estimation_switch = 0;                        // joint form: non-zero gives the plain mean
    int spread_flag = 0;                              // non-zero: a new target's particles are spread by plain noise
    std::vector<cv::Rect> exclusion_regions;          // no target is admitted with its centre strictly inside
    int initialised = 0;                              // 1 after a successful init
    double frame_error_sum = 0.0;                     // errors of the objects of the last check
    double sum_of_frame_errors = 0.0;                 // per-frame means of every check that visited an object
    int objects_counted = 0;                          // objects of the last check
    int frames_counted = 0;                           // checks that visited an object
    int identity_switches = 0;                        // counted by count_changed_objects
    int palette_counter = 0;                          // next palette colour of a target admitted without one
    std::map<int, scene_object_match> scene_matches;  // by scene object id, written by check_tracking

    tracker_interface() = default;
    virtual ~tracker_interface() = default;
    tracker_interface(const tracker_interface&) = delete;
    tracker_interface& operator=(const tracker_interface&) = delete;

    // --- slots
    // The common part of initialisation: the shared record learns the image
    // size and the colour count. Tracker classes size their sample set first.
    // 0 when already initialised, when the image is empty or when the sample
    // set has not been sized (no shared record).
    virtual int init(const cv::Mat& image, int colour_count, int particles) {
        (void)particles;
        return init_common(image, colour_count);
    }
    // Creates one target from a box: its record and particles (spread by the
    // transition, or by plain noise when spread_flag is set), its colour model
    // from the clipped box, then weighs its particles. 0 for an empty image, a
    // width or height of 0 or less, before init, or when no slot is free.
    virtual int add_one_target(const cv::Mat& image, int x, int y, int w, int h, cv::Scalar colour, int id);
    // Admits a box as a new target unless it crowds an existing target or its
    // centre lies in an exclusion region. Returns what add_one_target returned
    // (0 for a crowding or excluded box).
    virtual int accept_detection(const cv::Mat& image, int x, int y, int w, int h, cv::Scalar colour, int id);
    // Deletes targets whose frames_without_detection exceeds frame_limit and
    // whose estimate centre lies outside the closed window [x, x+w] x [y, y+h];
    // at most half of the targets present (rounded up) per call.
    virtual void del_targets(int x, int y, int w, int h, int frame_limit);
    // One tracking step of all targets, then the deletion of targets with
    // fewer than three quarters of their particles inside the image (at most
    // half of the targets present, rounded up, per call).
    virtual void do_tracking(const cv::Mat& image);
    virtual void empty_hook() {}
    // A new record with its share of the sample set and every particle a copy
    // of `initial` (whose owner link it sets); null when no slot is free.
    virtual record* create_target(particle& initial) = 0;
    // Destroys the target at this position of the target list.
    virtual void delete_target(int position);
    virtual void draw_particles_to_dst(cv::Mat& dst);
    virtual void draw_target_particles(cv::Mat& dst, int n, int target_id);
    virtual void draw_target_boxes(cv::Mat& dst, int target_id);
    virtual void draw_ground_truth(cv::Mat& dst, CvImageGenerator* scene, CvGroundTrueDataSet* truth);
    virtual void estimate_targets();
    virtual double check_tracking(cv::Mat* image, CvImageGenerator* scene, CvGroundTrueDataSet* truth);
    virtual const char* name() const = 0;

    // --- further operations
    // Counts identity switches since the last count and paints the switching
    // targets' boxes red into image (when given). Returns the running count.
    int count_changed_objects(cv::Mat* image);
    // Mean of the per-frame mean errors of the run; -1.0 before any frame with
    // ground truth.
    double mean_error() const { return frames_counted > 0 ? sum_of_frame_errors / frames_counted : -1.0; }
    // Gridded particle-set data of one target; returns the target id, or 0
    // when no target has it or the filter holds joint samples.
    int write_particle_set(std::FILE* file, int target_id);

    // One particle by `mode` (tracker_particle_draw): in its target's style,
    // in style `size`, or its box (thickness `size`) with an id label;
    // colour_flag 0 takes the target's colour, else `colour`.
    void draw_one_particle(const particle& p, cv::Mat& dst, int mode, int colour_flag, const cv::Scalar& colour,
                           int size, float value, const char* suffix);
    // The estimate history as a polyline in the targets' colours (red dimmed
    // to 80 when `dim`).
    void draw_history(const tracker_estimate_history<particle>& history, cv::Mat& dst, int thickness, int dim);
    // Grey back-projection of a record's colour model into its model box.
    void draw_colour_model(const record& r, cv::Mat& dst, const tracker_global_parameter& global);

    // --- access
    std::vector<record*>& targets() { return m_prototype.m_target_records; }
    const std::vector<record*>& targets() const { return m_prototype.m_target_records; }
    int target_count() const { return int(m_prototype.m_target_records.size()); }
    tracker_global_parameter* global() const { return m_prototype.m_global; }
    // Scene-object match fields (-1, -1 for an object never scored).
    scene_object_match scene_match(int object_id) const {
        auto it = scene_matches.find(object_id);
        return it == scene_matches.end() ? scene_object_match{} : it->second;
    }

protected:
    int init_common(const cv::Mat& image, int colour_count);
    // Range form: for a non-empty image and a first call, sizes the sample set
    // for p x kTrackerMaxTargets particles (refused for p < 1 or a size beyond
    // int), hands whether that worked to `setup` for the prototype's own
    // settings (it returns whether init may go on), makes p the particle count
    // of a new target, then runs the common part.
    template <class Setup>
    int init_range_form(const cv::Mat& image, int colour_count, int particles, Setup setup);
    int init_range_form(const cv::Mat& image, int colour_count, int particles) {
        return init_range_form(image, colour_count, particles, [](int sized) { return sized; });
    }
    // Range form: a slot of the default count from the filter (with the
    // initial particle when pass_initial), a zeroed quantile table of
    // m_quantile_mask + 1 entries when with_quantile_table, every particle a
    // copy of `initial`.
    record* create_range_target(particle& initial, bool pass_initial, bool with_quantile_table);
    // Joint form: one sub-particle per joint sample.
    record* create_joint_target(particle& initial);
    // Deletes the first target for which lost(record) holds, rescanning from
    // the start after each deletion, while fewer deletions than targets left.
    template <class Lost>
    void delete_lost_targets(Lost lost);
    // The estimate box of a record in its current estimate.
    static tracker_box estimate_box(const record& r) {
        return tracker_box_of(r.estimate.x, r.estimate.y, r.estimate.sx, r.estimate.sy, r.base_width, r.base_height);
    }
    double lower_adaptive_sharpness() const {
        if constexpr (tracker_detail::has_potential<prototype>::value)
            return m_prototype.m_potential.min_sharpness;
        else
            return 0.8;
    }
    int joint_sample_count() const {
        if constexpr (joint_form)
            return m_prototype.m_joint_sample_count;
        else
            return 0;
    }
    // What the drawing of particle p of target t needs.
    static tracker_particle_geometry geometry_of(const particle& p, const record& t);
    // The samples drawn for target r from its subset: its particles, or
    // every joint sample.
    int drawn_sample_count(const record& r) const {
        return m_prototype.m_joint_particle_size == 1 ? r.particle_count : joint_sample_count();
    }
    // Fills the colour model of a new target from the clipped box.
    void build_colour_model(record& r, const cv::Mat& image, const cv::Rect& box);
    // Calls visit(particle) for the n samples from index entry P on, as
    // draw_target_particles draws them from the current subset: one particle
    // per sample, or every sub-particle of a joint sample (target_id -1), or
    // the sub-particle of that target.
    template <class Visit>
    void visit_particles_from(particle** P, int n, int target_id, Visit&& visit) const;
    // Calls visit(from, to, colour) for the segments draw_history draws.
    template <class Visit>
    void visit_history_segments(const tracker_estimate_history<particle>& history, int dim, Visit&& visit);
    // Every target's particles as outlines (a pass of `threads` over the
    // targets), then its history (lines of `thickness`, none for 0), in
    // drawing order into m_drawing, leaving each target's subset selected as
    // the drawing does; false for a picture other than 8-bit three-channel
    // and when a particle's target draws another style.
    bool collect_particle_drawing(const cv::Mat& dst, int threads, int thickness, int dim);
    particle_drawing m_drawing;  // kept between frames for its storage
};

// ---------------------------------------------------------------------------
// Initialisation, admission, tracking and deletion

template <class prototype, class particle, class record>
int tracker_interface<prototype, particle, record>::init_common(const cv::Mat& image, int colour_count) {
    if (initialised == 1 || image.empty()) return 0;
    tracker_global_parameter* g = m_prototype.m_global;
    if (!g) return 0;
    g->width = float(image.cols);
    g->height = float(image.rows);
    g->color_count = colour_count;
    // Both scale factors of the transition noise 1.0, the transition-model
    // switch and the one beside it off; the driver sets them per experiment.
    g->noise[0] = 1.0f;
    g->noise[1] = 1.0f;
    g->noise[2] = 0.0f;
    g->noise[3] = 0.0f;
    initialised = 1;
    return 1;
}

template <class prototype, class particle, class record>
template <class Setup>
int tracker_interface<prototype, particle, record>::init_range_form(const cv::Mat& image, int colour_count,
                                                                    int particles, Setup setup) {
    if (image.empty() || initialised == 1) return 0;
    int ready = 0;
    if (particles >= 1 && particles <= INT_MAX / kTrackerMaxTargets)
        ready = m_prototype.init(particles * kTrackerMaxTargets);
    ready = setup(ready);
    m_prototype.m_subset_length = particles;
    if (!ready) {
        if (particles >= 1) tracker_detail::print_particle_storage_note(name(), particles);
        return 0;
    }
    return init_common(image, colour_count);
}

template <class prototype, class particle, class record>
int tracker_interface<prototype, particle, record>::accept_detection(const cv::Mat& image, int x, int y, int w, int h,
                                                                     cv::Scalar colour, int id) {
    const tracker_global_parameter* g = m_prototype.m_global;
    if (g) {
        const int width = int(g->width), height = int(g->height);
        const CvRectEx offered(x, y, w, h);
        for (const record* r : targets()) {
            const tracker_box b = estimate_box(*r);
            const cv::Rect c = tracker_detail::clip_box(b.x0, b.y0, b.w, b.h, width, height);
            const int mx = int(c.width / 10.0 + 0.5);
            const int my = int(c.height / 10.0 + 0.5);
            const CvRectEx enlarged(c.x - mx - 1, c.y - my - 1, c.width + 2 * mx + 2, c.height + 2 * my + 2);
            if (std::min(enlarged.right, offered.right) - std::max(enlarged.x, offered.x) + 1 > 0 &&
                std::min(enlarged.bottom, offered.bottom) - std::max(enlarged.y, offered.y) + 1 > 0)
                return 0;
        }
    }
    const float cx = float(x) + float(w - 1) / 2.f;
    const float cy = float(y) + float(h - 1) / 2.f;
    for (const cv::Rect& e : exclusion_regions)
        if (float(e.x) < cx && cx < float(e.x + e.width) && float(e.y) < cy && cy < float(e.y + e.height)) return 0;
    if (colour[0] == -1) colour = get_object_color(unsigned(palette_counter));
    const int added = add_one_target(image, x, y, w, h, colour, id);
    if (added) ++palette_counter;
    return added;
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::build_colour_model(record& r, const cv::Mat& image,
                                                                        const cv::Rect& box) {
    const int N = m_prototype.m_global->color_count;
    if (N < 1) return;
    r.init_colour_model(N);
    // Built by the thread that adds the target, outside the passes: the
    // first work set, which only worker 0 (the caller) uses in a pass.
    histogram_triple* slot = r.work_set(0);
    if (!slot || !slot->whole.m_bins) return;
    CvColourHistogram& h = slot->whole;
    h.clear();
    const bool halves = colour_model_halves != 0;
    if (!image.empty() && image.depth() == CV_8U && (image.channels() == 1 || image.channels() == 2)) {
        const int channels = image.channels();
        const int top_rows = halves ? int(std::lrint(box.height * 0.5)) : box.height;
        for (int row = 0; row < box.height; ++row) {
            const int y = box.y + row;
            if (y < 0 || y >= image.rows) continue;
            const int offset = (halves && row >= top_rows) ? N : 0;
            const uchar* src = image.ptr<uchar>(y);
            for (int x = box.x; x < box.x + box.width; ++x) {
                if (x < 0 || x >= image.cols) continue;
                for (int c = 0; c < channels; ++c) {
                    const int index = src[channels * x + c];
                    if (index < N && offset + index < h.m_length) h.m_bins[offset + index] += 1.f;
                }
            }
        }
    }
    double sum = 0.0;
    for (int k = 0; k < h.m_length; ++k) sum += h.m_bins[k];
    if (sum != 0.0 && sum != 1.0) {
        const float f = float(1.0 / sum);
        for (int k = 0; k < h.m_length; ++k) h.m_bins[k] *= f;
    }
    h.m_normalized = 1;
    const int n = std::min(r.colour_model.m_length, h.m_length);
    for (int k = 0; k < n; ++k) r.colour_model.m_bins[k] = h.m_bins[k];
    r.colour_model.m_normalized = 1;
}

template <class prototype, class particle, class record>
int tracker_interface<prototype, particle, record>::add_one_target(const cv::Mat& image, int x, int y, int w, int h,
                                                                   cv::Scalar colour, int id) {
    if (image.empty() || w <= 0 || h <= 0 || initialised == 0 || !m_prototype.m_global) return 0;
    tracker_global_parameter& g = *m_prototype.m_global;

    particle initial = initial_particle<particle>(x, y, w, h);

    record* r = create_target(initial);
    if (!r) return 0;

    m_prototype.select_subset(r->start_index, r);
    const int n = r->particle_count;
    if (n > 0) {
        m_prototype.on_generate_random_all(n);
        if (spread_flag == 0) {
            m_prototype.on_transition(n);
        } else {
            const float* nx = m_prototype.random_float(0);
            const float* ny = m_prototype.random_float(1);
            particle* p = m_prototype.m_current_sample;
            if (nx && ny && p)
                for (int i = 0; i < n; ++i) {
                    p[i].x += 18.f * nx[i];
                    p[i].y += 18.f * ny[i];
                }
        }
    }

    r->base_width = float(w);
    r->base_height = float(h);
    r->colour = colour;
    r->region = cv::Rect(0, 0, image.cols, image.rows);
    r->particle_style = style_outline;
    r->estimate_history.limit = kEstimateHistoryLimit;

    const cv::Rect box = tracker_detail::clip_box(x, y, w, h, int(g.width), int(g.height));
    g.image = image;
    build_colour_model(*r, image, box);

    r->last_update_box = box;
    r->reference_size = double(box.width) * box.width + double(box.height) * box.height;
    r->particles_in_image = particle_per_object;
    r->estimate_particle = initial;
    r->work_particles[0] = initial;
    r->work_particles[1] = initial;
    r->estimate = initial;
    r->estimate_pointer = &r->estimate;
    r->last_ground_truth_id = id < 0 ? r->id : id;

    if (n > 0) {
        m_prototype.select_subset(r->start_index, r);
        m_prototype.on_observation(n);
    }
    return 1;
}

template <class prototype, class particle, class record>
template <class Lost>
void tracker_interface<prototype, particle, record>::delete_lost_targets(Lost lost) {
    int deleted = 0;
    for (;;) {
        if (deleted >= target_count()) return;
        int position = -1;
        for (int i = 0; i < target_count(); ++i)
            if (lost(*targets()[std::size_t(i)])) {
                position = i;
                break;
            }
        if (position < 0) return;
        const std::size_t before = targets().size();
        delete_target(position);
        if (targets().size() >= before) return;  // nothing was removed: stop rather than loop
        ++deleted;
    }
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::do_tracking(const cv::Mat& image) {
    if (initialised != 1 || !m_prototype.m_global) return;
    m_prototype.m_global->image = image;
    if (targets().empty()) return;
    m_prototype.process_samples(0, -1);
    delete_lost_targets([](const record& r) {
        // Joint-form targets own no range (count 0) and are never lost here.
        return r.particle_count > 0 && double(r.particles_in_image) < 0.75 * double(r.particle_count);
    });
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::del_targets(int x, int y, int w, int h, int frame_limit) {
    const float left = float(x), right = float(x + w), top = float(y), bottom = float(y + h);
    delete_lost_targets([&](const record& r) {
        if (!r.estimate_pointer || r.frames_without_detection <= frame_limit) return false;
        const float cx = r.estimate_pointer->x, cy = r.estimate_pointer->y;
        return cx < left || cx > right || cy < top || cy > bottom;
    });
}

template <class prototype, class particle, class record>
void tracker_interface<prototype, particle, record>::delete_target(int position) {
    if (position < 0 || position >= target_count()) return;
    if constexpr (joint_form) {
        m_prototype.remove_target(targets()[std::size_t(position)]->id);
    } else {
        m_prototype.destroy_subset_at(position);
    }
}

template <class prototype, class particle, class record>
record* tracker_interface<prototype, particle, record>::create_range_target(particle& initial, bool pass_initial,
                                                                            bool with_quantile_table) {
    record* r = pass_initial ? m_prototype.add_subset(-1, &initial) : m_prototype.add_subset(-1, nullptr);
    if (!r) return nullptr;
    if constexpr (tracker_detail::has_quantile_mask<prototype>::value) {
        if (with_quantile_table) {
            const int entries = m_prototype.m_quantile_mask + 1;
            if (r->quantile_size != entries) r->allocate_quantile_table(entries);
            r->neighbours.reserve(kTrackerMaxTargets);
        }
    } else {
        (void)with_quantile_table;
    }
    initial.target = r;
    m_prototype.set_subset_particles(r->id, initial);
    m_prototype.m_current_record = nullptr;
    return r;
}

template <class prototype, class particle, class record>
record* tracker_interface<prototype, particle, record>::create_joint_target(particle& initial) {
    if constexpr (joint_form) {
        record* r = m_prototype.add_subset(initial);
        if (!r) return nullptr;
        initial.target = r;
        const int total = m_prototype.m_joint_particle_size * m_prototype.m_joint_sample_count;
        particle* buf = m_prototype.m_sample_buf;
        for (int i = 0; i < total; ++i)
            if ((buf[i].tag & 0xFFF) == (r->id & 0xFFF)) {
                const int tag = buf[i].tag;
                buf[i] = initial;
                buf[i].tag = tag;
            }
        return r;
    } else {
        (void)initial;
        return nullptr;
    }
}

#include "front_ends/tracker_interface_drawing.h"
#include "front_ends/tracker_interface_scoring.h"
