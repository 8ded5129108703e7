#include "engine/mip_backgound_filter.h"

#include <opencv2/imgproc.hpp>

#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/mip_detection.h"
#include "engine/mip_roles.h"
#include "platform/console.h"
#include "scenes/CvImageGenerator.h"

mip_backgound_filter::mip_backgound_filter() {
    m_name = "BackgroundFilter";
    m_show_mode = show_no_image;
    m_is_tracker = 0;
}

int mip_backgound_filter::on_mouse(int event, int x, int y, int flags) {
    (void)event;
    (void)x;
    (void)y;
    (void)flags;
    return -1;
}

void mip_backgound_filter::on_src_change() {
    if (!m_mask.empty() || m_engine == nullptr || m_engine->m_src.empty()) return;
    m_mask.create(m_engine->m_src.rows, m_engine->m_src.cols, CV_8UC1);
    m_mask.setTo(cv::Scalar::all(0));
}

void mip_backgound_filter::image_processing() {
    mip_roles* roles = mip_roles_of(this);
    CvImageGenerator* scene = roles ? roles->syn_scene() : nullptr;
    if (roles == nullptr || roles->m_sn >= 100 || scene == nullptr || m_mask.empty()) {
        m_has_mask = 0;
        return;
    }
    const cv::Mat& src = m_engine->m_src;
    cv::Mat& background = scene->background_frame;

    // 1. The background of this frame: picture or colour, then the
    //    background objects (each moves at most once per generator frame).
    if (scene->has_picture)
        scene->picture.copyTo(background);
    else
        background.setTo(scene->background_colour);
    for (auto& object : scene->background_objects) object->update_and_draw(&background, scene->frame_counter, nullptr);

    if (src.size() != m_mask.size() || src.type() != CV_8UC3 || background.size() != src.size() ||
        background.type() != CV_8UC3) {
        if (!m_size_note_printed) {
            m_size_note_printed = 1;
            platform::console_printf("%s: the source (%dx%d) and the scene background (%dx%d) do not match; no mask\n",
                                     m_name.c_str(), src.cols, src.rows, background.cols, background.rows);
        }
        m_has_mask = 0;
        return;
    }

    // 2. Exact comparison of the three bytes of every pixel.
    for (int y = 0; y < src.rows; ++y) {
        const unsigned char* s = src.ptr<unsigned char>(y);
        const unsigned char* b = background.ptr<unsigned char>(y);
        unsigned char* m = m_mask.ptr<unsigned char>(y);
        for (int x = 0; x < src.cols; ++x, s += 3, b += 3)
            m[x] = (s[0] == b[0] && s[1] == b[1] && s[2] == b[2]) ? 0 : 255;
    }
    m_has_mask = 1;

    // 3. While no video frame was read, trackers that have their shared
    //    record get the detection module's list once it holds records.
    if (roles->video_frame_position() == 0 && roles->m_detection != nullptr &&
        !roles->m_detection->m_detector.m_features.empty()) {
        for (mip_tracker_module* tracker : roles->tracker_modules(mip_roles::tracker_order::handoff))
            tracker->connect_detection_list(&roles->m_detection->m_detector);
    }

    // 4. Two erosions with a 3 x 3 square.
    cv::erode(m_mask, m_mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)), cv::Point(-1, -1), 2);
}
