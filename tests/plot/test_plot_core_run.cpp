// The gnuplot script builder running gnuplot: arguments, failures, stale
// pictures, window and viewer modes through stand-ins, and real gnuplot runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/c_numeric.h"
#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "plot/CvPlotCore.h"
#include "tests/plot/plot_core_fixture.h"
#include "tests/support/test_support.h"
#include "ui/display.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;
using Status = platform::ProcessResult::Status;

namespace {

// The extension of `path` picks the format imwrite uses. The picture is one plain colour, so tests
// tell pictures apart by size alone. cv::Mat takes rows first, hence (h, w) inside a (w, h)
// helper. If the write fails, ASSERT_TRUE leaves only this helper, not the test that called it.
void write_picture(const std::string& path, int w, int h) {
    cv::Mat img(h, w, CV_8UC3, cv::Scalar(20, 120, 220));
    ASSERT_TRUE(cv::imwrite(path, img)) << path;
}

// A stand-in gnuplot that writes a w x h picture where the script it is given
// says (its "set output" line) and succeeds.
RecordingRunner::Behaviour draws(int w, int h) {
    // w and h are captured by value because the runner calls this after draws() has returned. Only
    // a two-element command (program, script) counts as a gnuplot run. A script that names no
    // picture is passed over and the run still ends with exit code 0.
    return [w, h](const std::vector<std::string>& argv) {
        if (argv.size() == 2) {
            const std::string picture = picture_named_by(argv[1], fs::path(argv[1]).parent_path());
            if (!picture.empty()) write_picture(picture, w, h);
        }
        return RecordingRunner::exited(0);
    };
}

// Whether `run` is gnuplot's copy of `script`: a new name beside it.
bool is_copy_of(const std::string& run, const std::string& script) {
    // rfind from position 0 is a starts-with test. For "plot1.plt" a name like
    // "plot1.plt.tmp.7.plt" passes. "plot1.plt" itself fails for want of the marker, and
    // "plot1.plt.tmp.7" because its extension is ".7".
    return run.rfind(script + ".tmp.", 0) == 0 && fs::path(run).extension() == ".plt";
}

// One figure: a plot line with one expression.
void one_figure(CvPlotCore& core) {
    // new_plot's 1 is the number the figure's files carry: plot1.plt and plot1.jpg. The object's
    // begin and end sit inside those of the plot. A failed ASSERT ends only this helper, so the
    // caller would go on with a half-built figure.
    ASSERT_EQ(core.new_plot(), 1);
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_FUNCTION, nullptr, "sin(x)", nullptr, 0, 0), 1);
    core.end_obj();
    ASSERT_EQ(core.end_plot(), 1);
    core.next_plot();
}

// Makes the figure hold plots 1 and 2 (the second a copy of the first's line).
void add_second_plot(CvPlotCore& core) {
    // Edits the lists directly instead of going through the building calls, so the count, the
    // command tagged 2 and the record with plot_no 2 are kept in step by hand. Needs one_figure
    // first: at(0) throws on an empty list.
    core.m_plot_count = 2;
    core.m_pre_commands.push_back({"set output 'plot2.jpg' \n", 2});
    plot_record second = core.m_plots.at(0);
    second.plot_no = 2;
    core.m_plots.push_back(second);
}

bool real_gnuplot_available() { return !platform::find_program("gnuplot").empty(); }

}  // namespace

using PlotCoreRun = PlotCoreFixture;

