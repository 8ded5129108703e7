// The application engine run headless: the window system is a fake that
// scripts the keys, the menu answer comes from a text, the media from the
// media maker in a fresh working folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "app/MyEIP.h"
#include "engine/mip_backgound_filter.h"
#include "engine/mip_color_filter.h"
#include "engine/mip_detection.h"
#include "engine/mip_syn_images_generator.h"
#include "engine/mip_vex_jpf_tracker.h"
#include "engine/mip_vexo_tracker.h"
#include "engine/mip_dmot_tracker.h"
#include "engine/mip_jpf_tracker.h"
#include "engine/mip_mcjpdaf_tracker.h"
#include "engine/mip_mcmc_tracker.h"
#include "engine/mip_mfmc_tracker.h"
#include "engine/mip_mipf_tracker.h"
#include "pf_core/target_colour_model.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_support.h"
#include "ui/console_color.h"
#include "ui/display.h"

namespace {

using app_test::make_scene_pictures;
using app_test::read_rows;
using app_test::TextInput;

// Runs the engine without a real window or real waiting. SetUp puts the scene pictures into a
// temporary folder, the fake display stands in for the window system, and its wait hook is where a
// test watches the engine and pushes keys. Tests call run_experiment for a whole run, or
// configure, set_up and then the frame loop to look at the state in between.
class DemoRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // pictures.
        ASSERT_TRUE(make_scene_pictures(dir.path()));
        // The pause before the window opens returns at once.
        platform::ClockHooks hooks;
        hooks.sleep = [](int) {};
        platform::install_clock(hooks);
        reset_console_color_state();
        // colour_model_halves is a global shared by all tests of the process. It is saved before a
        // run can change it and put back in TearDown.
        saved_halves = colour_model_halves;
    }
    // Menu choice 1 switches the process-wide box halves off.
    void TearDown() override { colour_model_halves = saved_halves; }
    void write_ini(const std::string& body) {
        testing_support::write_file(dir.path() / "VEXOv2.ini", "[Setting]\n" + body);
    }
    // Ends the frame loop with Esc once `passes` key waits went by; the
    // hook also runs `each` at every wait.
    void end_after(int passes, std::function<void(int)> each = {}) {
        // The hook runs long after this function has returned, so the counter lives on the heap
        // and is shared with the lambda by value. A captured local would be gone by then.
        auto count = std::make_shared<int>(0);
        // A wait with delay 1 marks one pass of the frame loop. The closing wait for any key has a
        // delay of 0 or less, so it does not move the count, but `each` still runs there and can
        // see the same count again.
        fake->set_wait_hook([this, count, passes, each](int delay) {
            if (delay == 1) ++*count;
            if (each) each(*count);
            if (delay == 1 && *count == passes) fake->push_key(27);
        });
    }

    int saved_halves = 1;
    testing_support::TempWorkDir dir{"app_run"};
    std::shared_ptr<ui::FakeDisplay> fake = std::make_shared<ui::FakeDisplay>();
    // Must stay below fake: members are initialised in the order of their declaration, and this
    // one is built from it. On destruction the override goes first, while this fixture still holds
    // the display.
    ui::DisplayOverride display{fake};
};

TEST_F(DemoRunTest, FreshEngineDefaults) {
    MyEIP e;
    EXPECT_EQ(e.m_name, "VEXOv2");
    EXPECT_EQ(e.m_syn_images, nullptr);
    EXPECT_EQ(e.m_color_filter, nullptr);
    EXPECT_EQ(e.m_vex_pf, nullptr);
    // -1 stands for a cell that has not been claimed. Claimed cells are numbered from 1.
    EXPECT_EQ(e.m_frame_cell, -1);
    EXPECT_EQ(e.m_plot1_cell, -1);
    EXPECT_EQ(e.m_plot2_cell, -1);
    EXPECT_EQ(e.m_stat_cell, -1);
    EXPECT_EQ(e.m_roi, cv::Rect(0, 0, 100, 100));
    EXPECT_EQ(e.m_peep_zoom, 2.0f);
    EXPECT_EQ(e.m_peep_src, cv::Rect(0, 0, -1, -1));
    EXPECT_EQ(e.m_peep_dst, cv::Rect(0, 0, -1, -1));
    EXPECT_EQ(e.m_peep_enabled, 1);
    EXPECT_EQ(e.m_peep_disabled, 0);
    EXPECT_EQ(e.m_selected_target, -1);
    EXPECT_EQ(e.m_show_error_flag, 1);
}

