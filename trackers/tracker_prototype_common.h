#pragma once
// Common tracker prototype: turns the pseudo-joint particle filter into a
// visual tracker of boxes. It supplies the per-frame hooks that the filter
// step calls for the particles of one target at a time:
//   on_generate_random_all(n)  Gaussian transition noise into the four random
//                              buffers of the current range;
//   on_transition(n)           constant-velocity or random-walk move with scale
//                              noise, the particle's clipped box, and the
//                              count of particles still inside the region;
//   on_observation(n)          colour likelihood of each box against the
//                              target's colour model (one pass of the shared
//                              pool, one histogram work set per worker), optionally
//                              mixed with a nearness-to-detections term;
//   on_pre_observation()       the detection association, once per frame
//                              between all transitions and the first
//                              observation (only with m_use_pre_observation).
//
// Instantiated for tracker_particle_vexo (base of every VEXO-family
// prototype) and tracker_particle_mcjpdaf (the JPDA prototype uses the noise
// and the transition only).
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pf_core/particle_filters.h"
#include "pf_core/target_colour_model.h"
#include "platform/chunk_pool.h"
#include "scenes/CvImageFeatureManagerBase.h"
#include "scenes/DetectionPoint.h"
#include "trackers/tracker_colour_observation.h"

// What the observation weighs a particle by (likelihood_type, the
// likelihood_type_of_VEX_PF setting); with any other value the observation
// writes nothing.
enum tracker_likelihood_type {
    likelihood_colour = 0,                 // the colour likelihood alone
    likelihood_colour_and_detections = 1,  // colour mixed with the nearness-to-detections term
    likelihood_detections = 2,             // the nearness-to-detections term alone
};

// Nearest integer, halves to even; values beyond the int range (or NaN) are
// held at +-2^30 so that the clipping that follows stays defined.
inline int tracker_round_pixel(double v) {
    if (!(v > -1073741824.0)) return -1073741824;
    if (v > 1073741824.0) return 1073741824;
#if defined(__SSE2__)
    // The conversion instruction rounds in the current mode, as lrint does,
    // without a library call.
    return _mm_cvtsd_si32(_mm_set_sd(v));
#else
    return static_cast<int>(std::lrint(v));
#endif
}

// The box rule: a box of base size x scale centred on (x, y), rounded to
// pixels (halves to even) and clipped so that it starts inside
// [left_bound, W - 1] x [top_bound, H - 1] and has at least one pixel.
inline cv::Rect tracker_box_rule(float x, float y, float sx, float sy, float base_width, float base_height,
                                 int left_bound, int top_bound, int W, int H) {
    const float wp = sx * base_width;
    const float hp = sy * base_height;
    const int left0 = tracker_round_pixel(static_cast<double>(x) - 0.5 * static_cast<double>(wp));
    const int top0 = tracker_round_pixel(static_cast<double>(y) - 0.5 * static_cast<double>(hp));
    const int width0 = tracker_round_pixel(wp);
    const int height0 = tracker_round_pixel(hp);
    const int left = std::min(W - 1, std::max(left_bound, left0));
    const int top = std::min(H - 1, std::max(top_bound, top0));
    const int width = std::max(1, std::min(W - left, width0));
    const int height = std::max(1, std::min(H - top, height0));
    return cv::Rect(left, top, width, height);
}

// True when a has the larger weight (strict): candidates sort heaviest first.
inline bool compare_candidate_weight(const detection_candidate& a, const detection_candidate& b) {
    return a.weight > b.weight;
}

// True when `type` is tracker_prototype_vexo_base itself or one of the
// prototype classes built on it (VEXO, VEX-PF, MFMC, DMOT) that keep its
// on_generate_random_all, on_transition and on_observation: the classes whose
// step may run the batched passes instead of the hooks. A class derived from
// one of them is not listed, whatever it replaces.
bool keeps_common_hooks(const std::type_info& type);

template <class particle, class global, class record>
class tracker_prototype_common : public CvPseudoJointParticleFilter<particle, global, record> {
    using base = CvPseudoJointParticleFilter<particle, global, record>;

public:
    using base::m_current_record;
    using base::m_current_sample;
    using base::m_global;
    using base::m_random;
    using base::m_target_records;