TEST_F(PlotCoreRun, GnuplotRunsOnTheWrittenScriptInTheWorkFolder) {
    RecordingRunner runner(draws(32, 24));
    CvPlotCore core;
    init_core(core, PLOT_MODE_FILE, PLOT_TERM_JPEG);
    one_figure(core);
    ASSERT_EQ(core.plot(0), 1) << core.m_last_error;
    ASSERT_EQ(runner.calls.size(), 1u);
    ASSERT_EQ(runner.calls[0].argv.size(), 2u);
    EXPECT_EQ(runner.calls[0].argv[0], fake_program_path());
    EXPECT_TRUE(is_copy_of(runner.calls[0].argv[1], plot_folder() + "plot1.plt")) << runner.calls[0].argv[1];
    EXPECT_FALSE(fs::exists(runner.calls[0].argv[1])) << "the copy is gone after the run";
    EXPECT_EQ(cv::imread(plot_folder() + "plot1.jpg").cols, 32);
    // The script names its picture without a folder, so gnuplot started in another working folder
    // would write it there instead.
    ASSERT_TRUE(runner.calls[0].working_dir.has_value());
    EXPECT_EQ(runner.calls[0].working_dir->string(), plot_folder());
    EXPECT_EQ(read_file(plot_folder() + "plot1.plt"), core.script_text(1));
    // Pinned to the byte, doubled blanks included. The size has to stand before the output line,
    // and the bare "set output" at the end makes gnuplot close the picture file.
    EXPECT_EQ(read_file(plot_folder() + "plot1.plt"),
              "set term jpeg size 320,240\nset output 'plot1.jpg' \nplot  sin(x)  \nset terminal pop\nset output\n");

    // The lists stay, so the figure can be plotted again.
    ASSERT_EQ(core.plot(0), 1);
    EXPECT_EQ(runner.calls.size(), 2u);
}

