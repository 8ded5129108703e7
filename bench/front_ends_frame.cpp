// The front end's share of one displayed frame in the 36-target experiment:
// estimate every target, draw particles (outline style) and boxes with
// labels into a 640 x 480 image, and score against 36 ground-truth records.
// 36 targets of 11 x 11 pixels, 300 particles each, on the MIPF tracker (the
// front-end work does not depend on the tracker's own step, which runs once
// at set-up). Arguments: display mode (0 particles and links, 1 with histories).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "front_ends/tracker_classes.h"
#include "platform/clock.h"
#include "scenes/CvGroundTrueDataSet.h"

namespace {

constexpr int kParticles = 300;

void BM_FrontEndFrame(benchmark::State& state) {
    platform::install_fixed_ticks({1, 2, 3});
    cv::Mat index(480, 640, CV_8UC1, cv::Scalar(0));
    mipf_tracker tracker;
    tracker.particle_per_object = kParticles;
    tracker.display_mode = int(state.range(0));
    tracker.init(index, 45, kParticles);
    tracker.global()->noise[0] = tracker.global()->noise[1] = 2.5f;
    CvGroundTrueDataSet truth;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 6; ++col) {
            const int x = 42 + col * 100, y = 42 + row * 75;
            index(cv::Rect(x, y, 11, 11)).setTo(cv::Scalar(20 + (row * 6 + col) % 25));
            GroundTruePoint p;
            p.frame_index = 1;
            p.x = x + 5;
            p.y = y + 5;
            p.object_id = row * 6 + col + 1;
            truth.m_points.push_back(p);
        }
    truth.m_frame_index = 1;
    for (const GroundTruePoint& p : truth.m_points)
        tracker.accept_detection(index, p.x - 5, p.y - 5, 11, 11, cv::Scalar(-1, 0, 0, 0), -1);
    tracker.do_tracking(index);
    for (int k = 0; k < 40; ++k) tracker.estimate_targets();  // full histories
    cv::Mat dst(480, 640, CV_8UC3);
    for (auto _ : state) {
        dst.setTo(cv::Scalar(90, 90, 90));
        tracker.estimate_targets();
        tracker.draw_particles_to_dst(dst);
        tracker.draw_target_boxes(dst, -1);
        benchmark::DoNotOptimize(tracker.check_tracking(&dst, nullptr, &truth));
        tracker.count_changed_objects(&dst);
    }
    state.counters["targets"] = tracker.target_count();
    platform::reset_clock();
}
BENCHMARK(BM_FrontEndFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
