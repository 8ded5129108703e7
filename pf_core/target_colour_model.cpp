/*
 * Builds colour histograms of boxes in a colour-index image and turns their distance from a
 * target's model into a likelihood. init_colour_model has to run first, since it sizes the models
 * and creates the work sets; make_colour_model then fills the model from the target's box, and
 * box_likelihood counts a candidate box into a work set and compares the two. In the half-box
 * layout the bottom and top histograms are views into the bins of a larger owner, so anything
 * counted through a view lands in the owner. Copying therefore has to re-point the views, which
 * rebind_view does. The halves switch and the processor count are globals shared by all targets.
 */
#include "pf_core/target_colour_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/threads.h"

int colour_model_halves = 1;
int processor_count = 1;

namespace {

int fixed_processor_count = 0;  // 0: take platform::thread_count()

// Points view at the same stretch of owner that from_view shows of from_owner.
void rebind_view(CvColourHistogram& view, const CvColourHistogram& from_view, const CvColourHistogram& from_owner,
                 const CvColourHistogram& owner) {
    if (!view.m_is_view) return;
    view.m_extra = nullptr;
    if (from_view.m_bins && from_owner.m_bins && owner.m_bins) {
        // The distance from the source owner's first bin is what carries over, not the address.
        // With n = 8 the bottom view sits at offset 8, and 8 + 8 <= 16 passes the range check.
        const std::ptrdiff_t offset = from_view.m_bins - from_owner.m_bins;
        if (offset >= 0 && offset + view.m_length <= owner.m_length) {
            view.m_bins = owner.m_bins + offset;
            return;
        }
    }
    // A view that cannot be placed is left null rather than pointing into the source's storage,
    // which the copy does not own.
    view.m_bins = nullptr;
}

// Makes an unsized member a view, sizes it to n and points it at owner's bins
// from first on. Members that own storage are left alone.
void attach_view(CvColourHistogram& view, CvColourHistogram& owner, int n, int first) {
    // A repeated init finds a length already set but the view flag still on, so the view is
    // pointed again at the owner's current bins.
    if (view.m_length == 0) view.m_is_view = true;
    if (n >= 1) view.init0(n);
    if (view.m_is_view) {
        view.m_bins = (owner.m_bins && first + view.m_length <= owner.m_length) ? owner.m_bins + first : nullptr;
        view.m_extra = nullptr;
    }
}

// With the switch clear the views hold nothing; a view left from an earlier
// half-box layout would point into storage that is about to be replaced.
void detach_view(CvColourHistogram& view) {
    if (!view.m_is_view) return;
    view.m_bins = nullptr;
    view.m_extra = nullptr;
    // Length 0 puts the member back in the unsized state that attach_view looks for.
    view.m_length = 0;
}

// Equal bins, then normalised, so a target that is sized but not yet modelled already passes the
// flag check in colour_likelihood. A length below 1 keeps the current size and only refills the
// bins.
void init_uniform(CvColourHistogram& h, int length) {
    if (length >= 1) h.init0(length);
    h.fill(1.0f);
    h.normalize();
}

}  // namespace

void set_processor_count(int n) {
    fixed_processor_count = n >= 1 ? n : 0;
    // Takes effect at once, but existing targets keep their number of work sets until their next
    // init_colour_model; observe caps its threads to that number.
    if (n >= 1) processor_count = n;
}

// ---- histogram_triple ------------------------------------------------------

histogram_triple::histogram_triple(const histogram_triple& other)
    : whole(other.whole), bottom(other.bottom), top(other.top) {
    // Runs after whole has been copied, because the new addresses are taken from whole's own bins.
    rebind_view(bottom, other.bottom, other.whole, whole);
    rebind_view(top, other.top, other.whole, whole);
}

// Being noexcept lets std::vector move the triples when thread_histograms grows, instead of
// copying and rebinding each one.
histogram_triple::histogram_triple(histogram_triple&& other) noexcept
    : whole(std::move(other.whole)), bottom(std::move(other.bottom)), top(std::move(other.top)) {
    // The block moved with whole, so the views' pointers stay valid.
}

histogram_triple& histogram_triple::operator=(const histogram_triple& other) {
    if (this != &other) {
        whole = other.whole;
        bottom = other.bottom;
        top = other.top;
        rebind_view(bottom, other.bottom, other.whole, whole);
        rebind_view(top, other.top, other.whole, whole);
    }
    return *this;
}

histogram_triple& histogram_triple::operator=(histogram_triple&& other) noexcept {
    if (this != &other) {
        whole = std::move(other.whole);
        bottom = std::move(other.bottom);
        top = std::move(other.top);
    }
    return *this;
}

// ---- box histogram and likelihood ------------------------------------------

void box_histogram(histogram_triple& set, const cv::Mat& index_image, int x, int y, int width, int height) {
    if (!colour_model_halves) {
        set.whole.calc(index_image, x, y, width, height);
    } else {
        // lrint rounds halves to even in the default rounding mode: height 5 gives 2 top rows and
        // 3 bottom rows, height 7 gives 4 and 3. Taking the bottom as height - top keeps each row
        // counted exactly once.
        const int top = static_cast<int>(std::lrint(static_cast<double>(height) * 0.5));
        set.whole.calc(index_image, x, y, width, top);
        set.bottom.calc(index_image, x, y + top, width, height - top);
    }
    // Normalised once over the owner, so both halves share a single scale and their relative
    // weight is kept.
    set.whole.normalize();
}

