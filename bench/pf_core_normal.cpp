// The transition noise of one stream in the 36-target configuration: 10,800
// standard normal deviates (36 targets x 300 particles) times a sigma, drawn
// one at a time with CvRandomGenerator::normal as the trackers did, with
// CvRandomGenerator::normal_run, and by OpenCV's cv::RNG::fill as the peer.
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core.hpp>

#include "pf_core/CvRandomGenerator.h"

namespace {

constexpr int kDeviates = 36 * 300;
constexpr float kSigma = 1.5f;

void BM_NormalOneAtATime(benchmark::State& state) {
    std::vector<float> out(kDeviates);
    CvRandomGenerator::Stream s{123456789u, 987654321u};
    for (auto _ : state) {
        for (float& x : out) x = CvRandomGenerator::normal(s);
        for (float& x : out) x *= kSigma;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_NormalRun(benchmark::State& state) {
    std::vector<float> out(kDeviates);
    CvRandomGenerator::Stream s{123456789u, 987654321u};
    for (auto _ : state) {
        CvRandomGenerator::normal_run(s, out.data(), kDeviates, kSigma);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_OpenCvRngFillNormal(benchmark::State& state) {
    cv::Mat out(1, kDeviates, CV_32F);
    cv::RNG rng(123456789u);
    for (auto _ : state) {
        rng.fill(out, cv::RNG::NORMAL, 0.0, double(kSigma));
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_NormalOneAtATime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvRngFillNormal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
