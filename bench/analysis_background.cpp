// Two-component Gaussian background model over a 640x480 colour sequence
// beside OpenCV's BackgroundSubtractorMOG2 with 2 mixtures and no shadow
// detection, both learning every frame. Prints the medians and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>

#include "bench/bench_support.h"
#include "platform/threads.h"
#include "selftest/gaussian_background.h"

namespace {

// A textured background with noise, a few moving blocks: 16 frames that the
// benchmarks cycle through.
const std::vector<cv::Mat>& frames() {
    // Built once, on the first call. The fixed seed gives both benchmarks the same frames in every
    // run.
    static const std::vector<cv::Mat> list = [] {
        std::vector<cv::Mat> out;
        cv::RNG rng(17);
        cv::Mat background(480, 640, CV_8UC3);
        // The upper bound is exclusive, so values run from 30 to 225.
        rng.fill(background, cv::RNG::UNIFORM, 30, 226);
        cv::GaussianBlur(background, background, cv::Size(9, 9), 3.0);
        for (int t = 0; t < 16; ++t) {
            cv::Mat f = background.clone();
            // Signed 16-bit, because the noise has negative values that an 8-bit image would clip
            // to zero.
            cv::Mat noise(f.size(), CV_16SC3);
            rng.fill(noise, cv::RNG::NORMAL, 0, 4);
            // The inputs differ in depth, so the output type must be given; sums are saturated to
            // 0..255.
            cv::add(f, noise, f, cv::noArray(), CV_8UC3);
            // The blocks move 6 pixels right per frame and stay inside the image: for k = 4, t =
            // 15 the corner is (570, 340) and the far edges are 620 and 450.
            for (int k = 0; k < 5; ++k)
                cv::rectangle(f, cv::Rect(40 + 110 * k + 6 * t, 60 + 70 * k, 50, 110),
                              cv::Scalar(40 * k, 255 - 40 * k, 128), cv::FILLED);
            out.push_back(f);
        }
        return out;
    }();
    return list;
}

void BM_gaussian_background_update(benchmark::State& state) {
    gaussian_background model;
    model.thread_count = int(state.range(0));
    model.m_init_var = 36.0f;
    model.m_window = 200;
    // Fetching the first frame here also builds the sequence, which keeps that cost out of the
    // timed loop.
    model.init(frames()[0]);
    cv::Mat mask(480, 640, CV_8UC1);
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps after 16 frames, so the blocks jump back 90 pixels once per cycle.
        model.update(frames()[i++ % frames().size()], mask);
        benchmark::DoNotOptimize(mask.data);
    }
}

void BM_OpenCV_MOG2_apply(benchmark::State& state) {
    cv::setNumThreads(int(state.range(0)));
    // History 200 matches m_window above. The threshold applies to the squared distance, so 2.5 *
    // 2.5 means 2.5 standard deviations.
    cv::Ptr<cv::BackgroundSubtractorMOG2> mog = cv::createBackgroundSubtractorMOG2(200, 2.5 * 2.5, false);
    mog->setNMixtures(2);
    cv::Mat mask;
    mog->apply(frames()[0], mask);
    std::size_t i = 0;
    for (auto _ : state) {
        mog->apply(frames()[i++ % frames().size()], mask);
        benchmark::DoNotOptimize(mask.data);
    }
    // The thread count is global to OpenCV, so it is put back to 1 for whatever runs next.
    cv::setNumThreads(1);
}

// One, two, four and all threads, nine repetitions of at least 0.2 s, medians
// in real milliseconds.
void thread_args(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2)->Arg(4)->Arg(platform::affinity_cpu_count());
    // Wall-clock time is needed because work done on other threads does not show in the main
    // thread's CPU time.
    b->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_gaussian_background_update)->Apply(thread_args);
BENCHMARK(BM_OpenCV_MOG2_apply)->Apply(thread_args);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::run_with_medians(argc, argv, true, [](std::map<std::string, double>& times) {
        for (const std::string& threads : {std::string("1"), std::to_string(platform::affinity_cpu_count())}) {
            // The keys are the benchmark function's name plus its argument, so renaming a function
            // means changing them here too.
            const std::string ours = "BM_gaussian_background_update/" + threads,
                              peer = "BM_OpenCV_MOG2_apply/" + threads;
            // A filtered run may lack either side, and then no ratio is printed. Below 1 our model
            // is faster: 2 ms against 4 ms prints 0.50.
            if (times.count(ours) && times.count(peer))
                std::printf("ratio background model / MOG2, %s thread(s): %.2f (medians %.3g / %.3g ms)\n",
                            threads.c_str(), times[ours] / times[peer], times[ours], times[peer]);
        }
    });
}
