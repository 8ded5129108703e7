#pragma once
// A stand-in for the application engine (an engine with the role pointers
// and the two hooks the modules call) and a tracker module that records what
// the filter modules hand it.
#include <string>
#include <vector>

#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/mip_roles.h"
#include "scenes/CvImageGenerator.h"

namespace chain_test {

class FakeApp : public CvEngine_of_Image_Processing, public mip_roles {
public:
    CvImageGenerator* syn_scene() override { return scene; }
    int video_frame_position() override { return video_position; }
    std::vector<mip_tracker_module*> tracker_modules(tracker_order order) const override {
        if (!use_fake_trackers) return mip_roles::tracker_modules(order);
        return order == tracker_order::offer ? offer_trackers : handoff_trackers;
    }
    int on_mip_event(CvModule_of_Image_Processing* module, int event) override {
        events.push_back({module, event});
        return 0;
    }
    // One frame through the engine: process, copy the frame into the
    // destinations, draw.
    void run_frame() {
        do_image_processing();
        do_update_dst_img();
        do_draw_to_dst_img();
    }

    CvImageGenerator* scene = nullptr;
    int video_position = 0;
    bool use_fake_trackers = true;
    std::vector<mip_tracker_module*> offer_trackers, handoff_trackers;
    struct Event {
        CvModule_of_Image_Processing* module;
        int event;
    };
    std::vector<Event> events;

    // A synthetic scene `sn` of plain `colour`, without a picture, as the
    // scene the filter modules see.
    void use_plain_scene(CvImageGenerator& plain, cv::Size size, const cv::Scalar& colour, int sn) {
        plain.init_background(size.width, size.height, "");
        plain.background_colour = colour;
        scene = &plain;
        m_sn = sn;
    }
};

struct Offer {
    const cv::Mat* hue;
    cv::Rect box;
    cv::Scalar colour;
    int id;
};

class FakeTrackerModule : public mip_tracker_module {
public:
    explicit FakeTrackerModule(const std::string& name, std::vector<std::string>* log = nullptr) : m_log(log) {
        m_name = name;
    }
    void image_processing() override {}
    int offer_detection(const cv::Mat* hue, int x, int y, int w, int h, const cv::Scalar& colour, int id) override {
        offers.push_back({hue, cv::Rect(x, y, w, h), colour, id});
        if (m_log) m_log->push_back("offer " + m_name);
        return 0;
    }
    int connect_detection_list(CvImageFeatureManagerBase<DetectionPoint>* list) override {
        if (m_log) m_log->push_back("connect " + m_name);
        if (!initialised) return 0;
        connected = list;
        return 1;
    }
    std::vector<Offer> offers;
    CvImageFeatureManagerBase<DetectionPoint>* connected = nullptr;
    bool initialised = true;

private:
    std::vector<std::string>* m_log;
};

}  // namespace chain_test
