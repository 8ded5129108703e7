/*
 * Keeps float bins and paints them as a bar chart into an image, which it hands to the display
 * taken at construction. Callers set the bin count before adding values, since values for bins
 * that do not exist are dropped. Nothing is drawn until show(), which also makes the window once.
 */
#include "plot/CvHistogramImage.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

const char* const kWindowName = "Histogram Image";

}  // namespace

CvHistogramImage::CvHistogramImage() : m_screen(ui::current_display()) {}

CvHistogramImage::~CvHistogramImage() { image.release(); }

void CvHistogramImage::set_bin_count(int count) {
    if (count < 1) return;
    bins.assign(static_cast<size_t>(count), 0.0f);
}

void CvHistogramImage::add_to_bin(unsigned index, float value) {
    if (index >= bins.size()) return;
    bins[index] += value;
}

void CvHistogramImage::show() {
    if (!window_created) {
        m_screen->create_window(kWindowName);
        window_created = 1;
    }
    if (bins.empty()) {
        if (!image.empty()) m_screen->show(kWindowName, image);
        return;
    }

    width = static_cast<int>(bins.size()) * bar_width;
    if (!image.has_backing() && !image.create(1, 1, CV_8UC3, height, width)) return;
    if (!image.resize(height, width) || image.empty()) return;

    image.setTo(background_colour);

    // Grid: tenths of the height, darker and lighter in turn.
    for (int k = 10; k < 100; k += 10) {
        const int y = static_cast<int>(static_cast<float>(k) * (static_cast<float>(height) / 100.0));
        const cv::Scalar colour = (k / 10) % 2 == 1 ? cv::Scalar(70, 70, 70) : cv::Scalar(100, 100, 100);
        cv::line(image, cv::Point(0, y), cv::Point(width, y), colour, 1, cv::LINE_8);
    }

    if (!fixed_maximum) {
        // Starting at 0 keeps the maximum from going negative; a NaN bin fails the comparison and
        // is passed over.
        float largest = 0.0f;
        for (float v : bins)
            if (v > largest) largest = v;
        maximum = largest;
    }

    // Bars, over the grid. A scale needs a positive maximum; and a top far
    // outside the chart is drawn as just outside it (the drawing clips it).
    if (maximum > 0.0f) {
        const float h = static_cast<float>(height);
        for (size_t i = 0; i < bins.size(); ++i) {
            // y grows downwards: with height 150 and maximum 4, a bin of 1 gives 150 - 0.25 * 150
            // = 112.5, drawn from row 112.
            float top = h - (bins[i] / maximum) * h;
            // NaN and far-off values must be dealt with before the cast to int, which is undefined
            // for them.
            if (std::isnan(top)) continue;
            if (top < -1.0f) top = -1.0f;
            if (top > h + 1.0f) top = h + 1.0f;
            const int x0 = static_cast<int>(i) * bar_width;
            // Both corners belong to the rectangle, hence the - 1: at width 4, bar 2 covers x 8 to
            // 11.
            cv::rectangle(image, cv::Point(x0, static_cast<int>(top)), cv::Point(x0 + bar_width - 1, height),
                          bar_colour, cv::FILLED, cv::LINE_8);
        }
    }

    m_screen->show(kWindowName, image);
}