TEST_F(DemoRunTest, InvalidMenuNumberEndsWithoutWindow) {
    // Without an ini file Custom_Configuration is 0, so the menu is shown and reads this answer.
    // The input is declared before the engine and therefore outlives the pointer stored in it.
    TextInput in("5\n");
    MyEIP e;
    e.m_menu_input = in.file;
    platform::ConsoleCapture out;
    EXPECT_EQ(e.run_experiment(), demo_exit_invalid_choice);
    EXPECT_TRUE(fake->created().empty());
    EXPECT_EQ(e.m_mip_list.size(), 0u) << "no module was made";
}

TEST_F(DemoRunTest, FailuresEndWithTheirCodeAndNoWindow) {
    struct Case {
        const char* ini;
        int code;
        const char* message;
    };
    // Custom mode keeps the menu out of the way, so each code comes from the scene number or its
    // media. 101 is a known experiment whose clip is not in the folder, hence the media code and
    // not the one for an unknown experiment.
    const Case cases[] = {
        {"Custom_Configuration=1\nSN_of_Syn_Images=108\n", demo_exit_unknown_experiment, "108"},
        {"Custom_Configuration=1\nSN_of_Syn_Images=97\n", demo_exit_unknown_experiment, "97"},
        {"Custom_Configuration=1\nSN_of_Syn_Images=-5\n", demo_exit_unknown_experiment, "-5"},
        {"Custom_Configuration=1\nSN_of_Syn_Images=26\n", demo_exit_unknown_experiment, "26"},
        {"Custom_Configuration=1\nSN_of_Syn_Images=101\n", demo_exit_media, "clip01.avi"},
        // A grid of 36 objects (99 is taken as 36) no longer fits the frame
        // once S1.bmp is 37 pixels wide (written below; the stand-in has 15).
        {"Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=99\n", demo_exit_unknown_experiment,
         "Objects can not show all!"},
    };
    // The cases share one folder, and the last one overwrites S1.bmp with a picture 37 pixels
    // wide. A case added after it would get the wide picture too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        write_ini(c.ini);
        if (std::string(c.ini).find("SN_of_Syn_Images=6\n") != std::string::npos)
            cv::imwrite((dir.path() / "S1.bmp").string(), cv::Mat(37, 37, CV_8UC3, cv::Scalar(0, 0, 200)));
        // A new engine in each round keeps the modules and settings of one failed case out of the
        // next.
        MyEIP e;
        platform::ConsoleCapture out;
        EXPECT_EQ(e.run_experiment(), c.code);
        EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
        EXPECT_TRUE(fake->created().empty());
        EXPECT_EQ(console_color_current(), 7);
    }
}

TEST_F(DemoRunTest, MissingBackgroundPictureIsAMediaFailure) {
    std::filesystem::remove(dir.path() / "MOT_BACK.JPG");
    std::filesystem::remove(dir.path() / "S1.bmp");
    write_ini("Custom_Configuration=1\nSN_of_Syn_Images=6\n");
    MyEIP e;
    platform::ConsoleCapture out;
    const int code = e.run_experiment();
    // The scene either makes a black background or names the missing
    // picture; a scene that cannot be built never ends as a success.
    EXPECT_EQ(code, demo_exit_media) << out.text();
}

