#include "app/peep.h"

#include <opencv2/imgproc.hpp>

cv::Rect peep_top_right(const cv::Rect& src, float zoom, int view_width) {
    const float w = static_cast<float>(src.width) * zoom;
    const float h = static_cast<float>(src.height) * zoom;
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    const int x = static_cast<int>(static_cast<float>(view_width) - w);
    return cv::Rect(x, 0, width, height);
}

namespace {

void frame_view(cv::Mat& view, int b, const cv::Scalar& color) {
    cv::rectangle(view, cv::Point(b / 2, b / 2), cv::Point(view.cols - b, view.rows - b), color, b, 8);
}

bool inside(const cv::Rect& r, const cv::Mat& view) {
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= view.cols &&
           r.y + r.height <= view.rows;
}

}  // namespace

int draw_peep(peep_settings& peep, cv::Mat& view) {
    if (!peep.enabled || peep.disabled || peep.src.height == -1 || view.empty()) return 0;
    if (peep.mode == 1 && (peep.dst.width == -1 || peep.dst.height == -1))
        peep.dst = peep_top_right(peep.src, peep.zoom, view.cols);
    // A region outside the image (a smaller clip, a region of interest) would
    // make every view below invalid: no inset for this image.
    if (!inside(peep.src, view) || !inside(peep.dst, view)) return 0;
    cv::Mat src_view = view(peep.src);
    cv::Mat dst_view = view(peep.dst);
    const int b = peep.border;
    if (b > 0) frame_view(src_view, b, peep.color);
    if (src_view.size() == dst_view.size()) {
        src_view.copyTo(dst_view);
    } else {
        // The two views may overlap; resize from a copy of the source.
        cv::Mat source = src_view.clone();
        cv::resize(source, dst_view, dst_view.size(), 0, 0, cv::INTER_NEAREST);
    }
    if (b > 0) frame_view(dst_view, b, peep.color);
    return 1;
}
