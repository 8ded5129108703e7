#pragma once
// Small trackers for the front-end tests: the front-end template over
// scripted filters whose steps move nothing, so that every particle of a new
// target stays a copy of its initial particle unless a test changes it.
//  - scripted_tracker: range form; its step sets each target's
//    particles_in_image from `in_image` (by target id; the particle count
//    otherwise);
//  - scripted_joint_tracker: joint form over the joint filter.
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "front_ends/tracker_interface.h"
#include "platform/clock.h"

using vexo_filter = CvParticleFilter<tracker_particle_vexo, tracker_global_parameter, tracker_variable_parameter_vexo>;

struct scripted_prototype : vexo_filter {
    std::map<int, int> in_image;          // particles_in_image after a step, by target id
    std::vector<float> noise_x, noise_y;  // random buffers 0 and 1 (repeated per range)
    int transitions = 0, observations = 0, steps = 0;

    int on_generate_random_all(int n) override {
        float* bx = random_float(0);
        float* by = random_float(1);
        for (int i = 0; i < n && bx && by; ++i) {
            bx[i] = noise_x.empty() ? 0.f : noise_x[std::size_t(i) % noise_x.size()];
            by[i] = noise_y.empty() ? 0.f : noise_y[std::size_t(i) % noise_y.size()];
        }
        return 1;
    }
    void on_transition(int n) override {
        ++transitions;
        if (!m_current_record) return;
        auto it = in_image.find(m_current_record->id);
        m_current_record->particles_in_image = it == in_image.end() ? n : it->second;
    }
    void on_observation(int) override { ++observations; }
    int process_samples(int, int) override {
        ++steps;
        for (auto* r : m_target_records) {
            select_subset(r->start_index, r);
            on_transition(r->particle_count);
        }
        return 1;
    }
};

struct scripted_tracker
    : tracker_interface<scripted_prototype, tracker_particle_vexo, tracker_variable_parameter_vexo> {
    int init(const cv::Mat& image, int colour_count, int particles) override {
        if (image.empty() || initialised == 1) return 0;
        if (particles < 1 || !m_prototype.init(particles * kTrackerMaxTargets)) return 0;
        m_prototype.m_subset_length = particles;
        return init_common(image, colour_count);
    }
    tracker_variable_parameter_vexo* create_target(tracker_particle_vexo& initial) override {
        return create_range_target(initial, false, false);
    }
    const char* name() const override { return "TEST"; }

    // Particle i of a target, in buffer order.
    tracker_particle_vexo& particle_of(const tracker_variable_parameter_vexo& r, int i) {
        return m_prototype.m_sample_buf[r.start_index + i];
    }
};

using jpf_filter =
    CvJointParticleFilter<tracker_particle_jpf, tracker_global_parameter, tracker_variable_parameter_jpf>;

struct scripted_joint_prototype : jpf_filter {
    int process_samples(int, int) override { return 1; }
};

struct scripted_joint_tracker
    : tracker_interface<scripted_joint_prototype, tracker_particle_jpf, tracker_variable_parameter_jpf> {
    int init(const cv::Mat& image, int colour_count, int particles) override {
        if (image.empty() || initialised == 1) return 0;
        if (particles < 1 || !m_prototype.init(particles, particles * kTrackerMaxTargets)) return 0;
        return init_common(image, colour_count);
    }
    tracker_variable_parameter_jpf* create_target(tracker_particle_jpf& initial) override {
        return create_joint_target(initial);
    }
    const char* name() const override { return "JOINT"; }
};

// A one-channel colour-index image of zeros.
inline cv::Mat index_image(int width = 320, int height = 240) { return cv::Mat::zeros(height, width, CV_8UC1); }

// Seeding of the random streams reads the tick counter and sleeps; tests use
// a fixed sequence and no sleeping.
struct quiet_clock {
    quiet_clock() { platform::install_fixed_ticks({12345, 23456, 34567}); }
    ~quiet_clock() { platform::reset_clock(); }
};
