#pragma once
// Set-up shared by the tracker tests: a fixed clock (seeding without pauses),
// prototypes initialised as the tracker front ends do it, and targets added
// the way a front end adds one (range, quantile table, initial particle,
// noise and transition, colour model from the creation box, observation).
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "platform/clock.h"
#include "trackers/MyTracker_Common.h"

namespace tracker_test {

using record = tracker_variable_parameter_vexo;
using particle = tracker_particle_vexo;

class FixedClock : public ::testing::Test {
protected:
    void SetUp() override { platform::install_fixed_ticks({424242}); }
    void TearDown() override {
        platform::reset_clock();
        colour_model_halves = 1;
        set_processor_count(0);
    }
};

// The tracker init of the front ends: storage for p x 36 particles, image
// size, colour count, noise (1, 1, 0, 0), particles per new target, and the
// interaction set-up (none for iterations == 0, the MIPF case).
template <class Proto>
void init_prototype(Proto& proto, const cv::Mat& index, int colours, int p, int iterations = 500) {
    ASSERT_EQ(proto.init(p * 36), 1);
    tracker_global_parameter& g = *proto.m_global;
    g.width = static_cast<float>(index.cols);
    g.height = static_cast<float>(index.rows);
    g.color_count = colours;
    g.noise[0] = g.noise[1] = 1.f;
    g.noise[2] = g.noise[3] = 0.f;
    g.image = index;
    proto.m_subset_length = p;
    if (iterations > 0) {
        ASSERT_EQ(proto.configure_interaction(p), 1);
    }
    proto.m_interaction_iterations = iterations;
}

// Adds one target for box (count particles, -1 for the default), as a front
// end does; null when the filter has no room.
template <class Proto>
record* add_target(Proto& proto, const cv::Rect& box, int count = -1) {
    record* r = proto.add_subset(count, nullptr);
    if (!r) return nullptr;
    if (proto.m_quantile_mask > 0) r->allocate_quantile_table(proto.m_quantile_mask + 1);
    tracker_global_parameter& g = *proto.m_global;
    r->base_width = static_cast<float>(box.width);
    r->base_height = static_cast<float>(box.height);
    r->region = cv::Rect(0, 0, g.image.cols, g.image.rows);
    r->last_update_box = box;
    r->reference_size = double(box.width) * box.width + double(box.height) * box.height;
    particle init;
    init.x = box.x + box.width * 0.5f;
    init.y = box.y + box.height * 0.5f;
    init.vx = init.vy = 0.f;
    init.sx = init.sy = 1.f;
    init.target = r;
    Proto::particle_box(init, r->base_width, r->base_height, 0, 0, g.image.cols, g.image.rows);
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

inline particle* particles(tracker_prototype_vexo& proto, record* r) { return proto.m_sample_buf + r->start_index; }

// Index image of `colours` colours: value `background` everywhere, with the
// given boxes filled with their values.
inline cv::Mat index_image(int width, int height, int background,
                           const std::vector<std::pair<cv::Rect, int>>& boxes = {}) {
    cv::Mat m(height, width, CV_8UC1, cv::Scalar(background));
    for (const auto& b : boxes) m(b.first & cv::Rect(0, 0, width, height)).setTo(cv::Scalar(b.second));
    return m;
}

}  // namespace tracker_test
