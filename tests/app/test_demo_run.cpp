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

#include "app/MyEIP.h"
#include "engine/mip_color_filter.h"
#include "engine/mip_syn_images_generator.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/support/test_support.h"
#include "tools/media_maker.h"
#include "ui/console_color.h"
#include "ui/display.h"

namespace {

// The pictures of the synthetic scenes only (no clips).
bool make_scene_pictures(const std::filesystem::path& dir) {
    for (const media::MediaItem& item : media::media_items()) {
        const std::string& n = item.file_name;
        if (n == "S1.bmp" || n == "S2.bmp" || n == "S3.bmp" || n == "B1.bmp" || n == "MOT_BACK.JPG")
            if (!item.write(dir / n)) return false;
    }
    return true;
}

struct TextInput {
    explicit TextInput(const std::string& text) : buffer(text) {
        file = fmemopen(buffer.data(), buffer.size(), "r");
    }
    ~TextInput() {
        if (file) std::fclose(file);
    }
    std::string buffer;
    std::FILE* file = nullptr;
};

class DemoRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_scene_pictures(dir.path()));
        // The pause before the window opens returns at once.
        platform::ClockHooks hooks;
        hooks.sleep = [](int) {};
        platform::install_clock(hooks);
        reset_console_color_state();
    }
    void write_ini(const std::string& body) {
        testing_support::write_file(dir.path() / "VEXOv2.ini", "[Setting]\n" + body);
    }
    // Ends the frame loop with Esc once `passes` key waits went by; the
    // hook also runs `each` at every wait.
    void end_after(int passes, std::function<void(int)> each = {}) {
        auto count = std::make_shared<int>(0);
        fake->set_wait_hook([this, count, passes, each](int delay) {
            if (delay == 1) ++*count;
            if (each) each(*count);
            if (delay == 1 && *count == passes) fake->push_key(27);
        });
    }

    testing_support::TempWorkDir dir{"app_run"};
    std::shared_ptr<ui::FakeDisplay> fake = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride display{fake};
};

TEST_F(DemoRunTest, FreshEngineDefaults) {
    MyEIP e;
    EXPECT_EQ(e.m_name, "VEXOv2");
    EXPECT_EQ(e.m_syn_images, nullptr);
    EXPECT_EQ(e.m_color_filter, nullptr);
    EXPECT_EQ(e.m_vex_pf, nullptr);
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
    const Case cases[] = {
        {"Custom_Configuration=1\nSN_of_Syn_Images=108\n", demo_exit_unknown_experiment, "108"},
        {"Custom_Configuration=1\nSN_of_Syn_Images=97\n", demo_exit_unknown_experiment, "97"},
        {"Custom_Configuration=1\nSN_of_Syn_Images=101\n", demo_exit_media, "clip01.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        write_ini(c.ini);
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
    write_ini("Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nShow_background_flag=1\n"
              "Show_HSV_flag=1\nShow_plot_flag=3\n");
    MyEIP e;
    platform::ConsoleCapture out;
    ASSERT_EQ(e.configure(), 1);
    ASSERT_EQ(e.set_up(), demo_exit_ok);
    std::vector<std::string> names;
    std::vector<int> ids;
    for (CvModule_of_Image_Processing* m : e.m_mip_list) {
        names.push_back(m->m_name);
        ids.push_back(m->m_id);
    }
    ASSERT_GE(ids.size(), 4u);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], 101 + static_cast<int>(i));
    EXPECT_EQ(e.m_mip_list[0], static_cast<CvModule_of_Image_Processing*>(e.m_syn_images));
    EXPECT_EQ(e.m_mip_list[1], static_cast<CvModule_of_Image_Processing*>(e.m_color_filter));
    EXPECT_EQ(e.m_color_filter->m_cell_id, 1) << "the colour filter claims (0, 0) first";
    EXPECT_EQ(e.m_color_filter->m_show_mode, 1);
    EXPECT_EQ(e.m_frame_cell, 2);
    EXPECT_GT(e.m_plot1_cell, e.m_stat_cell);
    EXPECT_GT(e.m_plot2_cell, e.m_plot1_cell);
    EXPECT_EQ(e.m_spacing, 8);
    EXPECT_EQ(e.m_roi.width > 0, true);
    EXPECT_EQ(e.m_syn_images->m_syn_images_sn, 6);
    EXPECT_EQ(e.m_syn_images->m_verbose, 1);
    ASSERT_EQ(fake->created().size(), 1u);
    EXPECT_EQ(fake->created()[0], "Multi-Object Tracking");
}

TEST_F(DemoRunTest, MenuChoiceOnePlaysUntilEscThenWaitsForAKey) {
    TextInput in("1\n");
    MyEIP e;
    e.m_menu_input = in.file;
    end_after(8);
    platform::ConsoleCapture out;
    EXPECT_EQ(e.run_experiment(), demo_exit_ok);
    EXPECT_EQ(e.m_sn, 6);
    EXPECT_EQ(e.m_processed_frames, 8);
    EXPECT_EQ(e.m_frame_index, 9) << "the scene's frame counter: 1 for the first frame, shown at set-up";
    EXPECT_EQ(e.m_spacing, 2);
    EXPECT_EQ(e.m_peep_disabled, 1);
    EXPECT_EQ(e.shadow, 1);
    ASSERT_FALSE(fake->last_image("Multi-Object Tracking").empty());
    const std::vector<int> delays = fake->wait_delays();
    ASSERT_FALSE(delays.empty());
    EXPECT_LE(delays.back(), 0) << "the run ends with a wait for any key";
    EXPECT_EQ(out.text().find("平均误差"), std::string::npos) << "menu mode prints no mean errors";
}

TEST_F(DemoRunTest, PauseFrameStepAndResume) {
    write_ini("Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nTest_pause_at=5\n");
    MyEIP e;
    e.m_skip_message_box = 1;
    std::vector<int> frame_at_pass;
    auto count = std::make_shared<int>(0);
    fake->set_wait_hook([&, count](int delay) {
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
    EXPECT_EQ(frame_at_pass[9], 5);
    // '.' at pass 10: exactly one more frame, then paused again.
    EXPECT_EQ(frame_at_pass[10], 6);
    EXPECT_EQ(frame_at_pass[13], 6);
    // Space at pass 14: playing again.
    EXPECT_EQ(frame_at_pass[14], 7);
    EXPECT_EQ(frame_at_pass[16], 9);
    // Custom mode: the timer report on the console.
    EXPECT_NE(out.text().find("sum(avg)"), std::string::npos) << out.text();
}

TEST_F(DemoRunTest, ClosedWindowEndsTheRun) {
    write_ini("Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\nTest_pause_at=3\n");
    MyEIP e;
    e.m_skip_message_box = 1;
    fake->set_wait_hook([&](int delay) {
        if (delay == 1 && e.m_frame_index == 3) fake->close_window("Multi-Object Tracking");
    });
    platform::ConsoleCapture out;
    EXPECT_EQ(e.run_experiment(), demo_exit_ok);
    EXPECT_EQ(e.m_processed_frames, 2) << "frames 2 and 3";
}

TEST_F(DemoRunTest, RecordingStartsWithTheVKey) {
    write_ini("Custom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\n");
    MyEIP e;
    e.m_skip_message_box = 1;
    end_after(6, [&](int pass) {
        if (pass == 3 && e.m_recording == 0) fake->push_key('v');
    });
    platform::ConsoleCapture out;
    ASSERT_EQ(e.run_experiment(), demo_exit_ok);
    EXPECT_EQ(e.m_recording, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "result.avi"));
}

}  // namespace
