// gnuplot pictures: script text, file names, runs through a fake runner and
// through the real gnuplot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "platform/c_numeric.h"
#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "plot/CvPlot_Image.h"
#include "tests/plot/plot_core_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempWorkDir;
using testing_support::write_file;

namespace {

// The result ends in a slash, so a file name can be appended to it directly. It reads the working
// folder at each call, so it must be called while the test's TempWorkDir is still in force.
std::string cwd_plot_folder() { return fs::current_path().string() + "/plot/"; }

// Writes a small picture of the given size where a plot's picture goes.
void write_picture(const std::string& path, int w, int h) {
    // cv::Mat takes rows before columns, so the height comes first. A 40x30 picture is built as
    // Mat(30, 40) and reads back with cols == 40.
    cv::Mat img(h, w, CV_8UC3, cv::Scalar(20, 120, 220));
    // A failed ASSERT leaves only this helper, not the test that called it. The caller runs on and
    // meets the lack of a picture in its own checks.
    ASSERT_TRUE(cv::imwrite(path, img)) << path;
}

// One recorded run. The script text is kept here by value because the file that argv names is
// already deleted when generate returns.
struct RunnerCall {
    std::vector<std::string> argv;
    std::optional<fs::path> working_dir;
    std::string script;  // the text of the script gnuplot was given
};

// Replaces the process runner for one test and records every call.
class FakeRunner {
public:
    using Behaviour = std::function<platform::ProcessResult(const std::vector<std::string>&)>;
    // The installed callback holds a raw `this`, so the object must stay where it was built and
    // outlive every generate call of the test. Declaring it as a local of the test gives both.
    explicit FakeRunner(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
        platform::install_process_runner(
            [this](const std::vector<std::string>& argv, const platform::ProcessOptions& options) {
                // The script is read before the behaviour runs, while the file still exists. A
                // command with no argument after the program name is recorded with an empty
                // script.
                calls.push_back({argv, options.working_dir, argv.size() > 1 ? read_file(argv[1]) : ""});
                return behaviour_(argv);
            });
    }
    // Resetting in the destructor also covers a test that leaves early through a failed ASSERT, so
    // the next test does not call into a dead object.
    ~FakeRunner() { platform::reset_process_runner(); }
    std::vector<RunnerCall> calls;

private:
    // Called once per run, after the call has been recorded. Lambdas that capture test locals by
    // reference let a test change the outcome between two runs.
    Behaviour behaviour_;
};

platform::ProcessResult exited(int code) {
    platform::ProcessResult r;
    r.status = platform::ProcessResult::Status::Exited;
    r.exit_code = code;
    return r;
}

// The outcome of a program that could not be launched at all. There is no exit code to judge here,
// so callers have to look at the status first.
platform::ProcessResult not_started() {
    platform::ProcessResult r;
    r.status = platform::ProcessResult::Status::NotStarted;
    r.error = "No such file or directory";
    return r;
}

platform::ProcessResult signalled() {
    platform::ProcessResult r;
    r.status = platform::ProcessResult::Status::Signalled;
    r.error = "signal 11";
    return r;
}

// What a gnuplot run writes to: the picture its script names.
std::string picture_of(const std::vector<std::string>& argv) { return picture_named_by(argv.at(1)); }

// A fake gnuplot that writes the picture its script names and succeeds.
FakeRunner::Behaviour draws(int w, int h) {
    // The size is captured by value because the returned lambda is called after this function has
    // ended.
    return [w, h](const std::vector<std::string>& argv) {
        write_picture(picture_of(argv), w, h);
        return exited(0);
    };
}

bool real_gnuplot_available() { return !platform::find_program("gnuplot").empty(); }

}  // namespace

// ---------------------------------------------------------------------------
// Names and folder