// Whatever goes wrong, the result says so, and a picture from an earlier run
// never passes for the new one: it stays at its name, as it was.
TEST_F(PlotCoreRun, FailedRunsAreReportedAndEarlierPicturesKept) {
    // `result` is what plot() returns and also decides which picture width is expected afterwards;
    // `error` is a piece looked for in m_last_error.
    struct Case {
        const char* name;
        RecordingRunner::Behaviour behaviour;
        int result;
        const char* error;
    };
    // A run that ended by itself has its exit code quoted. One that never started, was killed or
    // ran out of time has none and is said not to have run. Exit code 0 alone is not success:
    // without a new picture the result is still 0, even though an old plot1.jpg lies at the name.
    const std::vector<Case> cases = {
        {"gnuplot fails", [](const auto&) { return RecordingRunner::exited(1); }, 0, "结束代码=1"},
        {"gnuplot cannot start", [](const auto&) { return RecordingRunner::with_status(Status::NotStarted); }, 0,
         "did not run"},
        {"gnuplot killed", [](const auto&) { return RecordingRunner::with_status(Status::Signalled); }, 0,
         "did not run"},
        {"gnuplot timed out", [](const auto&) { return RecordingRunner::with_status(Status::TimedOut); }, 0,
         "did not run"},
        {"success without a picture", [](const auto&) { return RecordingRunner::exited(0); }, 0, "不存在"},
        {"success with a picture", draws(40, 30), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunner runner(c.behaviour);
        CvPlotCore core;
        init_core(core, PLOT_MODE_FILE, PLOT_TERM_JPEG);
        one_figure(core);
        write_picture(plot_folder() + "plot1.jpg", 8, 8);  // left by an earlier run
        platform::ConsoleCapture console;
        EXPECT_EQ(core.plot(0), c.result);
        EXPECT_NE(core.m_last_error.find(c.error), std::string::npos) << core.m_last_error;
        EXPECT_EQ(runner.calls.size(), 1u);
        // The old picture is 8 wide and a new one 40, so the width tells which of the two now has
        // the name. The old one is written afresh in each case, so no case sees what the case
        // before it left.
        EXPECT_EQ(cv::imread(plot_folder() + "plot1.jpg").cols, c.result == 1 ? 40 : 8);
        // A default-built directory_iterator marks the end, so the vector holds the folder's
        // entries. A third one would be a script copy or an unfinished picture left behind.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(plot_folder()), fs::directory_iterator()).size(), 2u)
            << "the script and the picture, nothing else";
    }
    platform::reset_lost_output();
}

// plot() writes and runs one plot before it turns to the next. Exit code 2 from plot 1 therefore
// stops it before plot2.plt is even written. A script that cannot be written only spoils the
// result, and plot 2 still gets its turn.
TEST_F(PlotCoreRun, AFailingRunEndsThePlotButAnUnwritableScriptOnlySkipsItsPlot) {
    {
        RecordingRunner runner([](const auto&) { return RecordingRunner::exited(2); });
        CvPlotCore core;
        init_core(core, PLOT_MODE_FILE, PLOT_TERM_JPEG);
        one_figure(core);
        add_second_plot(core);
        EXPECT_EQ(core.plot(0), 0);
        EXPECT_EQ(runner.calls.size(), 1u);  // plot 2 is not run
        EXPECT_FALSE(fs::exists(plot_folder() + "plot2.plt"));
    }
    {
        RecordingRunner runner(draws(16, 16));
        CvPlotCore core;
        init_core(core, PLOT_MODE_FILE, PLOT_TERM_JPEG);
        one_figure(core);
        add_second_plot(core);
        // The block above left plot1.plt as a file, and no folder can be made over a file, so it
        // goes first. A folder at that name also stops users whom file permissions do not hold
        // back, such as root.
        fs::remove(plot_folder() + "plot1.plt");
        fs::create_directories(plot_folder() + "plot1.plt");  // the script cannot be written
        // The result stays 0 although plot 2 ran and drew its picture: a later success does not
        // clear an earlier failure.
        EXPECT_EQ(core.plot(0), 0);
        EXPECT_NE(core.m_last_error.find("plot1.plt"), std::string::npos) << core.m_last_error;
        ASSERT_EQ(runner.calls.size(), 1u);
        EXPECT_TRUE(is_copy_of(runner.calls[0].argv.at(1), plot_folder() + "plot2.plt"));
        EXPECT_TRUE(fs::exists(plot_folder() + "plot2.jpg"));
    }
}

TEST_F(PlotCoreRun, WithoutTheProgramNothingIsWrittenOrRun) {
    RecordingRunner runner(draws(16, 16));
    {
        CvPlotCore core;
        init_core(core, PLOT_MODE_FILE, PLOT_TERM_JPEG);
        one_figure(core);
        // Removed after init_core, so plot() itself has to notice that the program is gone, and
        // has to do so before it writes the script.
        fs::remove("bin/fakeplot");
        EXPECT_EQ(core.plot(0), 0);
        EXPECT_FALSE(fs::exists(plot_folder() + "plot1.plt"));
    }
    // Before init the program is looked for in the working folder (then on
    // PATH); with no figure nothing is written either way.
    {
        CvPlotCore core;
        core.set_names("fakeplot", "plot%d.plt", "plot%d.jpg", "data%d.dat");
        EXPECT_EQ(core.plot(0), 0);
        // Made executable below, as a program has to be. Once it is found, plot(0) returns 1 for a
        // core without figures: having nothing to do is no failure, and the runner still sees no
        // call.
        write_file("fakeplot", "#!/bin/sh\nexit 0\n");
        fs::permissions("fakeplot", fs::perms::owner_all);
        EXPECT_EQ(core.plot(0), 1);
    }
    EXPECT_TRUE(runner.calls.empty());
}

TEST_F(PlotCoreRun, WindowModeShowsEachPictureAndHandsOverTheFirstWithoutWaiting) {
    auto screen = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride use(screen);
    RecordingRunner runner(draws(48, 36));

    {
        CvPlotCore core;
        init_core(core, PLOT_MODE_WINDOW, PLOT_TERM_JPEG);
        one_figure(core);
        add_second_plot(core);
        cv::Mat picture;
        // Passing a Mat asks for the first picture itself. plot() shows it, fills the Mat, closes
        // the window and returns after plot 1, though the figure holds two. In OpenCV a delay of 0
        // waits for a key without limit, so the empty list of waits below matters to a caller who
        // only wants the picture.
        ASSERT_EQ(core.plot(0, &picture), 1) << core.m_last_error;
        EXPECT_EQ(picture.cols, 48);
        EXPECT_EQ(picture.rows, 36);
        EXPECT_EQ(picture.channels(), 3);
        EXPECT_EQ(runner.calls.size(), 1u);  // later plots are neither run nor shown
        ASSERT_EQ(screen->shown().size(), 1u);
        EXPECT_EQ(screen->shown()[0].window, "绘图结果");
        EXPECT_EQ(screen->created(), (std::vector<std::string>{"绘图结果"}));
        EXPECT_EQ(screen->destroyed(), (std::vector<std::string>{"绘图结果"}));
        EXPECT_TRUE(screen->wait_delays().empty());
    }
    {
        CvPlotCore core;
        init_core(core, PLOT_MODE_WINDOW, PLOT_TERM_JPEG);
        one_figure(core);
        add_second_plot(core);
        ASSERT_EQ(core.plot(40), 1) << core.m_last_error;
        // The fake display keeps its lists over both blocks: one picture from the first and two
        // from this one make 3, and the same goes for the windows destroyed. The waits are all
        // from this block, 40 for each picture.
        EXPECT_EQ(screen->shown().size(), 3u);
        EXPECT_EQ(screen->wait_delays(), (std::vector<int>{40, 40}));
        EXPECT_EQ(screen->destroyed().size(), 3u);
        EXPECT_TRUE(screen->windows().empty());
    }
}

TEST_F(PlotCoreRun, WindowModeWithAPictureThatDoesNotLoadShowsNothing) {
    auto screen = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride use(screen);
    RecordingRunner runner([](const std::vector<std::string>& argv) {
        write_file(picture_named_by(argv.at(1)), "not a picture");
        return RecordingRunner::exited(0);
    });
    platform::ConsoleCapture console;
    CvPlotCore core;
    init_core(core, PLOT_MODE_WINDOW, PLOT_TERM_JPEG);
    one_figure(core);
    cv::Mat picture;
    EXPECT_EQ(core.plot(0, &picture), 0);
    EXPECT_TRUE(picture.empty());
    EXPECT_TRUE(screen->shown().empty());
    EXPECT_TRUE(screen->windows().empty());
}

TEST_F(PlotCoreRun, ViewerModeOpensTheNewPicture) {
    RecordingRunner runner([](const std::vector<std::string>& argv) {
        // The viewer command has two elements as well, so draws() would take the picture it names
        // for a script. It is answered here first, and its exit code must leave plot()'s result at
        // 1.
        if (argv[0].find("xdg-open") != std::string::npos) return RecordingRunner::exited(3);  // ignored
        return draws(16, 16)(argv);
    });
    platform::ConsoleCapture console;
    CvPlotCore core;
    init_core(core, PLOT_MODE_VIEWER, PLOT_TERM_JPEG);
    one_figure(core);
    ASSERT_EQ(core.plot(0), 1) << core.m_last_error;
    // What is expected depends on the machine. With xdg-open installed, a second command opens the
    // picture by its full path; without it, the path is printed to the console instead.
    const fs::path viewer = platform::find_program("xdg-open");
    if (viewer.empty()) {
        EXPECT_EQ(runner.calls.size(), 1u);
        EXPECT_NE(console.text().find(plot_folder() + "plot1.jpg"), std::string::npos) << console.text();
    } else {
        ASSERT_EQ(runner.calls.size(), 2u);
        EXPECT_EQ(runner.calls[1].argv, (std::vector<std::string>{viewer.string(), plot_folder() + "plot1.jpg"}));
    }

    // Without a new picture the viewer is not started on an old one.
    RecordingRunner failing([](const auto&) { return RecordingRunner::exited(1); });
    EXPECT_EQ(core.plot(0), 0);
    EXPECT_EQ(failing.calls.size(), 1u);
}

// ---------------------------------------------------------------------------
// The real gnuplot

TEST_F(PlotCoreRun, RealGnuplotDrawsTextAndBinaryDataIntoPicturesThatLoad) {
    // No RecordingRunner stands in here, so plot() starts real processes. A machine without
    // gnuplot reports the test as skipped, not passed.
    if (!real_gnuplot_available()) GTEST_SKIP() << "gnuplot is not on PATH";
    CvPlotCore core;
    ASSERT_EQ(core.init("c:\\plot", "c:\\plot", "c:\\plot", PLOT_MODE_FILE, PLOT_TERM_JPEG, 320, 240), 1);
    ASSERT_EQ(core.init_flag, 1) << core.m_last_error;

    // The histogram figure: caller's commands, boxes from a text data file
    // filled partly through add_data and partly straight into the file.
    const int n = core.new_plot();
    core.m_pre_commands.push_back({"set title 'bins'\n", n});
    core.m_pre_commands.push_back({"set key off\n", n});
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, "with boxes fill solid title 'Histogram' ",
                             DATA_FORMAT_POINT, 0),
              1);
    for (int i = 0; i < 5; ++i) {
        const float v = 0.5f * static_cast<float>(i);
        const int zero = 0;
        // Takes the value first and then its position, all by address: i = 4 gives 2.0 at 4 0. The
        // line printed after the loop goes on in the same file at 5 0 with 1.25, and has to come
        // before end_obj, while m_data_fp still belongs to this object.
        ASSERT_EQ(core.add_data(&v, &i, &zero, nullptr), 1);
    }
    plot_data_printf(core.m_data_fp, "%d %d %f\n", 5, 0, 1.25);
    core.end_obj();
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_FUNCTION, nullptr, "x/4.0", "with lines", 0, 0), 1);
    ASSERT_EQ(core.end_plot(), 1);
    core.next_plot();
    ASSERT_EQ(core.plot(0), 1) << core.m_last_error << "\n" << read_file(core.script_path(1));
    cv::Mat picture = cv::imread(core.picture_path(1), cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture.cols, 320);
    EXPECT_EQ(picture.rows, 240);

    // A binary matrix in gnuplot's own layout.
    core.new_plot();
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    ASSERT_EQ(
        core.begin_obj(PLOT_TYPE_BINARY_MATRIX, nullptr, nullptr, "binary matrix with image", DATA_FORMAT_MATRIX, 0),
        1);
    // The element type has to be float both here and in at<float>, or the bytes would be misread.
    // The values run from 0 to 3 * 4 = 12.
    cv::Mat m(4, 5, CV_32FC1);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) m.at<float>(r, c) = static_cast<float>(r * c);
    ASSERT_EQ(core.add_data(&m, nullptr, nullptr, nullptr), 1);
    core.end_obj();
    core.end_plot();
    core.next_plot();
    ASSERT_EQ(core.plot(0), 1) << core.m_last_error << "\n" << read_file(core.script_path(1));
    EXPECT_FALSE(cv::imread(core.picture_path(1)).empty());

    // gnuplot's own failure reaches the result, and the picture of the run
    // before stays as it was (gnuplot's empty start of a picture is gone).
    const std::string before = read_file(core.picture_path(1));
    core.new_plot();
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    // The inner quotes make this a file name to gnuplot, not an expression. The file does not
    // exist, so gnuplot stops with a non-zero exit code, which the message must give.
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, "'no-such-file.dat'", nullptr, 0, 0), 1);
    core.end_plot();
    EXPECT_EQ(core.plot(0), 0);
    EXPECT_NE(core.m_last_error.find("结束代码"), std::string::npos) << core.m_last_error;
    EXPECT_EQ(read_file(core.picture_path(1)), before);
    for (const auto& entry : fs::directory_iterator(plot_folder()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

// Folder names are data: quotes, blanks and gnuplot's own special characters
// in them neither break the plot nor run anything.
TEST_F(PlotCoreRun, RealGnuplotWithQuotesAndBlanksInTheFolder) {
    if (!real_gnuplot_available()) GTEST_SKIP() << "gnuplot is not on PATH";
    // Each piece means something to gnuplot or to the name patterns: a single quote ends a quoted
    // string, backticks run a command, @ expands a macro, $ starts a variable, # a comment, and %d
    // is where file names take the plot number.
    const std::string folder = "x' ; system 'touch injected' ; ' `touch injected` @m $v %d #c";
    CvPlotCore core;
    ASSERT_EQ(core.init(folder, folder, folder, PLOT_MODE_FILE, PLOT_TERM_JPEG, 200, 150), 1);
    ASSERT_EQ(core.init_flag, 1) << core.m_last_error;
    core.new_plot();
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, "with lines", DATA_FORMAT_ARRAY, 0), 1);
    const float values[] = {1.0f, 3.0f, 2.0f};
    const int three = 3;
    // The array format takes the values and, by address, how many there are.
    ASSERT_EQ(core.add_data(values, &three, nullptr, nullptr), 1);
    core.end_obj();
    core.end_plot();
    ASSERT_EQ(core.plot(0), 1) << core.m_last_error << "\n" << read_file(core.script_path(1));
    const cv::Mat picture = cv::imread(core.picture_path(1));
    EXPECT_EQ(picture.cols, 200);
    EXPECT_EQ(picture.rows, 150);
    // A command started by gnuplot would run in gnuplot's working folder, one started by the test
    // process in the test's own, so both places are checked.
    EXPECT_FALSE(fs::exists(work_dir() / folder / "injected"));
    EXPECT_FALSE(fs::exists(work_dir() / "injected"));
}
