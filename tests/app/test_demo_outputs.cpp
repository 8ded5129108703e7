// The plot files of a custom run (headless, the window system a fake): links
// planted at their names or at the plot folder, a plot folder that is full or
// read-only, and the exit code of a run that lost output.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/MyEIP.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "pf_core/target_colour_model.h"
#include "platform/output_file.h"
#include "tests/app/app_test_support.h"
#include "tests/support/output_checks.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_support.h"
#include "ui/console_color.h"
#include "ui/display.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// Curves and the particle set (the "please click" picture until a target is
// clicked) of two trackers; the run ends with Esc at frame 4.
const char* const kPlottingRun =
    "[Setting]\nCustom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\n"
    "particle_number_of_VEX_PF=40\nparticle_number_of_VEXO=40\nK_of_VEXO=100\nK_of_VEX_PF=100\n"
    "Show_plot_flag=5\nShow_plot_width=160\nShow_plot_height=120\n";

class DemoOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app_test::make_scene_pictures(dir.path()));
        platform::ClockHooks hooks;
        hooks.sleep = [](int) {};
        platform::install_clock(hooks);
        reset_console_color_state();
        platform::reset_lost_output();
        saved_halves = colour_model_halves;
        write_file(dir.path() / "VEXOv2.ini", kPlottingRun);
    }
    void TearDown() override {
        colour_model_halves = saved_halves;
        platform::reset_lost_output();
    }

    // Runs the experiment to frame 4 and returns the run's exit code.
    int run() {
        MyEIP e;
        e.m_skip_message_box = 1;
        // As the program's only two plots are named.
        e.m_plot_curves.set_file_names(1, 0);
        e.m_plot_particles.set_file_names(2, 0);
        fake->set_wait_hook([&](int delay) {
            if (delay == 1 && e.m_frame_index == 4) fake->push_key(27);
        });
        const int status = e.run_experiment();
        frames = e.m_processed_frames;
        curves = e.m_plot_curves.get_data_path();
        return demo_run_exit_code(status);
    }
    std::string plot_file(const std::string& name) const { return (dir.path() / "plot" / name).string(); }
    // Temporary files the run left in the plot folder.
    std::vector<std::string> leftovers() const { return testing_support::temporary_leftovers(dir.path() / "plot"); }

    testing_support::TempWorkDir dir{"app_outputs"};
    std::shared_ptr<ui::FakeDisplay> fake = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride display{fake};
    int frames = 0;
    std::string curves;
    int saved_halves = 1;
};

}  // namespace

// Links planted at the plot files' names (to files elsewhere, or dangling)
// are replaced by the run's own files; their targets stay as they were and a
// dangling one is not made.
TEST_F(DemoOutputs, LinksPlantedAtThePlotFilesAreReplaced) {
    fs::create_directories(dir.path() / "plot");
    fs::create_directories(dir.path() / "elsewhere");
    const std::vector<std::string> names = {"plot_1_0.plt", "plot_1_0.dat", "plot_2_0.plt", "plot_2_0.dat"};
    for (const std::string& name : names) {
        write_file(dir.path() / "elsewhere" / name, "keep " + name + "\n");
        fs::create_symlink(dir.path() / "elsewhere" / name, plot_file(name));
    }
    fs::create_symlink(dir.path() / "elsewhere" / "none.jpg", plot_file("plot_1_0.jpg"));
    fs::create_symlink(dir.path() / "elsewhere" / "none2.jpg", plot_file("plot_2_0.jpg"));

    platform::ConsoleCapture out;
    EXPECT_EQ(run(), demo_exit_ok) << out.text();
    EXPECT_EQ(frames, 3);

    for (const std::string& name : names) {
        EXPECT_EQ(read_file(dir.path() / "elsewhere" / name), "keep " + name + "\n") << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(plot_file(name)))) << name;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "elsewhere" / "none.jpg")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "elsewhere" / "none2.jpg")));
    EXPECT_EQ(app_test::read_rows(curves).size(), 3u) << "frames 2 to 4";
    EXPECT_EQ(read_file(plot_file("plot_2_0.dat")), "");
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

