// One MFMC step and one DMOT step in the configuration of the 36-target
// experiment: 36 targets of 11 x 11 pixels (15 x 15 sprites shrunk by 2
// pixels on each side) on a 640 x 480 colour-index image of 45 colours,
// potential type 1 with alpha 16, K = 5 (MFMC) and 6 (DMOT). Arguments:
// particles per target, thread count (transition team and colour
// observation; the mean-field and pair corrections run on the calling thread).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <omp.h>
#include <opencv2/core.hpp>

#include "platform/clock.h"
#include "trackers/tracker_prototype_dmot.h"
#include "trackers/tracker_prototype_mfmc.h"

namespace {

constexpr int kColours = 45;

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
std::unique_ptr<Proto> make_tracker(const cv::Mat& index, const std::vector<cv::Rect>& sprites, int particles,
                                    void (*configure)(Proto&)) {
    auto proto = std::make_unique<Proto>();
    configure(*proto);
    proto->init(particles * 36);
    tracker_global_parameter& g = *proto->m_global;
    g.width = float(index.cols);
    g.height = float(index.rows);
    g.color_count = kColours;
    g.noise[0] = g.noise[1] = 2.5f;
    g.noise[2] = g.noise[3] = 0.001f;
    g.image = index;
    proto->m_subset_length = particles;
    proto->m_potential.type = 1;
    proto->m_potential.sharpness = 16.0;
    for (const cv::Rect& s : sprites) {
        const cv::Rect box(s.x + 2, s.y + 2, s.width - 4, s.height - 4);
        auto* r = proto->add_subset(-1, nullptr);
        r->base_width = float(box.width);
        r->base_height = float(box.height);
        r->region = cv::Rect(0, 0, index.cols, index.rows);
        r->last_update_box = box;
        r->reference_size = double(box.width) * box.width + double(box.height) * box.height;
        tracker_particle_vexo init;
        init.x = box.x + box.width * 0.5f;
        init.y = box.y + box.height * 0.5f;
        init.vx = init.vy = 0.f;
        init.sx = init.sy = 1.f;
        init.target = r;
        Proto::particle_box(init, r->base_width, r->base_height, 0, 0, index.cols, index.rows);
        for (int i = 0; i < r->particle_count; ++i) proto->m_sample_buf[r->start_index + i] = init;
        proto->select_subset(r->start_index, r);
        proto->on_generate_random_all(r->particle_count);
        proto->on_transition(r->particle_count);
        r->init_colour_model(kColours);
        r->make_colour_model(index, box.x, box.y, box.width, box.height);
        proto->select_subset(r->start_index, r);
        proto->on_observation(r->particle_count);
    }
    for (int warm = 0; warm < 5; ++warm) proto->process_samples(0, -1);
    return proto;
}

template <class Proto>
void run_step(benchmark::State& state, void (*configure)(Proto&)) {
    const int particles = int(state.range(0));
    const int threads = int(state.range(1));
    platform::install_fixed_ticks({987654321});
    mfmc_parameters_pending = dmot_parameters_pending = 0;
    colour_model_halves = 0;
    set_processor_count(threads);
    omp_set_num_threads(threads);
    std::vector<cv::Rect> sprites;
    const cv::Mat index = scene_index(sprites);
    auto proto = make_tracker<Proto>(index, sprites, particles, configure);
    std::size_t pairs = 0;
    for (auto _ : state) {
        proto->process_samples(0, -1);
        benchmark::ClobberMemory();
    }
    for (const auto* r : proto->m_target_records) pairs += r->neighbours.size();
    state.counters["ordered_pairs"] = double(pairs);
    platform::reset_clock();
}

void configure_mfmc(tracker_prototype_mfmc& p) { p.mean_field_iterations = 5; }
void configure_dmot(tracker_prototype_dmot& p) { p.dmot_iterations = 6; }

void BM_MfmcStep(benchmark::State& state) { run_step<tracker_prototype_mfmc>(state, configure_mfmc); }
void BM_DmotStep(benchmark::State& state) { run_step<tracker_prototype_dmot>(state, configure_dmot); }

void args(benchmark::internal::Benchmark* b) {
    for (int particles : {100, 300}) {
        b->Args({particles, 1});
        b->Args({particles, 2});
        if (omp_get_num_procs() > 2) b->Args({particles, omp_get_num_procs()});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_MfmcStep)->Apply(args);
BENCHMARK(BM_DmotStep)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
