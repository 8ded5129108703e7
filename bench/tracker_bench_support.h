#pragma once
// The configuration of the 36-target experiment, shared by the tracker step
// benchmarks: the 640 x 480 colour-index image of 45 colours with its 36
// sprites, the tracker's image, colour count and noise, the target box of
// 11 x 11 pixels of each sprite (shrunk by 2 pixels on each side; the
// targets are added by tests/support/shared/tracker_setup.h the way a front
// end adds them), and a fixed clock with the thread counts set.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pf_core/target_colour_model.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "tests/support/shared/tracker_setup.h"
#include "trackers/MyTracker_Common.h"

namespace bench_support {

constexpr int kColours = 45;

// Textured background of 8 x 8 tiles, 36 four-coloured 15 x 15 sprites on a
// 6 x 6 grid; columns 2 and 3 stand 14 pixels apart so that six pairs of
// targets interact.
inline cv::Mat scene_index(std::vector<cv::Rect>& sprites) {
    cv::Mat index(480, 640, CV_8UC1);
    cv::RNG rng(12345);
    for (int y = 0; y < index.rows; y += 8)
        for (int x = 0; x < index.cols; x += 8)
            index(cv::Rect(x, y, 8, 8) & cv::Rect(0, 0, 640, 480)).setTo(cv::Scalar(rng.uniform(0, 20)));
    sprites.clear();
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 6; ++col) {
            int x = 40 + col * 100;
            if (col == 3) x = 40 + 2 * 100 + 14;
            const int y = 40 + row * 75;
            const int c = 20 + (row * 6 + col) % 25;
            index(cv::Rect(x, y, 8, 8)).setTo(cv::Scalar(c));
            index(cv::Rect(x + 8, y, 7, 8)).setTo(cv::Scalar((c + 7) % 25 + 20));
            index(cv::Rect(x, y + 8, 8, 7)).setTo(cv::Scalar((c + 13) % 25 + 20));
            index(cv::Rect(x + 8, y + 8, 7, 7)).setTo(cv::Scalar(c));
            sprites.push_back(cv::Rect(x, y, 15, 15));
        }
    return index;
}

// The target box of a sprite: 2 pixels in from each side.
inline cv::Rect target_box(const cv::Rect& sprite) {
    return cv::Rect(sprite.x + 2, sprite.y + 2, sprite.width - 4, sprite.height - 4);
}

// Image size, colour count, image, and the position (2.5) and scale
// (0.001) noise of a tracker working on `index`.
inline void set_global_parameters(tracker_global_parameter& g, const cv::Mat& index) {
    g.width = float(index.cols);
    g.height = float(index.rows);
    g.color_count = kColours;
    g.noise[0] = g.noise[1] = 2.5f;
    g.noise[2] = g.noise[3] = 0.001f;
    g.image = index;
}

// Fixed tick counter for the seeding, whole-box colour likelihoods, and
// `threads` threads for the tracker steps and the colour observation
// (set_processor_count) and for the parts that read OMP_NUM_THREADS.
inline void fix_clock_and_threads(int threads) {
    platform::install_fixed_ticks({987654321});
    colour_model_halves = 0;
    set_processor_count(threads);
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
}

// Thread counts 1 and all processors, in real milliseconds.
inline void one_and_all_threads(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    if (platform::affinity_cpu_count() > 1) b->Arg(platform::affinity_cpu_count());
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace bench_support
