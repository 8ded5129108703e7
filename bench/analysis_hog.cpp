// Pedestrian scan of one 640 x 480 grey frame: our detector (gradients once,
// integral orientation histogram, cells read per scale) beside OpenCV's
// HOGDescriptor::detectMultiScale (image pyramid), with the same published
// weights, window step 8 and scale factor 1.05; and the derivative pass
// beside cv::Sobel.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "analysis/CvFastFilter3x3.h"
#include "analysis/CvHoG.h"

namespace {

// A textured street-like frame with a few upright dark figures.
cv::Mat make_frame() {
    cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(160));
    cv::RNG rng(7);
    for (int i = 0; i < 40; ++i) {
        const cv::Point a(rng.uniform(0, 640), rng.uniform(0, 480));
        cv::rectangle(frame, a, a + cv::Point(rng.uniform(10, 120), rng.uniform(10, 60)),
                      cv::Scalar(rng.uniform(90, 230)), cv::FILLED);
    }
    const cv::Point figures[] = {{120, 100}, {300, 180}, {500, 60}};
    const double sizes[] = {1.0, 1.6, 2.2};
    for (int k = 0; k < 3; ++k) {
        const double s = sizes[k];
        const cv::Point c = figures[k];
        auto at = [&](double x, double y) { return cv::Point(cvRound(c.x + x * s), cvRound(c.y + y * s)); };
        const cv::Scalar g(40);
        cv::circle(frame, at(0, 14), cvRound(9 * s), g, cv::FILLED, cv::LINE_AA);
        cv::ellipse(frame, at(0, 48), cv::Size(cvRound(14 * s), cvRound(24 * s)), 0, 0, 360, g, cv::FILLED,
                    cv::LINE_AA);
        cv::line(frame, at(-6, 68), at(-9, 112), g, cvRound(8 * s), cv::LINE_AA);
        cv::line(frame, at(6, 68), at(9, 112), g, cvRound(8 * s), cv::LINE_AA);
    }
    cv::Mat noise(frame.size(), CV_16S), wide;
    rng.fill(noise, cv::RNG::NORMAL, 0, 8);
    frame.convertTo(wide, CV_16S);
    wide += noise;
    wide.convertTo(frame, CV_8U);
    return frame;
}

const cv::Mat& frame() {
    static const cv::Mat f = make_frame();
    return f;
}

// Ours over a scale range; state.range(0) / 100 and state.range(1) / 100.
void BM_CvHoG_process(benchmark::State& state) {
    CvHoG hog;
    hog.verbose = 0;
    hog.min_scale = state.range(0) / 100.0;
    hog.max_scale = state.range(1) / 100.0;
    hog.init(&frame());
    for (auto _ : state) {
        hog.process(&frame());
        benchmark::DoNotOptimize(hog.hits.data());
    }
    state.counters["raw_hits"] = double(hog.raw_hits.size());
    state.counters["scales"] = double(hog.scale_list().size());
}
BENCHMARK(BM_CvHoG_process)->Args({50, 200})->Args({100, 200})->Unit(benchmark::kMillisecond)->UseRealTime();

// OpenCV from scale 1 upwards: levels 15 (about 1.0 to 2.0) or the default
// 64 (up to the frame's size).
void BM_OpenCV_detectMultiScale(benchmark::State& state) {
    cv::HOGDescriptor hog;
    hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    hog.nlevels = int(state.range(0));
    std::vector<cv::Rect> found;
    for (auto _ : state) {
        hog.detectMultiScale(frame(), found, 0, cv::Size(8, 8), cv::Size(), 1.05, 2);
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["found"] = double(found.size());
}
BENCHMARK(BM_OpenCV_detectMultiScale)->Arg(15)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK(BM_CvHoG_gradients)->Unit(benchmark::kMicrosecond);

// One centred-difference derivative of the whole frame in bands of 5 rows.
void BM_FastFilter3x3_dx(benchmark::State& state) {
    CvFastFilter3x3 f;
    f.init_deriv(640, CV_8UC1, CV_16SC1, 1, 0, 3);
    f.no_smooth = 1;
    cv::Mat band(6, 640, CV_16SC1);
    for (auto _ : state) {
        for (int start = 0; start < 480; start += 5) {
            int flags = start == 0 ? CvFastFilter3x3::START : CvFastFilter3x3::MIDDLE;
            if (start + 5 >= 480) flags = CvFastFilter3x3::END;
            benchmark::DoNotOptimize(f.process(frame(), band, cv::Rect(0, start, 640, 5), cv::Point(0, 0), flags));
        }
    }
}
BENCHMARK(BM_FastFilter3x3_dx)->Unit(benchmark::kMicrosecond);

void BM_OpenCV_Sobel_dx(benchmark::State& state) {
    cv::Mat out;
    for (auto _ : state) {
        cv::Sobel(frame(), out, CV_16S, 1, 0, 1, 1, 0, cv::BORDER_REPLICATE);  // [-1 0 1], no smoothing
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_OpenCV_Sobel_dx)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