    int random_walk = 0;  // 0: constant velocity; otherwise random walk
    // A tracker_likelihood_type.
    int likelihood_type = likelihood_colour;

    tracker_prototype_common() = default;
    ~tracker_prototype_common() override = default;

    int on_generate_random_all(int n) override;
    void on_transition(int n) override;
    void on_observation(int n) override;
    void on_pre_observation() override { associate_detections(); }

    // The detection association of the frame (see the .cpp of the instance).
    void associate_detections();

    // Rebuilds p's box and rect from its centre and scale with the box rule,
    // the given base size and bounds.
    static void particle_box(particle& p, float base_width, float base_height, int left, int top, int W, int H) {
        p.box = tracker_box_rule(p.x, p.y, p.sx, p.sy, base_width, base_height, left, top, W, H);
        p.rect.set(p.box);
    }

    // Colour likelihood of a box against the target's model, in the work set
    // of the calling thread; 0 when either histogram is not normalised or the
    // target has no work set for the thread. No floor is added.
    static float detection_likelihood(record& target, int x, int y, int width, int height, const global& g);

    // Blends the histogram of a detection box into the target's model. 1 when
    // updated; 0 when refused (box size too far from the reference size, or a
    // poor likelihood after three updates). The score is not used.
    static int update_colour_model(record& target, int x, int y, int width, int height, const global& g, float score,
                                   float likelihood);

    // True when the next step moves and weighs all targets in a few passes of
    // the shared pool (move_all_targets, observe_all_targets below), with the
    // same results as the hooks called one target at a time. That needs the
    // hooks in force to be the ones above: only an object of a prototype
    // class listed by keeps_common_hooks batches, while any other class
    // derived from a prototype has its hooks called, replaced or not. The
    // JPDA instance always calls its hooks.
    bool batches_step() const { return batching(); }

protected:
    void fill_normal(int stream, int count);
    void detection_term(int n);
    void detection_term_range(particle* ps, int n, const std::vector<DetectionPoint>& frame) const;
    // Colour likelihood plus the floor of particles [begin, end) of ps, as
    // likelihood and weight, counted in one work set through the calling
    // thread's box cache started afresh.
    static void weigh_by_colour(particle* ps, int begin, int end, const CvColourHistogram& model, histogram_triple& set,
                                const cv::Mat& image) {
        alignas(64) uint32_t counts[kSparseCountBins] = {};
        box_likelihood_cache& cache = box_likelihood_cache::of_this_thread();
        cache.start();
        for (int i = begin; i < end; ++i) {
            const float l = cache.get(model, set, image, ps[i].box, counts);
            ps[i].likelihood = ps[i].weight = l + kWeightFloor;
        }
    }

    bool moves_all_before_weighing() const override { return batching(); }
    void move_all_targets() override;
    void observe_all_targets(bool sort) override;

    // Threads of the step's passes: processor_count (the colour model's
    // setting), never more than any target has histogram work sets.
    int team_size() const;

    // Particles of a target per piece of the hooks' passes.
    static constexpr int kParticlesPerPiece = 32;

private:
    bool batching() const {
        return std::is_same<particle, tracker_particle_vexo>::value && m_global && this->m_sample_buf &&
               m_random.m_state && m_random.m_stream_count >= 4 && !m_target_records.empty() &&
               keeps_common_hooks(typeid(*this));
    }
    // Noise of every target's range from streams [first, first + n),
    // targets in list order.
    void noise_streams_all(int first, int n, float sigma_x, float sigma_y, float sigma_s);
    // True when every index entry of every target points into the target's
    // own range, so that the ranges can be resampled at the same time.
    bool ranges_self_contained() const;
    void transition_particle(particle& p, const record* t, float a, float b, float c, float d, int mode, int W, int H,
                             int& left) const;
};

// The per-target image size the hooks use: tracker_global_parameter holds
// width and height as floats; they are truncated where used.
template <class global>
inline int tracker_image_width(const global& g) {
    return static_cast<int>(g.width);
}
template <class global>
inline int tracker_image_height(const global& g) {
    return static_cast<int>(g.height);
}

