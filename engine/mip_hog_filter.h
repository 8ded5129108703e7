#pragma once
// HoG filter module: runs the pedestrian detector on the colour filter's
// grey-level image every frame. Its detections stay inside the detector; its
// own image shows the detector's gradients: the magnitude as grey levels
// (m_show_mode 2) or each pixel's orientation bin in colour (3).
#include "analysis/CvHoG.h"
#include "engine/CvModule_of_Image_Processing.h"

class mip_HoG_filter : public MyMIP {
public:
    // What m_show_mode makes the module's own image show.
    enum {
        show_magnitude = 2,    // the gradient magnitude as grey
        show_orientation = 3,  // the orientation bins in colour
    };

    // Name "HoG_Filter", no image of its own (m_show_mode 0), not a tracker,
    // timed; the detector with its defaults.
    mip_HoG_filter();
    ~mip_HoG_filter() override = default;

    // One detection run on the colour filter's grey-level image; nothing when
    // the module is in no application engine, the engine has no colour filter,
    // or the detector was not prepared for that image.
    void image_processing() override;
    // By m_show_mode: 2 the gradient magnitude as grey, 3 every pixel with a
    // magnitude of 21 or more in its orientation bin's colour and the others
    // white; any other value draws nothing (the frame stays).
    void draw_to_dst_img() override;
    // Prepares the detector for the colour filter's grey-level image.
    void on_src_change() override;

    CvHoG m_hog;

private:
    const cv::Mat* gray_image() const;
};
