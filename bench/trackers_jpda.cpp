// One JPDA tracker step in the configuration of the 36-target experiment: 36
// targets of 11 x 11 pixels on a 6 x 6 grid, 300 particles each, a 640 x 480
// colour-index image of 45 colours and one detection per target (more than
// the association's 12, so only the per-detection observation runs); and the
// largest frame the association takes, 12 targets with 12 detections. The
// argument is the thread count of the transition team.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <omp.h>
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
        tracker_particle_mcjpdaf p;
        p.x = box.x + 5.5f;
        p.y = box.y + 5.5f;
        p.vx = p.vy = 0.f;
        p.sx = p.sy = 1.f;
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
    omp_set_num_threads(threads);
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

}  // namespace

BENCHMARK(BM_jpda_step_36_targets)->Apply(bench_support::one_and_all_threads);
BENCHMARK(BM_jpda_step_12_targets_associated)->Apply(bench_support::one_and_all_threads);

BENCHMARK_MAIN();
