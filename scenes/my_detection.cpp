/*
 * Fills the m_features list from either of two sources, the outer contours of a foreground mask or
 * the values of a detection text file. Each path clears the list only after its input has proved
 * usable, then appends records marked valid. Boxes from a file are checked by shrink_fits and then
 * altered by adjust_feature, while boxes from a mask are stored as measured.
 */
#include "scenes/my_detection.h"

#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/console.h"
#include "platform/paths.h"
#include "scenes/text_records.h"

void my_detection::detect_features(const cv::Mat* mask) {
    if (mask == nullptr || mask->empty()) return;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(*mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    m_features.clear();
    for (const std::vector<cv::Point>& contour : contours) {
        const cv::Rect box = cv::boundingRect(contour);
        // The limit applies to the bounding box, not to the blob's own pixels: a 10x10 box (100)
        // is dropped and an 11x10 box (110) is kept, however thin the blob inside it.
        if (box.width * box.height <= 100) continue;
        DetectionPoint d;
        d.frame_index = m_frame_index;
        d.x = box.x;
        d.y = box.y;
        d.width = box.width;
        d.height = box.height;
        d.scale = 1.0f;
        d.count = 1;
        d.score = 1.0f;
        d.valid = 1;
        d.rect.set(box);
        m_features.push_back(d);
    }
}

int my_detection::load_detection_text(const std::string& file_name) {
    if (file_name.empty()) return 0;
    // Messages name the file by the path it was read from.
    const std::string shown = platform::resolve_path(file_name).string();
    std::string text;
    if (!text_records::read_text(shown, text)) {
        platform::console_printf("cannot open detection file %s\n", shown.c_str());
        return 0;
    }
    m_features.clear();
    using text_records::field_kind;
    // The order here must match the indices in the callback below: the sixth kind is the one real,
    // so v[5] is read through .f and the others through .i.
    static const std::vector<field_kind> kFields = {field_kind::integer, field_kind::integer, field_kind::integer,
                                                    field_kind::integer, field_kind::integer, field_kind::real,
                                                    field_kind::integer};
    const bool all_good =
        text_records::read_records(text_records::split_values(text), kFields, "frame x y width height score count",
                                   shown, [&](const text_records::field_value* v, std::size_t) -> const char* {
                                       DetectionPoint d;
                                       d.frame_index = v[0].i;
                                       d.x = v[1].i;
                                       d.y = v[2].i;
                                       d.width = v[3].i;
                                       d.height = v[4].i;
                                       d.score = v[5].f;
                                       d.count = v[6].i;
                                       // Must come before adjust_feature, so that a refused box is
                                       // neither shrunk nor stored. The returned text is the
                                       // reason for the refusal; nullptr accepts the record.
                                       if (!shrink_fits(d.x, d.y, d.width, d.height)) return "box out of range";
                                       d.scale = 1.0f;
                                       d.valid = 1;
                                       adjust_feature(d);
                                       m_features.push_back(d);
                                       return nullptr;
                                   });
    return all_good ? 1 : 0;
}
