// Configuration keys, console menu and key legend of the demo.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/demo_config.h"
#include "engine/CvEngine_of_Image_Processing.h"
#include "platform/console.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_support.h"
#include "ui/console_color.h"

namespace {

using app_test::TextInput;

// Each test gets its own temporary folder and an engine that no other module touches. A test
// either skips write_ini and sees the defaults, or writes the keys first and then reads them
// directly or through configure, which adds the menu stage.
class DemoConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stem of the file write_ini makes. read_demo_config gets nothing but this engine, so
        // the two names have to stay equal for the keys to be found.
        engine.m_name = "VEXOv2";
        // The colour state outlives a fixture. Tests below expect colour 7 after the menu, so a
        // colour left by an earlier test must not carry over.
        reset_console_color_state();
    }
    void write_ini(const std::string& body) {
        testing_support::write_file(dir.path() / "VEXOv2.ini", "[Setting]\n" + body);
    }
    // Reads the keys and runs the configuration stage with `input` on the console.
    int configure(demo_config& c, const std::string& input) {
        // The whole struct is overwritten here, so nothing the caller left in c survives. The
        // TextInput below lives until the return, which keeps in.file open for the full call.
        c = read_demo_config(engine);
        TextInput in(input);
        return configure_demo(c, in.file);
    }

    testing_support::TempWorkDir dir{"app_config"};
    CvEngine_of_Image_Processing engine;
};

TEST_F(DemoConfigTest, MissingFileGivesEveryDefaultWithRealsNarrowedToFloat) {
    const demo_config c = read_demo_config(engine);
    EXPECT_EQ(c.Custom_Configuration, 0);
    EXPECT_EQ(c.K_of_VEXO, 500);
    EXPECT_EQ(c.K_of_DMOT, 5);
    EXPECT_EQ(c.SN_of_Syn_Images, 1);
    EXPECT_EQ(c.Number_of_Syn_objects, 3);
    EXPECT_EQ(c.Adaptive_alpha_of_VEXO, 3);
    EXPECT_EQ(c.Show_image_flag, 1);
    EXPECT_EQ(c.Show_Peep_flag, 1);
    EXPECT_EQ(c.Test_pause_at, -1);
    EXPECT_EQ(c.auto_delete_time_window, 10000);
    EXPECT_EQ(c.Show_plot_width, -1);
    EXPECT_DOUBLE_EQ(c.User_defined_parameter_of_Syn_images, -1.0);
    // Reals come back in single precision, defaults included.
    EXPECT_EQ(c.Threshold_of_Likelihood, 0.009999999776482582);
    // 0.01 has no exact binary form. Rounded to float and widened again it is
    // 0.009999999776482582, so an exact comparison with the double 0.01 would fail. The same
    // happens to 0.8, while 2.0, 4.0 and 0.5 pass through float unchanged.
    EXPECT_EQ(c.Threshold_of_Sharpness, 0.009999999776482582);
    EXPECT_EQ(c.MIN_sharpness, 0.800000011920929);
    EXPECT_EQ(c.sharpness_of_VEXO, 2.0);
    EXPECT_EQ(c.sharpness_of_VEX_PF, 4.0);
    EXPECT_EQ(c.mixture_weight_of_component_0, 0.5);
    // Derived values start from the keys.
    EXPECT_EQ(c.shared_sharpness, 2.0);
    EXPECT_EQ(c.vex_pf_k, 500);
    EXPECT_EQ(c.verbose, 1);
    EXPECT_EQ(c.record_fps, 25.0);
}

TEST_F(DemoConfigTest, KeysAreReadFromTheSettingSection) {
    write_ini(
        "Custom_Configuration=1\nparticle_number_of_VEX_PF=120\nK_of_VEX_PF=777\nsharpness_of_JPF=0.1\n"
        "Threshold_of_Likelihood=\nSN_of_Syn_Images=35\nShow_plot_flag=5\nTest_pause_at=12\n"
        "auto_delete_time_window=7\nTEMP_value=2.5\nShow_IDs_flag=1\n");
    const demo_config c = read_demo_config(engine);
    EXPECT_EQ(c.Custom_Configuration, 1);
    EXPECT_EQ(c.particle_number_of_VEX_PF, 120);
    EXPECT_EQ(c.K_of_VEX_PF, 777);
    // vex_pf_k starts as a copy of K_of_VEX_PF. They part in menu mode, where choice 1 sets
    // vex_pf_k to 5000 and leaves K_of_VEX_PF at the file's value.
    EXPECT_EQ(c.vex_pf_k, 777);
    EXPECT_EQ(c.sharpness_of_JPF, 0.10000000149011612);
    EXPECT_EQ(c.Threshold_of_Likelihood, 0.009999999776482582) << "an empty real gives its default";
    EXPECT_EQ(c.SN_of_Syn_Images, 35);
    EXPECT_EQ(c.Show_plot_flag, 5);
    EXPECT_EQ(c.Test_pause_at, 12);
    EXPECT_EQ(c.auto_delete_time_window, 7);
    EXPECT_EQ(c.TEMP_value, 2.5);
    EXPECT_EQ(c.Show_IDs_flag, 1);
}

