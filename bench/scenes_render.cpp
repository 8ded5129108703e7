// Rendering one frame of the 36-object grid scene (scene 6), with its script,
// beside the plain copy of the background picture that every frame starts with.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/clock.h"
#include "scenes/scene_synthetic.h"

namespace {

// A working folder with a 15 x 15 walker and a textured background.
struct BenchMedia {
    std::filesystem::path dir;
    std::filesystem::path previous;
    BenchMedia() {
        previous = std::filesystem::current_path();
        std::string templ = (std::filesystem::temp_directory_path() / "bench-scenes-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        dir = templ;
        std::filesystem::current_path(dir);
        cv::Mat sprite(15, 15, CV_8UC3, cv::Scalar(255, 0, 0));
        cv::circle(sprite, {7, 7}, 6, cv::Scalar(30, 60, 220), cv::FILLED);
        for (const char* name : {"S1.bmp", "S2.bmp", "B1.bmp"}) cv::imwrite(name, sprite);
        cv::Mat back(480, 640, CV_8UC3);
        cv::randu(back, cv::Scalar::all(60), cv::Scalar::all(160));
        cv::imwrite("MOT_BACK.JPG", back);
    }
    ~BenchMedia() {
        std::filesystem::current_path(previous);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_scene6_36_objects(benchmark::State& state) {
    BenchMedia media;
    platform::install_fixed_ticks({424242});
    CvSyntheticScene scene;
    scene.scene_number = 6;
    scene.syn_object_count = 36;
    if (!scene.set_up().ok()) {
        state.SkipWithError("scene 6 could not be built");
        return;
    }
    platform::reset_clock();
    for (auto _ : state) {
        scene.step();
        benchmark::DoNotOptimize(scene.generator.frame.data);
    }
    state.counters["objects"] = static_cast<double>(scene.generator.targets.size());
}
BENCHMARK(BM_scene6_36_objects)->Unit(benchmark::kMicrosecond);

// Reference peer: the copy of the 640 x 480 picture into the frame.
void BM_background_copy(benchmark::State& state) {
    cv::Mat back(480, 640, CV_8UC3), frame(480, 640, CV_8UC3);
    cv::randu(back, cv::Scalar::all(0), cv::Scalar::all(255));
    for (auto _ : state) {
        back.copyTo(frame);
        benchmark::DoNotOptimize(frame.data);
    }
}
BENCHMARK(BM_background_copy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