TEST_F(DemoRunTest, ChainIdsAndCellsOfACustomConfiguration) {
    write_ini(
        "Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nShow_background_flag=1\n"
        "Show_HSV_flag=1\nShow_plot_flag=3\n");
    MyEIP e;
    platform::ConsoleCapture out;
    // configure and set_up are called one by one, so that chain and cells can be checked before a
    // frame is played. Their results differ in meaning: configure returns 1 to go on, set_up
    // returns an exit code.
    ASSERT_EQ(e.configure(), 1);
    ASSERT_EQ(e.set_up(), demo_exit_ok);
    std::vector<std::string> names;
    std::vector<int> ids;
    for (CvModule_of_Image_Processing* m : e.m_mip_list) {
        names.push_back(m->m_name);
        ids.push_back(m->m_id);
    }
    ASSERT_GE(ids.size(), 4u);
    // Ids follow the position in the chain and start at 101, so adding or moving a module shifts
    // the ids behind it.
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], 101 + static_cast<int>(i));
    EXPECT_EQ(e.m_mip_list[0], static_cast<CvModule_of_Image_Processing*>(e.m_syn_images));
    EXPECT_EQ(e.m_mip_list[1], static_cast<CvModule_of_Image_Processing*>(e.m_color_filter));
    EXPECT_EQ(e.m_color_filter->m_cell_id, 1) << "the colour filter claims (0, 0) first";
    EXPECT_EQ(e.m_color_filter->m_show_mode, 1);
    // Cells are numbered in the order they are claimed. The colour filter's picture takes cell 1
    // here and pushes the frame to 2; in the custom chain test further down, which does not show
    // that picture, the frame has cell 1.
    EXPECT_EQ(e.m_frame_cell, 2);
    // Show_plot_flag=3 gives both plots a cell, claimed after the statistics. Without the flag
    // they stay at -1.
    EXPECT_GT(e.m_plot1_cell, e.m_stat_cell);
    EXPECT_GT(e.m_plot2_cell, e.m_plot1_cell);
    EXPECT_EQ(e.m_spacing, 8);
    EXPECT_EQ(e.m_roi.width > 0, true);
    EXPECT_EQ(e.m_syn_images->m_syn_images_sn, 6);
    EXPECT_EQ(e.m_syn_images->m_verbose, 1);
    // The window already exists after set_up, before the frame loop starts. This is why the
    // failure tests can take an empty list as proof that set-up was not completed.
    ASSERT_EQ(fake->created().size(), 1u);
    EXPECT_EQ(fake->created()[0], "Multi-Object Tracking");
}

TEST_F(DemoRunTest, MenuChoiceOnePlaysUntilEscThenWaitsForAKey) {
    TextInput in("1\n");
    MyEIP e;
    e.m_menu_input = in.file;
    end_after(3);
    platform::ConsoleCapture out;
    EXPECT_EQ(e.run_experiment(), demo_exit_ok);
    EXPECT_EQ(e.m_sn, 6);
    // Set-up shows frame 1 without counting it as processed. Three passes then handle frames 2, 3
    // and 4, which gives a count of 3 and a frame index of 4.
    EXPECT_EQ(e.m_processed_frames, 3);
    EXPECT_EQ(e.m_frame_index, 4) << "the scene's frame counter: 1 for the first frame, shown at set-up";
    // VEX-PF alone, renamed, with the menu's values.
    ASSERT_NE(e.m_vex_pf, nullptr);
    // The menu sets algorithm type 1, and with it the tracker takes the name MVEX. Type 0 leaves
    // it as VEX-PF, as the custom chain test shows.
    EXPECT_EQ(e.m_vex_pf->m_name, "MVEX");
    EXPECT_EQ(e.m_vexo, nullptr);
    EXPECT_EQ(e.m_mipf, nullptr);
    EXPECT_EQ(e.m_vex_pf->object_count(), 36);
    // The numbers are those of choice 1: sharpness 4, K 5000 and 300 particles.
    for (const char* line :
         {"alpha of MVEX = 4\n", "MVEX parameters: K=5000 \n", "number of paricle in MVEX tracker is 300\n"})
        EXPECT_NE(out.text().find(line), std::string::npos) << line;
    EXPECT_EQ(out.text().find("potential_type_of_VEX_PF="), std::string::npos) << "quiet in menu mode";
    EXPECT_EQ(e.m_spacing, 2);
    EXPECT_EQ(e.m_peep_disabled, 1);
    EXPECT_EQ(e.shadow, 1);
    EXPECT_EQ(colour_model_halves, 0) << "the first menu experiment takes target boxes whole";
    ASSERT_FALSE(fake->last_image("Multi-Object Tracking").empty());
    const std::vector<int> delays = fake->wait_delays();
    ASSERT_FALSE(delays.empty());
    // Like waitKey in OpenCV, a delay of 0 or less means waiting without a time limit. This wait
    // comes after the loop has ended, so end_after does not count it.
    EXPECT_LE(delays.back(), 0) << "the run ends with a wait for any key";
    EXPECT_EQ(out.text().find("平均误差"), std::string::npos) << "menu mode prints no mean errors";
}

