/*
 * Checks how a colour model lays out its histograms, splits a box into upper and lower halves,
 * scores boxes against a reference and survives copying. Tests set the global switches first,
 * because init_colour_model reads them to choose the bin count and to make one set of work
 * histograms per processor. make_colour_model then learns the reference from a box, and
 * box_histogram, box_likelihood or observe fill a work set and compare it with that reference. The
 * half histograms are views into the bins of a whole one, so the tests keep checking that they
 * point into the right storage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pf_core/target_colour_model.h"
#include "platform/threads.h"
#include "tests/support/scoped_threads.h"

namespace {

// Restores the process-wide switches after each test.
class ColourModel : public ::testing::Test {
protected:
    void SetUp() override {
        saved_halves_ = colour_model_halves;
        saved_count_ = processor_count;
    }
    void TearDown() override {
        colour_model_halves = saved_halves_;
        // Zero lifts any fixed count, so that later models follow the thread count again. The
        // saved processor_count is put back last, after the setter has run.
        set_processor_count(0);
        processor_count = saved_count_;
    }

private:
    int saved_halves_ = 1;
    int saved_count_ = 1;
};

float sum_of(const CvColourHistogram& h) {
    float s = 0.f;
    for (int i = 0; i < h.m_length; ++i) s += h.m_bins[i];
    return s;
}

// Both parts matter: a histogram of length zero that still held a pointer into old bins would not
// count as empty.
bool is_empty(const CvColourHistogram& h) { return h.m_length == 0 && h.m_bins == nullptr; }

// Random index image of values below n, one or two channels, fixed seed.
cv::Mat random_index_image(int rows, int cols, int channels, int n, unsigned seed) {
    cv::Mat img(rows, cols, CV_MAKETYPE(CV_8U, channels));
    cv::RNG rng(seed);
    for (int r = 0; r < rows; ++r) {
        uchar* p = img.ptr<uchar>(r);
        // The upper bound of uniform is exclusive, so every value is a valid bin index from 0 to n
        // - 1. Channels are interleaved, hence cols * channels bytes per row.
        for (int i = 0; i < cols * channels; ++i) p[i] = static_cast<uchar>(rng.uniform(0, n));
    }
    return img;
}

}  // namespace

TEST_F(ColourModel, HalvesSwitchSetGivesTwoNBinsAndViews) {
    colour_model_halves = 1;
    set_processor_count(3);
    target_colour_model m;
    m.init_colour_model(10);

    EXPECT_EQ(processor_count, 3);
    for (const CvColourHistogram* h : {&m.colour_model, &m.second_model}) {
        ASSERT_EQ(h->m_length, 20);
        EXPECT_FALSE(h->m_is_view);
        EXPECT_EQ(h->m_normalized, 1);
        // A fresh model is flat: each of the 20 bins holds 1/20, so it counts as normalised before
        // any image has been read.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(h->m_bins[i], 1.0f * (1.0f / 20.0f)) << i;
    }
    // `first` is the bin of the owner at which the view must start: the top half covers bins 0 to
    // 9, the bottom half bins 10 to 19.
    struct View {
        const CvColourHistogram* view;
        const CvColourHistogram* owner;
        int first;
    } views[] = {
        {&m.colour_model_top, &m.colour_model, 0},
        {&m.colour_model_bottom, &m.colour_model, 10},
        {&m.second_model_top, &m.second_model, 0},
        {&m.second_model_bottom, &m.second_model, 10},
    };
    for (const auto& v : views) {
        EXPECT_TRUE(v.view->m_is_view);
        EXPECT_EQ(v.view->m_length, 10);
        EXPECT_EQ(v.view->m_bins, v.owner->m_bins + v.first);
        // A view borrows its owner's bins and has no block of its own, so there is nothing for it
        // to free.
        EXPECT_EQ(v.view->m_block, nullptr);
    }

    // One set per processor, each with its own bins, so that threads can fill histograms without
    // sharing memory.
    ASSERT_EQ(m.thread_histograms.size(), 3u);
    for (const histogram_triple& set : m.thread_histograms) {
        ASSERT_EQ(set.whole.m_length, 20);
        EXPECT_EQ(set.whole.m_normalized, 1);
        EXPECT_EQ(set.whole.m_bins[19], 0.05f);
        EXPECT_EQ(set.top.m_bins, set.whole.m_bins);
        EXPECT_EQ(set.bottom.m_bins, set.whole.m_bins + 10);
        EXPECT_EQ(set.bottom.m_length, 10);
    }
}

TEST_F(ColourModel, HalvesSwitchClearGivesNBinsAndEmptyViews) {
    colour_model_halves = 0;
    set_processor_count(2);
    target_colour_model m;
    m.init_colour_model(10);

    ASSERT_EQ(m.colour_model.m_length, 10);
    ASSERT_EQ(m.second_model.m_length, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(m.colour_model.m_bins[i], 1.0f * (1.0f / 10.0f));
    // Without halves the views must be fully empty, with no length and no pointer, rather than
    // cover part of the ten bins.
    for (const CvColourHistogram* v :
         {&m.colour_model_bottom, &m.colour_model_top, &m.second_model_bottom, &m.second_model_top})
        EXPECT_TRUE(is_empty(*v));
    ASSERT_EQ(m.thread_histograms.size(), 2u);
    for (const histogram_triple& set : m.thread_histograms) {
        EXPECT_EQ(set.whole.m_length, 10);
        EXPECT_TRUE(is_empty(set.top));
        EXPECT_TRUE(is_empty(set.bottom));
    }
}

TEST_F(ColourModel, ProcessorCountFollowsTheThreadCountUnlessFixed) {
    const char* saved = std::getenv("OMP_NUM_THREADS");
    // Copied into a string because the pointer from getenv may become invalid once the variable is
    // changed below.
    const std::string saved_value = saved ? saved : "";
    target_colour_model m;
    set_processor_count(0);
    processor_count = 1;
    unsetenv("OMP_NUM_THREADS");
    m.init_colour_model(5);
    EXPECT_EQ(processor_count, platform::affinity_cpu_count());
    EXPECT_EQ(m.thread_histograms.size(), static_cast<size_t>(platform::affinity_cpu_count()));

    // OMP_NUM_THREADS limits it, and the fixed count overrides both.
    setenv("OMP_NUM_THREADS", "3", 1);
    m.init_colour_model(5);
    EXPECT_EQ(processor_count, 3);
    EXPECT_EQ(m.thread_histograms.size(), 3u);
    set_processor_count(4);
    m.init_colour_model(5);
    EXPECT_EQ(m.thread_histograms.size(), 4u);

    // A variable that was absent is removed again, since setting it to an empty text would not be
    // the same state for later tests.
    if (saved)
        setenv("OMP_NUM_THREADS", saved_value.c_str(), 1);
    else
        unsetenv("OMP_NUM_THREADS");
}

TEST_F(ColourModel, NoColoursLeavesEmptyNormalisedHistograms) {
    for (int halves : {0, 1}) {
        colour_model_halves = halves;
        set_processor_count(2);
        target_colour_model m;
        m.init_colour_model(0);
        // Zero colours give zero bins with either switch, as twice nothing is still nothing, yet
        // the histogram still counts as normalised.
        EXPECT_EQ(m.colour_model.m_length, 0);
        EXPECT_EQ(m.colour_model.m_normalized, 1);
        ASSERT_EQ(m.thread_histograms.size(), 2u);
        EXPECT_EQ(m.thread_histograms[0].whole.m_normalized, 1);
        // With no bins there is no overlap to measure, so the distance is the full 1.0 and not 0,
        // which would read as a perfect match.
        EXPECT_EQ(m.colour_model.distance_from_2nn(m.thread_histograms[0].whole), 1.0);
        cv::Mat img(8, 8, CV_8UC1, cv::Scalar(0));
        // The pixels hold 0, for which no bin exists. The box must still be scored, and a distance
        // of 1 gives exp(-20), about 2e-9.
        EXPECT_FLOAT_EQ(m.box_likelihood(0, img, cv::Rect(0, 0, 4, 4)), std::exp(-20.f));
    }
}

TEST_F(ColourModel, BoxSplitsIntoTopAndBottomHalves) {
    // Every pixel of row r holds the value r, so bin r of the top half (or
    // n + r of the bottom half) counts the row's pixels.
    const int n = 10, width = 3;
    cv::Mat img(10, 6, CV_8UC1);
    for (int r = 0; r < img.rows; ++r) img.row(r).setTo(r);
    colour_model_halves = 1;
    set_processor_count(1);
    target_colour_model m;
    m.init_colour_model(n);
    histogram_triple& set = m.thread_histograms[0];

    // The top half gets half the height, with ties going to the even number: 5 / 2 = 2.5 gives 2,
    // 7 / 2 = 3.5 gives 4, and 1 / 2 = 0.5 gives 0, so a single row falls wholly in the bottom
    // half. Plain integer division would fail at height 7.
    struct Case {
        int height, top_rows;
    } cases[] = {{4, 2}, {5, 2}, {7, 4}, {1, 0}, {2, 1}, {6, 3}};
    for (const auto& c : cases) {
        // The same work set serves every case, so old counts must be cleared: going from height 7
        // to height 1 would otherwise leave bins filled. The box starts at y = 0, which makes its
        // row numbers equal the pixel values.
        box_histogram(set, img, 1, 0, width, c.height);
        EXPECT_EQ(set.whole.m_normalized, 1);
        EXPECT_NEAR(sum_of(set.whole), 1.f, 1e-6) << c.height;
        for (int r = 0; r < n; ++r) {
            // At height 5, rows 0 and 1 fill bins 0 and 1, and rows 2 to 4 fill bins 12 to 14. For
            // rows below the box both flags are false, so their bins must be zero.
            const bool in_top = r < c.top_rows;
            const bool in_bottom = r >= c.top_rows && r < c.height;
            EXPECT_EQ(set.whole.m_bins[r] > 0.f, in_top) << "height " << c.height << " row " << r;
            EXPECT_EQ(set.whole.m_bins[n + r] > 0.f, in_bottom) << "height " << c.height << " row " << r;
        }
    }
}

TEST_F(ColourModel, OneColourBoxGivesDistanceZero) {
    // A box holding only the value 3 (one or two channels, either switch):
    // the model has all its mass in bin 3 (top half) and n + 3 (bottom half),
    // and a particle box with the same content elsewhere gives distance 0.
    const int n = 10;
    for (int channels : {1, 2}) {
        for (int halves : {0, 1}) {
            colour_model_halves = halves;
            set_processor_count(2);
            cv::Mat img = random_index_image(60, 80, channels, n, 7);
            // Two equal patches of 3 are stamped on the random image, one to learn from and one to
            // compare with.
            img(cv::Rect(5, 5, 12, 16)).setTo(cv::Scalar::all(3));
            img(cv::Rect(40, 30, 12, 16)).setTo(cv::Scalar::all(3));
            target_colour_model m;
            m.init_colour_model(n);
            ASSERT_EQ(m.make_colour_model(img, 5, 5, 12, 16), 1);
            EXPECT_EQ(m.colour_model.m_normalized, 1);
            if (halves) {
                // The 16 rows split into 8 and 8, so each half has 96 of the 192 pixels and
                // exactly half the mass. A second channel doubles both numbers and leaves the
                // share at 0.5.
                EXPECT_EQ(m.colour_model.m_bins[3], 0.5f);
                EXPECT_EQ(m.colour_model.m_bins[n + 3], 0.5f);
                EXPECT_NEAR(sum_of(m.colour_model), 1.f, 1e-6);
            } else {
                EXPECT_EQ(m.colour_model.m_bins[3], 1.0f);
                EXPECT_EQ(sum_of(m.colour_model), 1.0f);
            }
            // Uses the second work set, which exists because the processor count was fixed at 2
            // above.
            box_histogram(m.thread_histograms[1], img, 40, 30, 12, 16);
            EXPECT_NEAR(m.colour_model.distance_from_2nn(m.thread_histograms[1].whole), 0.0, 1e-7);
            EXPECT_NEAR(m.box_likelihood(1, img, cv::Rect(40, 30, 12, 16)), 1.0f, 2e-6f);
            // A box of other content scores lower.
            EXPECT_LT(m.box_likelihood(1, img, cv::Rect(20, 40, 12, 16)), 0.5f);
        }
    }
}

TEST_F(ColourModel, LikelihoodNeedsBothHistogramsNormalised) {
    colour_model_halves = 0;
    set_processor_count(1);
    target_colour_model m;
    m.init_colour_model(4);
    histogram_triple& set = m.thread_histograms[0];
    // Model and work set are both still flat over four bins, so their distance is 0 and the
    // likelihood is 1.
    EXPECT_FLOAT_EQ(colour_likelihood(m.colour_model, set), 1.0f);
    // Only the flag changes while the bins still match, so the zero that follows can come from the
    // flag alone. An exact 0 also differs from a poor match, which still scores at least a tiny
    // positive value.
    m.colour_model.m_normalized = 0;
    EXPECT_EQ(colour_likelihood(m.colour_model, set), 0.f);
    m.colour_model.m_normalized = 1;
    set.whole.m_normalized = 0;
    EXPECT_EQ(colour_likelihood(m.colour_model, set), 0.f);
    // Index 5 lies beyond the single work set, and the answer is 0 rather than a read past the
    // end.
    EXPECT_EQ(m.box_likelihood(5, cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), cv::Rect(0, 0, 2, 2)), 0.f);
}

TEST_F(ColourModel, LikelihoodsDoNotDependOnThreadCount) {
    const int n = 45;
    std::vector<cv::Rect> boxes;
    cv::RNG rng(12345);
    // The boxes are drawn once, so all runs score the same ones. Many cross the edge of the 160 by
    // 120 image: x runs from -10 to 149 and widths reach 39, so clipping is covered too.
    for (int i = 0; i < 600; ++i)
        boxes.emplace_back(rng.uniform(-10, 150), rng.uniform(-10, 110), rng.uniform(1, 40), rng.uniform(1, 50));

    for (int channels : {1, 2}) {
        for (int halves : {0, 1}) {
            colour_model_halves = halves;
            const cv::Mat img = random_index_image(120, 160, channels, n, 99);
            std::vector<std::vector<float>> results;
            for (int threads : {1, 4}) {
                const testing_support::scoped_threads in_force(threads);
                // Built after the thread count is in force, because init_colour_model makes its
                // work sets from the count it finds at that moment.
                target_colour_model m;
                m.init_colour_model(n);
                ASSERT_EQ(m.make_colour_model(img, 30, 20, 25, 40), 1);
                // No likelihood is negative, so an index that observe skipped keeps its -1 and
                // fails the comparison below.
                std::vector<float> l(boxes.size(), -1.f);
                // The first callback supplies the box for an index and the second receives its
                // score. Each index writes its own element, so calls from several threads need no
                // lock.
                m.observe(
                    img, static_cast<int>(boxes.size()), [&](int i) { return boxes[i]; },
                    [&](int i, float v) { l[i] = v; });
                results.push_back(l);

                // The serial computation with one work set gives the same values.
                for (size_t i = 0; i < boxes.size(); ++i) ASSERT_EQ(l[i], m.box_likelihood(0, img, boxes[i])) << i;
            }
            ASSERT_EQ(results[0].size(), results[1].size());
            // Compares the bits, which is stricter than a tolerance: sharing the work among four
            // threads must not change even the last digit.
            EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)), 0)
                << "channels " << channels << " halves " << halves;
        }
    }
}

TEST_F(ColourModel, ObservationNeverUsesMoreThreadsThanWorkSets) {
    colour_model_halves = 1;
    const testing_support::scoped_threads in_force(2);
    target_colour_model m;
    m.init_colour_model(8);
    const cv::Mat img = random_index_image(40, 40, 1, 8, 3);
    m.make_colour_model(img, 0, 0, 10, 10);
    // The loop must be bounded by the work sets that exist, as a thread numbered past them would
    // have no histogram to fill.
    processor_count = 32;  // raised after the work sets were made
    std::vector<float> l(200, -1.f);
    m.observe(
        img, 200, [](int i) { return cv::Rect(i % 30, i % 25, 10, 12); }, [&](int i, float v) { l[i] = v; });
    for (size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i], m.box_likelihood(0, img, cv::Rect(i % 30, i % 25, 10, 12)));
}

TEST_F(ColourModel, ReinitialisingKeepsShapesAndRepointsViews) {
    colour_model_halves = 1;
    set_processor_count(2);
    target_colour_model m;
    m.init_colour_model(10);
    m.init_colour_model(6);  // new storage: the views follow it
    ASSERT_EQ(m.colour_model.m_length, 12);
    EXPECT_EQ(m.colour_model_top.m_bins, m.colour_model.m_bins);
    // The offset follows the new colour count: a view kept from the first call would start at bin
    // 10 of the old storage instead of bin 6 of the new.
    EXPECT_EQ(m.colour_model_bottom.m_bins, m.colour_model.m_bins + 6);
    EXPECT_EQ(m.colour_model_bottom.m_length, 6);
    for (const histogram_triple& set : m.thread_histograms) EXPECT_EQ(set.bottom.m_bins, set.whole.m_bins + 6);

    // Clearing the switch afterwards leaves no view pointing at old storage.
    colour_model_halves = 0;
    m.init_colour_model(5);
    EXPECT_EQ(m.colour_model.m_length, 5);
    EXPECT_EQ(m.colour_model_bottom.m_bins, nullptr);
    EXPECT_EQ(m.thread_histograms[0].bottom.m_bins, nullptr);
}

TEST_F(ColourModel, CopiesKeepViewsInsideTheirOwnStorage) {
    colour_model_halves = 1;
    set_processor_count(3);
    // Held by pointer so that the original can be destroyed in the middle of the test, while both
    // copies are still in use.
    auto original = std::make_unique<target_colour_model>();
    original->init_colour_model(10);
    target_colour_model copy(*original);
    target_colour_model assigned;
    assigned = *original;
    original.reset();  // the copies must not share (or double free) its blocks

    for (target_colour_model* m : {&copy, &assigned}) {
        // Copying the view pointers as they are would leave them aimed at the original's bins, so
        // both the copy constructor and the assignment have to aim them at the new owner.
        EXPECT_EQ(m->colour_model_top.m_bins, m->colour_model.m_bins);
        EXPECT_EQ(m->colour_model_bottom.m_bins, m->colour_model.m_bins + 10);
        EXPECT_EQ(m->second_model_bottom.m_bins, m->second_model.m_bins + 10);
        ASSERT_EQ(m->thread_histograms.size(), 3u);
        for (const histogram_triple& set : m->thread_histograms) {
            EXPECT_EQ(set.top.m_bins, set.whole.m_bins);
            EXPECT_EQ(set.bottom.m_bins, set.whole.m_bins + 10);
        }
        // Reads the last of the 20 bins through the view after the original is gone; 1/20 = 0.05
        // shows that the contents were copied along with the layout.
        EXPECT_EQ(m->colour_model_bottom.m_bins[9], 0.05f);
    }
    // The two copies must not share bins with each other either.
    EXPECT_NE(copy.colour_model.m_bins, assigned.colour_model.m_bins);

    // Growing the vector of work sets moves its triples; views follow.
    set_processor_count(16);
    copy.init_colour_model(10);
    for (const histogram_triple& set : copy.thread_histograms) EXPECT_EQ(set.bottom.m_bins, set.whole.m_bins + 10);
}
