#pragma once
// Colour likelihood of one particle box, computed sparsely.
//
// A particle box of a few hundred pixels touches only a handful of the
// histogram's bins. Zero bins add nothing to the float sum of the
// normalisation nor to the double Bhattacharyya sum, so visiting the non-zero
// bins alone, in ascending order, gives exactly the values of box_histogram
// followed by colour_likelihood, without clearing and scanning whole count
// tables for every particle. The work set's `whole` receives the same
// normalised histogram as box_histogram would leave there.
//
// `counts` is a per-thread table of kSparseCountBins zeroed entries; it is
// left zeroed again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "pf_core/target_colour_model.h"

constexpr int kSparseCountBins = 512;

// colour_likelihood(model, set) after box_histogram(set, image, box).
float sparse_box_likelihood(const CvColourHistogram& model, histogram_triple& set, const cv::Mat& image,
                            const cv::Rect& box, uint32_t* counts);

// Counts of the index values below a limit inside any rectangle of one
// region of an index image, read from a summed-area table per value present
// in the region. The table holds counts modulo 2^16 (or 2^8 when built
// narrow): the four-corner difference gives the exact count of a rectangle of
// fewer than 65536 (256) index bytes. A rectangle then costs four reads per
// eight (sixteen) values present in the region, whatever its size and however
// its pixels run.
class region_value_counts {
public:
    static constexpr int kMaxValues = 64;                    // more values present: no table
    static constexpr std::size_t kMaxTableBytes = 4u << 20;  // a larger table is not built

    void forget() { values_ = -1; }
    bool ready() const { return values_ >= 0; }
    // Builds the table of `region` (clipped to the image) for the values
    // below limit; false, and not ready, when the image is not an 8-bit one-
    // or two-channel index image, the region is empty or holds more than
    // max_values (at most kMaxValues) such values, or the table would take
    // more than kMaxTableBytes. A narrow table answers only for parts of
    // fewer than 256 index bytes, and reads twice as many values a vector.
    bool build(const cv::Mat& image, const cv::Rect& region, int limit, int max_values = kMaxValues,
               bool narrow = false);
    // The part of the box histogram_counted_box counts, when it lies inside
    // the region: appends offset + value to `entries` and the count to
    // `counts`, at position n on, for every value counted there, in
    // ascending order of value, and advances n. False, with nothing
    // appended, when the table cannot answer: another image or limit, a
    // counted part not inside the region, or too many index bytes for the
    // table's counts.
    bool count(const cv::Mat& image, int x, int y, int width, int height, int limit, int offset, uint16_t* entries,
               uint32_t* counts, int& n) const;

private:
    int values_ = -1;      // values present below limit_; -1 until built
    int lanes_ = 0;        // values_ rounded up to a whole vector
    bool narrow_ = false;  // 8-bit entries
    int limit_ = 0;
    int rx_ = 0, ry_ = 0, rw_ = 0, rh_ = 0;  // the region, in pixels
    const unsigned char* data_ = nullptr;    // the image it was built from
    std::size_t step_ = 0;
    int type_ = 0, rows_ = 0, cols_ = 0;
    unsigned char value_[kMaxValues] = {};  // the values present, ascending
    std::vector<uint16_t> table_;           // (rh_ + 1) x (rw_ + 1) x lanes_ entries (bytes when narrow_)
};

// The likelihoods of the boxes one thread has weighed for one target. The
// boxes are whole pixels, so after resampling many particles of a target
// share a box; the likelihood depends only on the box, the target's model
// and the image, so a shared box gets the value computed for its first
// particle, the same float. The work set's `whole` then holds the histogram
// of the last box computed rather than of the last box asked for. Call
// start() before the first box of a target (and again whenever the model or
// the image may have changed).
//
// The boxes of one target lie close together: once a few boxes were
// computed, their surroundings get a region_value_counts table, and every
// later box inside it is counted from the table (the same integer counts, so
// the same float) instead of pixel by pixel.
class box_likelihood_cache {
public:
    // The calling thread's cache, kept from call to call: start() forgets
    // its boxes by a new stamp, so no step allocates or clears the table.
    static box_likelihood_cache& of_this_thread() {
        static thread_local box_likelihood_cache cache;
        return cache;
    }
    void start() {
        if (++stamp_ == 0) {
            for (slot& s : slots_) s.stamp = 0;
            stamp_ = 1;
        }
        computed_ = 0;
        region_.forget();
    }
    // sparse_box_likelihood(model, set, image, box, counts), computed once
    // per box between two start() calls (a box that finds no free slot near
    // its hash is computed every time).
    float get(const CvColourHistogram& model, histogram_triple& set, const cv::Mat& image, const cv::Rect& box,
              uint32_t* counts) {
        const uint32_t h = (static_cast<uint32_t>(box.x) * 0x9E3779B1u) ^ (static_cast<uint32_t>(box.y) * 0x85EBCA77u) ^
                           (static_cast<uint32_t>(box.width) * 0xC2B2AE3Du) ^
                           (static_cast<uint32_t>(box.height) * 0x27D4EB2Fu);
        for (uint32_t probe = 0; probe < kProbes; ++probe) {
            slot& s = slots_[(h + probe) & (kSlots - 1)];
            if (s.stamp != stamp_) {
                s.x = box.x, s.y = box.y, s.width = box.width, s.height = box.height;
                s.stamp = stamp_;
                s.value = compute(model, set, image, box, counts);
                return s.value;
            }
            if (s.x == box.x && s.y == box.y && s.width == box.width && s.height == box.height) return s.value;
        }
        return compute(model, set, image, box, counts);
    }

private:
    static constexpr uint32_t kSlots = 1024;  // a power of two
    static constexpr uint32_t kProbes = 16;
    static constexpr int kSampled = 8;  // boxes computed before the table is considered
    struct slot {
        int x = 0, y = 0, width = 0, height = 0;
        uint32_t stamp = 0;
        float value = 0.f;
    };
    // sparse_box_likelihood, from the table when it can answer; decides on
    // the table after the first kSampled boxes.
    float compute(const CvColourHistogram& model, histogram_triple& set, const cv::Mat& image, const cv::Rect& box,
                  uint32_t* counts);
    void plan_region(const histogram_triple& set, const cv::Mat& image);
    slot slots_[kSlots];
    uint32_t stamp_ = 0;
    int computed_ = 0;               // boxes computed since start()
    int sampled_[kSampled][4] = {};  // their counted parts: column, row, columns, rows
    region_value_counts region_;
};