TEST_F(DemoRunTest, PauseFrameStepAndResume) {
    write_ini("Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nTest_pause_at=5\n");
    MyEIP e;
    e.m_skip_message_box = 1;
    std::vector<int> frame_at_pass;
    auto count = std::make_shared<int>(0);
    // Index i of frame_at_pass belongs to pass i + 1. The frame is recorded before a key is
    // pushed, so a key pushed at pass 10 first shows its effect at index 10.
    fake->set_wait_hook([&, count](int delay) {
        // Leaving out other delays keeps the final wait for a key out of the list, which therefore
        // has exactly 17 entries.
        if (delay != 1) return;
        ++*count;
        frame_at_pass.push_back(e.m_frame_index);
        if (*count == 10) fake->push_key('.');
        if (*count == 14) fake->push_key(' ');
        if (*count == 17) fake->push_key(27);
    });
    platform::ConsoleCapture out;
    ASSERT_EQ(e.run_experiment(), demo_exit_ok);
    ASSERT_EQ(frame_at_pass.size(), 17u);
    // Plays to frame 5 and stays there.
    EXPECT_EQ(frame_at_pass[4], 5);
    // This is pass 10 itself: '.' has been pushed, but the loop has not read it yet.
    EXPECT_EQ(frame_at_pass[9], 5);
    // '.' at pass 10: exactly one more frame, then paused again.
    EXPECT_EQ(frame_at_pass[10], 6);
    EXPECT_EQ(frame_at_pass[13], 6);
    // Space at pass 14: playing again.
    EXPECT_EQ(frame_at_pass[14], 7);
    // Passes 15, 16 and 17 show frames 7, 8 and 9. Once playing again beyond frame 5, the run is
    // not stopped a second time by Test_pause_at.
    EXPECT_EQ(frame_at_pass[16], 9);
    // Custom mode: the timer report on the console.
    EXPECT_NE(out.text().find("sum(avg)"), std::string::npos) << out.text();
}

TEST_F(DemoRunTest, ClosedWindowEndsTheRun) {
    write_ini("Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nTest_pause_at=3\n");
    MyEIP e;
    e.m_skip_message_box = 1;
    // The pause holds the frame index at 3, the frame at which the window is closed. Frame 1
    // belongs to set-up, so 2 processed frames remain.
    fake->set_wait_hook([&](int delay) {
        if (delay == 1 && e.m_frame_index == 3) fake->close_window("Multi-Object Tracking");
    });
    platform::ConsoleCapture out;
    EXPECT_EQ(e.run_experiment(), demo_exit_ok);
    EXPECT_EQ(e.m_processed_frames, 2) << "frames 2 and 3";
}

TEST_F(DemoRunTest, RecordingStartsWithTheVKey) {
    write_ini("Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\n");
    {
        MyEIP e;
        e.m_skip_message_box = 1;
        // The hook can run more than once while the count is 3. The check of m_recording keeps it
        // from pushing another 'v' once the recording has begun.
        end_after(6, [&](int pass) {
            if (pass == 3 && e.m_recording == 0) fake->push_key('v');
        });
        platform::ConsoleCapture out;
        ASSERT_EQ(e.run_experiment(), demo_exit_ok);
        EXPECT_EQ(e.m_recording, 1);
    }  // the finished recording takes its name when the window goes
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "result.avi"));
}

}  // namespace

