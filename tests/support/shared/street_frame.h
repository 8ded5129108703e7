#pragma once
// The synthetic street frame on which the pedestrian detector is checked
// (tests/analysis) and timed (bench/).
#include <vector>

#include <opencv2/core.hpp>

namespace shared_support {

// An upright dark figure of the street frame (head, body, two legs): the
// point just above its head, and its size (at 1 it is about 115 pixels tall).
struct StreetFigure {
    cv::Point at;
    double scale;
};

// A grey frame of `size`: 40 boxes of random grey on grey 160, the figures,
// then normal pixel noise of sigma 8; every random choice comes from a
// cv::RNG seeded with `seed`, so equal arguments give equal frames.
cv::Mat street_frame(cv::Size size, unsigned seed, const std::vector<StreetFigure>& figures);

}  // namespace shared_support
