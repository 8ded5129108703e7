#pragma once
// Set-up shared by the tracker tests: a fixed clock (seeding without pauses),
// prototypes initialised as the tracker front ends do it, and targets added
// the way a front end adds one (range, quantile table, initial particle,
// noise and transition, colour model from the creation box, observation).
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "platform/clock.h"
#include "tests/support/shared/tracker_setup.h"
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
using shared_support::add_target;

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
