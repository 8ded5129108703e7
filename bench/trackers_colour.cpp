// The colour observation of one VEX-PF step of the 36-target experiment on
// one thread: the 10,800 particle boxes the tracker holds after a few steps,
// each target's boxes weighed through the thread's box cache against the
// target's model, as the step does. First argument: 0 the experiment's
// scene, 1 the same boxes on an image of independent random colours (every
// box holds most of the 45 colours, no pixel runs). Second argument: whole
// boxes (0, as the experiment) or top and bottom halves (1). Beside it the
// library's peer on the scene's boxes: cv::calcHist, normalisation and
// cv::compareHist per box.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/bench_support.h"
#include "bench/tracker_bench_support.h"
#include "trackers/tracker_colour_observation.h"

namespace {

using namespace bench_support;

constexpr int kParticles = 300;

struct Observation {
    cv::Mat scene, noise;
    std::vector<cv::Rect> target_boxes;
    std::vector<std::vector<cv::Rect>> boxes;  // per target, in particle order
};

const Observation& observation() {
    static const Observation o = [] {
        Observation ob;
        fix_clock_and_threads(1);
        std::vector<cv::Rect> sprites;
        ob.scene = scene_index(sprites);
        auto proto = std::make_unique<tracker_prototype_vex_jpf>();
        proto->init(kParticles * 36);
        set_global_parameters(*proto->m_global, ob.scene);
        proto->m_subset_length = kParticles;
        proto->configure_interaction(kParticles);
        proto->m_interaction_iterations = 5000;
        proto->m_potential.type = 1;
        proto->m_potential.sharpness = proto->m_potential.base_sharpness = 4.0;
        proto->m_adaptive_sharpness = 0;
        proto->m_parameters[0] = 0.5;
        proto->set_algorithm_type(1);
        for (const cv::Rect& s : sprites) {
            ob.target_boxes.push_back(target_box(s));
            shared_support::add_target(*proto, target_box(s));
        }
        for (int step = 0; step < 6; ++step) proto->process_samples(0, -1);
        for (auto* r : proto->m_target_records) {
            std::vector<cv::Rect> b;
            for (int i = 0; i < r->particle_count; ++i) b.push_back(proto->m_sample_buf[r->start_index + i].box);
            ob.boxes.push_back(b);
        }
        ob.noise.create(ob.scene.size(), CV_8UC1);
        cv::RNG rng(99);
        rng.fill(ob.noise, cv::RNG::UNIFORM, 0, kColours);
        platform::reset_clock();
        return ob;
    }();
    return o;
}

void cached_observation(benchmark::State& state, bool random_colours, int halves) {
    const Observation& o = observation();
    const cv::Mat& image = random_colours ? o.noise : o.scene;
    const int saved = colour_model_halves;
    colour_model_halves = halves;
    set_processor_count(1);
    std::vector<target_colour_model> models(o.target_boxes.size());
    for (std::size_t t = 0; t < models.size(); ++t) {
        const cv::Rect& b = o.target_boxes[t];
        models[t].init_colour_model(kColours);
        models[t].make_colour_model(image, b.x, b.y, b.width, b.height);
    }
    std::vector<uint32_t> counts(kSparseCountBins, 0);
    box_likelihood_cache& cache = box_likelihood_cache::of_this_thread();
    for (auto _ : state) {
        float sum = 0.f;
        for (std::size_t t = 0; t < models.size(); ++t) {
            cache.start();
            for (const cv::Rect& b : o.boxes[t])
                sum += cache.get(models[t].colour_model, models[t].thread_histograms[0], image, b, counts.data());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kParticles * int64_t(models.size()));
    colour_model_halves = saved;
    set_processor_count(0);
}

void BM_cached_observation(benchmark::State& state) { cached_observation(state, false, 0); }
void BM_cached_observation_halves(benchmark::State& state) { cached_observation(state, false, 1); }
void BM_cached_observation_random_colours(benchmark::State& state) { cached_observation(state, true, 0); }
void BM_cached_observation_random_colours_halves(benchmark::State& state) { cached_observation(state, true, 1); }

// Peer: the library's histogram of every box, normalised to sum 1, compared
// with the target's model by its Bhattacharyya distance.
void BM_calcHist_compareHist(benchmark::State& state) {
    const Observation& o = observation();
    const int channels[] = {0};
    const int size[] = {kColours};
    const float range[] = {0.f, static_cast<float>(kColours)};
    const float* ranges[] = {range};
    std::vector<cv::Mat> models(o.target_boxes.size());
    for (std::size_t t = 0; t < models.size(); ++t) {
        cv::Mat roi = o.scene(o.target_boxes[t]);
        cv::calcHist(&roi, 1, channels, cv::Mat(), models[t], 1, size, ranges);
        cv::normalize(models[t], models[t], 1.0, 0.0, cv::NORM_L1);
    }
    const cv::Rect inside(0, 0, o.scene.cols, o.scene.rows);
    cv::Mat hist;
    for (auto _ : state) {
        float sum = 0.f;
        for (std::size_t t = 0; t < models.size(); ++t)
            for (const cv::Rect& b : o.boxes[t]) {
                cv::Mat box = o.scene(b & inside);
                cv::calcHist(&box, 1, channels, cv::Mat(), hist, 1, size, ranges);
                cv::normalize(hist, hist, 1.0, 0.0, cv::NORM_L1);
                sum +=
                    static_cast<float>(std::exp(-20.0 * cv::compareHist(models[t], hist, cv::HISTCMP_BHATTACHARYYA)));
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kParticles * int64_t(models.size()));
}

BENCHMARK(BM_cached_observation)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_cached_observation_halves)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_cached_observation_random_colours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_cached_observation_random_colours_halves)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_calcHist_compareHist)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::run_beside_peer(
        argc, argv, "BM_calcHist_compareHist",
        {"BM_cached_observation", "BM_cached_observation_halves", "BM_cached_observation_random_colours",
         "BM_cached_observation_random_colours_halves"},
        " per step's boxes");
}