// ---- noise ------------------------------------------------------------------

template <class particle, class global, class record>
void tracker_prototype_common<particle, global, record>::fill_normal(int stream, int count) {
    m_random.randn_float(this->random_float(stream), stream, count);
}

template <class particle, class global, class record>
int tracker_prototype_common<particle, global, record>::on_generate_random_all(int n) {
    if (!m_random.m_state || m_random.m_stream_count < 4) return 1;
    const float sigma_x = m_global ? m_global->noise[0] : 0.f;
    const float sigma_y = m_global ? m_global->noise[1] : 0.f;
    const float sigma_s = m_global ? m_global->noise[2] : 0.f;
    fill_normal(0, n);
    fill_normal(1, n);
    if (sigma_s != 0.f) {
        fill_normal(2, n);
        fill_normal(3, n);
    } else if (n == 1) {
        fill_normal(2, 1);
        fill_normal(3, 1);
    }
    auto scale = [n](float* b, float sigma) {
        if (!b) return;
        for (int i = 0; i < n; ++i) b[i] *= sigma;
    };
    scale(this->random_float(0), sigma_x);
    scale(this->random_float(1), sigma_y);
    if (sigma_s != 0.f) {
        scale(this->random_float(2), sigma_s);
        scale(this->random_float(3), sigma_s);
    }
    return 1;
}

// ---- transition -------------------------------------------------------------

template <class particle, class global, class record>
inline void tracker_prototype_common<particle, global, record>::transition_particle(particle& p, const record* t,
                                                                                    float a, float b, float c, float d,
                                                                                    int mode, int W, int H,
                                                                                    int& left) const {
    if (mode == 0 || mode == 2) {
        const float x1 = (a + p.x) + p.vx;
        const float y1 = (b + p.y) + p.vy;
        if (t) {
            const cv::Rect& R = t->region;
            if (x1 < static_cast<float>(R.x) || x1 > static_cast<float>(R.width) || y1 < static_cast<float>(R.y) ||
                y1 > static_cast<float>(R.height))
                ++left;
        }
        const float x0 = p.x, y0 = p.y;
        p.x = x1;
        if (mode == 0) p.sy += d;
        p.moved = 1;
        p.vx = x1 - x0;
        p.vy = y1 - y0;
        p.y = y1;
        if (mode == 0) p.sx += c;
    } else {
        p.x += a;
        p.y += b;
        if (mode == 1) {
            p.sx += c;
            p.sy += d;
        }
    }
    particle_box(p, t ? t->base_width : 0.f, t ? t->base_height : 0.f, 0, 0, W, H);
}

template <class particle, class global, class record>
void tracker_prototype_common<particle, global, record>::on_transition(int n) {
    record* current = m_current_record;
    if (n < 1 || !m_current_sample) {
        if (current) current->particles_in_image = n > 0 ? n : 0;
        return;
    }
    particle* ps = m_current_sample;
    const float* ra = this->random_float(0);
    const float* rb = this->random_float(1);
    const float* rc = this->random_float(2);
    const float* rd = this->random_float(3);
    const float sigma_s = m_global ? m_global->noise[2] : 0.f;
    const int W = m_global ? tracker_image_width(*m_global) : 0;
    const int H = m_global ? tracker_image_height(*m_global) : 0;
    const int mode = (sigma_s != 0.f ? 0 : 2) + (random_walk ? 1 : 0);
    const bool scaled = mode == 0 || mode == 1;
    // Departures are counted per piece and summed: exact whatever runs where.
    const int pieces = (n + kParticlesPerPiece - 1) / kParticlesPerPiece;
    thread_local std::vector<int> departures;
    departures.assign(static_cast<std::size_t>(pieces), 0);
    int* const left = departures.data();
    platform::run_chunks(pieces, team_size(), [&](int piece, int) {
        const int begin = piece * kParticlesPerPiece;
        const int end = std::min(n, begin + kParticlesPerPiece);
        for (int i = begin; i < end; ++i) {
            particle& p = ps[i];
            const record* t = p.target ? p.target : current;
            transition_particle(p, t, ra[i], rb[i], scaled ? rc[i] : 0.f, scaled ? rd[i] : 0.f, mode, W, H,
                                left[piece]);
        }
    });
    int left_count = 0;
    for (int k = 0; k < pieces; ++k) left_count += left[k];
    if (current) current->particles_in_image = n - left_count;
}

