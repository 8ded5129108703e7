#pragma once
// Background filter module: the foreground mask of the current frame, every
// pixel of the source that differs from the synthetic scene's background
// (0 background, 255 foreground), eroded twice with a 3 x 3 square. In a
// synthetic run it also hands the detection module's list to the trackers
// once the list holds records.
//
// A video experiment has no scene background: the module then gives no mask
// at all (foreground_mask() is null), so the detection module keeps the
// records loaded from the clip's detection file.
#include <opencv2/core.hpp>

#include "engine/CvModule_of_Image_Processing.h"

class mip_backgound_filter : public MyMIP {
public:
    mip_backgound_filter();
    ~mip_backgound_filter() override = default;

    // Synthetic experiment (m_sn below 100) with a scene: refresh the scene's
    // background frame, compare it with the source, hand the detection list
    // to the trackers, erode the mask. Anything else: no mask.
    void image_processing() override;
    void draw_to_dst_img() override {}
    // Creates the mask once (zeros, the source's size).
    void on_src_change() override;
    // A click on this module picks nothing.
    int on_mouse(int event, int x, int y, int flags) override;

    // The mask of the current frame; null when there is none (video
    // experiment, no scene, or no frame processed yet).
    const cv::Mat* foreground_mask() const { return m_has_mask ? &m_mask : nullptr; }

    cv::Mat m_mask;  // 8-bit, one channel; empty until on_src_change

private:
    int m_has_mask = 0;
    int m_size_note_printed = 0;
};
