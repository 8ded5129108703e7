/*
 * Each processing step runs the detector on the foreground mask, and drawing then reads back the
 * current frame's records. The draw pass also does tracking work, because it offers the usable
 * records to the trackers whether or not anything is drawn. Boxes and labels go into the engine's
 * source image, not the module's own. The frame index must be set before the records are read,
 * since it selects them.
 */
#include "engine/mip_detection.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/mip_backgound_filter.h"
#include "engine/mip_color_filter.h"
#include "engine/mip_roles.h"

mip_detection::mip_detection() {
    m_name = "ObjectDetection";
    m_show_mode = show_no_image;
    m_is_tracker = 0;
}

void mip_detection::on_src_change() {
    int baseline = 0;
    m_char_size = cv::getTextSize("1", m_label_font_face, m_label_font_scale, m_label_font_thickness, &baseline);
}

void mip_detection::set_frame_index(int index) { m_detector.m_frame_index = index; }

void mip_detection::image_processing() {
    mip_roles* roles = mip_roles_of(this);
    const cv::Mat* mask = nullptr;
    // The mask stays null without an engine or background filter, and the detector is called all
    // the same.
    if (roles != nullptr && roles->m_background_filter != nullptr) mask = roles->m_background_filter->foreground_mask();
    m_detector.detect_features(mask);
}

bool mip_detection::is_usable(const DetectionPoint& d) {
    // A single hit needs the full score: 0.6 with count 1 fails, 0.6 with count 2 passes, and 1.0
    // passes with any count.
    return d.valid == 1 && ((d.score >= 0.5f && d.count >= 2) || d.score >= 1.0f);
}

cv::Scalar mip_detection::box_colour(const DetectionPoint& d) {
    if (d.score == 0.f) return cv::Scalar(0, 255, 0);
    if (is_usable(d)) return cv::Scalar(0, 0, 255);
    return cv::Scalar(255, 0, 0);
}

void mip_detection::draw_to_dst_img() {
    // Selects the current frame's records when the frame changed; null when
    // both lists are empty.
    std::vector<DetectionPoint>* frame_records = m_detector.get_frame_features();
    if (frame_records == nullptr || frame_records->empty()) return;

    mip_roles* roles = mip_roles_of(this);
    const cv::Mat* hue_image = nullptr;
    std::vector<mip_tracker_module*> trackers;
    // Without roles the tracker list stays empty, so nothing is offered, but boxes can still be
    // drawn.
    if (roles != nullptr) {
        if (roles->m_color_filter != nullptr) hue_image = &roles->m_color_filter->m_hue_image;
        trackers = roles->tracker_modules(mip_roles::tracker_order::offer);
    }
    cv::Mat* frame = (m_engine != nullptr && !m_engine->m_src.empty()) ? &m_engine->m_src : nullptr;
    const bool draw = m_draw_detections != 0 && frame != nullptr;

    // A tracker may start targets while the list is walked; the records are
    // copies, so offers cannot disturb the walk.
    for (const DetectionPoint& d : *frame_records) {
        if (is_usable(d)) {
            for (mip_tracker_module* tracker : trackers)
                tracker->offer_detection(hue_image, d.x, d.y, d.width, d.height, cv::Scalar(-1, 255, -1, 0), -1);
        }
        if (draw)
            cv::rectangle(*frame, cv::Point(d.x, d.y), cv::Point(d.x + d.width, d.y + d.height), box_colour(d), 2,
                          cv::LINE_8);
    }
    if (!draw) return;
    // Labels take a second pass so that no later box is drawn over them.
    for (const DetectionPoint& d : *frame_records) {
        if (d.score == 0.f) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.2g %d", static_cast<double>(d.score), d.count);
        const int n = static_cast<int>(std::strlen(text));
        // The plate's width is estimated from the width of "1": score 0.75 with count 3 gives
        // "0.75 3", six characters, so 6 * width - 5 pixels. It extends upwards from the box's top
        // edge because putText takes the text's bottom-left corner.
        cv::rectangle(*frame, cv::Point(d.x, d.y), cv::Point(d.x + n * m_char_size.width - 5, d.y - m_char_size.height),
                      cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_8);
        cv::putText(*frame, text, cv::Point(d.x, d.y), m_label_font_face, m_label_font_scale, cv::Scalar(10, 10, 10),
                    m_label_font_thickness, m_label_font_line_type);
    }
}