template <class particle, class global, class record>
int tracker_prototype_common<particle, global, record>::team_size() const {
    int threads = std::max(1, processor_count);
    for (const record* r : m_target_records)
        if (!r->thread_histograms.empty()) threads = std::min(threads, static_cast<int>(r->thread_histograms.size()));
    // Fewer while the shared pool finds the machine too busy for more.
    return platform::chunk_pool::shared().allowance(threads);
}

template <class particle, class global, class record>
void tracker_prototype_common<particle, global, record>::noise_streams_all(int first, int n, float sigma_x,
                                                                           float sigma_y, float sigma_s) {
    CvRandomGenerator::Stream s[4];
    bool tagged[4] = {false, false, false, false};
    for (int j = 0; j < n; ++j) s[j] = m_random.m_state[first + j];
    for (const record* r : m_target_records) {
        const int count = r->particle_count;
        // Streams 2 and 3 without scale noise draw only for a one-particle
        // target, and leave its deviate unscaled (a scale of 1).
        CvRandomGenerator::Stream* streams[4];
        float* outs[4];
        float scales[4];
        int drawing = 0;
        for (int j = 0; j < n; ++j) {
            const int k = first + j;
            if (k >= 2 && sigma_s == 0.f && count != 1) continue;
            tagged[j] = true;
            float* base = static_cast<float*>(this->m_random_base[k]);
            if (!base) continue;
            streams[drawing] = &s[j];
            outs[drawing] = base + r->start_index;
            scales[drawing] = k == 0 ? sigma_x : k == 1 ? sigma_y : sigma_s != 0.f ? sigma_s : 1.f;
            ++drawing;
        }
        CvRandomGenerator::normal_runs(drawing, streams, outs, count, scales);
    }
    for (int j = 0; j < n; ++j) {
        m_random.m_state[first + j] = s[j];
        if (tagged[j]) m_random.m_type[first + j] = CvRandomGenerator::TYPE_NORMAL;
    }
}

