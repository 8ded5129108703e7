#pragma once
// Joint prototypes (MRF-PF, MCMC) set up as their front ends do it: storage
// for p joint samples of up to 36 targets, image size and colour count, and
// targets added with one sub-particle per joint sample, a colour model from
// the creation box and every sub-particle a copy of the initial one.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "trackers/tracker_prototype_jpf.h"
#include "trackers/tracker_prototype_mcmc.h"
#include "tests/support/shared/tracker_setup.h"
#include "tracker_test_support.h"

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
using shared_support::add_joint_target;

// Sub-particle j of joint sample i, in storage order.
template <class Proto>
typename Proto::particle_type& sub(Proto& proto, int i, int j) {
    return proto.m_sample_buf[std::size_t(i) * proto.m_joint_particle_size + j];
}

// Index image of `background`, with boxes filled with their values.
using tracker_test::index_image;

}  // namespace joint_test
