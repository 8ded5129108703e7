#pragma once
// The magnified inset ("peep"): a chosen region of an image, magnified and
// pasted into the top-right corner of the same image, both framed.
#include <opencv2/core.hpp>

struct peep_settings {
    int mode = 1;                    // 1: the destination is placed on first use, top-right
    float zoom = 2.0f;               // magnification
    cv::Rect src{0, 0, -1, -1};      // region to magnify; height -1: none chosen
    cv::Rect dst{0, 0, -1, -1};      // where it goes; width or height -1: not placed yet
    int border = 1;                  // frame width in pixels; 0 draws no frame
    cv::Scalar color{0, 0, 255, 0};  // frame colour (red)
    int enabled = 1;                 // switched by the experiment scripts
    int disabled = 0;                // veto (the configuration has no inset)
};

// The top-right placement for a source region magnified by zoom in a view of
// view_width columns: y 0, width and height the source's times zoom and x
// the view width less that width, the products in single precision and
// truncated towards zero.
cv::Rect peep_top_right(const cv::Rect& src, float zoom, int view_width);

// Draws the inset into view (placing the destination first when mode 1
// asks for it): frames the source region, copies it (same size) or resizes
// it with nearest-neighbour interpolation into the destination, frames the
// destination. Returns 1 when an inset was drawn; 0 when it is switched off,
// no region is set, or a rectangle does not lie inside the view (nothing is
// drawn then).
int draw_peep(peep_settings& peep, cv::Mat& view);