// Two passes of the shared pool per step for moving every target: first the
// four noise streams (each over all targets in list order, as the
// per-target hook draws it) beside the resampling of every range, then the
// move of every target. Each piece writes only its own stream's buffer, its
// own range or its own target's departure count, so the result does not
// depend on which thread runs which piece.
template <class particle, class global, class record>
void tracker_prototype_common<particle, global, record>::move_all_targets() {
    if (!batching()) {
        base::move_all_targets();
        return;
    }
    const std::vector<record*>& list = m_target_records;
    const int targets = static_cast<int>(list.size());
    const float sigma_x = m_global->noise[0];
    const float sigma_y = m_global->noise[1];
    const float sigma_s = m_global->noise[2];
    const int W = tracker_image_width(*m_global);
    const int H = tracker_image_height(*m_global);
    const int mode = (sigma_s != 0.f ? 0 : 2) + (random_walk ? 1 : 0);
    const bool scaled = mode == 0 || mode == 1;
    const int threads = team_size();
    particle* const buf = this->m_sample_buf;
    particle** const index = this->m_sample_index;
    particle* const work = this->m_work_buf;
    const float* const r0 = static_cast<const float*>(this->m_random_base[0]);
    const float* const r1 = static_cast<const float*>(this->m_random_base[1]);
    const float* const r2 = static_cast<const float*>(this->m_random_base[2]);
    const float* const r3 = static_cast<const float*>(this->m_random_base[3]);

    auto resample_target = [=](const record* r) {
        const int n = r->particle_count;
        if (n < 1) return;
        base::resample_range(index + r->start_index, work + r->start_index, buf + r->start_index, n, 1);
        for (int i = 0; i < n; ++i) index[r->start_index + i] = buf + r->start_index + i;
    };
    // A range whose index still points into another range (a reused record
    // that shrank) must be resampled before that range changes: list order.
    const bool parallel_resampling = ranges_self_contained();
    if (!parallel_resampling)
        for (const record* r : list) resample_target(r);

    // G pieces draw the noise, 4 / G streams each (side by side, so that
    // their multiply chains overlap): one piece on one thread, two on two or
    // three, four on more. They are spread so that each thread's own run of
    // pieces starts with one where the threads are fewer; the other pieces
    // resample one range each.
    const int G = threads >= 4 ? 4 : threads >= 2 ? 2 : 1;
    const int pieces = G + (parallel_resampling ? targets : 0);
    platform::run_chunks(pieces, threads, [&](int piece, int) {
        // Noise piece k sits at k * pieces / G (rounded down); k below is
        // the first whose place is not before this piece, so k noise pieces
        // come before it.
        const int k = static_cast<int>((static_cast<long long>(piece) * G + pieces - 1) / pieces);
        if (piece == static_cast<int>(static_cast<long long>(k) * pieces / G))
            noise_streams_all(k * (4 / G), 4 / G, sigma_x, sigma_y, sigma_s);
        else
            resample_target(list[static_cast<std::size_t>(piece - k)]);
    });
    platform::run_chunks(targets, threads, [&](int j, int) {
        record* r = list[static_cast<std::size_t>(j)];
        const int n = r->particle_count;
        int left = 0;
        for (int i = r->start_index; i < r->start_index + n; ++i) {
            particle& p = buf[i];
            const record* owner = p.target ? p.target : r;
            transition_particle(p, owner, r0[i], r1[i], scaled ? r2[i] : 0.f, scaled ? r3[i] : 0.f, mode, W, H, left);
        }
        r->particles_in_image = n > 0 ? n - left : 0;
    });
    record* last = list.back();
    this->select_subset(last->start_index, last);
}

template <class particle, class global, class record>
bool tracker_prototype_common<particle, global, record>::ranges_self_contained() const {
    const particle* buf = this->m_sample_buf;
    for (const record* r : m_target_records) {
        const particle* lo = buf + r->start_index;
        const particle* hi = lo + std::max(0, r->particle_count);
        particle* const* index = this->m_sample_index + r->start_index;
        for (int i = 0; i < r->particle_count; ++i)
            if (index[i] < lo || index[i] >= hi) return false;
    }
    return true;
}

// ---- observation ------------------------------------------------------------

template <class particle, class global, class record>
void tracker_prototype_common<particle, global, record>::on_observation(int n) {
    record* rec = m_current_record;
    if (!rec || n < 1 || !m_current_sample || !m_global) return;
    particle* ps = m_current_sample;
    if (likelihood_type == likelihood_colour || likelihood_type == likelihood_colour_and_detections) {
        if (rec->thread_histograms.empty()) {
            // No colour model was ever built: every likelihood is the floor.
            for (int i = 0; i < n; ++i) ps[i].likelihood = ps[i].weight = kWeightFloor;
        } else {
            // One pass over one contiguous block of the particles per
            // thread, processor_count threads (never more than there are
            // work sets), each worker with the work set of its own number:
            // the values do not depend on the thread count. A block keeps
            // its thread's box cache from its first particle to its last.
            const int sets = static_cast<int>(rec->thread_histograms.size());
            const int threads = std::max(1, std::min({processor_count, sets, n}));
            const cv::Mat& image = m_global->image;
            const CvColourHistogram& model = rec->colour_model;
            std::vector<histogram_triple>& work = rec->thread_histograms;
            platform::run_chunks(threads, threads, [&](int block, int worker) {
                weigh_by_colour(ps, static_cast<int>(static_cast<long long>(n) * block / threads),
                                static_cast<int>(static_cast<long long>(n) * (block + 1) / threads), model,
                                work[static_cast<std::size_t>(worker)], image);
            });
        }
    }
    if (likelihood_type == likelihood_colour_and_detections || likelihood_type == likelihood_detections)
        detection_term(n);
}