namespace {

// Adds nothing to the fixture; it gives the tracker tests a suite name of their own.
class DemoTrackersTest : public DemoRunTest {};

TEST_F(DemoTrackersTest, CustomConfigurationChainCellsValuesAndParameterLines) {
    // Most keys get a value of their own, such as 200, 300, 7 and 8 for the K values, so that a
    // value written into the wrong tracker shows up in the checks below.
    write_ini(
        "Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nparticle_number_of_VEX_PF=60\n"
        "particle_number_of_VEXO=60\nparticle_number_of_MIPF=40\nparticle_number_of_JPDA=30\n"
        "particle_number_of_VEXO2=30\nparticle_number_of_VEX_PF2=30\nparticle_number_of_JPF=20\n"
        "particle_number_of_MCMC=20\nparticle_number_of_MFMC=30\nparticle_number_of_DMOT=30\nK_of_VEXO=300\n"
        "K_of_VEX_PF=200\nK_of_MFMC=7\nK_of_DMOT=8\nsharpness_of_VEXO=3\nsharpness_of_MCMC=5\n"
        "Adaptive_alpha_of_VEXO=2\nShow_targets_flag=1\nmixture_weight_of_component_0=0.25\n");
    MyEIP e;
    platform::ConsoleCapture out;
    ASSERT_EQ(e.configure(), 1);
    ASSERT_EQ(e.set_up(), demo_exit_ok);

    // Chain: producers first (JPDA's request puts the background filter in),
    // then the trackers in their fixed order; ids in chain order.
    const std::vector<CvModule_of_Image_Processing*> expected = {
        e.m_syn_images, e.m_color_filter, e.m_background_filter, e.m_detection, e.m_mipf,  e.m_mrf_pf, e.m_mcmc,
        e.m_mfmc,       e.m_dmot,         e.m_vex_pf2,           e.m_vex_pf,    e.m_vexo2, e.m_vexo,   e.m_jpda};
    ASSERT_EQ(e.m_mip_list, expected);
    // 14 modules give the ids 101 to 114.
    for (size_t i = 0; i < e.m_mip_list.size(); ++i) EXPECT_EQ(e.m_mip_list[i]->m_id, 101 + static_cast<int>(i));

    // Cells in claim order: frame, VEX-PF, VEX-PF2, VEXO, VEXO2, MIPF,
    // MRF-PF, MCMC, MFMC, DMOT, JPDA, statistics.
    EXPECT_EQ(e.m_frame_cell, 1);
    const std::vector<MyMIP*> trackers = {e.m_vex_pf, e.m_vex_pf2, e.m_vexo, e.m_vexo2, e.m_mipf,
                                          e.m_mrf_pf, e.m_mcmc,    e.m_mfmc, e.m_dmot,  e.m_jpda};
    // The list is in the order of the cells, not of the chain: VEX-PF claims the first tracker
    // cell although ten modules run before it. With the frame in cell 1, the ten trackers take 2
    // to 11 and leave 12 for the statistics.
    for (size_t i = 0; i < trackers.size(); ++i) EXPECT_EQ(trackers[i]->m_cell_id, 2 + static_cast<int>(i));
    EXPECT_EQ(e.m_stat_cell, 12);
    EXPECT_EQ(e.m_plot1_cell, -1);

    // Values written into the trackers.
    const auto& pf = e.m_vex_pf->m_tracker.m_prototype;
    EXPECT_EQ(e.m_vex_pf->m_name, "VEX-PF") << "algorithm type 0 keeps the name";
    EXPECT_EQ(e.m_vexo2->m_name, "VEXO2");
    EXPECT_EQ(pf.m_interaction_iterations, 200);
    EXPECT_EQ(pf.m_potential.threshold_of_likelihood, 0.009999999776482582);
    EXPECT_EQ(pf.m_potential.min_sharpness, 0.800000011920929);
    // sharpness_of_VEX_PF is not in the file, so this is its default 4, while base_sharpness in
    // the next check comes from sharpness_of_VEXO=3. Both end up in the same potential and are
    // easily mixed up.
    EXPECT_EQ(pf.m_potential.sharpness, 4.0);
    EXPECT_EQ(pf.m_potential.base_sharpness, 3.0) << "the shared sharpness is sharpness_of_VEXO";
    EXPECT_EQ(pf.m_adaptive_sharpness, 2);
    EXPECT_EQ(pf.m_parameters[0], 0.25);
    EXPECT_EQ(e.m_vex_pf2->m_tracker.m_prototype.m_interaction_iterations, 200) << "the file's K_of_VEX_PF";
    const auto& vexo = e.m_vexo->m_tracker.m_prototype;
    EXPECT_EQ(vexo.m_interaction_iterations, 300);
    EXPECT_EQ(vexo.m_potential.sharpness, 3.0);
    EXPECT_EQ(e.m_vexo->m_tracker.display_mode, 1);
    EXPECT_EQ(e.m_mipf->m_tracker.particle_per_object, 40);
    EXPECT_EQ(e.m_mcmc->m_tracker.m_prototype.m_potential.sharpness, 5.0);
    // MCMC and MRF-PF differ in this switch: 1 for the first, 0 for the second.
    EXPECT_EQ(e.m_mcmc->m_tracker.m_prototype.random_walk, 1);
    EXPECT_EQ(e.m_mrf_pf->m_tracker.m_prototype.random_walk, 0);
    EXPECT_EQ(e.m_mfmc->m_tracker.m_prototype.mean_field_iterations, 7);
    EXPECT_EQ(e.m_mfmc->m_tracker.m_prototype.m_potential.min_sharpness, 0.800000011920929);
    EXPECT_EQ(e.m_dmot->m_tracker.m_prototype.dmot_iterations, 8);
    EXPECT_EQ(e.m_jpda->m_tracker.particle_per_object, 30);

    // One target per scene object in every tracker.
    for (MyMIP* t : trackers) EXPECT_EQ(t->object_count(), 4) << t->m_name;

    // The texts stand in the order of printing, which is not uniform: MFMC and DMOT print their
    // alpha before the potential type, the others after it. The threshold is stored as
    // 0.009999999776482582 but appears rounded as 0.01.
    const char* lines[] = {
        "mixture_weight_of_component_0=0.25\n", "potential_type_of_VEXO=1\n",   "alpha of VEXO = 3\n",
        "potential_type_of_VEXO2=1\n",          "potential_type_of_VEX_PF=1\n", "alpha of VEX-PF = 4\n",
        "potential_type_of_VEX_PF2=1\n",        "potential_type_of_JPF=1\n",    "alpha of JPF = 4\n",
        "potential_type_of_MCMC=1\n",           "alpha of MCMC = 5\n",          "alpha of MFMC = 4\n",
        "potential_type_of_MFMC=1\n",           "alpha of DMOT = 4\n",          "potential_type_of_DMOT=1\n",
        "Threshold_of_Likelihood=0.01\n",       "VEXO parameters: K=300 \n",    "VEX-PF parameters: K=200 \n"};
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = out.text().find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << out.text();
        at = found;
    }

