// One MRF-PF step and one MCMC step in the configuration of the 36-target
// experiment: 36 targets of 11 x 11 pixels (15 x 15 sprites shrunk by 2
// pixels on each side), 300 joint samples, a 640 x 480 colour-index image of
// 45 colours, potential type 1 with alpha 4 (MRF-PF) or 16 (MCMC). The
// argument is the thread count; neither step opens a parallel pass.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "bench/tracker_bench_support.h"
#include "platform/clock.h"
#include "trackers/MyTracker_Common.h"

namespace {

using namespace bench_support;

constexpr int kSamples = 300;

template <class Proto>
std::unique_ptr<Proto> make_tracker(const cv::Mat& index, const std::vector<cv::Rect>& sprites, double alpha) {
    auto proto = std::make_unique<Proto>();
    proto->init(kSamples, kSamples * 36);
    tracker_global_parameter& g = *proto->m_global;
    set_global_parameters(g, index);
    g.noise[4] = g.noise[5] = 0.5f;
    proto->m_potential.type = 1;
    proto->m_potential.sharpness = alpha;
    for (const cv::Rect& s : sprites) shared_support::add_joint_target(*proto, target_box(s));
    for (int warm = 0; warm < 3; ++warm) proto->process_samples(0, -1);
    return proto;
}

template <class Proto>
void run_step(benchmark::State& state, double alpha) {
    const int threads = int(state.range(0));
    fix_clock_and_threads(threads);
    mcmc_first_call = 0;
    std::vector<cv::Rect> sprites;
    const cv::Mat index = scene_index(sprites);
    auto proto = make_tracker<Proto>(index, sprites, alpha);
    for (auto _ : state) {
        proto->process_samples(0, -1);
        benchmark::ClobberMemory();
    }
    state.counters["targets"] = double(proto->m_target_records.size());
    platform::reset_clock();
}

void BM_MrfPfStep(benchmark::State& state) { run_step<tracker_prototype_jpf>(state, 4.0); }
void BM_McmcStep(benchmark::State& state) { run_step<tracker_prototype_mcmc>(state, 16.0); }

BENCHMARK(BM_MrfPfStep)->Apply(one_and_all_threads);
BENCHMARK(BM_McmcStep)->Apply(one_and_all_threads);

}  // namespace

BENCHMARK_MAIN();