// One pass of the shared pool per step for weighing every target, a target
// per piece: the colour likelihoods of its particles, counted in the work set
// of the worker's number, then the detection term and the sort of its index
// entries. Each value is what the per-target hook computes.
template <class particle, class global, class record>
void tracker_prototype_common<particle, global, record>::observe_all_targets(bool sort) {
    if (!batching()) {
        base::observe_all_targets(sort);
        return;
    }
    const std::vector<record*>& list = m_target_records;
    const int targets = static_cast<int>(list.size());
    const bool colour = likelihood_type == likelihood_colour || likelihood_type == likelihood_colour_and_detections;
    const std::vector<DetectionPoint>* frame = nullptr;
    if ((likelihood_type == likelihood_colour_and_detections || likelihood_type == likelihood_detections) &&
        m_global->detections) {
        frame = m_global->detections->get_frame_features();
        if (frame && frame->empty()) frame = nullptr;
    }
    const cv::Mat& image = m_global->image;
    particle* const buf = this->m_sample_buf;
    particle** const index = this->m_sample_index;

    platform::run_chunks(targets, team_size(), [&](int j, int worker) {
        record* r = list[static_cast<std::size_t>(j)];
        const int n = r->particle_count;
        if (n < 1) return;
        particle* ps = buf + r->start_index;
        if (colour) {
            if (r->thread_histograms.empty()) {
                // No colour model was ever built: every likelihood is the floor.
                for (int i = 0; i < n; ++i) ps[i].likelihood = ps[i].weight = kWeightFloor;
            } else {
                weigh_by_colour(ps, 0, n, r->colour_model, r->thread_histograms[static_cast<std::size_t>(worker)],
                                image);
            }
        }
        if (frame) detection_term_range(ps, n, *frame);
        if (sort && n > 1) base::sort_by_weight(index + r->start_index, n);
    });
    record* last = list.back();
    this->select_subset(last->start_index, last);
}

template <class particle, class global, class record>
void tracker_prototype_common<particle, global, record>::detection_term(int n) {
    CvImageFeatureManagerBase<DetectionPoint>* list = m_global->detections;
    if (!list) return;
    std::vector<DetectionPoint>* frame = list->get_frame_features();
    if (!frame || frame->empty()) return;
    detection_term_range(m_current_sample, n, *frame);
}

template <class particle, class global, class record>
void tracker_prototype_common<particle, global, record>::detection_term_range(
    particle* ps, int n, const std::vector<DetectionPoint>& frame) const {
    const double J = static_cast<double>(frame.size());
    for (int i = 0; i < n; ++i) {
        particle& p = ps[i];
        const double px = p.rect.cx, py = p.rect.cy;
        double D = 0.0;
        for (const DetectionPoint& d : frame) {
            const double dx = static_cast<double>(d.rect.cx) - px;
            const double dy = static_cast<double>(d.rect.cy) - py;
            D += static_cast<double>(d.score) * std::exp(-0.5 * (dx * dx + dy * dy) / 225.0);
        }
        D = (1.0 / J) * D;
        double L;
        if (likelihood_type == likelihood_colour_and_detections)
            L = 0.95 * static_cast<double>(p.likelihood) + static_cast<double>(kWeightFloor) + 0.05 * D;
        else
            L = D + static_cast<double>(kWeightFloor);
        p.likelihood = p.weight = static_cast<float>(L);
    }
}

// ---- colour of detection boxes ----------------------------------------------

template <class particle, class global, class record>
float tracker_prototype_common<particle, global, record>::detection_likelihood(record& target, int x, int y, int width,
                                                                               int height, const global& g) {
    // The detection association runs on the calling thread: work set 0.
    return target.box_likelihood(0, g.image, cv::Rect(x, y, width, height));
}

