/*
 * Paints grey boxes, then the figures over them, and adds noise to the finished picture last, so
 * no box hides a figure and the noise covers everything.
 */
#include "tests/support/shared/street_frame.h"

#include <opencv2/imgproc.hpp>

namespace shared_support {

cv::Mat street_frame(cv::Size size, unsigned seed, const std::vector<StreetFigure>& figures) {
    cv::Mat frame(size, CV_8UC1, cv::Scalar(160));
    cv::RNG rng(seed);
    for (int i = 0; i < 40; ++i) {
        const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
        cv::rectangle(frame, a, a + cv::Point(rng.uniform(10, 120), rng.uniform(10, 60)),
                      cv::Scalar(rng.uniform(90, 230)), cv::FILLED);
    }
    for (const StreetFigure& f : figures) {
        const double s = f.scale;
        const cv::Point c = f.at;
        // Maps figure units to pixels from f.at: at (100, 50) with scale 2, the head centre (0,
        // 14) lands on (100, 78) with radius 18.
        auto at = [&](double x, double y) { return cv::Point(cvRound(c.x + x * s), cvRound(c.y + y * s)); };
        const cv::Scalar g(40);
        cv::circle(frame, at(0, 14), cvRound(9 * s), g, cv::FILLED, cv::LINE_AA);
        cv::ellipse(frame, at(0, 48), cv::Size(cvRound(14 * s), cvRound(24 * s)), 0, 0, 360, g, cv::FILLED,
                    cv::LINE_AA);
        cv::line(frame, at(-6, 68), at(-9, 112), g, cvRound(8 * s), cv::LINE_AA);
        cv::line(frame, at(6, 68), at(9, 112), g, cvRound(8 * s), cv::LINE_AA);
    }
    // The sum needs signed 16 bits, since the noise is negative about half the time; converting
    // back to 8 bits saturates, so 229 + 30 gives 255 instead of wrapping.
    cv::Mat noise(frame.size(), CV_16S), wide;
    rng.fill(noise, cv::RNG::NORMAL, 0, 8);
    frame.convertTo(wide, CV_16S);
    wide += noise;
    wide.convertTo(frame, CV_8U);
    return frame;
}

}  // namespace shared_support
