// One colour likelihood per particle box (box histogram, normalisation and
// Bhattacharyya distance against the target's model) beside cv::calcHist with
// cv::compareHist on the same boxes. Prints medians and the ratio to the peer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_support.h"
#include "pf_core/target_colour_model.h"

namespace {

// Serves as exclusive upper bound of the random fill, bin count and histogram range alike, so
// every index from 0 to 44 has its own bin.
constexpr int kColours = 45;
constexpr int kBoxes = 200;

struct Scene {
    cv::Mat index;  // 640 x 480 colour-index image, values below kColours
    cv::Rect model_box{300, 200, 24, 48};
    std::vector<cv::Rect> boxes;  // particle boxes scattered around the target
};

const Scene& scene() {
    // Built on first use and then shared, so all three benchmarks weigh the same boxes on the same
    // image.
    static const Scene s = [] {
        Scene sc;
        cv::Mat noise(480, 640, CV_8UC1);
        cv::RNG rng(7);
        rng.fill(noise, cv::RNG::UNIFORM, 0, kColours);
        sc.index = noise;
        // Must follow the random fill, or the noise would overwrite the single-coloured target.
        sc.index(sc.model_box).setTo(12);
        for (int i = 0; i < kBoxes; ++i) {
            // Widths come out between 19 and 29 and heights between 38 and 58, so box areas vary
            // around the model's 24 x 48.
            const int w = cvRound(24 * rng.uniform(0.8, 1.2)), h = cvRound(48 * rng.uniform(0.8, 1.2));
            sc.boxes.emplace_back(300 + cvRound(rng.gaussian(6.0)), 200 + cvRound(rng.gaussian(6.0)), w, h);
        }
        return sc;
    }();
    return s;
}

void likelihood_case(benchmark::State& state, int halves) {
    const int saved = colour_model_halves;
    // Set before the model is built, so that model and likelihoods run under the same setting; the
    // saved value goes back after the loop because the variable is global.
    colour_model_halves = halves;
    set_processor_count(1);
    target_colour_model m;
    m.init_colour_model(kColours);
    const Scene& sc = scene();
    m.make_colour_model(sc.index, sc.model_box.x, sc.model_box.y, sc.model_box.width, sc.model_box.height);
    for (auto _ : state) {
        float sum = 0.f;
        for (const cv::Rect& b : sc.boxes) sum += m.box_likelihood(0, sc.index, b);
        benchmark::DoNotOptimize(sum);
    }
    // One iteration weighs all 200 boxes, so the item rate is boxes per second while the reported
    // time covers the whole set.
    state.SetItemsProcessed(state.iterations() * kBoxes);
    colour_model_halves = saved;
    set_processor_count(0);
}

void BM_colour_likelihood_whole_box(benchmark::State& state) { likelihood_case(state, 0); }
void BM_colour_likelihood_half_boxes(benchmark::State& state) { likelihood_case(state, 1); }

// Peer: the library's histogram of the box, normalised to sum 1, compared
// with the model by its Bhattacharyya distance.
void BM_calcHist_compareHist(benchmark::State& state) {
    const Scene& sc = scene();
    const int channels[] = {0};
    const int size[] = {kColours};
    // The upper bound is exclusive: 45 bins over 0 to 45 are one index wide.
    const float range[] = {0.f, static_cast<float>(kColours)};
    const float* ranges[] = {range};
    cv::Mat model, hist;
    cv::Mat roi = sc.index(sc.model_box);
    cv::calcHist(&roi, 1, channels, cv::Mat(), model, 1, size, ranges);
    // All 1152 pixels of the model box have colour 12, so that bin becomes 1 and the others stay
    // 0.
    cv::normalize(model, model, 1.0, 0.0, cv::NORM_L1);
    for (auto _ : state) {
        float sum = 0.f;
        for (const cv::Rect& b : sc.boxes) {
            // Clipped first, since OpenCV throws on a region reaching outside the image.
            cv::Mat box = sc.index(b & cv::Rect(0, 0, sc.index.cols, sc.index.rows));
            cv::calcHist(&box, 1, channels, cv::Mat(), hist, 1, size, ranges);
            cv::normalize(hist, hist, 1.0, 0.0, cv::NORM_L1);
            // Distance 0 gives 1, and 0.1 gives exp(-2), about 0.135.
            sum += static_cast<float>(std::exp(-20.0 * cv::compareHist(model, hist, cv::HISTCMP_BHATTACHARYYA)));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

// The repetitions supply the median that the reporter stores for the ratio.
BENCHMARK(BM_colour_likelihood_whole_box)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);
BENCHMARK(BM_colour_likelihood_half_boxes)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);
BENCHMARK(BM_calcHist_compareHist)->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
    // These strings must match the benchmark function names, as a name without a stored time
    // prints no ratio; below 1 means faster than the peer.
    return bench_support::run_beside_peer(argc, argv, "BM_calcHist_compareHist",
                                          {"BM_colour_likelihood_whole_box", "BM_colour_likelihood_half_boxes"},
                                          " per " + std::to_string(kBoxes) + " boxes");
}