template <class particle, class global, class record>
int tracker_prototype_common<particle, global, record>::update_colour_model(record& target, int x, int y, int width,
                                                                            int height, const global& g,
                                                                            float /*score*/, float likelihood) {
    const long long s2 = static_cast<long long>(width) * width + static_cast<long long>(height) * height;
    const double R = target.reference_size;
    const double size = static_cast<double>(s2);
    if (!(0.47 * R <= size && size <= 1.69 * R)) return 0;
    const int u = target.update_count;
    if (u >= 3 && likelihood < 0.0005f) return 0;
    histogram_triple* set = target.work_set(0);
    if (!set) return 0;
    target.update_count = u + 1;
    box_histogram(*set, g.image, x, y, width, height);
    CvColourHistogram& whole = set->whole;
    if (colour_model_halves && set->bottom.m_bins) {
        for (int i = 0; i < set->bottom.m_length; ++i) set->bottom.m_bins[i] *= 0.01f;
        whole.normalize();
    }
    const float share = u < 3 ? 1.0f : 0.05f;
    for (int i = 0; i < whole.m_length; ++i) whole.m_bins[i] *= share;
    CvColourHistogram& model = target.colour_model;
    const int bins = std::min(model.m_length, whole.m_length);
    for (int i = 0; i < bins; ++i) model.m_bins[i] += whole.m_bins[i];
    model.normalize();
    target.reference_size = size;
    target.last_update_box = cv::Rect(x, y, width, height);
    return 1;
}

// ---- detection association ----------------------------------------------------

