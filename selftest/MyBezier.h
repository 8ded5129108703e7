#pragma once
// Demonstration window: a cubic Bezier curve through four control points,
// drawn as a chain of straight segments and redrawn until Esc.
#include <opencv2/core.hpp>

#include "ui/CVWinEx.h"

class MyBezier : public CVWinEx {
public:
    static constexpr const char* kWindowName = "贝塞尔曲线";

    MyBezier() = default;
    ~MyBezier() override = default;

    // Draws the curve into the image as m_segments lines from P0 to P3;
    // nothing with fewer than one segment.
    void draw_curve(cv::Mat& image);
    // The curve point at t, taken to the nearest pixel.
    cv::Point curve_point(float t) const;
    // Window, image, points and 20 segments; draws and shows until Esc (or
    // until the window is closed). Returns 1.
    int draw_until_escape();
    // The worker-thread body: the same loop.
    int run() override;

    cv::Point2f m_points[4];
    int m_segments = 50;
    int m_segment_index = -1;
    cv::Mat m_image;
};