    // Every tracker runs a few frames side by side.
    auto passes = std::make_shared<int>(0);
    e.m_skip_message_box = 1;
    // Installed after set_up, so waits during set-up cannot add to the three passes.
    fake->set_wait_hook([&, passes](int delay) {
        if (delay == 1 && ++*passes == 3) fake->push_key(27);
    });
    ASSERT_EQ(e.run_frame_loop(), demo_exit_ok);
    // Custom mode ends with a line of mean error for each tracker, under the name the tracker has
    // at that time.
    for (MyMIP* t : trackers) EXPECT_NE(out.text().find(t->m_name + " 平均误差="), std::string::npos) << t->m_name;
}

TEST_F(DemoTrackersTest, CurveDataHasOneRowPerFrameAndEndsWithMeanErrors) {
    write_ini(
        "Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nparticle_number_of_VEX_PF=60\n"
        "particle_number_of_VEXO=60\nK_of_VEXO=300\nK_of_VEX_PF=300\nShow_plot_flag=1\nShow_plot_width=320\n"
        "Show_plot_height=240\nTest_pause_at=8\n");
    MyEIP e;
    e.m_skip_message_box = 1;
    // Esc comes at frame 8, where Test_pause_at holds the run as well. Frame 1 is shown at set-up
    // and gets no row, which leaves the seven frames 2 to 8.
    fake->set_wait_hook([&](int delay) {
        if (delay == 1 && e.m_frame_index == 8) fake->push_key(27);
    });
    platform::ConsoleCapture out;
    ASSERT_EQ(e.run_experiment(), demo_exit_ok);
    const auto rows = read_rows(e.m_plot_curves.get_data_path());
    ASSERT_EQ(rows.size(), 7u) << "frames 2 to 8";
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        // Six columns: the frame number, error and time of VEX-PF (1 and 2), error and time of
        // VEXO (3 and 4), and the target count. Each further tracker in the chain would add two
        // columns before the last one.
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[0], 2.0 + static_cast<double>(i));
        // VEX-PF then VEXO (chain order), error and time each.
        for (int k : {1, 3}) {
            EXPECT_GE(r[k], 0.0);
            EXPECT_LT(r[k], 3.0) << "error in pixels, frame " << r[0];
            EXPECT_GE(r[k + 1], 0.0);
        }
        EXPECT_EQ(r[5], 4.0) << "targets of the last module";
    }
    EXPECT_NE(out.text().find("VEX-PF 平均误差="), std::string::npos);
    EXPECT_NE(out.text().find("VEXO 平均误差="), std::string::npos);
    // The data file is checked in any case, the picture only where the plot object has a plotting
    // program to run.
    if (!e.m_plot_curves.program_path.empty()) {
        cv::Mat* picture = e.m_plot_curves.get_image();
        ASSERT_NE(picture, nullptr) << e.m_plot_curves.last_error;
        EXPECT_EQ(picture->cols, 320);
        EXPECT_EQ(picture->rows, 240);
    }
}

