// One MRF-PF step and one MCMC step in the configuration of the 36-target
// experiment: 36 targets of 11 x 11 pixels (15 x 15 sprites shrunk by 2
// pixels on each side), 300 joint samples, a 640 x 480 colour-index image of
// 45 colours, potential type 1 with alpha 4 (MRF-PF) or 16 (MCMC). The
// argument is the OpenMP thread count; neither step opens a parallel region.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <omp.h>
#include <opencv2/core.hpp>

#include "platform/clock.h"
#include "trackers/MyTracker_Common.h"

namespace {

constexpr int kColours = 45;
constexpr int kSamples = 300;

// Textured background of 8 x 8 tiles, 36 four-coloured 15 x 15 sprites on a
// 6 x 6 grid; columns 2 and 3 stand 14 pixels apart so that six pairs of
// targets interact.
cv::Mat scene_index(std::vector<cv::Rect>& sprites) {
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

template <class Proto>
std::unique_ptr<Proto> make_tracker(const cv::Mat& index, const std::vector<cv::Rect>& sprites, double alpha) {
    using particle = typename Proto::particle_type;
    auto proto = std::make_unique<Proto>();
    proto->init(kSamples, kSamples * 36);
    tracker_global_parameter& g = *proto->m_global;
    g.width = float(index.cols);
    g.height = float(index.rows);
    g.color_count = kColours;
    g.noise[0] = g.noise[1] = 2.5f;
    g.noise[2] = g.noise[3] = 0.001f;
    g.noise[4] = g.noise[5] = 0.5f;
    g.image = index;
    proto->m_potential.type = 1;
    proto->m_potential.sharpness = alpha;
    for (const cv::Rect& s : sprites) {
        const cv::Rect box(s.x + 2, s.y + 2, s.width - 4, s.height - 4);
        particle init;
        init.likelihood = init.weight = 1.f;
        init.x = box.x + box.width * 0.5f;
        init.y = box.y + box.height * 0.5f;
        init.vx = init.vy = 0.f;
        init.sx = init.sy = 1.f;
        init.rect.set(box);
        auto* r = proto->add_subset(init);
        r->base_width = float(box.width);
        r->base_height = float(box.height);
        r->region = cv::Rect(0, 0, index.cols, index.rows);
        r->init_colour_model(kColours);
        r->make_colour_model(index, box.x, box.y, box.width, box.height);
    }
    for (int warm = 0; warm < 3; ++warm) proto->process_samples(0, -1);
    return proto;
}

template <class Proto>
void run_step(benchmark::State& state, double alpha) {
    const int threads = int(state.range(0));
    platform::install_fixed_ticks({987654321});
    colour_model_halves = 0;
    mcmc_first_call = 0;
    set_processor_count(threads);
    omp_set_num_threads(threads);
    std::vector<cv::Rect> sprites;
    const cv::Mat index = scene_index(sprites);
    auto proto = make_tracker<Proto>(index, sprites, alpha);
    for (auto _ : state) {
        proto->process_samples(0, -1);
        benchmark::ClobberMemory();
    }
    state.counters["targets"] = double(proto->m_target_records.size());
    platform::reset_clock();
}

void thread_args(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    if (omp_get_num_procs() > 1) b->Arg(omp_get_num_procs());
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_MrfPfStep(benchmark::State& state) { run_step<tracker_prototype_jpf>(state, 4.0); }
void BM_McmcStep(benchmark::State& state) { run_step<tracker_prototype_mcmc>(state, 16.0); }

BENCHMARK(BM_MrfPfStep)->Apply(thread_args);
BENCHMARK(BM_McmcStep)->Apply(thread_args);

}  // namespace

BENCHMARK_MAIN();
