#pragma once
// Per-target colour model: the normalised histogram of the colour-index values
// inside a target's box (whole box, or top and bottom halves side by side),
// plus one set of work histograms per processor so that the parallel
// observation counts particle boxes without locks and without allocating.
//
// The per-target records derive from target_colour_model, so its members are
// the record's first fields: record.colour_model, record.thread_histograms,
// record.init_colour_model(n).
#include <vector>

#include <opencv2/core/mat.hpp>

#include "pf_core/CvHistogramFloat1D.h"
#include "pf_core/CvRectEx.h"
#include "platform/chunk_pool.h"

// Half-box switch, initially 1: models and work histograms hold 2n bins, the
// top half of the box in bins 0..n-1 and the bottom half in bins n..2n-1.
// 0: n bins for the whole box. Must not change while targets exist.
extern int colour_model_halves;

// Number of per-thread work sets of every target and thread count of every
// parallel part of the tracker steps. 1 at start; init_colour_model takes
// platform::thread_count() again (OMP_NUM_THREADS, else the CPUs of the
// process's affinity mask), unless set_processor_count has fixed it.
extern int processor_count;

// Fixes processor_count at n (n >= 1) for every later init_colour_model, or
// with n <= 0 returns to platform::thread_count() (processor_count is
// then left as it is until the next init_colour_model).
void set_processor_count(int n);

// One per-thread work set.
struct histogram_triple {
    CvColourHistogram whole;   // owns 2n bins (halves) or n bins
    CvColourHistogram bottom;  // view of bins n..2n-1 of whole (halves), else empty
    CvColourHistogram top;     // view of bins 0..n-1 of whole (halves), else empty

    histogram_triple() = default;
    // Copies and moves keep the views pointing into their own triple's whole.
    histogram_triple(const histogram_triple& other);
    histogram_triple(histogram_triple&& other) noexcept;
    histogram_triple& operator=(const histogram_triple& other);
    histogram_triple& operator=(histogram_triple&& other) noexcept;
};

// Colour histogram of a box into one work set, normalised; the result is the
// set's whole. With the halves switch set the top lrint(height * 0.5) rows
// go to the first half and the remaining rows, through bottom, to the second.
void box_histogram(histogram_triple& set, const cv::Mat& index_image, int x, int y, int width, int height);
inline void box_histogram(histogram_triple& set, const cv::Mat& index_image, const cv::Rect& box) {
    box_histogram(set, index_image, box.x, box.y, box.width, box.height);
}
inline void box_histogram(histogram_triple& set, const cv::Mat& index_image, const CvRectEx& box) {
    box_histogram(set, index_image, box.x, box.y, box.width, box.height);
}

// Colour likelihood of the set's whole against a model:
// float(exp(-20 * model.distance_from_2nn(whole))), or 0 when either is not
// normalised. No floor is added.
float colour_likelihood(const CvColourHistogram& model, const histogram_triple& set);

// The colour-model members of a per-target record, in record order.
struct target_colour_model {
    CvColourHistogram colour_model;
    CvColourHistogram colour_model_bottom;
    CvColourHistogram colour_model_top;
    CvColourHistogram second_model;
    CvColourHistogram second_model_bottom;
    CvColourHistogram second_model_top;
    std::vector<histogram_triple> thread_histograms;

    target_colour_model() = default;
    // Copies and moves keep every view pointing into its own record's models.
    target_colour_model(const target_colour_model& other);
    target_colour_model(target_colour_model&& other) noexcept;
    target_colour_model& operator=(const target_colour_model& other);
    target_colour_model& operator=(target_colour_model&& other) noexcept;
    // Members are destroyed in reverse order: the work sets (top, bottom,
    // whole of each), then second_model_top ... colour_model.
    ~target_colour_model() = default;

    // Sizes all members for n colours; every owned histogram becomes uniform
    // and flagged normalised; processor_count is taken again and
    // thread_histograms gets that many work sets. A member that was never
    // sized becomes a view when the halves switch is set.
    void init_colour_model(int n);

    // Work set of worker t of a pass (0: the calling thread), or null when
    // the record has none for t.
    histogram_triple* work_set(int t) {
        return (t >= 0 && t < static_cast<int>(thread_histograms.size())) ? &thread_histograms[t] : nullptr;
    }

    // Makes the model of a new target from its box: box_histogram into the
    // calling thread's work set, then its first colour_model.m_length bins are
    // copied into colour_model. 0 when the record has no work set for the thread.
    int make_colour_model(const cv::Mat& index_image, int x, int y, int width, int height);

    // Box histogram of one box in work set t and its likelihood against
    // colour_model (see colour_likelihood); 0 when there is no work set t.
    float box_likelihood(int t, const cv::Mat& index_image, const cv::Rect& box);

    // The parallel colour observation: for i = 0..n-1, store(i, L_i) with
    // L_i = box_likelihood(worker, index_image, box_of(i)). One pass of the
    // shared pool over pieces of the particles, processor_count threads
    // (never more than there are work sets); each worker uses the work set
    // of its own number, so the values do not depend on the thread count.
    template <class BoxOf, class Store>
    void observe(const cv::Mat& index_image, int n, BoxOf box_of, Store store);

private:
    void rebind_views(const target_colour_model& from);
};

template <class BoxOf, class Store>
void target_colour_model::observe(const cv::Mat& index_image, int n, BoxOf box_of, Store store) {
    if (n < 1 || thread_histograms.empty()) return;
    int threads = processor_count;
    if (threads > static_cast<int>(thread_histograms.size())) threads = static_cast<int>(thread_histograms.size());
    if (threads < 1) threads = 1;
    constexpr int kPiece = 32;  // particles per piece of the pass
    platform::run_chunks((n + kPiece - 1) / kPiece, threads, [&](int piece, int worker) {
        const int end = n - piece * kPiece < kPiece ? n : (piece + 1) * kPiece;
        for (int i = piece * kPiece; i < end; ++i) store(i, box_likelihood(worker, index_image, box_of(i)));
    });
}
