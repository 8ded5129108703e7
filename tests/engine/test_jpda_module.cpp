// The JPDA tracker module: its particle note, its step on the connected
// detection list, and its drawing order (inset hook, gating ellipses, boxes).
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "engine/mip_color_filter.h"
#include "engine/mip_mcjpdaf_tracker.h"
#include "engine/mip_vexo_tracker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/engine/test_chain_fakes.h"

namespace {

// Keeps a copy of the module's image as it stands when the inset hook runs.
class SnapshotApp : public chain_test::FakeApp {
public:
    int on_mip_event(CvModule_of_Image_Processing* module, int event) override {
        if (module->m_dst != nullptr) at_hook = module->m_dst->clone();
        return FakeApp::on_mip_event(module, event);
    }
    cv::Mat at_hook;
};

class JpdaModule : public ::testing::Test {
protected:
    void SetUp() override {
        platform::install_fixed_ticks({4242, 4343, 4444});
        frame = cv::Mat(120, 160, CV_8UC3, cv::Scalar(60, 60, 60));
        frame(cv::Rect(30, 30, 20, 20)).setTo(cv::Scalar(0, 0, 255));
        frame(cv::Rect(100, 60, 20, 20)).setTo(cv::Scalar(0, 255, 0));
        module.m_tracker.particle_per_object = 30;
        app.m_color_filter = &colour;
        colour.add_to_mip_list(&app);
        module.add_to_mip_list(&app);
        app.set_src_image(frame);
    }
    void TearDown() override { platform::reset_clock(); }
    void start() {
        platform::ConsoleCapture quiet;
        app.do_src_change();
        colour.image_processing();
    }
    int add(cv::Rect box) {
        return module.offer_detection(&colour.m_hue_image, box.x, box.y, box.width, box.height,
                                      cv::Scalar(-1, 255, -1, 0), -1);
    }

    cv::Mat frame;
    SnapshotApp app;
    mip_color_filter colour;
    mip_mcjpdaf_tracker module;
};

}  // namespace

TEST_F(JpdaModule, InitialisesItsTrackerOnceAndPrintsItsNote) {
    EXPECT_EQ(module.m_name, "JPDA");
    EXPECT_EQ(module.m_is_tracker, 1);
    EXPECT_EQ(module.m_timed, 1);
    platform::ConsoleCapture console;
    app.do_src_change();
    app.do_src_change();
    EXPECT_EQ(console.text(), "number of paricle in JPDA tracker is 30\n");
    EXPECT_EQ(module.m_tracker.initialised, 1);
    EXPECT_EQ(module.m_tracker.m_prototype.m_max_sample_size, 30 * 36);
}

// The step weighs the particles by the connected list's detections of the
// frame, which it marks used and numbers.
TEST_F(JpdaModule, StepReadsTheConnectedDetectionList) {
    start();
    ASSERT_EQ(add(cv::Rect(32, 32, 16, 16)), 1);
    CvImageFeatureManagerBase<DetectionPoint> list;
    DetectionPoint d;
    d.rect.set(32, 33, 16, 16);
    d.valid = 1;
    list.m_features.push_back(d);
    ASSERT_EQ(module.connect_detection_list(&list), 1);
    app.do_image_processing();
    ASSERT_NE(list.get_frame_features(), nullptr);
    EXPECT_EQ((*list.get_frame_features())[0].valid, 0);
    EXPECT_EQ((*list.get_frame_features())[0].jpda_index, 1);
    const auto* r = module.m_tracker.targets()[0];
    EXPECT_GT(r->predictive_likelihood[1], 0.f);
    EXPECT_NEAR(r->particle_mean[0], 40.f, 3.f);
}

// The inset hook sees the particles without ellipses; the ellipses come next
// and the boxes are drawn over them.
TEST_F(JpdaModule, DrawsEllipsesAfterTheHookAndBoxesOverThem) {
    start();
    ASSERT_EQ(add(cv::Rect(30, 30, 20, 20)), 1);
    ASSERT_EQ(add(cv::Rect(100, 60, 20, 20)), 1);
    module.m_tracker.estimate_targets();
    // Circular gates of radius 10 (2.5 x sqrt(16)) on the estimate centres:
    // they cross the 20 x 20 boxes.
    for (auto* r : module.m_tracker.targets()) {
        r->particle_mean[0] = r->estimate.x;
        r->particle_mean[1] = r->estimate.y;
        const float c[4] = {16.f, 0.f, 0.f, 16.f};
        std::copy(c, c + 4, r->particle_covariance);
    }
    app.do_update_dst_img();
    module.draw_to_dst_img();
    ASSERT_FALSE(app.at_hook.empty());
    ASSERT_EQ(app.events.size(), 1u);
    EXPECT_EQ(app.events[0].event, 1);

    const cv::Mat& final_image = *module.m_dst;
    cv::Mat ellipses(final_image.size(), CV_8UC3, cv::Scalar(0, 0, 0));
    module.m_tracker.m_prototype.draw_jpda_to_dst(ellipses);
    // Boxes are black: drawn on white.
    cv::Mat boxes(final_image.size(), CV_8UC3, cv::Scalar(255, 255, 255));
    module.m_tracker.draw_target_boxes(boxes, -1);

    const cv::Vec3b grey(100, 100, 100), white(255, 255, 255);
    int shared = 0, grey_final = 0, grey_at_hook = 0;
    for (int y = 0; y < final_image.rows; ++y)
        for (int x = 0; x < final_image.cols; ++x) {
            grey_at_hook += app.at_hook.at<cv::Vec3b>(y, x) == grey;
            if (ellipses.at<cv::Vec3b>(y, x) != grey) continue;
            const cv::Vec3b box = boxes.at<cv::Vec3b>(y, x);
            if (box != white) {
                ++shared;
                EXPECT_EQ(final_image.at<cv::Vec3b>(y, x), box) << x << "," << y;
            } else {
                grey_final += final_image.at<cv::Vec3b>(y, x) == grey;
            }
        }
    EXPECT_GT(shared, 0) << "the gates cross the boxes";
    EXPECT_GT(grey_final, 20);
    EXPECT_EQ(grey_at_hook, 0);
}

// The filter modules reach the JPDA module last, in both orders.
TEST_F(JpdaModule, RolesVisitTheJpdaModuleLast) {
    chain_test::FakeApp roles;
    roles.use_fake_trackers = false;
    mip_vexo_tracker vexo;
    roles.m_vexo = &vexo;
    roles.m_jpda = &module;
    for (auto order : {mip_roles::tracker_order::offer, mip_roles::tracker_order::handoff}) {
        const std::vector<mip_tracker_module*> list = roles.tracker_modules(order);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0], &vexo);
        EXPECT_EQ(list[1], &module);
    }
}
