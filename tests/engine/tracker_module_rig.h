#pragma once
// An engine stand-in with a colour filter and one tracker module, on a small
// frame with two coloured boxes: the set-up of the tracker module tests.
#include <utility>

#include <opencv2/core.hpp>

#include "engine/mip_color_filter.h"
#include "tests/engine/test_chain_fakes.h"

namespace chain_test {

// A 160 x 120 frame on grey with a red box at (30, 30) and a green box at
// (100, 60), both 20 x 20.
inline cv::Mat two_box_frame() {
    cv::Mat f(120, 160, CV_8UC3, cv::Scalar(128, 128, 128));
    f(cv::Rect(30, 30, 20, 20)).setTo(cv::Scalar(0, 0, 255));
    f(cv::Rect(100, 60, 20, 20)).setTo(cv::Scalar(0, 255, 0));
    return f;
}

// Engine with a colour filter (unless with_colour is false) and one tracker
// module with `particles` particles per target, its source set.
template <class Module>
struct TrackerRig {
    FakeApp app;
    mip_color_filter colour;
    Module module;
    cv::Mat image;

    explicit TrackerRig(cv::Mat first, int particles = 50, bool with_colour = true) : image(std::move(first)) {
        module.m_tracker.particle_per_object = particles;
        if (with_colour) {
            app.m_color_filter = &colour;
            colour.add_to_mip_list(&app);
        }
        module.add_to_mip_list(&app);
        app.set_src_image(image);
    }
    // Source change broadcast and the first frame quantised.
    void start() {
        app.do_src_change();
        colour.image_processing();
    }
    // A target from a box, through the module's offer.
    int add(cv::Rect box) {
        return module.offer_detection(&colour.m_hue_image, box.x, box.y, box.width, box.height,
                                      cv::Scalar(-1, 255, -1, 0), -1);
    }
    void step() { app.run_frame(); }
};

}  // namespace chain_test
