// One JPDA tracker step in the configuration of the 36-target experiment: 36
// targets of 11 x 11 pixels on a 6 x 6 grid, 300 particles each, a 640 x 480
// colour-index image of 45 colours and one detection per target (more than
// the association's 12, so only the per-detection observation runs); and the
// largest frame the association takes, 12 targets with 12 detections. The
// argument is the thread count of the transition team.
//
// The association alone: T targets in groups whose gates each hold every
// detection of their own group and none of the others (one detection per
// target). Groups of T are the worst case, every detection in every gate
// (9 x 9 to 12 x 12); 12 targets in groups of 1, 2 and 3 are ordinary frames;
// groups of 6 and 7 make the largest clusters walked (13327 and 130922
// hypotheses, beside 13327 and 1546).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "bench/tracker_bench_support.h"
#include "platform/clock.h"
#include "scenes/CvImageFeatureManagerBase.h"
#include "trackers/MyTracker_Common.h"

namespace {

constexpr int kColours = 45;
constexpr int kParticles = 300;

struct JpdaScene {
    cv::Mat index;
    CvImageFeatureManagerBase<DetectionPoint> list;
    std::unique_ptr<tracker_prototype_mcjpdaf> proto;
};

std::unique_ptr<JpdaScene> make_scene(int targets) {
    auto scene = std::make_unique<JpdaScene>();
    scene->index.create(480, 640, CV_8UC1);
    cv::RNG rng(12345);
    for (int y = 0; y < 480; y += 8)
        for (int x = 0; x < 640; x += 8) scene->index(cv::Rect(x, y, 8, 8)).setTo(cv::Scalar(rng.uniform(0, kColours)));

    auto& proto = scene->proto;
    proto = std::make_unique<tracker_prototype_mcjpdaf>();
    proto->init(kParticles * 36);
    tracker_global_parameter& g = *proto->m_global;
    g.width = 640.f;
    g.height = 480.f;
    g.color_count = kColours;
    g.noise[0] = g.noise[1] = 2.5f;
    g.image = scene->index;
    g.detections = &scene->list;
    proto->m_subset_length = kParticles;
    for (int k = 0; k < targets; ++k) {
        const int row = k / 6, col = k % 6;
        const cv::Rect box(42 + col * 100, 42 + row * 75, 11, 11);
        DetectionPoint d;
        d.x = box.x;
        d.y = box.y;
        d.width = d.height = 11;
        d.rect.set(box);
        d.score = 1.f;
        d.count = 1;
        d.valid = 1;
        scene->list.m_features.push_back(d);

        auto* r = proto->add_subset(-1, nullptr);
        r->base_width = r->base_height = 11.f;
        r->region = cv::Rect(0, 0, 640, 480);
        tracker_particle_mcjpdaf p = initial_particle<tracker_particle_mcjpdaf>(box);
        p.target = r;
        proto->set_subset_particles(r->id, p);
        proto->select_subset(r->start_index, r);
        proto->on_generate_random_all(kParticles);
        proto->on_transition(kParticles);
        proto->on_observation(kParticles);
    }
    for (int warm = 0; warm < 5; ++warm) proto->process_samples(0, -1);
    return scene;
}

void run_step(benchmark::State& state, int targets) {
    const int threads = int(state.range(0));
    platform::install_fixed_ticks({987654321});
    set_processor_count(threads);
    auto scene = make_scene(targets);
    for (auto _ : state) {
        scene->proto->process_samples(0, -1);
        benchmark::ClobberMemory();
    }
    state.counters["targets"] = double(scene->proto->m_target_records.size());
    platform::reset_clock();
}

void BM_jpda_step_36_targets(benchmark::State& state) { run_step(state, 36); }
void BM_jpda_step_12_targets_associated(benchmark::State& state) { run_step(state, 12); }

struct AssociationScene {
    CvImageFeatureManagerBase<DetectionPoint> list;
    std::unique_ptr<tracker_prototype_mcjpdaf> proto;
};

std::unique_ptr<AssociationScene> make_association(int targets, int group) {
    constexpr int kAssociationParticles = 100;
    auto scene = std::make_unique<AssociationScene>();
    auto& proto = scene->proto;
    proto = std::make_unique<tracker_prototype_mcjpdaf>();
    proto->init(kAssociationParticles * 36);
    tracker_global_parameter& g = *proto->m_global;
    g.width = 640.f;
    g.height = 480.f;
    g.detections = &scene->list;
    proto->m_subset_length = kAssociationParticles;
    proto->false_alarm_density = 1.0 / (640.0 * 480.0);
    cv::RNG rng(4711);
    auto centre = [&](int k) {
        const int gr = k / group;
        return cv::Point2f(60.f + 130.f * float(gr % 5), 60.f + 130.f * float(gr / 5));
    };
    for (int k = 0; k < targets; ++k) {
        const cv::Point2f c = centre(k) + cv::Point2f(rng.uniform(-5.f, 5.f), rng.uniform(-5.f, 5.f));
        DetectionPoint d = shared_support::detection_centred_at(c);
        d.jpda_index = k + 1;
        scene->list.m_features.push_back(d);
    }
    for (int t = 0; t < targets; ++t) {
        auto* r = proto->add_subset(-1, nullptr);
        tracker_particle_mcjpdaf p;
        p.target = r;
        proto->set_subset_particles(r->id, p);
        const cv::Point2f c = centre(t) + cv::Point2f(rng.uniform(-5.f, 5.f), rng.uniform(-5.f, 5.f));
        r->particle_mean[0] = c.x;
        r->particle_mean[1] = c.y;
        // A cloud of 10 pixels' standard deviation: a gate of 30 pixels.
        r->inverse_covariance[0] = r->inverse_covariance[3] = 0.01f;
        r->inverse_covariance[1] = r->inverse_covariance[2] = 0.f;
        for (int j = 0; j < targets; ++j) {
            const bool near = j / group == t / group;
            r->predictive_likelihood[j + 1] = near ? rng.uniform(0.05f, 0.5f) : 1e-12f;
            for (int i = 0; i < kAssociationParticles; ++i)
                proto->m_sample_buf[r->start_index + i].per_detection_likelihood[j] = 1.f / kAssociationParticles;
        }
    }
    return scene;
}

void BM_jpda_association(benchmark::State& state) {
    auto scene = make_association(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        scene->proto->data_association();
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_jpda_step_36_targets)->Apply(bench_support::one_and_all_threads);
BENCHMARK(BM_jpda_step_12_targets_associated)->Apply(bench_support::one_and_all_threads);
BENCHMARK(BM_jpda_association)
    ->ArgNames({"targets", "group"})
    ->Args({9, 9})
    ->Args({10, 10})
    ->Args({11, 11})
    ->Args({12, 12})
    ->Args({12, 1})
    ->Args({12, 2})
    ->Args({12, 3})
    ->Args({12, 6})
    ->Args({12, 7})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
