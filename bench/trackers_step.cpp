// One tracker step in the configuration of the 36-target experiment: 36
// targets of 11 x 11 pixels (15 x 15 sprites shrunk by 2 pixels on each side),
// 300 particles each, a 640 x 480 colour-index image of 45 colours, VEX-PF
// with K = 5000 and algorithm type 1; the same for VEXO and MIPF. The argument
// is the thread count (transition team and colour observation).
#include <benchmark/benchmark.h>

#include <memory>

#include <omp.h>
#include <opencv2/core.hpp>

#include "platform/clock.h"
#include "trackers/MyTracker_Common.h"

namespace {

constexpr int kColours = 45;
constexpr int kParticles = 300;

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
            const cv::Rect box(x, y, 15, 15);
            const int c = 20 + (row * 6 + col) % 25;
            index(cv::Rect(x, y, 8, 8)).setTo(cv::Scalar(c));
            index(cv::Rect(x + 8, y, 7, 8)).setTo(cv::Scalar((c + 7) % 25 + 20));
            index(cv::Rect(x, y + 8, 8, 7)).setTo(cv::Scalar((c + 13) % 25 + 20));
            index(cv::Rect(x + 8, y + 8, 7, 7)).setTo(cv::Scalar(c));
            sprites.push_back(box);
        }
    return index;
}

template <class Proto>
std::unique_ptr<Proto> make_tracker(const cv::Mat& index, const std::vector<cv::Rect>& sprites, int iterations) {
    auto proto = std::make_unique<Proto>();
    proto->init(kParticles * 36);
    tracker_global_parameter& g = *proto->m_global;
    g.width = float(index.cols);
    g.height = float(index.rows);
    g.color_count = kColours;
    g.noise[0] = g.noise[1] = 2.5f;
    g.noise[2] = g.noise[3] = 0.001f;
    g.image = index;
    proto->m_subset_length = kParticles;
    if (iterations > 0) proto->configure_interaction(kParticles);
    proto->m_interaction_iterations = iterations;
    proto->m_potential.type = 1;
    proto->m_potential.sharpness = 4.0;
    proto->m_potential.base_sharpness = 4.0;
    proto->m_adaptive_sharpness = 0;
    proto->m_parameters[0] = 0.5;
    if (iterations > 0) proto->set_algorithm_type(1);
    for (const cv::Rect& s : sprites) {
        const cv::Rect box(s.x + 2, s.y + 2, s.width - 4, s.height - 4);
        auto* r = proto->add_subset(-1, nullptr);
        if (iterations > 0) r->allocate_quantile_table(proto->m_quantile_mask + 1);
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
        r->estimate = init;
        r->estimate_pointer = &r->estimate;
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
void run_step(benchmark::State& state, int iterations) {
    const int threads = int(state.range(0));
    platform::install_fixed_ticks({987654321});
    colour_model_halves = 0;
    set_processor_count(threads);
    omp_set_num_threads(threads);
    std::vector<cv::Rect> sprites;
    const cv::Mat index = scene_index(sprites);
    auto proto = make_tracker<Proto>(index, sprites, iterations);
    for (auto _ : state) {
        proto->process_samples(0, -1);
        benchmark::ClobberMemory();
    }
    state.counters["targets"] = double(proto->m_target_records.size());
    platform::reset_clock();
}

void thread_args(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2);
    if (omp_get_num_procs() > 2) b->Arg(omp_get_num_procs());
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_VexPfStep(benchmark::State& state) { run_step<tracker_prototype_vex_jpf>(state, 5000); }
void BM_VexoStep(benchmark::State& state) { run_step<tracker_prototype_vexo>(state, 5000); }
void BM_MipfStep(benchmark::State& state) { run_step<tracker_prototype_vexo>(state, 0); }

BENCHMARK(BM_VexPfStep)->Apply(thread_args);
BENCHMARK(BM_VexoStep)->Apply(thread_args);
BENCHMARK(BM_MipfStep)->Apply(thread_args);

}  // namespace

BENCHMARK_MAIN();
