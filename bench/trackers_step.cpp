// One tracker step in the configuration of the 36-target experiment: 36
// targets of 11 x 11 pixels (15 x 15 sprites shrunk by 2 pixels on each side),
// 300 particles each, a 640 x 480 colour-index image of 45 colours, VEX-PF
// with K = 5000 and algorithm type 1; the same for VEXO and MIPF. The argument
// is the thread count (transition team and colour observation). The
// interaction benchmarks time the interaction of the VEX-PF and VEXO steps
// alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "bench/tracker_bench_support.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "trackers/MyTracker_Common.h"

namespace {

using namespace bench_support;

constexpr int kParticles = 300;

template <class Proto>
std::unique_ptr<Proto> make_tracker(const cv::Mat& index, const std::vector<cv::Rect>& sprites, int iterations) {
    auto proto = std::make_unique<Proto>();
    proto->init(kParticles * 36);
    set_global_parameters(*proto->m_global, index);
    proto->m_subset_length = kParticles;
    if (iterations > 0) proto->configure_interaction(kParticles);
    proto->m_interaction_iterations = iterations;
    proto->m_potential.type = 1;
    proto->m_potential.sharpness = 4.0;
    proto->m_potential.base_sharpness = 4.0;
    proto->m_adaptive_sharpness = 0;
    proto->m_parameters[0] = 0.5;
    if (iterations > 0) proto->set_algorithm_type(1);
    for (const cv::Rect& s : sprites) shared_support::add_target(*proto, target_box(s));
    for (int warm = 0; warm < 5; ++warm) proto->process_samples(0, -1);
    return proto;
}

template <class Proto>
void run_step(benchmark::State& state, int iterations) {
    const int threads = int(state.range(0));
    fix_clock_and_threads(threads);
    std::vector<cv::Rect> sprites;
    const cv::Mat index = scene_index(sprites);
    auto proto = make_tracker<Proto>(index, sprites, iterations);
    for (auto _ : state) {
        proto->process_samples(0, -1);
        benchmark::ClobberMemory();
    }
    state.counters["targets"] = double(proto->m_target_records.size());
    platform::reset_clock();
}

// The interaction alone (draws, potentials, credits and the weights), run
// again and again on the quantile tables of the warmed-up tracker.
template <class Proto>
void run_interaction(benchmark::State& state) {
    const int threads = int(state.range(0));
    fix_clock_and_threads(threads);
    std::vector<cv::Rect> sprites;
    const cv::Mat index = scene_index(sprites);
    auto proto = make_tracker<Proto>(index, sprites, 5000);
    for (auto _ : state) {
        proto->interaction_step(proto->m_interaction_iterations);
        benchmark::ClobberMemory();
    }
    platform::reset_clock();
}

// The quantile tables of all 36 targets of the warmed-up VEX-PF tracker,
// built one after the other on one thread, from the observation weights of
// eight successive steps in turn: tables built again and again from the same
// weights would let the branch predictor learn them, which a tracker step
// never sees.
void BM_VexPfQuantileTables(benchmark::State& state) {
    using per_target_filter =
        CvParticleFilter<tracker_particle_vexo, tracker_global_parameter, tracker_variable_parameter_vexo>;
    fix_clock_and_threads(1);
    std::vector<cv::Rect> sprites;
    const cv::Mat index = scene_index(sprites);
    auto proto = make_tracker<tracker_prototype_vex_jpf>(index, sprites, 5000);
    const std::size_t total = std::size_t(kParticles) * sprites.size();
    std::vector<std::vector<float>> steps;
    for (int k = 0; k < 8; ++k) {
        proto->per_target_filter::process_samples(0, -1);  // moved and weighed; no interaction
        std::vector<float> w(total);
        for (std::size_t i = 0; i < total; ++i) w[i] = proto->m_sample_buf[i].weight;
        steps.push_back(std::move(w));
    }
    std::size_t step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<float>& w = steps[step++ % steps.size()];
        for (std::size_t i = 0; i < total; ++i) proto->m_sample_buf[i].weight = w[i];
        state.ResumeTiming();
        for (tracker_variable_parameter_vexo* r : proto->m_target_records) proto->build_quantile_table(r);
        benchmark::ClobberMemory();
    }
    platform::reset_clock();
}

// The move pass of the warmed-up VEX-PF tracker alone (the noise of the four
// streams, the resampling of every range and the transition of every
// particle), each time from the same particles, index and streams. The pass
// is reached through a member pointer taken in a derived scope and called on
// the prototype itself: an object of a derived class would step through the
// hooks instead of the batched passes.
struct vex_pf_move_access : tracker_prototype_vex_jpf {
    static auto pass() { return &vex_pf_move_access::move_all_targets; }
};

void BM_VexPfMove(benchmark::State& state) {
    fix_clock_and_threads(int(state.range(0)));
    std::vector<cv::Rect> sprites;
    const cv::Mat index = scene_index(sprites);
    auto proto = make_tracker<tracker_prototype_vex_jpf>(index, sprites, 5000);
    const auto move_all_targets = vex_pf_move_access::pass();
    if (!proto->batches_step()) state.SkipWithError("the prototype does not take the batched passes");
    const std::size_t total = std::size_t(kParticles) * sprites.size();
    const std::vector<tracker_particle_vexo> particles(proto->m_sample_buf, proto->m_sample_buf + total);
    const std::vector<tracker_particle_vexo*> entries(proto->m_sample_index, proto->m_sample_index + total);
    std::vector<CvRandomGenerator::Stream> streams(proto->m_random.m_state, proto->m_random.m_state + 4);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(particles.begin(), particles.end(), proto->m_sample_buf);
        std::copy(entries.begin(), entries.end(), proto->m_sample_index);
        std::copy(streams.begin(), streams.end(), proto->m_random.m_state);
        state.ResumeTiming();
        ((*proto).*move_all_targets)();
        benchmark::ClobberMemory();
    }
    platform::reset_clock();
}

void thread_args(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2);
    if (platform::affinity_cpu_count() > 2) b->Arg(platform::affinity_cpu_count());
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_VexPfStep(benchmark::State& state) { run_step<tracker_prototype_vex_jpf>(state, 5000); }
void BM_VexoStep(benchmark::State& state) { run_step<tracker_prototype_vexo>(state, 5000); }
void BM_MipfStep(benchmark::State& state) { run_step<tracker_prototype_vexo>(state, 0); }
void BM_VexPfInteraction(benchmark::State& state) { run_interaction<tracker_prototype_vex_jpf>(state); }
void BM_VexoInteraction(benchmark::State& state) { run_interaction<tracker_prototype_vexo>(state); }

BENCHMARK(BM_VexPfStep)->Apply(thread_args);
BENCHMARK(BM_VexPfMove)->Apply(thread_args);
BENCHMARK(BM_VexoStep)->Apply(thread_args);
BENCHMARK(BM_MipfStep)->Apply(thread_args);
BENCHMARK(BM_VexPfInteraction)->Apply(thread_args);
BENCHMARK(BM_VexoInteraction)->Apply(thread_args);
BENCHMARK(BM_VexPfQuantileTables)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
