#include "front_ends/mcjpdaf_tracker.h"

#include "ui/TKADraw.h"

template class tracker_interface<tracker_prototype_mcjpdaf, tracker_particle_mcjpdaf,
                                 tracker_variable_parameter_mcjpdaf>;

int mcjpdaf_tracker::init(const cv::Mat& image, int colour_count, int particles) {
    return init_range_form(image, colour_count, particles);
}

tracker_variable_parameter_mcjpdaf* mcjpdaf_tracker::create_target(tracker_particle_mcjpdaf& initial) {
    return create_range_target(initial, false, false);
}

// The prototype's drawing lives here, beside the drawing utilities the
// tracking algorithms do not link: each target's gating ellipse, from the
// covariance of its particle centres, around their mean.
void tracker_prototype_mcjpdaf::draw_jpda_to_dst(cv::Mat& image) const {
    if (m_target_records.empty() || image.empty()) return;
    for (const record* r : m_target_records) {
        const int cx = tracker_round_pixel(r->particle_mean[0]);
        const int cy = tracker_round_pixel(r->particle_mean[1]);
        draw_covariance_ellipse(image, r->particle_covariance, 0.25f, cx, cy, cv::Scalar(100, 100, 100, 0), 2);
    }
}
