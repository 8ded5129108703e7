/*
 * Drives the synthetic scene module through a real engine. A source change builds the scene and
 * makes its frame the engine's source; each processing step then renders into that same buffer and
 * moves the frame index on. Scene number and object count are set before the source change,
 * because set-up works from them and may correct the count. Other cases cover scenes that cannot
 * be set up, script output and steering keys.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/mip_syn_images_generator.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/engine/scene_pictures.h"
#include "tests/support/test_support.h"

namespace {

// A module that remembers what it saw of the engine during the broadcasts.
class Recorder : public MyMIP {
public:
    // Keeps the address of the pixels, not a copy, so a test can tell whether the source is still
    // the generator's own buffer.
    void image_processing() override { seen_src_data.push_back(m_engine->m_src.data); }
    void on_src_change() override { src_at_change = m_engine->m_src.size(); }
    void set_frame_index(int index) override { indices.push_back(index); }
    std::vector<const uchar*> seen_src_data;
    std::vector<int> indices;
    cv::Size src_at_change;
};

// Working folder with the stand-in media written by the make_media tool, and
// a fixed clock.
class SynImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::install_fixed_ticks({31337});
        dir_ = std::make_unique<testing_support::TempWorkDir>("synimages");
        chain_test::make_scene_pictures(dir_->path());
    }
    void TearDown() override {
        dir_.reset();
        platform::reset_clock();
    }
    std::unique_ptr<testing_support::TempWorkDir> dir_;
};

}  // namespace

TEST_F(SynImagesTest, ConstructedUntimedWithoutImageAndNotEvaluated) {
    CvEngine_of_Image_Processing engine;
    mip_syn_images_generator m;
    EXPECT_EQ(m.m_name, "SynImage");
    EXPECT_EQ(m.m_syn_images_sn, 1);
    EXPECT_EQ(m.m_script_param1, 4);
    EXPECT_EQ(m.m_verbose, 0);
    // The MyMIP base starts with both of these at 1, so the generator has to clear them itself.
    EXPECT_EQ(m.m_show_mode, 0);
    EXPECT_EQ(m.m_is_tracker, 0);
    ASSERT_EQ(m.add_to_mip_list(&engine), 1);
    EXPECT_EQ(m.m_id, 101);
    // Stopwatch slots count from 1 and -1 stands for none, so a value below 1 means none was
    // handed out.
    EXPECT_LT(m.m_timer_slot, 1) << "no stopwatch, even with timing on";
    m.on_src_change();
    engine.do_image_processing();
    EXPECT_EQ(m.get_computation_time(), 0.0);
}

TEST_F(SynImagesTest, SceneBecomesTheSourceAndEachStepRendersIntoIt) {
    CvEngine_of_Image_Processing engine;
    mip_syn_images_generator syn;
    Recorder later;
    syn.m_syn_images_sn = 1;
    syn.m_number_of_objects = 3;
    syn.m_user_parameter = -1.0;
    cv::Rect roi_seen;
    syn.m_set_roi = [&](const cv::Rect& r) { roi_seen = r; };
    ASSERT_EQ(syn.add_to_mip_list(&engine), 1);
    // The recorder has to join after the generator: modules are called in joining order, and it
    // must find the source already replaced.
    ASSERT_EQ(later.add_to_mip_list(&engine), 1);

    engine.do_src_change();
    ASSERT_FALSE(syn.setup_failed());
    EXPECT_EQ(later.src_at_change, cv::Size(640, 480)) << "the first frame is the source before later modules";
    EXPECT_EQ(engine.m_src.data, syn.m_generator.frame.data);
    EXPECT_EQ(roi_seen, cv::Rect(135, 80, 250, 150));
    EXPECT_EQ(syn.m_script_step, 0);
    // Scene 1 builds two targets although three objects were asked for.
    EXPECT_EQ(syn.m_generator.targets.size(), 2u);

    for (int i = 0; i < 3; ++i) engine.do_image_processing();
    // Set-up already accounts for frame 1, so three steps announce 2, 3 and 4.
    EXPECT_EQ(later.indices, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(engine.m_frame_index, 4);
    for (const uchar* p : later.seen_src_data) EXPECT_EQ(p, syn.m_generator.frame.data);
    // Three steps of 2 pixels to the left take x from 365 to 359.
    EXPECT_EQ(syn.m_generator.targets[0]->state.x, 365.0 - 3 * 2);
}

TEST_F(SynImagesTest, ScriptRunsInsideTheProcessingStep) {
    CvEngine_of_Image_Processing engine;
    mip_syn_images_generator syn;
    syn.m_verbose = 1;
    ASSERT_EQ(syn.add_to_mip_list(&engine), 1);
    engine.do_src_change();
    // The capture starts after set-up, so only what the 60 steps print is compared.
    platform::ConsoleCapture cap;
    for (int i = 0; i < 60; ++i) engine.do_image_processing();
    EXPECT_EQ(cap.text(), "\nStop 1\n");
    EXPECT_EQ(syn.m_script_step, 1);
}

TEST_F(SynImagesTest, FailedSetUpIsVisibleToTheDriver) {
    // Scene 26 lies between 10 and 36, which other tests do set up, so the valid numbers have a
    // gap and are not one plain range.
    struct Case {
        int scene;
        int count;
        SceneSetupStatus status;
    } cases[] = {
        {26, 3, SceneSetupStatus::unknown_scene},
        {0, 3, SceneSetupStatus::unknown_scene},
        {41, 3, SceneSetupStatus::unknown_scene},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        platform::ConsoleCapture cap;
        CvEngine_of_Image_Processing engine;
        mip_syn_images_generator syn;
        syn.m_syn_images_sn = c.scene;
        syn.m_number_of_objects = c.count;
        bool roi_called = false;
        syn.m_set_roi = [&](const cv::Rect&) { roi_called = true; };
        ASSERT_EQ(syn.add_to_mip_list(&engine), 1);
        engine.do_src_change();
        EXPECT_TRUE(syn.setup_failed());
        EXPECT_EQ(syn.m_setup_status, c.status);
        EXPECT_FALSE(roi_called);
        EXPECT_FALSE(cap.text().empty());
        // Processing after a failed set-up renders nothing and does not crash.
        engine.do_image_processing();
        EXPECT_EQ(syn.m_generator.frame_counter, 0);
    }
}

TEST_F(SynImagesTest, GridClampIsSeenThroughTheModuleCount) {
    CvEngine_of_Image_Processing engine;
    mip_syn_images_generator syn;
    syn.m_syn_images_sn = 10;
    syn.m_number_of_objects = 50;
    ASSERT_EQ(syn.add_to_mip_list(&engine), 1);
    engine.do_src_change();
    // The limit is written back over the 50 asked for, so the module's count agrees with the
    // targets really built.
    EXPECT_EQ(syn.m_number_of_objects, 36);
    EXPECT_EQ(syn.m_generator.targets.size(), 36u);
}

TEST_F(SynImagesTest, SteeringKeysOnlyInScene24) {
    struct Case {
        int scene;
        int key;
        int value;
    } cases[] = {
        {24, 'u', 1},  {24, 'U', 1},  {24, 'd', 2}, {24, 'L', 3}, {24, 'r', 4},
        {24, 'q', -1}, {24, 'Q', -1}, {24, 'z', 4}, {21, 'q', 4}, {1, 'u', 4},
    };
    // Each case takes a fresh module whose parameter starts at 4, so 4 in the rows for 'z' and for
    // scenes 21 and 1 means the key changed nothing. The module needs no engine to answer a key.
    for (const auto& c : cases) {
        mip_syn_images_generator syn;
        syn.m_syn_images_sn = c.scene;
        syn.on_key_down(c.key);
        EXPECT_EQ(syn.m_script_param1, c.value) << c.scene << " " << char(c.key);
    }
}

TEST_F(SynImagesTest, Scenes36And39SetTheirLaneDistances) {
    for (int scene : {36, 39}) {
        CvEngine_of_Image_Processing engine;
        mip_syn_images_generator syn;
        syn.m_syn_images_sn = scene;
        ASSERT_EQ(syn.add_to_mip_list(&engine), 1);
        engine.do_src_change();
        // Set-up replaces the starting value of 4; the test itself chooses nothing but the scene.
        EXPECT_EQ(syn.m_script_param1, 84);
        EXPECT_EQ(syn.m_script_param2, 30);
    }
}
