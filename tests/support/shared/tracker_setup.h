#pragma once
// Targets added to a tracker prototype the way the tracker front ends add
// them, for the tests and the benchmarks, which drive the prototypes without
// a front end. The prototype's shared record must hold the colour-index
// image and the colour count already.
#include <opencv2/core.hpp>

#include "pf_core/tracker_particles.h"
#include "scenes/DetectionPoint.h"
#include "trackers/MyTracker_Common.h"

namespace shared_support {

// A target of the VEXO family (VEXO, MIPF, VEX-PF, MFMC, DMOT) for box, with
// count particles (-1: the default count): its quantile table when the
// prototype draws by quantiles, the record's base size, region, model box
// and reference size, the initial particle on the box as its estimate and
// in every particle, noise and transition, the colour model of the box, then
// the first observation. Unlike the front end, the initial particle's overlap
// sum starts at 0, the value the recorded step digests of the tests were
// taken with. Null when the filter has no room.
template <class Proto>
typename Proto::record_type* add_target(Proto& proto, const cv::Rect& box, int count = -1) {
    using particle = typename Proto::particle_type;
    auto* r = proto.add_subset(count, nullptr);
    if (!r) return nullptr;
    if (proto.m_quantile_mask > 0) r->allocate_quantile_table(proto.m_quantile_mask + 1);
    tracker_global_parameter& g = *proto.m_global;
    r->base_width = static_cast<float>(box.width);
    r->base_height = static_cast<float>(box.height);
    r->region = cv::Rect(0, 0, g.image.cols, g.image.rows);
    r->last_update_box = box;
    r->reference_size = double(box.width) * box.width + double(box.height) * box.height;
    particle init = initial_particle<particle>(box);
    init.target = r;
    init.overlap_sum = 0.f;
    r->estimate = init;
    r->estimate_pointer = &r->estimate;
    particle* ps = proto.m_sample_buf + r->start_index;
    for (int i = 0; i < r->particle_count; ++i) ps[i] = init;
    proto.select_subset(r->start_index, r);
    proto.on_generate_random_all(r->particle_count);
    proto.on_transition(r->particle_count);
    r->init_colour_model(g.color_count);
    r->make_colour_model(g.image, box.x, box.y, box.width, box.height);
    proto.select_subset(r->start_index, r);
    proto.on_observation(r->particle_count);
    return r;
}

// A target of a joint prototype (MRF-PF, MCMC) for box: one sub-particle per
// joint sample, each a copy of the initial particle on the box, the record's
// base size and region, and the colour model of the box when the prototype
// has colours. Null when the filter has no room.
template <class Proto>
typename Proto::record_type* add_joint_target(Proto& proto, const cv::Rect& box) {
    using particle = typename Proto::particle_type;
    tracker_global_parameter& g = *proto.m_global;
    auto* r = proto.add_subset(initial_particle<particle>(box));
    if (!r) return nullptr;
    r->base_width = float(box.width);
    r->base_height = float(box.height);
    r->region = cv::Rect(0, 0, g.image.cols, g.image.rows);
    if (g.color_count > 0) {
        r->init_colour_model(g.color_count);
        r->make_colour_model(g.image, box.x, box.y, box.width, box.height);
    }
    return r;
}

// A detection of 11 x 11 pixels centred at c: its corner at c truncated
// minus 5, its box centre c itself.
inline DetectionPoint detection_centred_at(cv::Point2f c) {
    DetectionPoint d;
    d.x = int(c.x) - 5;
    d.y = int(c.y) - 5;
    d.width = d.height = 11;
    d.rect.set(d.x, d.y, 11, 11);
    d.rect.cx = c.x;
    d.rect.cy = c.y;
    return d;
}

}  // namespace shared_support
