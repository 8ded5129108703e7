// One MFMC step and one DMOT step in the configuration of the 36-target
// experiment: 36 targets of 11 x 11 pixels (15 x 15 sprites shrunk by 2
// pixels on each side) on a 640 x 480 colour-index image of 45 colours,
// potential type 1 with alpha 16, K = 5 (MFMC) and 6 (DMOT). Arguments:
// particles per target, thread count (transition team and colour
// observation; the mean-field and pair corrections run on the calling thread).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "bench/tracker_bench_support.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "trackers/tracker_prototype_dmot.h"
#include "trackers/tracker_prototype_mfmc.h"

namespace {

using namespace bench_support;

template <class Proto>
std::unique_ptr<Proto> make_tracker(const cv::Mat& index, const std::vector<cv::Rect>& sprites, int particles,
                                    void (*configure)(Proto&)) {
    auto proto = std::make_unique<Proto>();
    configure(*proto);
    proto->init(particles * 36);
    set_global_parameters(*proto->m_global, index);
    proto->m_subset_length = particles;
    proto->m_potential.type = 1;
    proto->m_potential.sharpness = 16.0;
    for (const cv::Rect& s : sprites) shared_support::add_target(*proto, target_box(s));
    for (int warm = 0; warm < 5; ++warm) proto->process_samples(0, -1);
    return proto;
}

template <class Proto>
void run_step(benchmark::State& state, void (*configure)(Proto&)) {
    const int particles = int(state.range(0));
    const int threads = int(state.range(1));
    fix_clock_and_threads(threads);
    mfmc_parameters_pending = dmot_parameters_pending = 0;
    std::vector<cv::Rect> sprites;
    const cv::Mat index = scene_index(sprites);
    auto proto = make_tracker<Proto>(index, sprites, particles, configure);
    std::size_t pairs = 0;
    for (auto _ : state) {
        proto->process_samples(0, -1);
        benchmark::ClobberMemory();
    }
    for (const auto* r : proto->m_target_records) pairs += r->neighbours.size();
    state.counters["ordered_pairs"] = double(pairs);
    platform::reset_clock();
}

void configure_mfmc(tracker_prototype_mfmc& p) { p.mean_field_iterations = 5; }
void configure_dmot(tracker_prototype_dmot& p) { p.dmot_iterations = 6; }

void BM_MfmcStep(benchmark::State& state) { run_step<tracker_prototype_mfmc>(state, configure_mfmc); }
void BM_DmotStep(benchmark::State& state) { run_step<tracker_prototype_dmot>(state, configure_dmot); }

void args(benchmark::internal::Benchmark* b) {
    for (int particles : {100, 300}) {
        b->Args({particles, 1});
        b->Args({particles, 2});
        if (platform::affinity_cpu_count() > 2) b->Args({particles, platform::affinity_cpu_count()});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_MfmcStep)->Apply(args);
BENCHMARK(BM_DmotStep)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
