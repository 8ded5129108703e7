#pragma once
// Extended rectangle: the box plus its derived values, written together.
#include <algorithm>

#include <opencv2/core/types.hpp>

struct CvRectEx {
    int x = 0, y = 0, width = 0, height = 0;
    int area = 0;
    int right = 0;   // x + width - 1 (inclusive)
    int bottom = 0;  // y + height - 1 (inclusive)
    float cx = 0.f, cy = 0.f;

    CvRectEx() = default;
    CvRectEx(int x_, int y_, int w_, int h_) { set(x_, y_, w_, h_); }

    // Sets the box and every derived field.
    void set(int x_, int y_, int w_, int h_) {
        x = x_;
        y = y_;
        width = w_;
        height = h_;
        area = w_ * h_;
        // Summed in 64 bits: x + width may pass INT_MAX although the inclusive
        // corner x + width - 1 still fits (readers check that the corner fits).
        right = static_cast<int>(static_cast<long long>(x_) + w_ - 1);
        bottom = static_cast<int>(static_cast<long long>(y_) + h_ - 1);
        cx = static_cast<float>(x_) + static_cast<float>(w_ - 1) * 0.5f;
        cy = static_cast<float>(y_) + static_cast<float>(h_ - 1) * 0.5f;
    }
    void set(const cv::Rect& r) { set(r.x, r.y, r.width, r.height); }
    cv::Rect rect() const { return cv::Rect(x, y, width, height); }

    // Pixels this box shares with another (inclusive corners); 0 when disjoint.
    int overlap_area(const CvRectEx& other) const {
        int w = std::min(right, other.right) - std::max(x, other.x) + 1;
        int h = std::min(bottom, other.bottom) - std::max(y, other.y) + 1;
        return (w >= 1 && h >= 1) ? w * h : 0;
    }
};

// Overlap area with inclusive corners; 0 when the boxes do not overlap.
inline int overlap_area(const CvRectEx& a, const CvRectEx& b) { return a.overlap_area(b); }

// The box around the boxes (`rect`) of particles p[0..n-1], n >= 1: p[0]'s box
// with its corners (x, y, right, bottom) widened to take in the others; the
// other fields stay p[0]'s.
template <class Particle>
void cover_particle_boxes(CvRectEx& box, const Particle* p, int n) {
    box = p[0].rect;
    for (int i = 1; i < n; ++i) {
        box.x = std::min(box.x, p[i].rect.x);
        box.y = std::min(box.y, p[i].rect.y);
        box.right = std::max(box.right, p[i].rect.right);
        box.bottom = std::max(box.bottom, p[i].rect.bottom);
    }
}
