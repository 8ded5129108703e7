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
