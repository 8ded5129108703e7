#pragma once
// What the MRF-PF and MCMC modules share beyond every tracker module: the
// box under a mouse click is computed in single precision from the target's
// estimate (centre, scale) and base size.
#include "engine/mip_common_tracker.h"

template <class Tracker>
class mip_joint_tracker_module_t : public mip_tracker_module_t<Tracker> {
public:
    // The first target (list order) whose estimated box holds (x, y), the
    // right and bottom edges included; its particles and box alone are drawn
    // on grey. -1 when none; a negative id is returned without drawing.
    int pick_object(cv::Mat* image, int x, int y) override {
        for (const auto* r : this->m_tracker.targets()) {
            const float sx = r->estimate.sx, sy = r->estimate.sy;
            const float w = r->base_width, h = r->base_height;
            const int left = cvRound(r->estimate.x - 0.5f * w * sx);
            const int top = cvRound(r->estimate.y - 0.5f * h * sy);
            const int width = cvRound(w * sx), height = cvRound(h * sy);
            if (left <= x && top <= y && x - left <= width && y - top <= height) {
                if (r->id >= 0) this->draw_target_particles(image, r->id);
                return r->id;
            }
        }
        return -1;
    }
};
