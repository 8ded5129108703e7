// Pedestrian scan of one 640 x 480 grey frame: our detector (gradients once,
// integral orientation histogram, cells read per scale) beside OpenCV's
// HOGDescriptor::detectMultiScale (image pyramid), with the same published
// weights, window step 8 and scale factor 1.05; and the derivative pass
// beside cv::Sobel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/CvFastFilter3x3.h"
#include "analysis/CvHoG.h"
#include "bench/bench_support.h"
#include "platform/threads.h"
#include "tests/support/shared/street_frame.h"

namespace {

// A textured street-like frame with a few upright dark figures.
cv::Mat make_frame() {
    return shared_support::street_frame(cv::Size(640, 480), 7,
                                        {{{120, 100}, 1.0}, {{300, 180}, 1.6}, {{500, 60}, 2.2}});
}

const cv::Mat& frame() {
    static const cv::Mat f = make_frame();
    return f;
}

// The first frame of the real pedestrian clip (768 x 576), grey as the
// engine hands it to the detector; empty when the clip is not installed.
const cv::Mat& clip_frame() {
    static const cv::Mat f = [] {
        cv::Mat colour, grey;
        cv::VideoCapture clip("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
        if (clip.isOpened() && clip.read(colour) && !colour.empty()) cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        return grey;
    }();
    return f;
}

const cv::Mat& input(int which) { return which == 0 ? frame() : clip_frame(); }

int all_threads() { return platform::affinity_cpu_count(); }

// Ours on frame range(0) (0 synthetic, 1 clip) over scales 1.0 to 2.0 with
// range(1) threads (0: all).
void BM_CvHoG_process(benchmark::State& state) {
    const cv::Mat& image = input(int(state.range(0)));
    if (image.empty()) {
        state.SkipWithError("the pedestrian clip is not installed");
        return;
    }
    CvHoG hog;
    hog.verbose = 0;
    hog.min_scale = 1.0;
    hog.max_scale = 2.0;
    hog.thread_count = state.range(1) > 0 ? int(state.range(1)) : all_threads();
    hog.init(&image);
    for (auto _ : state) {
        hog.process(&image);
        benchmark::DoNotOptimize(hog.hits.data());
    }
    // The same counters as the peer's: the csv output needs them in every run.
    state.counters["found"] = double(hog.hits.size());
    state.counters["scales"] = double(hog.scale_list().size());
}

// OpenCV from scale 1 upwards, 15 levels of factor 1.05 (about 1.0 to 2.0),
// on the same frame and thread count.
void BM_OpenCV_detectMultiScale(benchmark::State& state) {
    const cv::Mat& image = input(int(state.range(0)));
    if (image.empty()) {
        state.SkipWithError("the pedestrian clip is not installed");
        return;
    }
    cv::setNumThreads(state.range(1) > 0 ? int(state.range(1)) : all_threads());
    cv::HOGDescriptor hog;
    hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    hog.nlevels = 15;
    std::vector<cv::Rect> found;
    for (auto _ : state) {
        hog.detectMultiScale(image, found, 0, cv::Size(8, 8), cv::Size(), 1.05, 2);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["found"] = double(found.size());
    state.counters["scales"] = double(hog.nlevels);
    cv::setNumThreads(1);
}

void detector_args(benchmark::internal::Benchmark* b) {
    for (int which : {0, 1})
        for (int threads : {1, 0}) b->Args({which, threads});
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_CvHoG_process)->Apply(detector_args);
BENCHMARK(BM_OpenCV_detectMultiScale)->Apply(detector_args);

// The feature pass alone: both derivatives and the orientation votes.
void BM_CvHoG_gradients(benchmark::State& state) {
    CvHoG hog;
    hog.verbose = 0;
    hog.init(&frame());
    for (auto _ : state) {
        hog.compute_gradients(frame());
        hog.integral.accumulate(hog.pixel_records.ptr<HOG_T>(0), hog.pixel_records.step, 1);
        benchmark::DoNotOptimize(hog.integral.m_buffer.data());
    }
}
BENCHMARK(BM_CvHoG_gradients)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The x derivative of the whole frame in bands of 5 rows, centred
// differences alone (no_smooth 1) or smoothed 1-2-1 vertically (Sobel, 0).
void derivative_in_bands(benchmark::State& state, int no_smooth) {
    CvFastFilter3x3 f;
    f.init_deriv(640, CV_8UC1, CV_16SC1, 1, 0, 3);
    f.no_smooth = no_smooth;
    cv::Mat band(6, 640, CV_16SC1);
    for (auto _ : state) {
        for (int start = 0; start < 480; start += 5) {
            int flags = start == 0 ? CvFastFilter3x3::START : CvFastFilter3x3::MIDDLE;
            if (start + 5 >= 480) flags = CvFastFilter3x3::END;
            benchmark::DoNotOptimize(f.process(frame(), band, cv::Rect(0, start, 640, 5), cv::Point(0, 0), flags));
        }
    }
}

void BM_FastFilter3x3_dx(benchmark::State& state) { derivative_in_bands(state, 1); }
BENCHMARK(BM_FastFilter3x3_dx)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_FastFilter3x3_sobel_dx(benchmark::State& state) { derivative_in_bands(state, 0); }
BENCHMARK(BM_FastFilter3x3_sobel_dx)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_OpenCV_Sobel3_dx(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::Sobel(frame(), out, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCV_Sobel3_dx)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_OpenCV_Sobel_dx(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::Sobel(frame(), out, CV_16S, 1, 0, 1, 1, 0, cv::BORDER_REPLICATE);  // [-1 0 1], no smoothing
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCV_Sobel_dx)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

// Runs everything, then prints the ratio of each of ours to its peer on the
// same frame and thread count (medians).
int main(int argc, char** argv) {
    return bench_support::run_with_medians(argc, argv, true, [](std::map<std::string, double>& t) {
        auto ratio = [&](const std::string& ours, const std::string& peer, const char* label) {
            if (!t.count(ours) || !t.count(peer) || t[peer] <= 0) return;
            std::printf("ratio %s: %.2f (medians %.3g / %.3g)\n", label, t[ours] / t[peer], t[ours], t[peer]);
        };
        const std::string all = std::to_string(all_threads());
        ratio("BM_CvHoG_process/0/1", "BM_OpenCV_detectMultiScale/0/1", "detector 640x480, 1 thread");
        ratio("BM_CvHoG_process/0/0", "BM_OpenCV_detectMultiScale/0/0",
              ("detector 640x480, " + all + " threads").c_str());
        ratio("BM_CvHoG_process/1/1", "BM_OpenCV_detectMultiScale/1/1", "detector clip 768x576, 1 thread");
        ratio("BM_CvHoG_process/1/0", "BM_OpenCV_detectMultiScale/1/0",
              ("detector clip 768x576, " + all + " threads").c_str());
        ratio("BM_FastFilter3x3_dx", "BM_OpenCV_Sobel_dx", "centred-difference derivative 640x480");
        ratio("BM_FastFilter3x3_sobel_dx", "BM_OpenCV_Sobel3_dx", "smoothed derivative (Sobel 3x3) 640x480");
    });
}
