// The transition noise of the 36-target configuration: four streams of
// 10,800 standard normal deviates each (36 targets x 300 particles, target
// by target) times a sigma per stream. Drawn one at a time with
// CvRandomGenerator::normal as the trackers did, with normal_run a stream at
// a time, with normal_runs on the four streams side by side, and by OpenCV's
// cv::RNG::fill as the peer (one 10,800-value fill per stream).
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>

#include "pf_core/CvRandomGenerator.h"

namespace {

constexpr int kTargets = 36;
constexpr int kParticles = 300;
constexpr int kDeviates = kTargets * kParticles;
constexpr float kSigma[4] = {1.5f, 1.2f, 0.02f, 0.02f};

struct Streams {
    CvRandomGenerator::Stream s[4] = {{123456789u, 987654321u}, {42u, 7u}, {1u, 0u}, {0x80000000u, 1u}};
    std::vector<float> out[4];
    Streams() {
        for (std::vector<float>& o : out) o.resize(kDeviates);
    }
};

void BM_NormalOneAtATime(benchmark::State& state) {
    Streams st;
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k)
            for (int t = 0; t < kTargets; ++t) {
                float* o = st.out[k].data() + t * kParticles;
                for (int i = 0; i < kParticles; ++i) o[i] = CvRandomGenerator::normal(st.s[k]);
                for (int i = 0; i < kParticles; ++i) o[i] *= kSigma[k];
            }
        benchmark::ClobberMemory();
    }
}

void BM_NormalRun(benchmark::State& state) {
    Streams st;
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k)
            for (int t = 0; t < kTargets; ++t)
                CvRandomGenerator::normal_run(st.s[k], st.out[k].data() + t * kParticles, kParticles, kSigma[k]);
        benchmark::ClobberMemory();
    }
}

void BM_NormalRunsSideBySide(benchmark::State& state) {
    Streams st;
    CvRandomGenerator::Stream* streams[4] = {&st.s[0], &st.s[1], &st.s[2], &st.s[3]};
    for (auto _ : state) {
        for (int t = 0; t < kTargets; ++t) {
            float* outs[4];
            for (int k = 0; k < 4; ++k) outs[k] = st.out[k].data() + t * kParticles;
            CvRandomGenerator::normal_runs(4, streams, outs, kParticles, kSigma);
        }
        benchmark::ClobberMemory();
    }
}

void BM_OpenCvRngFillNormal(benchmark::State& state) {
    cv::Mat out(1, kDeviates, CV_32F);
    cv::RNG rng(123456789u);
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) rng.fill(out, cv::RNG::NORMAL, 0.0, double(kSigma[k]));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_NormalOneAtATime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalRunsSideBySide)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvRngFillNormal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
