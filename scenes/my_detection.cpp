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
    std::vector<std::string> lines;
    if (!text_records::read_lines(platform::resolve_path(file_name), lines)) {
        platform::console_printf("cannot open detection file %s\n", file_name.c_str());
        return 0;
    }
    m_features.clear();
    int result = 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string_view> tokens = text_records::split_tokens(lines[i]);
        if (tokens.empty()) continue;
        DetectionPoint d;
        const char* fault = nullptr;
        if (tokens.size() != 7)
            fault = "expected 7 values (frame x y width height score count)";
        else if (!text_records::parse_int(tokens[0], d.frame_index) || !text_records::parse_int(tokens[1], d.x) ||
                 !text_records::parse_int(tokens[2], d.y) || !text_records::parse_int(tokens[3], d.width) ||
                 !text_records::parse_int(tokens[4], d.height) || !text_records::parse_float(tokens[5], d.score) ||
                 !text_records::parse_int(tokens[6], d.count))
            fault = "not a number where one is expected";
        else if (!shrink_fits(d.x, d.y, d.width, d.height))
            fault = "box out of range";
        if (fault) {
            platform::console_printf("%s:%zu: %s; line ignored\n", file_name.c_str(), i + 1, fault);
            result = 0;
            continue;
        }
        d.scale = 1.0f;
        d.valid = 1;
        adjust_feature(d);
        m_features.push_back(d);
    }
    return result;
}
