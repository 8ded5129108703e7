/*
 * Feeds the colour filter's grey-level image to the detector and can paint the resulting gradients
 * into the module's own image. The source change prepares the detector, and each processing step
 * then runs it on the same image, looked up afresh through the engine's roles. Drawing only reads
 * the magnitude and bin images held by the detector.
 */
#include "engine/mip_hog_filter.h"

#include <algorithm>

#include "engine/mip_color_filter.h"
#include "engine/mip_roles.h"

mip_HoG_filter::mip_HoG_filter() {
    m_name = "HoG_Filter";
    m_show_mode = show_no_image;
    m_is_tracker = 0;
}

const cv::Mat* mip_HoG_filter::gray_image() const {
    mip_roles* roles = mip_roles_of(this);
    if (roles == nullptr || roles->m_color_filter == nullptr) return nullptr;
    return &roles->m_color_filter->m_gray_image;
}

void mip_HoG_filter::on_src_change() {
    const cv::Mat* gray = gray_image();
    if (gray != nullptr) m_hog.init(gray);
}

void mip_HoG_filter::image_processing() {
    const cv::Mat* gray = gray_image();
    if (gray != nullptr) m_hog.process(gray);
}

void mip_HoG_filter::draw_to_dst_img() {
    // The loops below write cv::Vec3b pixels, so any other destination type would be overrun or
    // garbled.
    if (m_dst == nullptr || m_dst->empty() || m_dst->type() != CV_8UC3) return;
    if (m_show_mode != show_magnitude && m_show_mode != show_orientation) return;
    const cv::Mat& magnitude = m_hog.magnitude_image;
    const cv::Mat& bins = m_hog.bin_image;
    // Both images are read at the same coordinates, so their sizes must match.
    if (magnitude.empty() || bins.size() != magnitude.size()) return;
    cv::Mat& dst = *m_dst;
    // The destination may be a view of another size than the detector's images.
    const int rows = std::min(dst.rows, magnitude.rows), cols = std::min(dst.cols, magnitude.cols);
    if (m_show_mode == show_magnitude) {
        for (int y = 0; y < rows; ++y) {
            const uchar* m = magnitude.ptr<uchar>(y);
            cv::Vec3b* d = dst.ptr<cv::Vec3b>(y);
            for (int x = 0; x < cols; ++x) d[x] = cv::Vec3b(m[x], m[x], m[x]);
        }
        return;
    }
    // One colour conversion per bin value, looked up per pixel.
    cv::Vec3b colours[256];
    // The table covers every value a uchar can hold, so a bin value needs no range check when it
    // is used as an index.
    for (int b = 0; b < 256; ++b) {
        const cv::Scalar c = m_hog.bin_color(b);
        colours[b] =
            cv::Vec3b(cv::saturate_cast<uchar>(c[0]), cv::saturate_cast<uchar>(c[1]), cv::saturate_cast<uchar>(c[2]));
    }
    for (int y = 0; y < rows; ++y) {
        const uchar* m = magnitude.ptr<uchar>(y);
        const uchar* b = bins.ptr<uchar>(y);
        cv::Vec3b* d = dst.ptr<cv::Vec3b>(y);
        for (int x = 0; x < cols; ++x) d[x] = m[x] >= 21 ? colours[b[x]] : cv::Vec3b(255, 255, 255);
    }
}
