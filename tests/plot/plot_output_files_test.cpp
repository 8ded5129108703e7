// Where plot files land: symbolic links planted at their names or at the plot
// folder, and a plot folder that is full or read-only.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "plot/CvPlotCore.h"
#include "plot/CvPlot_Image.h"
#include "tests/plot/plot_core_fixture.h"
#include "tests/support/output_checks.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::LostOutputReset;
using testing_support::read_file;
using testing_support::temporary_leftovers;
using testing_support::write_file;

namespace {

// gnuplot itself when it is on PATH; else a stand-in that draws, as gnuplot
// would, where its script says: a noisy picture of the given size (noise
// keeps the JPEG large, like a real plot's).
class Gnuplot {
public:
    explicit Gnuplot(int width = 160, int height = 120) {
        path_ = platform::find_program("gnuplot").string();
        if (!path_.empty()) return;
        path_ = "/stand-in/gnuplot";
        platform::install_process_runner(
            [width, height](const std::vector<std::string>& argv, const platform::ProcessOptions& options) {
                const std::string picture =
                    picture_named_by(argv.at(1), options.working_dir ? *options.working_dir : fs::path());
                cv::Mat noise(height, width, CV_8UC3);
                cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
                if (!picture.empty()) cv::imwrite(picture, noise);
                platform::ProcessResult r;
                r.status = platform::ProcessResult::Status::Exited;
                r.exit_code = 0;
                return r;
            });
        stand_in_ = true;
    }
    ~Gnuplot() {
        if (stand_in_) platform::reset_process_runner();
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool stand_in_ = false;
};

class PlotFiles : public PlotCoreFixture {
protected:
    static std::string absolute(const std::string& name) { return fs::absolute(name).string(); }
    LostOutputReset reset_;
};

// One figure of the builder with an automatic text data file.
void data_figure(CvPlotCore& core) {
    ASSERT_EQ(core.new_plot(), 1);
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, "with lines", DATA_FORMAT_POINT, 0), 1);
    for (int i = 0; i < 4; ++i) {
        const float v = static_cast<float>(i % 3);
        const int zero = 0;
        ASSERT_EQ(core.add_data(&v, &i, &zero, nullptr), 1);
    }
    core.end_obj();
    ASSERT_EQ(core.end_plot(), 1);
    core.next_plot();
}

}  // namespace

