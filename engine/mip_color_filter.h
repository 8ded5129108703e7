#pragma once
// Colour filter module: turns every frame into a grey-level image and a
// colour-index image (one combined index per pixel, or a hue index and a
// saturation index), which the trackers and the pedestrian detector read
// through the application engine's m_color_filter.
#include <opencv2/core.hpp>

#include "analysis/CvHueSatQuantizer.h"
#include "engine/CvModule_of_Image_Processing.h"

class mip_color_filter : public MyMIP {
public:
    // m_show_mode: the grey-level image; show_own_image, 3 and above the
    // colour index in its bin colours.
    enum { show_grey = 2 };

    // Quantiser thresholds 3 (value) and 70 (saturation), 36 hue levels and
    // 1 saturation level: 45 colours.
    mip_color_filter();
    ~mip_color_filter() override = default;

    // Quantises the engine's source image into both images; a source the
    // quantiser refuses (wrong type or size, no images yet) leaves them as
    // they were.
    void image_processing() override;
    // By m_show_mode: 2 the grey-level image, 1 or 3 and above the colour
    // index in its bin colours, 0 or below nothing. Calls the engine's
    // on_mip_event(this, 1) first.
    void draw_to_dst_img() override;
    // Creates both images once, at the source's size; the index image has two
    // channels when m_hue_sat_flag is set at that moment.
    void on_src_change() override;

    // Numbers of hue and saturation levels; m_color_count follows
    // (hue_levels x saturation_levels + 9).
    void set_color_range(int hue_levels, int saturation_levels);

    int m_hue_sat_flag = 0;
    CvHueSatQuantizer m_quantizer;
    int m_color_count = 45;
    cv::Mat m_hue_image;   // 8-bit, one or two channels; empty until on_src_change
    cv::Mat m_gray_image;  // 8-bit, one channel; empty until on_src_change

private:
    void draw_index_colours(cv::Mat& dst);
};
