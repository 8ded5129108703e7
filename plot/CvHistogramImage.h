#pragma once
// A histogram of float bins drawn as a bar chart with OpenCV's drawing calls
// (no gnuplot) and shown in the window "Histogram Image".
//
//     CvHistogramImage chart;
//     chart.height = 120; chart.bar_width = 10;
//     chart.set_bin_count(41);
//     chart.add_to_bin(20, 1.0f);
//     chart.show();
//
// Every show() redraws the whole chart from the bins: background, nine grid
// lines at tenths of the height, then one bar per bin, bin 0 leftmost. The
// chart goes through the ui display layer (ui/display.h) that was current when
// the object was made, so tests can use a FakeDisplay.
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "ui/CvGrowableMat.h"
#include "ui/display.h"

class CvHistogramImage {
public:
    CvHistogramImage();
    ~CvHistogramImage();
    CvHistogramImage(const CvHistogramImage&) = delete;
    CvHistogramImage& operator=(const CvHistogramImage&) = delete;

    // count bins, all 0 (values held before are dropped); a count below 1
    // changes nothing.
    void set_bin_count(int count);
    // Adds the value to the bin; an index at or past the bin count is
    // ignored.
    void add_to_bin(unsigned index, float value);
    // Redraws the chart from the bins and shows it. Without bins the chart
    // drawn last is shown again (nothing when none was drawn yet). With a
    // maximum of 0 or below (all bins 0 or negative, or a fixed maximum that
    // is not positive) the chart shows the grid without bars.
    void show();

    cv::Scalar bar_colour = cv::Scalar(100, 100, 255, 0);
    cv::Scalar background_colour = cv::Scalar(220, 220, 220, 0);
    int height = 150;
    int width = 600;  // show() sets it to bin count x bar_width
    int bar_width = 4;
    float maximum = -1.0f;  // bin value drawn at full height
    int fixed_maximum = 0;  // 0: show() takes the largest bin (at least 0) as maximum
    CvGrowableMat image;    // 8-bit, 3 channels, height x width after show()
    int window_created = 0;
    std::vector<float> bins;

private:
    std::shared_ptr<ui::Display> m_screen;
};
