// The per-target weight sort of a tracker step: the 36 ranges of 300
// particles of the 36-target experiment, each sorted by descending weight
// from the order the step leaves before its sort (storage order, weights =
// the colour likelihoods of the VEX-PF tracker of the step benchmark, so with
// the ties of particles that share a box). Also 300 distinct random weights
// and 300 weights on 20 values. One iteration sorts the 36 ranges of one
// step; the iterations cycle through 20 steps, so that the branch predictor
// cannot learn the outcomes of one repeated input. The peer is std::sort
// with the same comparison (another order among equal weights).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "bench/bench_support.h"
#include "bench/tracker_bench_support.h"
#include "trackers/MyTracker_Common.h"

namespace {

using namespace bench_support;
using particle = tracker_particle_vexo;

constexpr int kParticles = 300;
constexpr int kTargets = 36;
constexpr int kSteps = 20;

// Weight arrays of 300 entries each. Before each sort the weights are
// written into one particle set, as the observation writes them just before
// the step sorts (so the particles are in cache, as in the step).
struct Ranges {
    std::vector<std::vector<float>> weights;
    double distinct = 0;  // mean distinct weights per range
};

Ranges from_weights(std::vector<std::vector<float>> weights) {
    Ranges r;
    for (const auto& w : weights) {
        std::vector<float> d(w);
        std::sort(d.begin(), d.end());
        r.distinct += double(std::unique(d.begin(), d.end()) - d.begin()) / double(weights.size());
    }
    r.weights = std::move(weights);
    return r;
}

// The likelihoods (the weights the step sorts) of every target of the VEX-PF
// tracker of the step benchmark (K = 5000, algorithm type 1) in 20 steps
// after five warm-up steps.
const Ranges& tracker_ranges() {
    static const Ranges r = [] {
        fix_clock_and_threads(1);
        std::vector<cv::Rect> sprites;
        const cv::Mat index = scene_index(sprites);
        tracker_prototype_vex_jpf proto;
        proto.init(kParticles * 36);
        set_global_parameters(*proto.m_global, index);
        proto.m_subset_length = kParticles;
        proto.configure_interaction(kParticles);
        proto.m_interaction_iterations = 5000;
        proto.m_potential.type = 1;
        proto.m_potential.sharpness = 4.0;
        proto.m_potential.base_sharpness = 4.0;
        proto.m_adaptive_sharpness = 0;
        proto.m_parameters[0] = 0.5;
        proto.set_algorithm_type(1);
        for (const cv::Rect& s : sprites) shared_support::add_target(proto, target_box(s));
        for (int step = 0; step < 5; ++step) proto.process_samples(0, -1);
        std::vector<std::vector<float>> weights;
        for (int step = 0; step < kSteps; ++step) {
            proto.process_samples(0, -1);
            for (const auto* rec : proto.m_target_records) {
                std::vector<float> w;
                for (int i = 0; i < rec->particle_count; ++i)
                    w.push_back(proto.m_sample_buf[rec->start_index + i].likelihood);
                weights.push_back(std::move(w));
            }
        }
        platform::reset_clock();
        return from_weights(weights);
    }();
    return r;
}

const Ranges& synthetic_ranges(int values) {
    static std::vector<std::pair<int, Ranges>> made;
    for (auto& m : made)
        if (m.first == values) return m.second;
    std::mt19937 rng(unsigned(values) + 1);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<std::vector<float>> weights(kTargets * kSteps, std::vector<float>(kParticles));
    for (auto& w : weights)
        for (float& v : w) v = values > 0 ? float(rng() % unsigned(values)) / float(values) : u(rng);
    made.emplace_back(values, from_weights(weights));
    return made.back().second;
}

template <class Sort>
void sort_ranges(benchmark::State& state, const Ranges& r, Sort sort) {
    std::vector<particle> set(kParticles);
    std::vector<particle*> work(kParticles);
    std::size_t next = 0;
    for (auto _ : state) {
        for (int t = 0; t < kTargets; ++t) {
            const std::vector<float>& w = r.weights[next];
            next = next + 1 == r.weights.size() ? 0 : next + 1;
            for (std::size_t i = 0; i < w.size(); ++i) {
                set[i].weight = w[i];
                work[i] = &set[i];
            }
            sort(work.data(), int(w.size()));
            benchmark::DoNotOptimize(work.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTargets);
    state.counters["distinct"] = r.distinct;
}

using Filter = CvParticleFilter<particle, tracker_global_parameter, tracker_variable_parameter_vexo>;

void core_sort(particle** a, int n) { Filter::sort_by_weight(a, n); }
void library_sort(particle** a, int n) {
    std::sort(a, a + n, [](const particle* x, const particle* y) { return x->weight > y->weight; });
}

void BM_weight_sort_tracker(benchmark::State& state) { sort_ranges(state, tracker_ranges(), core_sort); }
void BM_weight_sort_random(benchmark::State& state) { sort_ranges(state, synthetic_ranges(0), core_sort); }
void BM_weight_sort_20_values(benchmark::State& state) { sort_ranges(state, synthetic_ranges(20), core_sort); }
void BM_std_sort_tracker(benchmark::State& state) { sort_ranges(state, tracker_ranges(), library_sort); }

BENCHMARK(BM_weight_sort_tracker)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_weight_sort_random)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_weight_sort_20_values)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_std_sort_tracker)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return run_beside_peer(argc, argv, "BM_std_sort_tracker", {"BM_weight_sort_tracker"}, " us");
}
