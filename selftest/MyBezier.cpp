/*
 * Samples a cubic curve at equal steps of t and joins the rounded samples with line segments. The
 * control points and the segment count must be set before draw_curve runs, which draw_until_escape
 * does once ahead of its loop. That loop repaints the same chain and polls the keyboard for 10 ms
 * per turn.
 */
#include "selftest/MyBezier.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "selftest/selftest.h"

// The four weights sum to 1; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125, which puts the
// demo's points at (350, 435).
cv::Point MyBezier::curve_point(float t) const {
    const float u = 1.0f - t;
    const float b0 = u * u * u;
    const float b1 = 3.0f * t * u * u;
    const float b2 = 3.0f * t * t * u;
    const float b3 = t * t * t;
    const float x = b0 * m_points[0].x + b1 * m_points[1].x + b2 * m_points[2].x + b3 * m_points[3].x;
    const float y = b0 * m_points[0].y + b1 * m_points[1].y + b2 * m_points[2].y + b3 * m_points[3].y;
    return cv::Point(cvRound(x), cvRound(y));
}

void MyBezier::draw_curve(cv::Mat& image) {
    cv::Point previous = curve_point(0.0f);
    m_segment_index = 1;
    // With zero segments the test already fails at index 1, so the division by m_segments is not
    // reached.
    while (m_segment_index >= 0 && m_segment_index <= m_segments) {
        const float t = float(double(m_segment_index) / double(m_segments));
        const cv::Point p = curve_point(t);
        cv::line(image, previous, p, cv::Scalar(0, 255, 230), 1, 8);
        previous = p;
        ++m_segment_index;
    }
    m_segment_index = -1;
}

int MyBezier::draw_until_escape() {
    m_image.create(600, 800, CV_8UC3);
    create(kWindowName, 0, 0);
    m_image.setTo(cv::Scalar::all(0));
    m_points[0] = {200, 200};
    m_points[1] = {300, 500};
    m_points[2] = {400, 560};
    m_points[3] = {500, 100};
    m_segments = 20;
    for (;;) {
        draw_curve(m_image);
        show_image(m_image);
        const int key = wait_key(10);
        if (key == 27 || !window_exists()) break;
    }
    return 1;
}

int MyBezier::run() { return draw_until_escape(); }

void bezier_demo() {
    MyBezier window;
    window.draw_until_escape();
}