// What each menu choice leaves, on top of an ini file that sets keys the
// menu either overrides or keeps.
struct MenuCase {
    const char* input;
    int sn;
    int particles;
    int k;
    double sharpness;
    int algorithm;
    int targets_flag;
    int spacing;
    int peep;
    int fps;
    int ground_truth;
    int image_flag;
    int objects;
    int shadow;
    int box_halves;
};

TEST_F(DemoConfigTest, MenuChoicesSetTheirExperiments) {
    // The rows are positional, so their values must follow the field order of MenuCase. The last
    // row repeats the first because input that is not a number counts as choice 1, unlike a number
    // outside 1 to 4, which ends the run.
    const MenuCase cases[] = {
        {"1\n", 6, 300, 5000, 4.0, 1, 1, 2, 0, 1, 0, 7, 36, 1, 0},
        {"2\n", 105, 400, 10000, 16.0, 5, 2, 8, 1, 1, 1, 2, 9, 1, -1},
        {"3\n", 103, 400, 4000, 16.0, 1, 1, 8, 1, 0, 1, 7, 9, -1, -1},
        {"4\n", 104, 400, 4000, 16.0, 1, 2, 2, 1, 1, 1, 7, 9, 1, -1},
        {"abc\n", 6, 300, 5000, 4.0, 1, 1, 2, 0, 1, 0, 7, 36, 1, 0},
    };
    // The values differ from what the menu sets, so an override can be told from a kept key.
    // Number_of_Syn_objects=9 becomes 36 under choice 1 and stays 9 under the others;
    // Show_image_flag=7 becomes 2 under choice 2 alone.
    write_ini(
        "particle_number_of_VEXO=50\nparticle_number_of_MIPF=20\nparticle_number_of_JPDA=9\nK_of_VEX_PF=321\n"
        "sharpness_of_VEXO=3\nShow_image_flag=7\nNumber_of_Syn_objects=9\nShow_IDs_flag=1\nShow_fps_flag=0\n"
        "K_of_DMOT=2\nAdaptive_alpha_of_VEXO=2\nsharpness_of_MCMC=1\nTest_pause_at=40\n");
    // The file is written once, but configure reads it again in each round, so the settings of one
    // choice cannot leak into the next.
    for (const MenuCase& m : cases) {
        SCOPED_TRACE(m.input);
        demo_config c;
        platform::ConsoleCapture out;
        ASSERT_EQ(configure(c, m.input), 1);
        EXPECT_EQ(c.SN_of_Syn_Images, m.sn);
        EXPECT_EQ(c.particle_number_of_VEX_PF, m.particles);
        EXPECT_EQ(c.vex_pf_k, m.k);
        EXPECT_EQ(c.K_of_VEX_PF, 321) << "the file's K stays for a second VEX-PF";
        // Menu mode gives shared_sharpness the same value as sharpness_of_VEX_PF, 4 or 16 here. In
        // custom mode it follows sharpness_of_VEXO instead, which is why the file's 3 must not
        // show up.
        EXPECT_EQ(c.shared_sharpness, m.sharpness) << "not the file's sharpness_of_VEXO";
        EXPECT_EQ(c.sharpness_of_VEX_PF, m.sharpness);
        EXPECT_EQ(c.sharpness_of_VEXO, 3.0);
        EXPECT_EQ(c.algorithm_type_of_VEX_PF, m.algorithm);
        EXPECT_EQ(c.Show_targets_flag, m.targets_flag);
        EXPECT_EQ(c.cell_spacing, m.spacing);
        EXPECT_EQ(c.Show_Peep_flag, m.peep);
        EXPECT_EQ(c.Show_fps_flag, m.fps);
        EXPECT_EQ(c.Show_ground_true_flag, m.ground_truth);
        EXPECT_EQ(c.Show_image_flag, m.image_flag);
        EXPECT_EQ(c.Number_of_Syn_objects, m.objects);
        EXPECT_EQ(c.text_shadow, m.shadow);
        EXPECT_EQ(c.use_box_halves, m.box_halves);
        // Shared by every menu experiment: VEX-PF alone.
        EXPECT_EQ(c.verbose, 0);
        EXPECT_EQ(c.Show_IDs_flag, 0);
        EXPECT_EQ(c.particle_number_of_VEXO, 0);
        EXPECT_EQ(c.particle_number_of_MIPF, 0);
        EXPECT_EQ(c.particle_number_of_JPDA, 0);
        // 6 is neither the file's 2 nor the default 5, so it can come from the menu alone.
        EXPECT_EQ(c.K_of_DMOT, 6);
        EXPECT_EQ(c.K_of_MFMC, 5);
        EXPECT_EQ(c.Adaptive_alpha_of_VEXO, 0);
        EXPECT_EQ(c.potential_type_of_VEX_PF, 1);
        EXPECT_EQ(c.sharpness_of_MCMC, 16.0);
        EXPECT_EQ(c.Test_pause_at, 40) << "keys the menu does not set keep the file's value";
        EXPECT_EQ(console_color_current(), 7) << "colour restored";
    }
}

