/*
 * Quantises each source frame into a grey image and a colour-index image, and can paint either
 * into the module's destination. The source change allocates both images, processing refills them,
 * and drawing only reads them. Trackers take the index image and the colour count from here, so
 * this module has to stand before them in the chain; otherwise they would initialise without an
 * image and track on the previous frame's indices.
 */
#include "engine/mip_color_filter.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/CvEngine_of_Image_Processing.h"

mip_color_filter::mip_color_filter() {
    m_name = "ColorFilter";
    m_show_mode = show_no_image;
    m_is_tracker = 0;
    m_quantizer.value_threshold = 3;
    m_quantizer.saturation_threshold = 70;
    // 36 x 1 + 9 gives the 45 colours read back on the next line.
    m_quantizer.set_bins(36, 1);
    m_color_count = m_quantizer.bin_count();
}

void mip_color_filter::set_color_range(int hue_levels, int saturation_levels) {
    // Tracker modules read the colour count once, at their first source change, so a later call
    // here does not reach them. For example, 36 and 4 levels give 36 x 4 + 9 = 153 colours.
    m_quantizer.set_bins(hue_levels, saturation_levels);
    m_color_count = m_quantizer.bin_count();
}

void mip_color_filter::image_processing() {
    if (m_engine == nullptr) return;
    m_quantizer.quantize(&m_engine->m_src, &m_gray_image, &m_hue_image);
}

void mip_color_filter::on_src_change() {
    // Once the images exist they are kept, so changing m_hue_sat_flag afterwards does not alter
    // the number of channels.
    if (!m_hue_image.empty() || m_engine == nullptr || m_engine->m_src.empty()) return;
    const int rows = m_engine->m_src.rows, cols = m_engine->m_src.cols;
    m_gray_image.create(rows, cols, CV_8UC1);
    m_hue_image.create(rows, cols, m_hue_sat_flag ? CV_8UC2 : CV_8UC1);
    m_gray_image.setTo(cv::Scalar::all(0));
    m_hue_image.setTo(cv::Scalar::all(0));
}

namespace {
// The part of dst that the filter's images cover (the destination may be a
// view of another size); empty when there is nothing to draw.
cv::Rect common_area(const cv::Mat& dst, const cv::Mat& image) {
    // Anchored at the top left corner: a 320 x 240 destination and a 640 x 480 image share 320 x
    // 240 pixels. An image not yet created gives an empty area.
    return cv::Rect(0, 0, std::min(dst.cols, image.cols), std::min(dst.rows, image.rows));
}
}  // namespace

void mip_color_filter::draw_index_colours(cv::Mat& dst) {
    const cv::Rect area = common_area(dst, m_hue_image);
    if (area.empty() || dst.type() != CV_8UC3) return;
    // Saturation counts only when the image has the channel and the flag is still set. With the
    // flag cleared later, step stays 2, so the walk still skips the saturation bytes.
    const bool two = m_hue_image.channels() == 2 && m_hue_sat_flag;
    const int step = m_hue_image.channels();
    // bin_color converts one pixel per call; each (bin, saturation) pair is
    // converted once per drawing and looked up afterwards.
    std::vector<cv::Vec3b> colours(two ? 256 * 256 : 256);
    std::vector<unsigned char> known(colours.size(), 0);
    for (int y = 0; y < area.height; ++y) {
        const unsigned char* q = m_hue_image.ptr<unsigned char>(y);
        cv::Vec3b* d = dst.ptr<cv::Vec3b>(y);
        for (int x = 0; x < area.width; ++x, q += step) {
            const int bin = q[0];
            const int sat = two ? q[1] : -1;
            // Bin 10 with saturation 3 gives 10 * 256 + 3 = 2563; both are bytes, so the key stays
            // within the 65536 entries.
            const std::size_t key = two ? std::size_t(bin) * 256 + std::size_t(sat) : std::size_t(bin);
            if (!known[key]) {
                const cv::Scalar c = m_quantizer.bin_color(bin, sat);
                colours[key] = cv::Vec3b(cv::saturate_cast<uchar>(c[0]), cv::saturate_cast<uchar>(c[1]),
                                         cv::saturate_cast<uchar>(c[2]));
                known[key] = 1;
            }
            d[x] = colours[key];
        }
    }
}

void mip_color_filter::draw_to_dst_img() {
    // Called before the destination is tested, so the engine gets the event even when nothing is
    // drawn.
    if (m_engine != nullptr) m_engine->on_mip_event(this, 1);
    if (m_dst == nullptr || m_dst->empty()) return;
    cv::Mat& dst = *m_dst;
    if (m_show_mode == show_grey) {
        const cv::Rect area = common_area(dst, m_gray_image);
        if (area.empty() || dst.type() != CV_8UC3) return;
        // Converted into the existing pixels, so views of the image stay valid.
        cv::Mat target = dst(area);
        cv::cvtColor(m_gray_image(area), target, cv::COLOR_GRAY2BGR);
    } else if (m_show_mode == show_own_image || m_show_mode > show_grey) {
        draw_index_colours(dst);
    }
}