// A plot folder that is a symbolic link is refused with a message naming it;
// the run goes on without plots, the folder it leads to gets nothing, and the
// exit code says that output was lost.
TEST_F(DemoOutputs, ALinkedPlotFolderTurnsPlottingOff) {
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "plot");

    platform::ConsoleCapture out;
    EXPECT_EQ(run(), demo_exit_output_lost) << out.text();
    EXPECT_EQ(frames, 3) << "the run goes on";
    const std::string text = out.text();
    EXPECT_NE(text.find("cannot write " + (dir.path() / "plot").string() + ": the plot folder is a symbolic link to " +
                        (dir.path() / "elsewhere").string()),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("cannot write"), text.rfind("cannot write")) << "named once: " << text;
    EXPECT_NE(text.find("VEXO 平均误差="), std::string::npos) << text;
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

// A plot folder on a full or read-only file system: the run goes on, names
// every plot file it could not write with the reason, keeps the files there
// from an earlier run whole, and ends with the exit code of lost output.
TEST_F(DemoOutputs, AFullOrReadOnlyPlotFolderEndsWithTheExitCodeOfLostOutput) {
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "full");
        platform::reset_lost_output();
        SmallFileSystem small(dir.path() / "plot");
        if (!small.mounted()) GTEST_SKIP() << small.error();
        // Files of an earlier run.
        const std::vector<std::string> old_files = {"plot_1_0.plt", "plot_1_0.dat", "plot_1_0.jpg", "plot_2_0.plt",
                                                    "plot_2_0.jpg"};
        for (const std::string& name : old_files) write_file(plot_file(name), "earlier " + name + "\n");
        ASSERT_TRUE(read_only ? small.make_read_only() : small.fill());

        platform::ConsoleCapture out;
        EXPECT_EQ(run(), demo_exit_output_lost) << out.text();
        EXPECT_EQ(frames, 3) << "the run goes on";
        const std::string text = out.text();
        const std::string reason = read_only ? ": Read-only file system" : ": No space left on device";
        for (const char* name : {"plot_1_0.dat", "plot_2_0.plt"})
            EXPECT_NE(text.find("cannot write " + plot_file(name) + reason), std::string::npos) << name << "\n" << text;
        EXPECT_NE(text.find("VEXO 平均误差="), std::string::npos) << text;
        for (const std::string& name : old_files)
            EXPECT_EQ(read_file(plot_file(name)), "earlier " + name + "\n") << name;
        EXPECT_EQ(leftovers(), std::vector<std::string>());
    }
}

// In a read-only working folder the plot folder cannot be made: the run says
// so once, naming it with the reason, goes on without plots and ends with the
// exit code of lost output.
TEST_F(DemoOutputs, AReadOnlyWorkingFolderTurnsPlottingOff) {
    const fs::path work = dir.path() / "read-only";
    SmallFileSystem small(work, "16m");
    if (!small.mounted()) GTEST_SKIP() << small.error();
    ASSERT_TRUE(app_test::make_scene_pictures(work));
    write_file(work / "VEXOv2.ini", kPlottingRun);
    ASSERT_TRUE(small.make_read_only());
    fs::current_path(work);  // the folder of the run (the fixture's folder comes back at its end)

    platform::ConsoleCapture out;
    EXPECT_EQ(run(), demo_exit_output_lost) << out.text();
    EXPECT_EQ(frames, 3) << "the run goes on";
    const std::string text = out.text();
    const std::string line = "cannot write " + (work / "plot").string() + ": Read-only file system\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot write"), text.rfind("cannot write")) << "named once: " << text;
    EXPECT_NE(text.find("VEXO 平均误差="), std::string::npos) << text;
    fs::current_path(dir.path());
}

// A run whose plots were all written ends with exit code 0.
TEST_F(DemoOutputs, ARunThatWroteEverythingEndsWithZero) {
    platform::ConsoleCapture out;
    EXPECT_EQ(run(), demo_exit_ok) << out.text();
    EXPECT_EQ(out.text().find("cannot write"), std::string::npos) << out.text();
    EXPECT_EQ(app_test::read_rows(curves).size(), 3u);
}