TEST_F(DemoTrackersTest, FrameByFrameDataFilesHoldTheRowsOfTheirPictureOnly) {
    write_ini(
        "Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nparticle_number_of_VEX_PF=40\n"
        "K_of_VEX_PF=100\nShow_plot_flag=7\nShow_plot_frame_by_frame_flag=1\nShow_plot_width=200\n"
        "Show_plot_height=150\nTest_pause_at=6\n");
    MyEIP e;
    e.m_skip_message_box = 1;
    e.m_plot_curves.set_file_names(77, 0);
    // A file an earlier run left under the name of frame 4.
    std::filesystem::create_directories(dir.path() / "plot");
    // The old file has three rows, just as many as the new file for frame 4 must have, so the row
    // count alone would not reveal it. The first column does: 1, 2, 3 in the old rows against 2,
    // 3, 4 in the new ones.
    testing_support::write_file(dir.path() / "plot" / "plot_77_4.dat", "1 9 9 9\n2 9 9 9\n3 9 9 9\n");
    fake->set_wait_hook([&](int delay) {
        if (delay == 1 && e.m_frame_index == 6) fake->push_key(27);
    });
    platform::ConsoleCapture out;
    ASSERT_EQ(e.run_experiment(), demo_exit_ok);
    for (int n = 2; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const auto rows = read_rows(dir.path() / "plot" / ("plot_77_" + std::to_string(n) + ".dat"));
        // The file of frame n holds the whole curve up to n, not a single row: n = 4 gives the
        // rows of frames 2, 3 and 4.
        ASSERT_EQ(rows.size(), static_cast<size_t>(n - 1)) << "frames 2 to " << n;
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], 2.0 + static_cast<double>(i));
    }
}

}  // namespace

#include "tools/clip_maker.h"

