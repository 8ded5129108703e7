// Tracker modules: one initialisation per source change with its particle
// note, the timed step, picking a target by its box, the mean-error
// sequence, and the face the filter modules use.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <opencv2/imgproc.hpp>

#include "engine/mip_color_filter.h"
#include "engine/mip_mipf_tracker.h"
#include "engine/mip_vex_jpf_tracker.h"
#include "engine/mip_vexo_tracker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "scenes/CvDetection.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "tests/engine/test_chain_fakes.h"
#include "tests/engine/tracker_module_rig.h"

using chain_test::FakeApp;
using chain_test::two_box_frame;

namespace {

// Seeding sleeps return at once; the tick counter steps by one per read.
class TrackerModules : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ClockHooks hooks;
        hooks.ticks = [this] { return m_now++; };
        hooks.sleep = [this](int ms) { m_now += int64_t(ms) * 1000; };
        hooks.ticks_per_ms = 1000.0;
        platform::install_clock(hooks);
    }
    void TearDown() override { platform::reset_clock(); }

    int64_t m_now = 1000000;
};

template <class Module>
using Rig = chain_test::TrackerRig<Module>;

template <class Record>
void place(Record* r, float cx, float cy, float w, float h, float scale = 1.f) {
    r->estimate.x = cx;
    r->estimate.y = cy;
    r->estimate.sx = scale;
    r->estimate.sy = scale;
    r->base_width = w;
    r->base_height = h;
}

}  // namespace

TEST_F(TrackerModules, EachModuleInitialisesItsTrackerOncePerSourceChangeAndPrintsItsNote) {
    auto check = [&](auto& rig, const std::string& name, const std::string& note) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rig.module.m_name, name.substr(0, name.find('/')));
        EXPECT_EQ(rig.module.m_show_mode, 1);
        EXPECT_EQ(rig.module.m_is_tracker, 1);
        EXPECT_EQ(rig.module.m_timed, 1);
        platform::ConsoleCapture console;
        rig.app.do_src_change();
        rig.app.do_src_change();
        EXPECT_EQ(console.text(), note);
        EXPECT_EQ(rig.module.m_initialized, 1);
        EXPECT_EQ(rig.module.m_tracker.initialised, 1);
        EXPECT_EQ(rig.module.m_tracker.global()->color_count, 45);
        EXPECT_EQ(rig.module.m_tracker.m_prototype.m_max_sample_size, 30 * 36);
    };
    Rig<mip_vexo_tracker> vexo(two_box_frame(), 30);
    check(vexo, "VEXO", "number of paricle in VEXO tracker is 30\n");
    Rig<mip_mipf_tracker> mipf(two_box_frame(), 30);
    check(mipf, "MIPF", "number of paricle in MIPF tracker is 30\n");
    Rig<mip_vex_jpf_tracker> vex_pf(two_box_frame(), 30);
    check(vex_pf, "VEX-PF", "number of paricle in VEX-PF tracker is 30\n");
    // Renamed modules: VEX-PF prints its current name, a second VEXO the VEXO note.
    Rig<mip_vex_jpf_tracker> mvex(two_box_frame(), 30);
    mvex.module.set_name("MVEX");
    check(mvex, "MVEX", "number of paricle in MVEX tracker is 30\n");
    Rig<mip_vexo_tracker> vexo2(two_box_frame(), 30);
    vexo2.module.set_name("VEXO2");
    check(vexo2, "VEXO2", "number of paricle in VEXO tracker is 30\n");
}

TEST_F(TrackerModules, WithoutTheColourImagesTheTrackerStaysUninitialisedForTheRun) {
    Rig<mip_vexo_tracker> rig(two_box_frame(), 30, false);
    platform::ConsoleCapture console;
    rig.app.do_src_change();
    EXPECT_EQ(console.text(), "number of paricle in VEXO tracker is 30\n");
    EXPECT_EQ(rig.module.m_initialized, 1);
    EXPECT_EQ(rig.module.m_tracker.initialised, 0);
    // A colour filter that turns up later does not bring a second attempt.
    rig.app.m_color_filter = &rig.colour;
    rig.colour.add_to_mip_list(&rig.app);
    rig.colour.on_src_change();
    rig.app.do_src_change();
    EXPECT_EQ(rig.module.m_tracker.initialised, 0);
    EXPECT_EQ(rig.add(cv::Rect(30, 30, 20, 20)), 0);
    EXPECT_EQ(rig.module.connect_detection_list(nullptr), 0);
    rig.step();  // an uninitialised tracker steps and draws nothing
    EXPECT_EQ(rig.module.object_count(), 0);
}

