// A whole chain on a rendered scene: synthetic images, colour filter,
// background filter, detection, VEX-PF and VEXO, set up as the driver does,
// run for 50 frames; both trackers stay on the scene's objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/mip_backgound_filter.h"
#include "engine/mip_color_filter.h"
#include "engine/mip_detection.h"
#include "engine/mip_syn_images_generator.h"
#include "engine/mip_vex_jpf_tracker.h"
#include "engine/mip_vexo_tracker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "tests/engine/scene_pictures.h"
#include "tests/engine/test_chain_fakes.h"
#include "tests/support/scoped_threads.h"
#include "tests/support/test_support.h"

namespace {

// Runs six real modules together on a rendered scene and checks that both trackers stay close to
// the objects. ChainApp turns off the fake trackers of its base and offers the generator's scene;
// the Chain fixture supplies the pictures and a fixed clock. Order matters in the test: modules
// are wired and configured, the source change prepares them, and then the trackers receive the
// detection list, noise and targets. Only after that does the frame loop start.
class ChainApp : public chain_test::FakeApp {
public:
    ChainApp() { use_fake_trackers = false; }
    // Null until m_syn_images is set, which the test does before it adds a module to the list.
    CvImageGenerator* syn_scene() override { return m_syn_images ? &m_syn_images->m_generator : nullptr; }
};

class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever reads the tick counter during set-up gets a repeatable value.
        platform::install_fixed_ticks({424242});
        dir_ = std::make_unique<testing_support::TempWorkDir>("chain");
        chain_test::make_scene_pictures(dir_->path());
    }
    // Resets the clock although the test does so too: a failed ASSERT may leave the test earlier,
    // and the fixed ticks would carry over into the next one.
    void TearDown() override {
        dir_.reset();
        platform::reset_clock();
    }
    testing_support::scoped_threads threads_{2};  // a busy machine makes wide teams slow
    std::unique_ptr<testing_support::TempWorkDir> dir_;
};

}  // namespace

TEST_F(Chain, TrackersFollowTheObjectsOfARenderedSceneFor50Frames) {
    ChainApp app;
    mip_syn_images_generator syn;
    mip_color_filter colour;
    mip_backgound_filter background;
    mip_detection detection;
    mip_vex_jpf_tracker vex_pf;
    mip_vexo_tracker vexo;
    app.m_sn = 1;
    app.m_syn_images = &syn;
    app.m_color_filter = &colour;
    app.m_background_filter = &background;
    app.m_detection = &detection;
    app.m_vex_pf = &vex_pf;
    app.m_vexo = &vexo;
    syn.m_syn_images_sn = 1;
    syn.m_number_of_objects = 3;
    syn.m_user_parameter = -1.0;
    // Set ahead of do_src_change, whose console messages are expected to report these counts.
    vex_pf.m_tracker.particle_per_object = 100;
    vexo.m_tracker.particle_per_object = 100;
    // Listed from the image source to the trackers, so each stage stands after those whose results
    // it needs.
    for (MyMIP* m : std::initializer_list<MyMIP*>{&syn, &colour, &background, &detection, &vex_pf, &vexo})
        ASSERT_EQ(m->add_to_mip_list(&app), 1);

    // Capturing starts before do_src_change because the messages checked below are printed during
    // that call.
    platform::ConsoleCapture console;
    app.do_src_change();
    ASSERT_FALSE(syn.setup_failed());
    EXPECT_NE(console.text().find("number of paricle in VEX-PF tracker is 100\n"), std::string::npos);
    EXPECT_NE(console.text().find("number of paricle in VEXO tracker is 100\n"), std::string::npos);

    // The driver's set-up: detection list, noise, first frame quantised, one
    // target per moving object (its box shrunk by 2 pixels on each side).
    CvImageGenerator& scene = syn.m_generator;
    const int objects = int(scene.targets.size());
    ASSERT_GE(objects, 2);
    for (mip_tracker_module* t : app.tracker_modules(mip_roles::tracker_order::handoff))
        ASSERT_EQ(t->connect_detection_list(&detection.m_detector), 1);
    for (tracker_global_parameter* g : {vex_pf.m_tracker.global(), vexo.m_tracker.global()}) {
        g->noise[0] = g->noise[1] = 2.5f;
        g->noise[2] = g->noise[3] = 0.001f;
    }
    // Fills m_hue_image, which add_one_target takes for each object below.
    colour.image_processing();
    for (const auto& o : scene.targets) {
        const cv::Rect r = o->get_rect();
        // A 20 x 12 box at (10, 10) becomes 16 x 8 at (12, 12); an object of 4 pixels or less in
        // either direction would leave nothing.
        ASSERT_EQ(vex_pf.m_tracker.add_one_target(colour.m_hue_image, r.x + 2, r.y + 2, r.width - 4, r.height - 4,
                                                  o->colour, -1),
                  1);
        ASSERT_EQ(vexo.m_tracker.add_one_target(colour.m_hue_image, r.x + 2, r.y + 2, r.width - 4, r.height - 4,
                                                o->colour, -1),
                  1);
    }

    // The real tick counter from here on, so that the stopwatches measure.
    platform::reset_clock();
    CvGroundTrueDataSet no_truth;
    // Index 0 is VEX-PF and 1 is VEXO, following the order of the inner loop's list.
    double worst[2] = {0.0, 0.0};
    for (int frame = 0; frame < 50; ++frame) {
        app.run_frame();
        int k = 0;
        for (MyMIP* t : std::initializer_list<MyMIP*>{&vex_pf, &vexo}) {
            const double e = t->get_tracking_error(nullptr, &scene, &no_truth);
            // A negative error would vanish in the maximum, which starts at 0, so it has to be
            // caught here.
            ASSERT_GE(e, 0.0) << t->m_name << " frame " << frame;
            worst[k] = std::max(worst[k], e);
            ++k;
        }
    }
    // The scene moved on and the detections reached the trackers.
    EXPECT_EQ(scene.frame_counter, 51);
    // The loop adds 50 frames to a count that stood at 1 when it began.
    EXPECT_EQ(app.m_frame_index, 51);
    EXPECT_FALSE(detection.m_detector.m_features.empty());
    EXPECT_EQ(vexo.m_tracker.global()->detections, &detection.m_detector);
    // Still one target per moving object: none lost, none added on the way.
    EXPECT_EQ(vex_pf.object_count(), objects);
    EXPECT_EQ(vexo.object_count(), objects);
    // Two limits work together: a single frame may be off by almost 5, while the mean below 2
    // rules out a lasting drift.
    EXPECT_LT(worst[0], 5.0) << "VEX-PF";
    EXPECT_LT(worst[1], 5.0) << "VEXO";
    EXPECT_LT(vex_pf.get_mean_error(), 2.0);
    EXPECT_LT(vexo.get_mean_error(), 2.0);
    // Needs the real tick counter restored before the loop, as a clock that stands still measures
    // no time.
    EXPECT_GT(vexo.get_computation_time(), 0.0);
}
