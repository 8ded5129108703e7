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
#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "pf_core/target_colour_model.h"

constexpr int kSparseCountBins = 512;

// colour_likelihood(model, set) after box_histogram(set, image, box).
float sparse_box_likelihood(const CvColourHistogram& model, histogram_triple& set, const cv::Mat& image,
                            const cv::Rect& box, uint32_t* counts);

// The likelihoods of the boxes one thread has weighed for one target. The
// boxes are whole pixels, so after resampling many particles of a target
// share a box; the likelihood depends only on the box, the target's model
// and the image, so a shared box gets the value computed for its first
// particle, the same float. The work set's `whole` then holds the histogram
// of the last box computed rather than of the last box asked for. Call
// start() before the first box of a target (and again whenever the model or
// the image may have changed).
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
                s.value = sparse_box_likelihood(model, set, image, box, counts);
                return s.value;
            }
            if (s.x == box.x && s.y == box.y && s.width == box.width && s.height == box.height) return s.value;
        }
        return sparse_box_likelihood(model, set, image, box, counts);
    }

private:
    static constexpr uint32_t kSlots = 1024;  // a power of two
    static constexpr uint32_t kProbes = 16;
    struct slot {
        int x = 0, y = 0, width = 0, height = 0;
        uint32_t stamp = 0;
        float value = 0.f;
    };
    slot slots_[kSlots];
    uint32_t stamp_ = 0;
};
