// Colour quantising of one 640x480 frame beside the library's conversions on
// the same frame. Prints the medians of repeated runs and the ratios to the peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "analysis/CvHueSatQuantizer.h"
#include "bench/bench_support.h"

namespace {

const cv::Mat& frame() {
    static const cv::Mat img = [] {
        // Blocks of saturated and pale colours with dark and grey patches and
        // pixel noise on top, so that every pixel class and hue sextant occurs.
        cv::Mat m(480, 640, CV_8UC3);
        cv::RNG rng(2024);
        for (int y = 0; y < m.rows; y += 16)
            for (int x = 0; x < m.cols; x += 16)
                m(cv::Rect(x, y, 16, 16))
                    .setTo(cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
        cv::Mat noise(m.size(), CV_16SC3);
        rng.fill(noise, cv::RNG::NORMAL, 0, 12);
        cv::add(m, noise, m, cv::noArray(), CV_8UC3);
        return m;
    }();
    return img;
}

void quantize_case(benchmark::State& state, int channels) {
    CvHueSatQuantizer q;
    q.set_bins(36, 1);
    q.value_threshold = 3;
    q.saturation_threshold = 70;
    cv::Mat grey(frame().size(), CV_8UC1), index(frame().size(), CV_MAKETYPE(CV_8U, channels));
    for (auto _ : state) {
        q.quantize(&frame(), &grey, &index);
        benchmark::DoNotOptimize(index.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frame().total());
}

void BM_quantize_grey_and_index(benchmark::State& state) { quantize_case(state, 1); }
void BM_quantize_grey_and_two_channel_index(benchmark::State& state) { quantize_case(state, 2); }

// Peer: the library's HSV and grey conversions (no binning).
void BM_cvtColor_hsv_and_grey(benchmark::State& state) {
    cv::Mat hsv, grey;
    for (auto _ : state) {
        cv::cvtColor(frame(), hsv, cv::COLOR_BGR2HSV);
        cv::cvtColor(frame(), grey, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(hsv.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frame().total());
}

// Peer with binning: the same conversions, then the hue channel binned
// through a table (36 hue bins), as a library user would bin it.
void BM_cvtColor_hsv_grey_and_binning(benchmark::State& state) {
    cv::Mat hsv, grey, hue, index;
    cv::Mat table(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) table.at<uchar>(0, i) = static_cast<uchar>(std::min(35, cvRound(i / (180.0 / 35))));
    for (auto _ : state) {
        cv::cvtColor(frame(), hsv, cv::COLOR_BGR2HSV);
        cv::cvtColor(frame(), grey, cv::COLOR_BGR2GRAY);
        cv::extractChannel(hsv, hue, 0);
        cv::LUT(hue, table, index);
        benchmark::DoNotOptimize(index.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frame().total());
}

BENCHMARK(BM_quantize_grey_and_index)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);
BENCHMARK(BM_quantize_grey_and_two_channel_index)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);
BENCHMARK(BM_cvtColor_hsv_and_grey)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);
BENCHMARK(BM_cvtColor_hsv_grey_and_binning)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
    // One thread on both sides.
    return bench_support::run_with_medians(argc, argv, false, [](std::map<std::string, double>& times) {
        for (const char* peer : {"BM_cvtColor_hsv_grey_and_binning", "BM_cvtColor_hsv_and_grey"})
            for (const char* ours : {"BM_quantize_grey_and_index", "BM_quantize_grey_and_two_channel_index"})
                if (times.count(ours) && times.count(peer))
                    std::printf("ratio %s / %s = %.2f (medians %.3g / %.3g ms)\n", ours, peer,
                                times[ours] / times[peer], times[ours] / 1e6, times[peer] / 1e6);
    });
}