float colour_likelihood(const CvColourHistogram& model, const histogram_triple& set) {
    if (model.m_normalized != 1 || set.whole.m_normalized != 1) return 0.f;
    // Distance 0 gives 1, 0.1 gives about 0.135 and 0.5 about 0.00005.
    return static_cast<float>(std::exp(-20.0 * model.distance_from_2nn(set.whole)));
}

// ---- target_colour_model ---------------------------------------------------

void target_colour_model::rebind_views(const target_colour_model& from) {
    // Covers the four model views only; the work sets rebind theirs in histogram_triple's own copy
    // operations.
    rebind_view(colour_model_bottom, from.colour_model_bottom, from.colour_model, colour_model);
    rebind_view(colour_model_top, from.colour_model_top, from.colour_model, colour_model);
    rebind_view(second_model_bottom, from.second_model_bottom, from.second_model, second_model);
    rebind_view(second_model_top, from.second_model_top, from.second_model, second_model);
}

target_colour_model::target_colour_model(const target_colour_model& other)
    : colour_model(other.colour_model),
      colour_model_bottom(other.colour_model_bottom),
      colour_model_top(other.colour_model_top),
      second_model(other.second_model),
      second_model_bottom(other.second_model_bottom),
      second_model_top(other.second_model_top),
      thread_histograms(other.thread_histograms) {
    rebind_views(other);
}

// No rebinding is needed here: bins move with their owners, and moving the vector hands over its
// whole buffer.
target_colour_model::target_colour_model(target_colour_model&& other) noexcept
    : colour_model(std::move(other.colour_model)),
      colour_model_bottom(std::move(other.colour_model_bottom)),
      colour_model_top(std::move(other.colour_model_top)),
      second_model(std::move(other.second_model)),
      second_model_bottom(std::move(other.second_model_bottom)),
      second_model_top(std::move(other.second_model_top)),
      thread_histograms(std::move(other.thread_histograms)) {}

target_colour_model& target_colour_model::operator=(const target_colour_model& other) {
    if (this != &other) {
        // Work sets first: their views must not outlive their owners.
        thread_histograms = other.thread_histograms;
        colour_model = other.colour_model;
        colour_model_bottom = other.colour_model_bottom;
        colour_model_top = other.colour_model_top;
        second_model = other.second_model;
        second_model_bottom = other.second_model_bottom;
        second_model_top = other.second_model_top;
        rebind_views(other);
    }
    return *this;
}

target_colour_model& target_colour_model::operator=(target_colour_model&& other) noexcept {
    if (this != &other) {
        thread_histograms = std::move(other.thread_histograms);
        colour_model = std::move(other.colour_model);
        colour_model_bottom = std::move(other.colour_model_bottom);
        colour_model_top = std::move(other.colour_model_top);
        second_model = std::move(other.second_model);
        second_model_bottom = std::move(other.second_model_bottom);
        second_model_top = std::move(other.second_model_top);
    }
    return *this;
}

void target_colour_model::init_colour_model(int n) {
    processor_count = fixed_processor_count >= 1 ? fixed_processor_count : platform::thread_count();
    // At least one work set must exist, because make_colour_model uses set 0.
    if (processor_count < 1) processor_count = 1;

    if (colour_model_halves) {
        const int n2 = 2 * n;
        // Owners are sized before attach_view runs, since the views take their addresses from the
        // owners' bins.
        init_uniform(second_model, n2);
        init_uniform(colour_model, n2);
        attach_view(second_model_bottom, second_model, n, n);
        attach_view(second_model_top, second_model, n, 0);
        attach_view(colour_model_bottom, colour_model, n, n);
        attach_view(colour_model_top, colour_model, n, 0);
        thread_histograms.resize(static_cast<std::size_t>(processor_count));
        // Visits every set, including those kept from an earlier init, so all of them end up with
        // the current n.
        for (histogram_triple& set : thread_histograms) {
            init_uniform(set.whole, n2);
            attach_view(set.bottom, set.whole, n, n);
            attach_view(set.top, set.whole, n, 0);
        }
    } else {
        detach_view(second_model_bottom);
        detach_view(second_model_top);
        detach_view(colour_model_bottom);
        detach_view(colour_model_top);
        init_uniform(second_model, n);
        init_uniform(colour_model, n);
        thread_histograms.resize(static_cast<std::size_t>(processor_count));
        for (histogram_triple& set : thread_histograms) {
            detach_view(set.bottom);
            detach_view(set.top);
            init_uniform(set.whole, n);
        }
    }
}

int target_colour_model::make_colour_model(const cv::Mat& index_image, int x, int y, int width, int height) {
    // Called outside the passes, by the thread that owns the target: the
    // first work set, which only worker 0 (the caller) uses in a pass.
    histogram_triple* set = work_set(0);
    if (!set) return 0;
    box_histogram(*set, index_image, x, y, width, height);
    // The shorter length bounds the copy. Only bins are copied; the model keeps the normalised
    // flag that init_colour_model gave it.
    const int n = std::min(colour_model.m_length, set->whole.m_length);
    if (n >= 1 && colour_model.m_bins && set->whole.m_bins)
        std::memcpy(colour_model.m_bins, set->whole.m_bins, sizeof(float) * static_cast<std::size_t>(n));
    return 1;
}

// Each call overwrites work set t, so two threads must never pass the same t at once. The model is
// only read and can be shared.
float target_colour_model::box_likelihood(int t, const cv::Mat& index_image, const cv::Rect& box) {
    histogram_triple* set = work_set(t);
    if (!set) return 0.f;
    box_histogram(*set, index_image, box.x, box.y, box.width, box.height);
    return colour_likelihood(colour_model, *set);
}
