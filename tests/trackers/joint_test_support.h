#pragma once
// Joint prototypes (MRF-PF, MCMC) set up as their front ends do it: storage
// for p joint samples of up to 36 targets, image size and colour count, and
// targets added with one sub-particle per joint sample, a colour model from
// the creation box and every sub-particle a copy of the initial one.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "trackers/tracker_prototype_jpf.h"
#include "trackers/tracker_prototype_mcmc.h"

namespace joint_test {

template <class Proto>
void init_joint(Proto& proto, const cv::Mat& index, int colours, int p) {
    ASSERT_EQ(proto.init(p, p * 36), 1);
    tracker_global_parameter& g = *proto.m_global;
    g.width = float(index.cols);
    g.height = float(index.rows);
    g.color_count = colours;
    g.noise[0] = g.noise[1] = 1.f;
    g.image = index;
}

// A target for box: initial sub-particle at the box centre, scale 1, no
// velocity, its rect the box; null when the filter has no room.
template <class Proto>
typename Proto::record_type* add_joint_target(Proto& proto, const cv::Rect& box) {
    using particle = typename Proto::particle_type;
    tracker_global_parameter& g = *proto.m_global;
    particle init;
    init.likelihood = init.weight = 1.f;
    init.x = box.x + box.width * 0.5f;
    init.y = box.y + box.height * 0.5f;
    init.vx = init.vy = 0.f;
    init.sx = init.sy = 1.f;
    init.rect.set(box);
    auto* r = proto.add_subset(init);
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

// Sub-particle j of joint sample i, in storage order.
template <class Proto>
typename Proto::particle_type& sub(Proto& proto, int i, int j) {
    return proto.m_sample_buf[std::size_t(i) * proto.m_joint_particle_size + j];
}

// Index image of `background`, with boxes filled with their values.
inline cv::Mat index_image(int width, int height, int background,
                           const std::vector<std::pair<cv::Rect, int>>& boxes = {}) {
    cv::Mat m(height, width, CV_8UC1, cv::Scalar(background));
    for (const auto& b : boxes) m(b.first & cv::Rect(0, 0, width, height)).setTo(cv::Scalar(b.second));
    return m;
}

}  // namespace joint_test
