// The sparse colour likelihood of particle boxes and the per-thread box cache
// against the dense definition (box_histogram, then colour_likelihood), bit
// for bit, over many boxes of the kind a target's particles form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>

#include "tracker_test_support.h"
#include "trackers/tracker_colour_observation.h"

namespace {

using namespace tracker_test;

uint32_t bits_of(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Index image of tiles of random size and value (runs along rows and
// columns), sprinkled with single pixels; values up to `top` - 1, so that
// some lie past the colour count and must not be counted.
cv::Mat tiled_image(cv::RNG& rng, int width, int height, int channels, int top) {
    cv::Mat image(height, width, CV_8UC(channels));
    for (int y = 0; y < height;) {
        const int th = rng.uniform(1, 9);
        for (int x = 0; x < width;) {
            const int tw = rng.uniform(1, 12);
            const cv::Scalar value(rng.uniform(0, top), rng.uniform(0, top));
            image(cv::Rect(x, y, tw, th) & cv::Rect(0, 0, width, height)).setTo(value);
            x += tw;
        }
        y += th;
    }
    for (int i = 0; i < width * height / 20; ++i) {
        unsigned char* p = image.ptr<unsigned char>(rng.uniform(0, height)) + rng.uniform(0, width) * channels;
        p[rng.uniform(0, channels)] = static_cast<unsigned char>(rng.uniform(0, top));
    }
    return image;
}

struct ColourCase {
    int halves;
    int channels;
    int colours;  // histogram colours; the image holds a few more values
};

class SparseAgainstDense : public ::testing::TestWithParam<ColourCase> {
protected:
    void TearDown() override {
        colour_model_halves = 1;
        set_processor_count(0);
    }
};

// For each model and each cluster of boxes (a centre anywhere, edges
// included, a box size from 1 x 1 up, odd and even heights, boxes scattered
// around the centre with now and then another size or a box twice as wide,
// a far box, an empty box; one cluster on a patch of one value, where a box
// holds 256 and more of it): the sparse value and bins of every box, and the
// cached value of every box, equal the dense ones; a box the cache computes
// for the first time leaves the dense bins in the work set. A second pass
// over the same boxes (all cached) gives the same values, and after the
// image is changed in place and start() is called, nothing of the old image
// is served.
TEST_P(SparseAgainstDense, EveryBoxGivesTheDenseValueBitForBit) {
    const ColourCase c = GetParam();
    colour_model_halves = c.halves;
    cv::RNG rng(1000 + 100 * c.halves + 10 * c.channels + c.colours);
    cv::Mat image = tiled_image(rng, 97, 71, c.channels, c.colours + 5);
    // One value over a larger patch: boxes there hold 256 and more of it.
    const cv::Rect uniform(30, 20, 40, 30);
    image(uniform).setTo(cv::Scalar(3, 3));
    record r;
    set_processor_count(2);
    r.init_colour_model(c.colours);
    ASSERT_EQ(r.thread_histograms.size(), 2u);
    histogram_triple& dense = r.thread_histograms[0];
    histogram_triple& sparse = r.thread_histograms[1];
    const int length = sparse.whole.m_length;
    std::vector<uint32_t> counts(kSparseCountBins, 0);
    auto cache = std::make_unique<box_likelihood_cache>();
    const int sizes[][2] = {{1, 1}, {11, 11}, {12, 7}, {5, 1}, {1, 6}, {17, 13}, {31, 24}, {3, 2}};

    for (int model = 0; model < 3; ++model) {
        if (model == 1) r.make_colour_model(image, 40, 30, 11, 11);  // a few colours
        if (model == 2) r.make_colour_model(image, 5, 5, 60, 50);    // most colours
        // model 0: the uniform model of init_colour_model
        for (int cluster = 0; cluster < 12; ++cluster) {
            int cx = cluster < 4 ? (cluster % 2 ? image.cols - 2 : 1) : rng.uniform(0, image.cols);
            int cy = cluster < 4 ? (cluster / 2 ? image.rows - 3 : 0) : rng.uniform(0, image.rows);
            if (cluster == 9) cx = uniform.x + uniform.width / 2, cy = uniform.y + uniform.height / 2;
            const int* wh = sizes[cluster % 8];
            const double spread = 1.0 + cluster % 5;
            std::vector<cv::Rect> boxes;
            for (int i = 0; i < 250; ++i) {
                int w = wh[0], h = wh[1];
                if (i % 17 == 5) w += rng.uniform(-1, 3), h += rng.uniform(-1, 3);
                if (i % 23 == 9) w = 2 * w + 2;  // a part of 256 bytes or more among small ones
                int x = cx - w / 2 + static_cast<int>(std::lround(rng.gaussian(spread)));
                int y = cy - h / 2 + static_cast<int>(std::lround(rng.gaussian(spread)));
                if (i % 53 == 40) x = rng.uniform(-20, image.cols + 5), y = rng.uniform(-20, image.rows + 5);
                if (i % 97 == 90) x = image.cols + 3;  // nothing of it inside the image
                if (i % 89 == 88) w = 0;
                boxes.push_back({x, y, w, h});
            }
            for (int round = 0; round < 2; ++round) {
                if (round == 1) {
                    // The same memory, other pixels.
                    const cv::Mat other = tiled_image(rng, image.cols, image.rows, c.channels, c.colours + 5);
                    other.copyTo(image);
                    image(uniform).setTo(cv::Scalar(3, 3));
                }
                cache->start();
                std::set<std::tuple<int, int, int, int>> seen;
                for (int pass = 0; pass < 2; ++pass)
                    for (const cv::Rect& b : boxes) {
                        box_histogram(dense, image, b);
                        const float expected = colour_likelihood(r.colour_model, dense);
                        const std::vector<float> bins(dense.whole.m_bins, dense.whole.m_bins + length);
                        const bool first = seen.insert({b.x, b.y, b.width, b.height}).second;
                        const float cached = cache->get(r.colour_model, sparse, image, b, counts.data());
                        ASSERT_EQ(bits_of(cached), bits_of(expected))
                            << "model " << model << " cluster " << cluster << " round " << round << " box " << b;
                        if (first) {
                            ASSERT_EQ(std::memcmp(sparse.whole.m_bins, bins.data(), sizeof(float) * length), 0)
                                << "model " << model << " cluster " << cluster << " round " << round << " box " << b;
                            ASSERT_EQ(sparse.whole.m_normalized, 1);
                        }
                        if (pass == 0 && b.x % 4 == 0) {
                            const float direct = sparse_box_likelihood(r.colour_model, sparse, image, b, counts.data());
                            ASSERT_EQ(bits_of(direct), bits_of(expected)) << "box " << b;
                            ASSERT_EQ(std::memcmp(sparse.whole.m_bins, bins.data(), sizeof(float) * length), 0)
                                << "box " << b;
                        }
                    }
                ASSERT_EQ(std::count(counts.begin(), counts.end(), 0u), kSparseCountBins);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SparseAgainstDense,
                         ::testing::Values(ColourCase{0, 1, 10}, ColourCase{1, 1, 10}, ColourCase{0, 2, 10},
                                           ColourCase{1, 2, 10}, ColourCase{0, 1, 45}, ColourCase{1, 1, 45},
                                           ColourCase{1, 2, 45}, ColourCase{0, 1, 120}, ColourCase{1, 1, 120},
                                           ColourCase{0, 1, 251}, ColourCase{1, 1, 251}),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                             return "halves" + std::to_string(info.param.halves) + "_channels" +
                                    std::to_string(info.param.channels) + "_colours" +
                                    std::to_string(info.param.colours);
                         });

}  // namespace