template <class particle, class global, class record>
void tracker_prototype_common<particle, global, record>::associate_detections() {
    if (!m_global || !m_global->detections) return;
    std::vector<DetectionPoint>* frame = m_global->detections->get_frame_features();
    if (!frame || frame->empty()) return;
    const global& g = *m_global;
    const int W = tracker_image_width(g), H = tracker_image_height(g);

    // 1. Candidates.
    for (record* T : m_target_records) {
        this->select_subset(T->start_index, nullptr);
        T->candidates.clear();
        // The old entries are gone: pointers into them must not survive.
        T->best_candidate = nullptr;
        T->reference_candidate = nullptr;
        T->overlap_candidates = 0;
        T->frames_without_detection += 1;
        T->candidate_tried = 1;
        particle& E = T->estimate_pointer ? *T->estimate_pointer : T->estimate;
        particle_box(E, T->base_width, T->base_height, 0, 0, W, H);
        const particle* ps = m_current_sample;
        const int n = T->particle_count;

        for (DetectionPoint& d : *frame) {
            if (!(d.score >= 0.2f)) continue;
            const double ddx = static_cast<double>(d.rect.cx) - static_cast<double>(E.rect.cx);
            const double ddy = static_cast<double>(d.rect.cy) - static_cast<double>(E.rect.cy);
            const double dist = std::sqrt(ddx * ddx + ddy * ddy);
            const double d_area = static_cast<double>(d.rect.area);
            int kind = 0;
            const int oe = overlap_area(d.rect, E.rect);
            if (oe > 0 && (oe / d_area > 0.4 || oe / static_cast<double>(E.rect.area) > 0.4)) {
                d.valid = 0;
                kind = 1;
            } else {
                bool hit = false;
                for (int i = 0; i < n; ++i) {
                    const int o = overlap_area(d.rect, ps[i].rect);
                    if (o <= 0) continue;
                    if (o / d_area > 0.9) {
                        d.valid = 0;
                        hit = true;
                        break;  // nothing further can change
                    }
                    if (o / d_area > 0.5 || o / static_cast<double>(ps[i].rect.area) > 0.5) hit = true;
                }
                if (hit) kind = 2;
            }
            if (kind == 0) {
                if (dist <= 300.0) {
                    const float l = detection_likelihood(*T, d.x, d.y, d.width, d.height, g);
                    if (l > 0.0005f) {
                        detection_candidate c;
                        c.detection = &d;
                        c.likelihood = l;
                        c.distance = static_cast<float>(dist);
                        c.kind = 3;
                        T->candidates.push_back(c);
                    }
                }
                continue;
            }
            d.candidate_count += 1;
            detection_candidate c;
            c.detection = &d;
            c.likelihood = detection_likelihood(*T, d.x, d.y, d.width, d.height, g);
            c.distance = static_cast<float>(dist);
            c.kind = kind;
            T->candidates.push_back(c);
            T->overlap_candidates += 1;
        }
    }

    // 2. Weights, best and reference candidates, detection owners.
    const double density = 1.0 / std::sqrt(2.0 * 3.14159265358979323846 * 90000.0);
    for (record* T : m_target_records) {
        if (T->candidates.empty()) continue;
        float best = 0.f;
        double nearest = 10000.0;
        for (detection_candidate& c : T->candidates) {
            const double dd = static_cast<double>(c.distance);
            const double gd = std::exp(-dd * dd / 180000.0) * density;
            c.weight = static_cast<float>(0.8 * static_cast<double>(c.likelihood) + 0.2 * gd);
            if (c.weight > best) {
                best = c.weight;
                T->best_candidate = &c;
            }
            // The reference candidate is the one nearest to the estimate.
            if (dd < nearest) {
                nearest = dd;
                T->reference_candidate = &c;
            }
            if (c.kind == 1 || c.kind == 2) {
                DetectionPoint& d = *c.detection;
                if (static_cast<double>(c.likelihood) > d.best_weight) {
                    d.best_weight = c.likelihood;
                    d.owner = T;
                }
            }
        }
    }

    // 3. Detection counter.
    for (record* T : m_target_records)
        if (!T->candidates.empty()) T->frames_without_detection = 0;

    // 4. Selection, model update and re-seeding.
    for (record* T : m_target_records) {
        if (T->candidates.empty()) continue;
        const int N = T->particle_count;
        const int rounded = static_cast<int>(std::lrint(0.04 * N));
        const int keep = rounded > 1 ? rounded : 1;
        const int first = N - keep;
        this->select_subset(T->start_index, nullptr);
        double sum = 0.0;
        for (detection_candidate& c : T->candidates) {
            const DetectionPoint& d = *c.detection;
            bool select = false;
            if (c.kind == 1) {
                if (&c == T->reference_candidate && &c == T->best_candidate && d.score >= 0.9f &&
                    c.likelihood >= 0.0005f && T->overlap_candidates == 1 && d.candidate_count == 1) {
                    if (update_colour_model(*T, d.x, d.y, d.width, d.height, g, d.score, c.likelihood) == 1) c.mark = 1;
                }
                select = true;
            } else if (c.kind == 2) {
                select = d.candidate_count <= 1;
            } else if (c.kind == 3) {
                if (d.candidate_count == 0) {
                    c.mark = 2;
                    select = true;
                }
            }
            if (select) {
                sum += c.weight;
                c.selected = 1;
            }
        }
        // Sort heaviest first; the two pointers follow their entries (a
        // detection appears at most once in a target's list).
        const DetectionPoint* best_d = T->best_candidate ? T->best_candidate->detection : nullptr;
        const DetectionPoint* ref_d = T->reference_candidate ? T->reference_candidate->detection : nullptr;
        std::sort(T->candidates.begin(), T->candidates.end(), compare_candidate_weight);
        for (detection_candidate& c : T->candidates) {
            if (c.detection == best_d) T->best_candidate = &c;
            if (c.detection == ref_d) T->reference_candidate = &c;
        }
        if (!(sum > 0.0) || N < 1) continue;
        const double s = keep / sum;
        particle* ps = m_current_sample;
        int i = first;
        for (detection_candidate& c : T->candidates) {
            if (i >= N) break;
            const int m = static_cast<int>(std::lrint(static_cast<double>(c.weight) * s));
            if (m > 0 && c.selected) {
                const int j = std::min(i + m, N);
                const DetectionPoint& d = *c.detection;
                const float scale =
                    static_cast<float>(static_cast<double>(d.width) / static_cast<double>(T->base_width));
                for (int k = i; k < j; ++k) {
                    ps[k].x = d.rect.cx;
                    ps[k].y = d.rect.cy;
                    ps[k].vx = ps[k].vy = 0.f;
                    ps[k].sx = ps[k].sy = scale;
                }
                c.assigned = j - i;
                i = j;
            }
        }
    }
}

extern template class tracker_prototype_common<tracker_particle_vexo, tracker_global_parameter,
                                               tracker_variable_parameter_vexo>;
extern template class tracker_prototype_common<tracker_particle_mcjpdaf, tracker_global_parameter,
                                               tracker_variable_parameter_mcjpdaf>;