TEST(PlotImageNames, FilesAreNamedByInstanceAndIndexInsideThePlotFolder) {
    // The working folder has to be switched before the plots are built, since each plot takes its
    // folder from it at construction.
    TempWorkDir dir("plot-names");
    CvPlot_Image first;
    CvPlot_Image second;
    // The counter is shared by the whole process and other tests advance it too, so only
    // differences are checked. If `first` gets 5, `second` gets 6 and next_instance stands at 7.
    EXPECT_EQ(second.instance, first.instance + 1);
    EXPECT_EQ(CvPlot_Image::next_instance, second.instance + 1);

    // A new plot starts at file index 0, so instance 5 gives plot_5_0.plt, plot_5_0.dat and
    // plot_5_0.jpg.
    const std::string i = std::to_string(first.instance);
    EXPECT_EQ(first.script_name, "plot_" + i + "_0.plt");
    EXPECT_EQ(first.data_name, "plot_" + i + "_0.dat");
    EXPECT_EQ(first.picture_name, "plot_" + i + "_0.jpg");

    // The folder is ./plot/ under the working folder, made at construction.
    EXPECT_EQ(first.folder, cwd_plot_folder());
    EXPECT_TRUE(fs::is_directory(dir.path() / "plot"));
    EXPECT_EQ(first.get_data_path(), cwd_plot_folder() + "plot_" + i + "_0.dat");

    second.instance = 2;  // as the second object of a run
    // An instance argument of 0 means "keep the current one": instance 2 stays and only the index
    // becomes 5, giving plot_2_5.
    second.set_file_names(0, 5);
    EXPECT_EQ(second.instance, 2);
    EXPECT_EQ(second.script_name, "plot_2_5.plt");
    EXPECT_EQ(second.data_name, "plot_2_5.dat");
    EXPECT_EQ(second.picture_name, "plot_2_5.jpg");

    // A non-zero instance replaces the stored one, so the names now begin with plot_7.
    second.set_file_names(7, 1);
    EXPECT_EQ(second.instance, 7);
    EXPECT_EQ(second.picture_name, "plot_7_1.jpg");

    // Only the index changes here; the instance 7 set just before carries over into plot_7_12.
    second.set_file_index(12);  // frame-by-frame plotting
    EXPECT_EQ(second.script_name, "plot_7_12.plt");
    EXPECT_EQ(second.data_name, "plot_7_12.dat");
}

// ---------------------------------------------------------------------------
// Escaping for single-quoted strings

