#pragma once
// A text font of OpenCV's vector (Hershey) faces, as the windows and the text
// window keep it: face, scales, shear, thickness and line type. cv::putText
// has one scale for both directions; the horizontal scale is used (every font
// of the program has equal scales). Shear is kept but not drawn.
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

struct CVWinFont {
    int face = cv::FONT_HERSHEY_PLAIN;  // 1
    double hscale = 1.0;
    double vscale = 1.0;
    double shear = 0.0;
    int thickness = 1;
    int line_type = 8;

    static CVWinFont make(int face, double hscale, double vscale, double shear, int thickness, int line_type) {
        CVWinFont f;
        f.face = face;
        f.hscale = hscale;
        f.vscale = vscale;
        f.shear = shear;
        f.thickness = thickness;
        f.line_type = line_type;
        return f;
    }

    // Width and height (above the baseline) of the text.
    cv::Size text_size(const std::string& text, int* baseline = nullptr) const {
        int base = 0;
        cv::Size size = cv::getTextSize(text, face, hscale, thickness, &base);
        if (baseline) *baseline = base;
        return size;
    }

    // Draws the text with its baseline's left end at origin.
    void put(const cv::Mat& image, const std::string& text, cv::Point origin, const cv::Scalar& color) const {
        cv::Mat target = image;  // header only: draws into the caller's pixels
        cv::putText(target, text, origin, face, hscale, color, thickness, line_type, false);
    }
};