TEST_F(TrackerModules, ComputationTimeIsTheTrackingStepAlone) {
    // A neighbour that takes 30 ms in its processing and drawing steps, and a
    // tracker with two targets: the tracker's stopwatch brackets its own step,
    // so its reading is the single tick between start and stop.
    struct Slow : MyMIP {
        void image_processing() override { platform::sleep_ms(30); }
        void draw_to_dst_img() override { platform::sleep_ms(30); }
    };
    FakeApp app;
    mip_color_filter colour;
    Slow before, after;
    mip_vexo_tracker vexo;
    vexo.m_tracker.particle_per_object = 40;
    app.m_color_filter = &colour;
    app.m_vexo = &vexo;
    colour.add_to_mip_list(&app);
    before.add_to_mip_list(&app);
    vexo.add_to_mip_list(&app);
    after.add_to_mip_list(&app);
    cv::Mat image = two_box_frame();
    app.set_src_image(image);
    app.do_src_change();
    colour.image_processing();
    ASSERT_EQ(vexo.offer_detection(&colour.m_hue_image, 30, 30, 20, 20, cv::Scalar(-1, 255, -1, 0), -1), 1);
    ASSERT_EQ(vexo.offer_detection(&colour.m_hue_image, 100, 60, 20, 20, cv::Scalar(-1, 255, -1, 0), -1), 1);
    app.run_frame();
    EXPECT_DOUBLE_EQ(before.get_computation_time(), 30.001);
    EXPECT_DOUBLE_EQ(vexo.get_computation_time(), 0.001);
    EXPECT_DOUBLE_EQ(after.get_computation_time(), 30.001);
    EXPECT_EQ(app.m_timers.build_report().find("VEXO") != std::string::npos, true);
}

TEST_F(TrackerModules, PickHitsTheFirstTargetWhoseBoxHoldsThePointEdgesIncluded) {
    Rig<mip_vexo_tracker> rig(two_box_frame());
    rig.start();
    ASSERT_EQ(rig.add(cv::Rect(30, 30, 20, 20)), 1);
    ASSERT_EQ(rig.add(cv::Rect(100, 60, 20, 20)), 1);
    auto& targets = rig.module.m_tracker.targets();
    ASSERT_EQ(targets.size(), 2u);
    // Box of the first: centre (50, 40), 23 x 10: left 38.5 -> 38 (halves to
    // even), top 35, width 23, height 10, so columns 38..61 and rows 35..45.
    place(targets[0], 50.f, 40.f, 23.f, 10.f);
    // The second overlaps it on the right: columns 56..76 at scale 2.
    place(targets[1], 66.f, 40.f, 10.f, 5.f, 2.f);
    const int first = targets[0]->id, second = targets[1]->id;

    struct Case {
        int x, y, hit;
    };
    const Case cases[] = {
        {38, 35, first},  {37, 40, -1}, {61, 45, first}, {50, 46, -1}, {62, 40, second},
        {76, 40, second}, {77, 40, -1}, {56, 40, first}, {50, 34, -1}, {0, 0, -1},
    };
    cv::Mat image(120, 160, CV_8UC3);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        image.setTo(cv::Scalar(1, 2, 3));
        EXPECT_EQ(rig.module.pick_object(&image, c.x, c.y), c.hit);
        // A hit leaves grey with the one target drawn; a miss draws nothing.
        EXPECT_EQ(image.at<cv::Vec3b>(110, 150), c.hit >= 0 ? cv::Vec3b(100, 100, 100) : cv::Vec3b(1, 2, 3));
    }

    // After a pick the image shows grey and the target's particles and box.
    image.setTo(cv::Scalar(1, 2, 3));
    rig.module.pick_object(&image, 40, 40);
    cv::Mat not_grey;
    cv::inRange(image, cv::Scalar(100, 100, 100), cv::Scalar(100, 100, 100), not_grey);
    EXPECT_GT(cv::countNonZero(~not_grey), 0);

    // A negative id is returned as it is, with nothing drawn.
    targets[0]->id = -4;
    image.setTo(cv::Scalar(1, 2, 3));
    EXPECT_EQ(rig.module.pick_object(&image, 40, 40), -4);
    EXPECT_EQ(cv::norm(image, cv::Mat(120, 160, CV_8UC3, cv::Scalar(1, 2, 3)), cv::NORM_INF), 0.0);
    targets[0]->id = first;

    // The mouse reaches the pick on the module's own image.
    EXPECT_EQ(rig.module.on_mouse(1, 40, 40, 0), first);
    EXPECT_EQ(rig.module.m_dst->at<cv::Vec3b>(110, 150), cv::Vec3b(100, 100, 100));
    EXPECT_EQ(rig.module.on_mouse(2, 40, 40, 0), -1);
}