TEST(PlotImageEscape, QuotesAreDoubledAndLineEndsRefused) {
    struct Case {
        std::string text;
        bool ok;
        std::string expected;
    };
    // Only the single quote is changed, by doubling it, so two quotes become four. Back-quotes,
    // macros, dollar signs and backslashes pass through as they are. The NUL case needs the
    // explicit length 8: built from the bare literal, the string would end at "/tmp/a" and be
    // accepted.
    const std::vector<Case> cases = {
        {"/tmp/plain/plot_1_0.jpg", true, "/tmp/plain/plot_1_0.jpg"},
        {"/tmp/it's/x.dat", true, "/tmp/it''s/x.dat"},
        {"''", true, "''''"},
        {"/a b/`touch x`;@m $v %d\\/y", true, "/a b/`touch x`;@m $v %d\\/y"},
        {"/tmp/a\nplot 0", false, ""},
        {"/tmp/a\rb", false, ""},
        {std::string("/tmp/a\0b", 8), false, ""},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        // The preset text shows that a refusal empties the output instead of leaving an old value
        // that a caller might go on to use.
        std::string out = "stale";
        EXPECT_EQ(gnuplot_escape_single_quoted(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Script text

TEST(PlotImageScript, ScriptTextMatchesTheLayoutExactly) {
    TempWorkDir dir("plot-script");
    struct Case {
        int width, height;
        std::vector<std::string> commands;
        std::string body;  // what comes between the output line and the trailer
        std::string size_line;
    };
    // The size is written only when both numbers are set; with 320 and -1 neither appears. Each
    // command ends in exactly one line end, so "plot 0" and "plot 0\n" give the same text, and an
    // empty command gives a blank line. The title with "100% done" would come out changed if
    // commands were ever used as a printf format.
    const std::vector<Case> cases = {
        {-1, -1, {}, "", "set term jpeg size\n"},
        {320, 240, {"plot 0"}, "plot 0\n", "set term jpeg size 320,240\n"},
        {320, 240, {"plot 0\n"}, "plot 0\n", "set term jpeg size 320,240\n"},
        {320, -1, {"set title '100% done'", "plot 0"}, "set title '100% done'\nplot 0\n", "set term jpeg size\n"},
        {-1, 240, {"", "plot 1"}, "\nplot 1\n", "set term jpeg size\n"},
        {640,
         480,
         {"set multiplot layout 1,2 ", "plot 0", "unset multiplot"},
         "set multiplot layout 1,2 \nplot 0\nunset multiplot\n",
         "set term jpeg size 640,480\n"},
    };
    CvPlot_Image plot;
    plot.program_path = "/fake/gnuplot";
    // This fake draws nothing, so generate does not succeed in this test. Its return value is left
    // unchecked, as only the script it leaves on disk matters here.
    FakeRunner runner([](const std::vector<std::string>&) { return exited(0); });
    for (const Case& c : cases) {
        plot.width = c.width;
        plot.height = c.height;
        // One plot serves all cases and commands pile up until cleared, so without this call each
        // case would also carry the commands of the cases before it.
        plot.clear_commands();
        for (const std::string& command : c.commands) plot.add_command(command);

        // The blank between the closing quote and the line end of the output line is part of the
        // layout. The next test searches for exactly that sequence to find where the picture name
        // ends.
        const std::string expected = c.size_line + "set output '" + cwd_plot_folder() + plot.picture_name + "' \n" +
                                     c.body + "set terminal pop\nset output\n";
        std::string built;
        ASSERT_TRUE(plot.build_script(built));
        EXPECT_EQ(built, expected);

        // generate writes exactly that script into the plot folder.
        plot.generate();
        EXPECT_EQ(read_file(plot.get_script_path()), expected);
    }
}

// gnuplot runs inside the plot folder on a copy of the script (a new file
// beside it, gone afterwards) that differs only in naming a new picture
// beside the picture's own name; that picture then takes the name.
TEST(PlotImageScript, GnuplotRunsOnACopyOfTheScriptInsideThePlotFolder) {
    TempWorkDir dir("plot-argv");
    CvPlot_Image plot;
    plot.program_path = "/fake/gnuplot";
    plot.set_file_index(3);
    plot.add_command("plot 0");
    FakeRunner runner(draws(40, 30));
    ASSERT_EQ(plot.generate(), 1);
    ASSERT_EQ(runner.calls.size(), 1u);
    const RunnerCall& call = runner.calls[0];
    ASSERT_EQ(call.argv.size(), 2u);
    EXPECT_EQ(call.argv[0], "/fake/gnuplot");
    const std::string script = plot.get_script_path();
    EXPECT_NE(script.find("plot_" + std::to_string(plot.instance) + "_3.plt"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    // The copy is thus named after the script, followed by ".tmp." and a varying part.
    EXPECT_EQ(call.argv[1].rfind(script + ".tmp.", 0), 0u) << call.argv[1];
    // The varying part is followed by the usual extension, so the copy still ends in .plt like the
    // script itself.
    EXPECT_EQ(fs::path(call.argv[1]).extension(), ".plt");
    EXPECT_FALSE(fs::exists(call.argv[1]));
    ASSERT_TRUE(call.working_dir.has_value());
    EXPECT_EQ(fs::path(*call.working_dir), fs::path(plot.folder));

    // build_script gives the text with the final picture name, which is also what stays on disk.
    // The copy that was run is known only from the recorded call.
    std::string own;
    ASSERT_TRUE(plot.build_script(own));
    EXPECT_EQ(read_file(script), own);
    const std::string picture = plot.get_picture_path();
    // Both texts are equal up to the picture name, so the offset found in one holds for the other.
    // In the copy, the name runs from `at` to the closing quote; putting the final name in place
    // of that span must give back the stored script.
    const size_t at = own.find(picture);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(picture_named_by(script), picture);
    const size_t end = call.script.find("' \n", at);
    ASSERT_NE(end, std::string::npos) << call.script;
    const std::string named = call.script.substr(at, end - at);
    EXPECT_EQ(named.rfind(picture + ".tmp.", 0), 0u) << named;
    EXPECT_EQ(call.script.substr(0, at) + picture + call.script.substr(end), own) << "only the picture differs";
    EXPECT_FALSE(fs::exists(named));
    EXPECT_EQ(cv::imread(picture).cols, 40);
    // No data file was written for this plot, so the script and the picture account for both
    // entries. A third one would be a temporary file left behind.
    EXPECT_EQ(std::vector<fs::directory_entry>(fs::directory_iterator(plot.folder), fs::directory_iterator()).size(),
              2u)
        << "the script and the picture, nothing else";
}

// ---------------------------------------------------------------------------
// Outcomes of a run

TEST(PlotImageRun, PicturesRotateOverSuccessfulLoads) {
    TempWorkDir dir("plot-rotate");
    CvPlot_Image plot;
    plot.program_path = "/fake/gnuplot";
    EXPECT_EQ(plot.get_image(), nullptr);

    // Captured by reference, so each assignment below sets the size that the next run draws. The
    // sizes 10, 20 and 30 then tell which run a picture came from.
    int size = 10;
    FakeRunner runner([&](const std::vector<std::string>& argv) {
        write_picture(picture_of(argv), size, size);
        return exited(0);
    });
    ASSERT_EQ(plot.generate(), 1);
    cv::Mat* header = plot.get_image();
    ASSERT_NE(header, nullptr);
    // Copying a cv::Mat copies the header and shares the pixels under a reference count. The
    // buffer therefore stays alive as long as this view does, and its address can be compared
    // later.
    cv::Mat first_view = *header;  // as a display grid would keep it
    EXPECT_EQ(first_view.cols, 10);
    EXPECT_EQ(first_view.type(), CV_8UC3);

    // After this run the 10-pixel picture has to be the previous one with the same data address,
    // which means the rotation hands the buffer on without copying the pixels.
    size = 20;
    ASSERT_EQ(plot.generate(), 1);
    // The first picture is still alive as the previous one.
    EXPECT_EQ(plot.previous_picture.data, first_view.data);
    // The third success pushes the first picture out: the plot now holds 30 as current and 20 as
    // previous. `first_view` still owns the 10-pixel buffer.
    size = 30;
    ASSERT_EQ(plot.generate(), 1);
    EXPECT_EQ(plot.picture.cols, 30);
    EXPECT_EQ(plot.previous_picture.cols, 20);
    ASSERT_NE(plot.get_image(), nullptr);
    EXPECT_EQ(plot.get_image()->cols, 30);
    EXPECT_EQ(plot.get_image()->data, plot.picture.data);
}

// A run that fails in any way never counts as success, and the picture a
// former run left on disk is not taken for a new one.
TEST(PlotImageRun, FailedRunsKeepThePreviousPictureAndIgnoreStaleFiles) {
    struct Case {
        const char* what;
        platform::ProcessResult result;
        bool fake_writes_picture;
        const char* error_part;
    };
    // The first case draws a whole picture but exits with 1, and the last exits with 0 but draws
    // nothing. Together they show that success needs both a zero exit code and a picture that
    // loads.
    const std::vector<Case> cases = {
        {"non-zero exit", exited(1), true, "exit code 1"},
        {"not started", not_started(), false, "could not be started"},
        {"signalled", signalled(), false, "did not end normally"},
        {"exit 0 without a picture", exited(0), false, "no loadable picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkDir dir("plot-fail");
        CvPlot_Image plot;
        plot.program_path = "/fake/gnuplot";
        // The first run must succeed so that there is a loaded picture for the failing run to
        // keep. The fake reads this flag by reference.
        bool succeed = true;
        FakeRunner runner([&](const std::vector<std::string>& argv) {
            if (succeed) {
                write_picture(picture_of(argv), 64, 48);
                return exited(0);
            }
            // The size 99x77 marks the failed run's own picture. It goes to the temporary name in
            // the script, so it must turn up neither in memory nor at the final name.
            if (c.fake_writes_picture) write_picture(picture_of(argv), 99, 77);
            return c.result;
        });
        ASSERT_EQ(plot.generate(), 1);
        ASSERT_EQ(plot.picture.cols, 64);

        // A picture from an earlier run lies where the new one would go.
        succeed = false;
        // Three sizes now tell the sources apart: 64x48 is held in memory, 11x11 lies on disk, and
        // 99x77 comes from the failing run. generate must leave the first two as they are.
        write_picture(plot.get_picture_path(), 11, 11);
        platform::ConsoleCapture console;
        EXPECT_EQ(plot.generate(), 0);
        EXPECT_NE(plot.last_error.find(c.error_part), std::string::npos) << plot.last_error;
        ASSERT_NE(plot.get_image(), nullptr);
        EXPECT_EQ(plot.get_image()->cols, 64);
        EXPECT_EQ(plot.get_image()->rows, 48);
        // There was one success before the failure, so nothing has moved into the previous slot. A
        // failed run that rotated the pictures would put the 64x48 one there.
        EXPECT_TRUE(plot.previous_picture.empty());
        // The earlier picture stays at its name, and no other file is left.
        EXPECT_EQ(cv::imread(plot.get_picture_path()).cols, 11);
        EXPECT_EQ(
            std::vector<fs::directory_entry>(fs::directory_iterator(plot.folder), fs::directory_iterator()).size(), 2u);
    }
}

// Here no run has succeeded yet, so there is no picture in memory to fall back on, and get_image
// has to stay null although a loadable file lies at the picture's name.
TEST(PlotImageRun, StalePictureIsNotLoadedBeforeAnySuccess) {
    TempWorkDir dir("plot-stale");
    CvPlot_Image plot;
    plot.program_path = "/fake/gnuplot";
    ASSERT_TRUE(platform::ensure_directory(plot.folder));
    write_picture(plot.get_picture_path(), 50, 40);
    FakeRunner runner([](const std::vector<std::string>&) { return not_started(); });
    platform::ConsoleCapture console;
    EXPECT_EQ(plot.generate(), 0);
    EXPECT_EQ(plot.get_image(), nullptr);
}

// A failed start is tried again on each generate, so the runner sees two calls, but the console is
// told about it only once per plot here.
TEST(PlotImageRun, GnuplotThatCannotStartIsNotedOnce) {
    TempWorkDir dir("plot-nostart");
    CvPlot_Image plot;
    plot.program_path = "/fake/gnuplot";
    FakeRunner runner([](const std::vector<std::string>&) { return not_started(); });
    platform::ConsoleCapture console;
    EXPECT_EQ(plot.generate(), 0);
    EXPECT_EQ(plot.generate(), 0);
    EXPECT_EQ(runner.calls.size(), 2u);
    const std::string text = console.text();
    EXPECT_NE(text.find("CvPlot_Image: 绘图可执行文件“/fake/gnuplot"), std::string::npos) << text;
    // The first and the last occurrence are at the same position only when there is just one. Two
    // misses would compare equal as well, which is why the check above first makes sure that the
    // text is there.
    EXPECT_EQ(text.find("CvPlot_Image:"), text.rfind("CvPlot_Image:")) << "noted more than once: " << text;
}

TEST(PlotImageRun, GnuplotMissingFromPathIsReportedWithoutRunning) {
    TempWorkDir dir("plot-nopath");
    const char* old = std::getenv("PATH");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = old ? old : "";
    fs::create_directory(dir.path() / "empty-bin");
    // The search for gnuplot happens in the constructor, so PATH needs to point at the empty
    // folder only while the plot is built. generate must still report it as not found after PATH
    // is back, so the search is not repeated.
    setenv("PATH", (dir.path() / "empty-bin").c_str(), 1);
    CvPlot_Image plot;
    setenv("PATH", saved.c_str(), 1);

    EXPECT_TRUE(plot.program_path.empty());
    // This fake would accept a run with exit code 0, so the empty call list proves that nothing
    // was started, not merely that a start failed.
    FakeRunner runner([](const std::vector<std::string>&) { return exited(0); });
    plot.add_command("plot 0");
    platform::ConsoleCapture console;
    EXPECT_EQ(plot.generate(), 0);
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_NE(plot.last_error.find("not found"), std::string::npos) << plot.last_error;
    EXPECT_NE(console.text().find("CvPlot_Image: 绘图可执行文件“gnuplot”不存在"), std::string::npos) << console.text();
    // The script is still written, as it would be with gnuplot present.
    EXPECT_TRUE(fs::exists(plot.get_script_path()));
}

// A script that cannot be written completely never lets gnuplot run, so an
// older script at that path is not used in its place.
TEST(PlotImageRun, UnwritableScriptStopsTheRun) {
    struct Case {
        const char* what;
        std::string sub;  // folder below the working folder
        bool make_dir_at_script;
        const char* error_part;
    };
    // The two cases fail at different steps. The first has a script text but cannot put it on
    // disk; in the second, the line end in the path stops the text from being built, so the disk
    // is not touched.
    const std::vector<Case> cases = {
        {"a folder at the script path", "plot-dir", true, "cannot write the script"},
        {"a path with a line end", "bad\nname", false, "cannot be written into a gnuplot script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkDir dir("plot-unwritable");
        // The lost-output flag outlives a single plot, so it is cleared for each case. Otherwise
        // the second could start with the flag raised by the first.
        platform::reset_lost_output();
        CvPlot_Image plot;
        plot.program_path = "/fake/gnuplot";
        // The folder is replaced after construction, and the paths follow it because they are put
        // together when asked for. The slash is needed since file names are appended as they are.
        plot.folder = (dir.path() / c.sub).string() + "/";
        fs::create_directories(plot.folder);
        const std::string old_script = "set term jpeg size\nset output 'old.jpg' \nplot 'old'\n";
        if (c.make_dir_at_script) {
            // A folder at the script's own name blocks the write whatever rights the user running
            // the tests has, which removing write permission would not do for root.
            fs::create_directory(plot.get_script_path());
        } else {
            write_file(plot.get_script_path(), old_script);
        }
        FakeRunner runner([](const std::vector<std::string>&) { return exited(0); });
        plot.add_command("plot 0");
        platform::ConsoleCapture console;
        EXPECT_EQ(plot.generate(), 0);
        EXPECT_TRUE(runner.calls.empty());
        EXPECT_NE(plot.last_error.find(c.error_part), std::string::npos) << plot.last_error;
        if (c.make_dir_at_script) {
            EXPECT_NE(console.text().find("cannot write " + plot.get_script_path() + ": "), std::string::npos)
                << console.text();
            EXPECT_TRUE(platform::output_was_lost());
        } else {
            EXPECT_EQ(read_file(plot.get_script_path()), old_script);
        }
    }
    // The flag is cleared once more after the last case so that the lost output provoked here does
    // not show up in later tests.
    platform::reset_lost_output();
}

// ---------------------------------------------------------------------------
// Presentation modes without a window

TEST(PlotImageShow, ModesAreKeptAndTheViewerSeesOnlyNewPictures) {
    TempWorkDir dir("plot-show");
    CvPlot_Image plot;
    plot.program_path = "/fake/gnuplot";
    bool draw = true;
    // The same fake serves gnuplot and the viewer, and argv[0] tells them apart. Only the gnuplot
    // call draws, so a viewer call is merely recorded.
    FakeRunner runner([&](const std::vector<std::string>& argv) {
        if (argv[0] == "/fake/gnuplot" && draw) write_picture(picture_of(argv), 32, 24);
        return draw ? exited(0) : exited(1);
    });

    EXPECT_EQ(plot.show(PLOT_IMAGE_INTERACTIVE), 1);
    EXPECT_EQ(plot.mode, PLOT_IMAGE_INTERACTIVE);
    // Without a screen of gnuplot's own the script still writes the picture.
    EXPECT_NE(read_file(plot.get_script_path()).find("set output '"), std::string::npos);

    // Whether a viewer exists depends on the machine, so the expected number of calls does too:
    // gnuplot first and then the viewer, or gnuplot alone.
    const bool has_viewer = !platform::find_program("xdg-open").empty();
    runner.calls.clear();
    EXPECT_EQ(plot.show(PLOT_IMAGE_VIEWER), 1);
    EXPECT_EQ(runner.calls.size(), has_viewer ? 2u : 1u);
    if (has_viewer) {
        EXPECT_EQ(runner.calls[1].argv.back(), plot.get_picture_path());
    }

    runner.calls.clear();
    draw = false;
    // A mode of -1 means "use the mode already set", so the viewer mode stays. Since the plot
    // fails, gnuplot's call is the only one.
    EXPECT_EQ(plot.show(-1), 0);
    EXPECT_EQ(plot.mode, PLOT_IMAGE_VIEWER);
    EXPECT_EQ(runner.calls.size(), 1u) << "a failed plot must not be opened in the viewer";

    // The 0 comes from the fake, which still fails, and not from the mode. An unknown mode is
    // stored as given.
    EXPECT_EQ(plot.show(42), 0);  // unknown modes only generate
    EXPECT_EQ(plot.mode, 42);
}

// ---------------------------------------------------------------------------
// The real gnuplot

TEST(PlotImageGnuplot, WritesA320x240PictureThatLoadsInThreeChannels) {
    if (!real_gnuplot_available()) GTEST_SKIP() << "gnuplot is not on PATH";
    TempWorkDir dir("plot-real");
    CvPlot_Image plot;
    plot.width = 320;
    plot.height = 240;
    // The C++ side opens the file through get_data_path, while the command further down uses
    // get_script_data_path, the form that goes between single quotes in a script.
    std::FILE* f = std::fopen(plot.get_data_path().c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (float x = 0.0f; x < 1.0f; x = static_cast<float>(x + 0.1)) plot_data_printf(f, "%g\n", std::exp(-x * x * 9));
    // Closing flushes the buffered rows. If the file were still open, gnuplot could read an empty
    // or cut-off one.
    std::fclose(f);
    plot.add_command("plot exp(-(x-1.0)**2) title 'A', '" + plot.get_script_data_path() +
                     "' with linespoints linewidth 2 title 'B'");
    ASSERT_EQ(plot.generate(), 1) << plot.last_error;
    cv::Mat* image = plot.get_image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->cols, 320);
    EXPECT_EQ(image->rows, 240);
    EXPECT_EQ(image->channels(), 3);
    EXPECT_EQ(image->depth(), CV_8U);

    // gnuplot's own failure (a bad command) leaves that picture in place.
    plot.clear_commands();
    // A missing data file makes gnuplot itself end with a non-zero code, so this goes through the
    // exit-code path with a real process instead of a fake one.
    plot.add_command("plot 'no-such-file.dat'");
    EXPECT_EQ(plot.generate(), 0);
    EXPECT_NE(plot.last_error.find("exit code"), std::string::npos) << plot.last_error;
    ASSERT_NE(plot.get_image(), nullptr);
    EXPECT_EQ(plot.get_image()->cols, 320);
}

// Folder names are data: quotes, blanks, back-quotes, macro and comment
// characters in the working folder neither break the plot nor run commands.
TEST(PlotImageGnuplot, AWorkingFolderWithQuotesAndBlanksStillPlots) {
    if (!real_gnuplot_available()) GTEST_SKIP() << "gnuplot is not on PATH";
    TempWorkDir dir("plot-quote");
    // The first name needs its quote doubled. Undoubled quotes in the second would end the string
    // early and turn the middle part into a gnuplot command, and the third would start a shell
    // command wherever back-quotes are expanded.
    const std::vector<std::string> names = {
        "it's a plot",
        "x' ; system 'touch injected' ; '",
        "back `touch injected` @m $v %d #c",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path work = dir.path() / name;
        fs::create_directories(work);
        // This has to come before the plot is built, because the constructor fixes the plot folder
        // from the working folder. Set later, the odd name would never reach the script.
        fs::current_path(work);  // TempWorkDir restores the original at the end

        CvPlot_Image plot;
        plot.width = 320;
        plot.height = 240;
        std::FILE* f = std::fopen(plot.get_data_path().c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Writes the rows "0 0", "1 0.5" and so on up to "4 2", which the command reads as columns
        // 1 and 2.
        for (int i = 0; i < 5; ++i) plot_data_printf(f, "%d %g\n", i, i * 0.5);
        std::fclose(f);
        plot.add_command("plot '" + plot.get_script_data_path() + "' using 1:2 with linespoints title 'data'");
        ASSERT_EQ(plot.generate(), 1) << plot.last_error << "\n" << read_file(plot.get_script_path());
        ASSERT_NE(plot.get_image(), nullptr);
        EXPECT_EQ(plot.get_image()->cols, 320);
        EXPECT_EQ(plot.get_image()->rows, 240);
        // Looks for the picture under the real folder name, so a picture written to a path with
        // doubled quotes or other changes would not be found.
        EXPECT_TRUE(fs::exists(work / "plot" / plot.picture_name));
        // `touch` has a relative name, so the file would appear in the working folder of whatever
        // ran it. gnuplot runs in the plot folder; the next two checks cover the folders above it.
        EXPECT_FALSE(fs::exists(work / "plot" / "injected"));
        EXPECT_FALSE(fs::exists(work / "injected"));
        EXPECT_FALSE(fs::exists(dir.path() / "injected"));
    }
}