// Symbolic links planted at the script, data and picture names (to files
// elsewhere, or dangling) are replaced by the new files; what they point at
// is neither written nor created.
TEST_F(PlotFiles, PlantedLinksAreReplacedAndTheirTargetsKept) {
    Gnuplot gnuplot;
    fs::create_directories("elsewhere");
    for (const char* name : {"script", "data", "rows", "core_script", "core_data"})
        write_file(std::string("elsewhere/") + name + ".txt", std::string("keep ") + name + "\n");

    CvPlot_Image plot;
    plot.program_path = gnuplot.path();
    plot.width = 160;
    plot.height = 120;
    CvPlot_Image rows;
    fs::create_symlink(absolute("elsewhere/script.txt"), plot.get_script_path());
    fs::create_symlink(absolute("elsewhere/data.txt"), plot.get_data_path());
    fs::create_symlink(absolute("elsewhere/none.jpg"), plot.get_picture_path());
    fs::create_symlink(absolute("elsewhere/rows.txt"), rows.get_data_path());

    ASSERT_TRUE(plot.write_data("0 1\n1 3\n2 2\n"));
    plot.add_command("plot '" + plot.get_script_data_path() + "' with lines");
    ASSERT_EQ(plot.generate(), 1) << plot.last_error;
    ASSERT_TRUE(rows.begin_data());
    ASSERT_TRUE(rows.append_data("1 2\n"));
    ASSERT_TRUE(rows.append_data("2 3\n"));

    // The builder: script, data file and picture.
    RecordingRunner runner([](const std::vector<std::string>& argv) {
        const std::string picture = picture_named_by(argv.at(1), fs::path(argv.at(1)).parent_path());
        cv::imwrite(picture, cv::Mat(24, 32, CV_8UC3, cv::Scalar(1, 2, 3)));
        return RecordingRunner::exited(0);
    });
    CvPlotCore core;
    init_core(core, PLOT_MODE_FILE, PLOT_TERM_JPEG);
    fs::create_symlink(absolute("elsewhere/core_script.txt"), plot_folder() + "plot1.plt");
    fs::create_symlink(absolute("elsewhere/core_data.txt"), plot_folder() + "data1.dat");
    fs::create_symlink(absolute("elsewhere/none_core.jpg"), plot_folder() + "plot1.jpg");
    data_figure(core);
    ASSERT_EQ(core.plot(0), 1) << core.m_last_error;

    for (const char* name : {"script", "data", "rows", "core_script", "core_data"})
        EXPECT_EQ(read_file(std::string("elsewhere/") + name + ".txt"), std::string("keep ") + name + "\n") << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status("elsewhere/none.jpg"))) << "a dangling link's target is not made";
    EXPECT_FALSE(fs::exists(fs::symlink_status("elsewhere/none_core.jpg")));
    for (const std::string& name :
         {plot.get_script_path(), plot.get_data_path(), plot.get_picture_path(), rows.get_data_path(),
          plot_folder() + "plot1.plt", plot_folder() + "data1.dat", plot_folder() + "plot1.jpg"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
    std::string script;
    ASSERT_TRUE(plot.build_script(script));
    EXPECT_EQ(read_file(plot.get_script_path()), script);
    EXPECT_EQ(read_file(plot.get_data_path()), "0 1\n1 3\n2 2\n");
    EXPECT_EQ(read_file(rows.get_data_path()), "1 2\n2 3\n");
    EXPECT_EQ(cv::imread(plot.get_picture_path()).cols, 160);
    EXPECT_EQ(read_file(plot_folder() + "plot1.plt"), core.script_text(1));
    EXPECT_EQ(read_file(plot_folder() + "data1.dat"), "0 0 0.000000\n1 0 1.000000\n2 0 2.000000\n3 0 0.000000\n");
    EXPECT_EQ(cv::imread(plot_folder() + "plot1.jpg").cols, 32);
    EXPECT_EQ(temporary_leftovers(plot_folder()), std::vector<std::string>());
    EXPECT_FALSE(platform::output_was_lost());
}

// A plot folder that is a symbolic link is refused, named on the console once
// with where it leads, and counted as lost output; the folder it leads to gets
// nothing, and a dangling one is not made.
TEST_F(PlotFiles, ALinkedPlotFolderIsRefused) {
    fs::create_directories("real");
    fs::remove_all("plot");
    fs::create_directory_symlink(absolute("real"), "plot");
    RecordingRunner runner([](const auto&) { return RecordingRunner::exited(0); });
    platform::ConsoleCapture console;

    CvPlot_Image plot;
    plot.program_path = "/stand-in/gnuplot";
    EXPECT_FALSE(plot.folder_usable());
    EXPECT_FALSE(plot.write_data("1 2\n"));
    EXPECT_FALSE(plot.begin_data());
    EXPECT_FALSE(plot.append_data("1 2\n"));
    plot.add_command("plot 0");
    EXPECT_EQ(plot.generate(), 0);
    EXPECT_NE(plot.last_error.find("plot folder"), std::string::npos) << plot.last_error;

    CvPlotCore core;
    ASSERT_EQ(core.set_names(kFakeProgram, "plot%d.plt", "plot%d.jpg", "data%d.dat"), 1);
    EXPECT_EQ(core.init(program_folder(), "c:\\plot", "c:\\plot", PLOT_MODE_FILE, PLOT_TERM_JPEG, 320, 240), 0);
    EXPECT_EQ(core.init_flag, 0);
    EXPECT_EQ(core.new_plot(), 0);

    EXPECT_TRUE(runner.calls.empty());
    EXPECT_TRUE(fs::is_empty("real"));
    EXPECT_TRUE(platform::output_was_lost());
    const std::string text = console.text();
    const std::string line =
        "cannot write " + cwd() + "plot: the plot folder is a symbolic link to " + absolute("real") + ";";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot write"), text.rfind("cannot write")) << "named once: " << text;

    fs::remove("plot");
    fs::create_directory_symlink(absolute("gone"), "plot");
    CvPlot_Image dangling;
    EXPECT_FALSE(dangling.folder_usable());
    EXPECT_FALSE(fs::exists("gone"));
}

// A plot folder on a full or read-only file system: every write fails, each
// file is named on the console with the reason, the files there from before
// stay whole, and nothing is left behind.
TEST_F(PlotFiles, AFullOrReadOnlyFolderKeepsTheOldFiles) {
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "full");
        platform::reset_lost_output();
        SmallFileSystem small(work_dir() / "plot");
        if (!small.mounted()) GTEST_SKIP() << small.error();
        RecordingRunner runner([](const auto&) { return RecordingRunner::exited(0); });

        CvPlot_Image plot;
        plot.program_path = "/stand-in/gnuplot";
        CvPlot_Image rows;
        CvPlotCore core;
        init_core(core, PLOT_MODE_FILE, PLOT_TERM_JPEG);
        const std::vector<std::string> old_files = {plot.get_script_path(),      plot.get_data_path(),
                                                    plot.get_picture_path(),     rows.get_data_path(),
                                                    plot_folder() + "plot1.plt", plot_folder() + "data1.dat"};
        for (const std::string& name : old_files) write_file(name, "old " + name + "\n");
        ASSERT_TRUE(read_only ? small.make_read_only() : small.fill());

        platform::ConsoleCapture console;
        EXPECT_FALSE(plot.write_data("1 2\n"));
        rows.begin_data();
        EXPECT_FALSE(rows.append_data("1 2\n"));
        EXPECT_FALSE(rows.append_data("2 3\n")) << "no row after a lost one";
        plot.add_command("plot 0");
        EXPECT_EQ(plot.generate(), 0);
        const int zero = 0;
        const float one = 1.0f;
        ASSERT_EQ(core.new_plot(), 1);
        ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
        if (core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, nullptr, DATA_FORMAT_POINT, 0) == 1) {
            core.add_data(&one, &zero, &zero, nullptr);
            core.end_obj();
        }
        EXPECT_NE(core.m_last_error.find("data1.dat"), std::string::npos) << core.m_last_error;
        core.end_plot();
        EXPECT_EQ(core.plot(0), 0);

        EXPECT_TRUE(runner.calls.empty()) << "gnuplot never runs on a script that was not written";
        EXPECT_TRUE(platform::output_was_lost());
        const std::string reason = read_only ? ": Read-only file system" : ": No space left on device";
        for (const std::string& name : {plot.get_data_path(), rows.get_data_path(), plot.get_script_path(),
                                        plot_folder() + "data1.dat", plot_folder() + "plot1.plt"})
            EXPECT_NE(console.text().find("cannot write " + name + reason), std::string::npos) << name << "\n"
                                                                                               << console.text();
        for (const std::string& name : old_files) EXPECT_EQ(read_file(name), "old " + name + "\n");
        EXPECT_EQ(temporary_leftovers(plot_folder()), std::vector<std::string>());
    }
}