namespace {

TEST_F(DemoTrackersTest, VideoExperimentOpensTheClipWithGroundTruthAndFirstTargets) {
    // Just the clip and its data file are made; the test needs no other media item.
    for (const media::MediaItem& item : media::clip_media_items()) {
        if (item.file_name == "clip03.avi" || item.file_name == "clip03.dat") {
            ASSERT_TRUE(item.write(dir.path() / item.file_name));
        }
    }
    write_ini(
        "Custom_Configuration=1\nSN_of_Syn_Images=103\nparticle_number_of_VEX_PF=100\nK_of_VEX_PF=200\n"
        "Hue_Sat_Flag=1\n");
    MyEIP e;
    e.m_skip_message_box = 1;
    platform::ConsoleCapture out;
    ASSERT_EQ(e.configure(), 1);
    ASSERT_EQ(e.set_up(), demo_exit_ok) << out.text();

    // No synthetic images and no background filter in the chain.
    const std::vector<CvModule_of_Image_Processing*> chain = {e.m_color_filter, e.m_detection, e.m_vex_pf};
    EXPECT_EQ(e.m_mip_list, chain);
    EXPECT_EQ(e.m_color_filter->m_id, 101);
    // With three modules in the chain the tracker's id is 103, while its cell is 2, right after
    // the frame. Ids count modules and cells count pictures, so the two numbers are unrelated.
    EXPECT_EQ(e.m_vex_pf->m_id, 103);
    EXPECT_EQ(e.m_vex_pf->m_cell_id, 2);
    EXPECT_EQ(e.m_color_filter->m_color_count, 99) << "90 hue levels, 1 saturation level";
    EXPECT_EQ(e.m_color_filter->m_quantizer.value_threshold, 110);
    EXPECT_EQ(e.m_color_filter->m_quantizer.saturation_threshold, 50);
    // The file asks for 1, so 0 shows that the settings of the clip are applied after the keys
    // have been read.
    EXPECT_EQ(e.m_color_filter->m_hue_sat_flag, 0) << "clip 3 replaces Hue_Sat_Flag";
    EXPECT_EQ(e.m_color_filter->m_hue_image.channels(), 1);

    EXPECT_GT(e.m_ground_true_count, 0);
    EXPECT_EQ(e.frame_number, 1);
    EXPECT_EQ(e.m_frame_index, 1);
    ASSERT_NE(e.m_vex_pf->m_tracker.global(), nullptr);
    EXPECT_EQ(e.m_vex_pf->m_tracker.global()->noise[0], 0.35f);
    EXPECT_EQ(e.m_vex_pf->m_tracker.global()->noise[2], 0.0f);
    EXPECT_GE(e.m_vex_pf->object_count(), 10) << "of the 14 boxes, overlapping ones may be refused";
    EXPECT_LE(e.m_vex_pf->object_count(), 14);

    // A few frames: measured against the clip's ground truth.
    auto passes = std::make_shared<int>(0);
    fake->set_wait_hook([&, passes](int delay) {
        if (delay == 1 && ++*passes == 4) fake->push_key(27);
    });
    ASSERT_EQ(e.run_frame_loop(), demo_exit_ok);
    // Four waits move the clip from frame 1 to frame 4, that is three steps. The synthetic scene
    // reaches frame 4 after three waits, so pass counts cannot be carried over from one kind of
    // experiment to the other.
    EXPECT_EQ(e.m_frame_index, 4);
    EXPECT_GE(e.m_vex_pf->get_mean_error(), 0.0);
    EXPECT_LT(e.m_vex_pf->get_mean_error(), 5.0);
    EXPECT_NE(out.text().find("VEX-PF 平均误差="), std::string::npos);
}

TEST_F(DemoTrackersTest, ClickOnATrackerCellPicksTheTargetUnderThePointer) {
    write_ini(
        "Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nparticle_number_of_VEX_PF=40\n"
        "particle_number_of_VEXO=40\nK_of_VEX_PF=100\nK_of_VEXO=100\n");
    MyEIP e;
    platform::ConsoleCapture out;
    ASSERT_EQ(e.configure(), 1);
    ASSERT_EQ(e.set_up(), demo_exit_ok);
    // A pass returns 0 while the run goes on. It has to come before the click, so that the targets
    // and the shown grid belong to a played frame.
    ASSERT_EQ(e.frame_pass(), 0);  // one frame composed and shown

    const CvIoI_Cell* cell = nullptr;
    // The address of the cell is kept and later compared with m_hit_cell, so m_cells must not be
    // rebuilt between this loop and that check.
    for (const CvIoI_Cell& c : e.m_cells)
        if (c.id == e.m_vexo->m_cell_id) cell = &c;
    ASSERT_NE(cell, nullptr);
    const auto* target = e.m_vexo->m_tracker.targets().at(2);
    // The estimate is in frame coordinates and the cell shows the region of interest. Taking off
    // the region's origin and adding the cell's gives the point in the window: with a cell at 300,
    // an estimate of 120.4 and a region starting at 20, x is 300 + 120 - 20 = 400.
    const int x = cell->x + cvRound(target->estimate.x) - e.m_roi.x;
    const int y = cell->y + cvRound(target->estimate.y) - e.m_roi.y;
    // Event 1 is the press of the left button in OpenCV; event 0, used at the end of this test, is
    // a mere movement of the mouse.
    EXPECT_EQ(e.on_mouse(1, x, y, 0), 0);
    // Compared with the target's id and not with its position 2 in the list, since the selection
    // is kept by id.
    EXPECT_EQ(e.m_selected_target, target->id);
    EXPECT_EQ(e.m_vexo->m_selected, 1);
    EXPECT_EQ(e.m_vex_pf->m_selected, 0);
    EXPECT_EQ(e.m_hit_cell, cell);
    // The picked tracker's image now fills the frame's cell of the shown grid.
    const cv::Mat shown = fake->last_image("Multi-Object Tracking");
    ASSERT_FALSE(shown.empty());

    // A click on the frame's own cell selects no module; the target stays.
    const CvIoI_Cell* frame = nullptr;
    for (const CvIoI_Cell& c : e.m_cells)
        if (c.id == e.m_frame_cell) frame = &c;
    ASSERT_NE(frame, nullptr);
    // Five pixels inside the corner, so the point lies clearly in the frame's cell and not on a
    // border between cells.
    e.on_mouse(1, frame->x + 5, frame->y + 5, 0);
    EXPECT_EQ(e.m_vexo->m_selected, 0);
    EXPECT_EQ(e.m_selected_target, target->id);
    // Other events do nothing.
    EXPECT_EQ(e.on_mouse(0, x, y, 0), 0);
    // The point is the one that picked VEXO before, so it is the kind of event, not the place,
    // that leaves the selection alone.
    EXPECT_EQ(e.m_vexo->m_selected, 0);
}

}  // namespace