TEST_F(DemoConfigTest, MenuTextsNotesAndLegendOfChoiceOne) {
    demo_config c;
    platform::ConsoleCapture out;
    ASSERT_EQ(configure(c, "1"), 1);
    const std::string text = out.text();
    const char* expected[] = {
        "请选择下面的实验:\n\n",
        "1. 同时跟踪36个目标（演示VEX-PF跟踪大量密集目标的实时性）。\n",
        "4. 真实视频：曲棍球 (来自:)\n",
        "\n请输入序号: ",
        "\n注意：\n①Ct仅为跟踪算法的运行时间（不包括生成视频、预处理、跟踪结果可视化和分析等）",
        "\n②右下角显示当前帧率，fps=帧/秒；",
        "\n┌────────────────────┐\n│Press 'Esc' to exit!                    │",
        "\n│Ct = \"Computation Time in millisecond\"  │\n└────────────────────┘\n\n",
    };
    // The search resumes at the start of the last match and not behind it. That enforces the order
    // in which the texts begin, yet lets neighbours share characters such as a line break.
    size_t at = 0;
    for (const char* e : expected) {
        const size_t found = text.find(e, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << e;
        at = found;
    }
    EXPECT_EQ(text.find("IDs ="), std::string::npos) << "the IDs line only with Show_IDs_flag";
}

TEST_F(DemoConfigTest, InvalidMenuNumbersEndTheRunWithTheColourRestored) {
    // 5 and 0 are the nearest numbers outside the range 1 to 4, and -3 shows that a minus sign is
    // read as part of a number and not as text, which would mean choice 1.
    for (const char* input : {"5", "0", "-3"}) {
        SCOPED_TRACE(input);
        write_ini("Custom_Configuration=0\n");
        demo_config c;
        platform::ConsoleCapture out;
        EXPECT_EQ(configure(c, input), 0);
        EXPECT_NE(out.text().find("1 到 4"), std::string::npos) << out.text();
        EXPECT_EQ(out.text().find("Press 'Esc'"), std::string::npos) << "no legend after an invalid number";
        EXPECT_EQ(console_color_current(), 7);
    }
}

TEST_F(DemoConfigTest, CustomModeShowsNoMenuAndKeepsTheFile) {
    write_ini("Custom_Configuration=1\nShow_IDs_flag=1\nparticle_number_of_VEXO=50\nsharpness_of_VEXO=3\n");
    demo_config c;
    platform::ConsoleCapture out;
    // The waiting "4" must stay without effect: the scene number checked at the end is the default
    // 1, where menu choice 4 would have left 104.
    ASSERT_EQ(configure(c, "4"), 1);
    EXPECT_EQ(out.text().find("请选择"), std::string::npos);
    EXPECT_NE(out.text().find("│IDs = \"Error of ID switch\"              │"), std::string::npos);
    EXPECT_EQ(c.verbose, 1);
    EXPECT_EQ(c.cell_spacing, 8);
    EXPECT_EQ(c.particle_number_of_VEXO, 50);
    EXPECT_EQ(c.shared_sharpness, 3.0);
    EXPECT_EQ(c.SN_of_Syn_Images, 1);
}

}  // namespace