TEST_F(TrackerModules, PickOnAnEmptyTrackerFindsNothing) {
    Rig<mip_vex_jpf_tracker> rig(two_box_frame());
    rig.start();
    cv::Mat image(120, 160, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_EQ(rig.module.pick_object(&image, 40, 40), -1);
    EXPECT_EQ(rig.module.object_count(), 0);
    EXPECT_EQ(image.at<cv::Vec3b>(40, 40), cv::Vec3b(1, 2, 3));
    rig.module.draw_target_particles(&image, 1);  // no such target: nothing drawn
    EXPECT_EQ(image.at<cv::Vec3b>(40, 40), cv::Vec3b(1, 2, 3));
}

TEST_F(TrackerModules, MeanErrorFollowsTheEvaluationsThatCountedObjects) {
    Rig<mip_mipf_tracker> rig(two_box_frame());
    rig.start();
    ASSERT_EQ(rig.add(cv::Rect(30, 30, 20, 20)), 1);
    EXPECT_EQ(rig.module.object_count(), 1);
    auto* target = rig.module.m_tracker.targets()[0];
    place(target, 40.f, 40.f, 20.f, 20.f);

    CvImageGenerator scene;
    scene.init_background(160, 120, "");
    const int object = scene.add_object(20, 20, shape_filled_rectangle);
    scene.get_object(object)->state.x = 43;
    scene.get_object(object)->state.y = 44;
    CvGroundTrueDataSet no_truth;

    EXPECT_EQ(rig.module.get_mean_error(), -1.0);
    EXPECT_DOUBLE_EQ(rig.module.get_tracking_error(nullptr, &scene, &no_truth), 5.0);
    EXPECT_DOUBLE_EQ(rig.module.get_mean_error(), 5.0);
    place(target, 43.f, 44.f, 20.f, 20.f);
    EXPECT_DOUBLE_EQ(rig.module.get_tracking_error(nullptr, &scene, &no_truth), 0.0);
    EXPECT_DOUBLE_EQ(rig.module.get_mean_error(), 2.5);

    // Ground truth that has nothing for this frame counts no object; the run's
    // mean so far is kept.
    CvGroundTrueDataSet truth;
    truth.m_frame_index = 7;
    GroundTruePoint p{};
    p.x = 10;
    p.y = 10;
    truth.add(p);
    truth.m_frame_index = 8;
    EXPECT_DOUBLE_EQ(rig.module.get_tracking_error(nullptr, &scene, &truth), 0.0);
    EXPECT_DOUBLE_EQ(rig.module.get_mean_error(), 2.5);
    // Frame 7 counts again: the sum of frame means goes on.
    truth.m_frame_index = 7;
    const double e = rig.module.get_tracking_error(nullptr, &scene, &truth);
    EXPECT_DOUBLE_EQ(e, std::sqrt(33.0 * 33.0 + 34.0 * 34.0));
    EXPECT_DOUBLE_EQ(rig.module.get_mean_error(), (5.0 + 0.0 + e) / 3.0);

    // No ground truth at all: nothing measured.
    CvImageGenerator empty_scene;
    EXPECT_EQ(rig.module.get_tracking_error(nullptr, &empty_scene, &no_truth), -1.0);
}

TEST_F(TrackerModules, DrawingPassPutsTheHookBetweenParticlesAndBoxes) {
    // The engine's hook sees the particles but not the boxes: it copies the
    // module's image at the moment of the call.
    struct Peeking : FakeApp {
        int on_mip_event(CvModule_of_Image_Processing* module, int event) override {
            FakeApp::on_mip_event(module, event);
            if (module->m_dst) seen = module->m_dst->clone();
            return 0;
        }
        cv::Mat seen;
    };
    Peeking app;
    mip_color_filter colour;
    mip_vexo_tracker vexo;
    vexo.m_tracker.particle_per_object = 40;
    app.m_color_filter = &colour;
    colour.add_to_mip_list(&app);
    vexo.add_to_mip_list(&app);
    // Boxes in colours other than the first palette colours (red, green),
    // so that the particle outlines show.
    cv::Mat image(120, 160, CV_8UC3, cv::Scalar(0, 0, 0));
    image(cv::Rect(30, 30, 20, 20)).setTo(cv::Scalar(255, 0, 0));
    image(cv::Rect(100, 60, 20, 20)).setTo(cv::Scalar(255, 0, 255));
    app.set_src_image(image);
    app.do_src_change();
    colour.image_processing();
    // Two targets: the tracker draws boxes only when it holds more than one.
    ASSERT_EQ(vexo.offer_detection(&colour.m_hue_image, 30, 30, 20, 20, cv::Scalar(-1, 255, -1, 0), -1), 1);
    ASSERT_EQ(vexo.offer_detection(&colour.m_hue_image, 100, 60, 20, 20, cv::Scalar(-1, 255, -1, 0), -1), 1);
    app.do_image_processing();
    app.do_update_dst_img();
    app.events.clear();
    app.do_draw_to_dst_img();
    ASSERT_EQ(app.events.size(), 2u);  // colour filter, then VEXO
    EXPECT_EQ(app.events[1].module, &vexo);
    EXPECT_EQ(app.events[1].event, 1);
    ASSERT_FALSE(app.seen.empty());
    EXPECT_GT(cv::norm(app.seen, image, cv::NORM_L1), 0.0);                       // particles drawn before the hook
    EXPECT_GT(cv::norm(*vexo.m_dst, app.seen, cv::NORM_L1), 0.0);                 // boxes after it
    EXPECT_EQ(vexo.m_tracker.targets()[0]->estimate_history.entries.size(), 1u);  // estimated first
}

TEST_F(TrackerModules, FilterFaceStartsTargetsAndConnectsTheDetectionList) {
    Rig<mip_vex_jpf_tracker> rig(two_box_frame());
    rig.start();
    CvDetection list;
    EXPECT_EQ(rig.module.connect_detection_list(&list), 1);
    EXPECT_EQ(rig.module.m_tracker.global()->detections, &list);
    EXPECT_EQ(rig.add(cv::Rect(30, 30, 20, 20)), 1);
    EXPECT_EQ(rig.add(cv::Rect(31, 31, 20, 20)), 0);  // crowds the first target
    EXPECT_EQ(rig.module.object_count(), 1);
    EXPECT_EQ(rig.module.offer_detection(nullptr, 100, 60, 20, 20, cv::Scalar(-1, 255, -1, 0), -1), 0);
    rig.app.set_frame_index(12);
    EXPECT_EQ(rig.module.m_tracker_frame_index, 12);
}

TEST_F(TrackerModules, ParticlePlotDataOnlyFromVexoAndVexPf) {
    Rig<mip_vexo_tracker> vexo(two_box_frame());
    Rig<mip_mipf_tracker> mipf(two_box_frame());
    vexo.start();
    mipf.start();
    ASSERT_EQ(vexo.add(cv::Rect(30, 30, 20, 20)), 1);
    ASSERT_EQ(mipf.add(cv::Rect(30, 30, 20, 20)), 1);
    std::FILE* a = std::tmpfile();
    std::FILE* b = std::tmpfile();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    vexo.module.write_particle_plot_data(a, vexo.module.m_tracker.targets()[0]->id);
    mipf.module.write_particle_plot_data(b, mipf.module.m_tracker.targets()[0]->id);
    EXPECT_GT(std::ftell(a), 0);
    EXPECT_EQ(std::ftell(b), 0);
    vexo.module.write_particle_plot_data(nullptr, 1);  // no file: nothing happens
    std::fclose(a);
    std::fclose(b);
}