// gnuplot ends with exit code 0 even when its picture did not fit: a picture
// that is not whole is named on the console and never replaces the old one.
TEST_F(PlotFiles, APictureThatDidNotFitKeepsTheOldOne) {
    SmallFileSystem small(work_dir() / "plot");
    if (!small.mounted()) GTEST_SKIP() << small.error();
    Gnuplot gnuplot(640, 480);
    CvPlot_Image plot;
    plot.program_path = gnuplot.path();
    plot.width = 640;
    plot.height = 480;
    plot.add_command("plot sin(x) with lines, cos(x) with points");
    cv::imwrite(plot.get_picture_path(), cv::Mat(12, 16, CV_8UC3, cv::Scalar(9, 9, 9)));
    const std::string old_picture = read_file(plot.get_picture_path());
    // Room for the script and gnuplot's copy of it, not for the picture.
    ASSERT_TRUE(small.fill(3));

    platform::ConsoleCapture console;
    EXPECT_EQ(plot.generate(), 0);
    EXPECT_NE(console.text().find("cannot write " + plot.get_picture_path() +
                                  ": gnuplot ended without writing the whole picture"),
              std::string::npos)
        << console.text();
    EXPECT_TRUE(platform::output_was_lost());
    EXPECT_EQ(read_file(plot.get_picture_path()), old_picture);
    EXPECT_EQ(plot.get_image(), nullptr);
    EXPECT_EQ(temporary_leftovers(plot_folder()), std::vector<std::string>());
}
