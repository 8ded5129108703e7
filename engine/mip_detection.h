#pragma once
// Detection module: turns the background filter's foreground mask into the
// detection records of the current frame, draws the frame's detections into
// the frame, and offers every usable one to every tracker, which may start a
// new target from it. Its detector's lists are also the detection lists the
// driver loads from a clip's detection file and hands to the trackers.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/CvModule_of_Image_Processing.h"
#include "scenes/my_detection.h"

class mip_detection : public MyMIP {
public:
    mip_detection();
    ~mip_detection() override = default;

    // Detection from the background filter's mask; without a mask (no
    // background filter, or it gives none) the lists stay as they are.
    void image_processing() override;
    // In the frame (the engine's source image): boxes and labels when
    // m_draw_detections is set; offers of the usable records in every case.
    void draw_to_dst_img() override;
    // Label font and the size of "1" in it.
    void on_src_change() override;
    void set_frame_index(int index) override;

    // Usable: valid, and score >= 0.5 with at least two merged hits, or
    // score >= 1.0.
    static bool is_usable(const DetectionPoint& d);
    // Box colour (blue, green, red): green for score 0, red when usable,
    // blue otherwise.
    static cv::Scalar box_colour(const DetectionPoint& d);

    my_detection m_detector;
    int m_draw_detections = 0;
    // Hershey plain, scale 0.7, thickness 1, 8-connected.
    int m_label_font_face = cv::FONT_HERSHEY_PLAIN;
    double m_label_font_scale = 0.7;
    int m_label_font_thickness = 1;
    int m_label_font_line_type = 8;
    cv::Size m_char_size;  // size of "1" in the label font
};
