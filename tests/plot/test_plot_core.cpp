// The gnuplot script builder: set-up, figures and their script texts, plot
// objects and their data files.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/console.h"
#include "platform/process.h"
#include "plot/CvPlotCore.h"
#include "tests/plot/plot_core_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// Replaces every "{F}" with the folder.
std::string with_folder(std::string text, const std::string& folder) {
    // The search resumes behind the inserted folder, so a folder name that itself held "{F}" would
    // not be expanded again and the loop still ends.
    for (size_t at = text.find("{F}"); at != std::string::npos; at = text.find("{F}", at + folder.size()))
        text.replace(at, 3, folder);
    return text;
}

// Copies the bytes rather than casting the pointer, because a string's buffer need not be aligned
// for float. The division drops an incomplete float at the end, so 50 bytes would give 12 values.
std::vector<float> floats_of(const std::string& bytes) {
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// Judges the locale by its effect: 0.5 is printed and must come out as "0,5". A locale that
// setlocale accepts but that keeps the decimal point does not count.
bool comma_locale_in_force() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", 0.5);
    return std::string(buf) == "0,5";
}

// Puts LC_NUMERIC of the process into a locale with a decimal comma, as a GUI
// toolkit does under a German desktop; compiles one into `scratch` when none
// is installed. False when none can be had.
bool enter_comma_locale(const fs::path& scratch) {
    // On success the locale just tried stays in force for the whole process. setlocale returns
    // null for a name that is not installed, and the loop then moves on to the next name.
    auto try_names = [] {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_NUMERIC, name) && comma_locale_in_force()) return true;
        // A name may have been accepted and then failed the comma check, so the numeric locale is
        // put back to "C" before reporting failure.
        std::setlocale(LC_NUMERIC, "C");
        return false;
    };
    if (try_names()) return true;
    if (platform::find_program("localedef").empty()) return false;
    platform::ProcessOptions options;
    options.time_limit = std::chrono::milliseconds(30000);
    const platform::ProcessResult r =
        platform::run_process({"localedef", "-i", "de_DE", "-f", "UTF-8", (scratch / "de_DE.UTF-8").string()}, options);
    if (r.status != platform::ProcessResult::Status::Exited || r.exit_code > 1) return false;  // 1: warnings only
    // LOCPATH makes the C library look for locales in the scratch folder, so it has to be set
    // before the names are tried again. It is removed if that try fails too; after a success it
    // stays set and the test using the locale unsets it.
    setenv("LOCPATH", scratch.c_str(), 1);
    if (try_names()) return true;
    unsetenv("LOCPATH");
    return false;
}

}  // namespace

using PlotCoreSetup = PlotCoreFixture;
using PlotCoreFigure = PlotCoreFixture;
using PlotCoreData = PlotCoreFixture;

// ---------------------------------------------------------------------------
// Set-up

TEST_F(PlotCoreSetup, FoldersAreResolvedAndEndWithASlash) {
    struct Case {
        const char* given;
        std::string stored;  // relative to the working folder
    };
    // The drive is dropped, backslashes become slashes and one slash ends the path, whether or not
    // the input had one. So "c:\plot" and "c:\plot\" both end up as plot/ under the working
    // folder.
    const std::vector<Case> cases = {
        {"c:\\plot", "plot/"},
        {"c:\\plot\\", "plot/"},
        {".\\pics\\a", "pics/a/"},
        {"", ""},  // the working folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        CvPlotCore core;
        core.set_names(kFakeProgram, "plot%d.plt", "plot%d.jpg", "data%d.dat");
        // The same text goes in as work folder and as output folder, so both members must resolve
        // to the same path, and the directory check below covers both.
        ASSERT_EQ(core.init(program_folder(), c.given, c.given, 0, 1, 320, 240), 1);
        EXPECT_EQ(core.init_flag, 1);
        EXPECT_EQ(core.m_work_folder, cwd() + c.stored);
        EXPECT_EQ(core.m_output_folder, cwd() + c.stored);
        EXPECT_TRUE(fs::is_directory(core.m_output_folder));
    }
    // All three folders the same, as the histogram plot gives them.
    CvPlotCore core;
    core.set_names(kFakeProgram, "plot%d.plt", "plot%d.jpg", "data%d.dat");
    ASSERT_EQ(core.init(program_folder(), "c:\\plot", "c:\\plot", 1, 1, 400, 300), 1);
    EXPECT_EQ(core.m_program_folder, cwd() + "bin/");
    EXPECT_EQ(core.m_width, 400);
    EXPECT_EQ(core.m_height, 300);
}

// init may store other values than it was given, so each case lists the input pair and the stored
// pair. Code that reads m_mode or m_term_flags afterwards must not expect its own arguments back.
TEST_F(PlotCoreSetup, ModeAndFlagsStoredByInit) {
    struct Case {
        int mode, flags;
        int want_mode, want_flags;
        bool note;  // the screen mode falls back to picture files and says so
    };
    // The cases with bit 0x800 set end as mode 1 with flags 0x801, whatever mode and lower bits
    // came in: mode 0 with 0xff7 gives 1 and 0x801. Mode 2 turns into mode 0 with a console note;
    // flags 0 then become 1, while flags 2 are kept. Mode 5 is stored unchanged.
    const std::vector<Case> cases = {
        {3, 0x801, 1, 0x801, false}, {3, 0x803, 1, 0x801, false}, {0, 0xff7, 1, 0x801, false}, {3, 3, 3, 3, false},
        {0, 2, 0, 2, false},         {2, 0, 0, 1, true},          {2, 2, 0, 2, true},          {5, 0, 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flags " << c.flags);
        // Created anew for each case and before init_core, so that a note printed for one case
        // cannot satisfy the check of the next.
        platform::ConsoleCapture console;
        CvPlotCore core;
        init_core(core, c.mode, c.flags);
        EXPECT_EQ(core.m_mode, c.want_mode);
        EXPECT_EQ(core.m_term_flags, c.want_flags);
        EXPECT_EQ(console.text().find("no screen of its own") != std::string::npos, c.note) << console.text();
    }
}

// init returns 1 even though the program cannot be found, so the return value alone does not tell
// whether the builder is usable; init_flag does. The mode and the size passed in are not taken
// over: 320 x 240 was given, but 210 x 600 remains.
TEST_F(PlotCoreSetup, MissingProgramLeavesTheBuilderUninitialised) {
    CvPlotCore core;
    ASSERT_EQ(core.set_names("no-such-plotter-4711", "plot%d.plt", "plot%d.jpg", "data%d.dat"), 1);
    EXPECT_EQ(core.init(program_folder(), "c:\\plot", "c:\\plot", 1, 1, 320, 240), 1);
    EXPECT_EQ(core.init_flag, 0);
    EXPECT_EQ(core.m_output_folder, cwd() + "plot/");  // stored whatever follows
    EXPECT_EQ(core.m_mode, 0);
    EXPECT_EQ(core.m_width, 210);
    EXPECT_EQ(core.m_height, 600);
    EXPECT_NE(core.m_last_error.find("no-such-plotter-4711"), std::string::npos);

    // With init_flag at 0 the building calls return 0 and count no figure, so a caller that goes
    // on regardless gets refusals instead of half-built scripts.
    EXPECT_EQ(core.new_plot(), 0);
    EXPECT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 0);
    EXPECT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, nullptr, DATA_FORMAT_POINT, 0), 0);
    EXPECT_EQ(core.next_plot(), 0);
    EXPECT_EQ(core.m_plot_count, 0);
}

// A second init returns 0 and changes nothing, so the folder, mode and flags of the first call
// stay valid for paths that were already built from them.
TEST_F(PlotCoreSetup, SecondInitAndUnquotableFolderAreRefused) {
    CvPlotCore core;
    init_core(core, 0, 1);
    EXPECT_EQ(core.init(program_folder(), "elsewhere", "elsewhere", 3, 2, 1, 1), 0);
    EXPECT_EQ(core.m_output_folder, cwd() + "plot/");
    EXPECT_EQ(core.m_mode, 0);
    EXPECT_EQ(core.m_term_flags, 1);

    // Data and picture paths under this folder could not be quoted in a script.
    CvPlotCore bad;
    bad.set_names(kFakeProgram, "plot%d.plt", "plot%d.jpg", "data%d.dat");
    // A line break in the output folder makes init return 0, unlike a missing program, where it
    // returns 1. In both cases init_flag stays 0.
    EXPECT_EQ(bad.init(program_folder(), "c:\\plot", "line\nend", 0, 1, 320, 240), 0);
    EXPECT_EQ(bad.init_flag, 0);
}

TEST(PlotCoreNames, FormatsTakeOneIntegerAndNothingElse) {
    struct Case {
        const char* fmt;
        int n;
        bool ok;
        const char* name;
    };
    // The accepted formats hold exactly one %d or %i, optionally with a small width, and "%%"
    // counts as a literal percent sign. So "100%%_%i" with 2 gives "100%_2", and "p%03d.jpg" with
    // 7 gives "p007.jpg".
    const std::vector<Case> cases = {
        {"plot%d.plt", 3, true, "plot3.plt"},
        {"data%d.dat", 12, true, "data12.dat"},
        {"p%03d.jpg", 7, true, "p007.jpg"},
        {"100%%_%i", 2, true, "100%_2"},
        {"it's %d", 1, true, "it's 1"},
        {"plot.plt", 1, false, ""},    // every plot would share one file
        {"p%d_%d.plt", 1, false, ""},  // a second number that is not given
        {"p%s.plt", 1, false, ""},     // not an int
        {"p%n.plt", 1, false, ""},
        {"p%ld.plt", 1, false, ""},
        {"p%999999d.plt", 1, false, ""},
        {"p%d", 1, true, "p1"},
        {"p%", 1, false, ""},
        {"a\n%d", 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt);
        // Starts with a leftover value because the refused cases expect an empty name: a failed
        // call must clear the output, not merely leave it alone.
        std::string out = "stale";
        EXPECT_EQ(plot_format_number(c.fmt, c.n, out), c.ok);
        EXPECT_EQ(out, c.name);
    }
}

// Names are taken over all or none. Only the picture format is bad in the first call, yet the
// program, script and data names given with it are dropped as well.
TEST_F(PlotCoreSetup, SetNamesRefusesUnsafeFormatsAndKeepsTheOldNames) {
    CvPlotCore core;
    EXPECT_EQ(core.set_names("gp", "s%d.plt", "%s.jpg", "d%d.dat"), 0);
    EXPECT_EQ(core.m_program, "gnuplot");
    EXPECT_EQ(core.m_script_fmt, "plot%d.plt");
    EXPECT_EQ(core.m_picture_fmt, "plot%d.jpg");
    EXPECT_EQ(core.m_data_fmt, "data%d.dat");

    // The picture format pads to two digits, so number 4 gives pic04.png while the script and data
    // files become s4.gp and d4.txt.
    EXPECT_EQ(core.set_names(kFakeProgram, "s%d.gp", "pic%02d.png", "d%d.txt"), 1);
    EXPECT_EQ(core.init(program_folder(), "c:\\plot", "c:\\plot", 0, 0, 320, 240), 1);
    EXPECT_EQ(core.script_path(4), cwd() + "plot/s4.gp");
    EXPECT_EQ(core.picture_path(4), cwd() + "plot/pic04.png");
    EXPECT_EQ(core.data_path(4), cwd() + "plot/d4.txt");
    // A member set by hand to a bad format gives no name at all.
    core.m_data_fmt = "%s%s";
    EXPECT_EQ(core.data_path(1), "");
}

// ---------------------------------------------------------------------------
// Figures and script texts

TEST_F(PlotCoreFigure, ScriptTextsOfFigures) {
    using Build = std::function<void(CvPlotCore&, int n)>;
    // Each case drives a fresh builder through its build step and compares the whole script, so
    // spaces and line order count as part of the expected result.
    struct Case {
        const char* name;
        int mode, flags, width, height;
        Build build;
        std::string script;  // {F}: the plot folder
    };
    // ASSERT macros leave only the function they stand in, so a failure here ends the lambda while
    // the calling loop still goes on to compare the script.
    const Build one_expression = [](CvPlotCore& c, int) {
        ASSERT_EQ(c.begin_plot(PLOT_TYPE_PLOT), 1);
        ASSERT_EQ(c.begin_obj(PLOT_TYPE_FUNCTION, nullptr, "sin(x)", nullptr, 0, 0), 1);
        c.end_obj();
        ASSERT_EQ(c.end_plot(), 1);
    };
    // Flag 1 selects jpeg and flag 2 gif, with jpeg winning when both are set; gif also changes
    // the file extension. Prefix, source and options are each followed by a space even when empty,
    // which is why a bare expression reads "plot  sin(x)  " with double spaces. Mode 7 writes no
    // terminal or output lines at all.
    const std::vector<Case> cases = {
        {"jpeg, width first", 0, 1, 210, 600, one_expression,
         "set term jpeg size 210,600\nset output 'plot1.jpg' \nplot  sin(x)  \nset terminal pop\nset output\n"},
        {"gif", 1, 2, 320, 240, one_expression,
         "set term gif size 320,240\nset output 'plot1.gif' \nplot  sin(x)  \nset terminal pop\nset output\n"},
        {"jpeg wins over gif", 3, 3, 64, 48, one_expression,
         "set term jpeg size 64,48\nset output 'plot1.jpg' \nplot  sin(x)  \nset terminal pop\nset output\n"},
        {"no terminal flag", 0, 0, 320, 240, one_expression,
         "set output 'plot1.jpg' \nplot  sin(x)  \nset terminal pop\nset output\n"},
        {"other mode: plot lines only", 7, 1, 320, 240, one_expression, "plot  sin(x)  \n"},
        {"plot line without objects", 0, 1, 320, 240,
         [](CvPlotCore& c, int) {
             ASSERT_EQ(c.begin_plot(PLOT_TYPE_SPLOT), 1);
             ASSERT_EQ(c.end_plot(), 1);
         },
         "set term jpeg size 320,240\nset output 'plot1.jpg' \nsplot \nset terminal pop\nset output\n"},
        {"objects with prefix and options, commands verbatim", 0, 1, 320, 240,
         [](CvPlotCore& c, int n) {
             // Commands carry the number of their figure, and the script takes only those with a
             // matching number. Their text is copied as it stands, so the percent sign in "100%
             // done" must not be treated as a format.
             c.m_pre_commands.push_back({"set title '100% done'\n", n});
             c.m_pre_commands.push_back({"set key off\n", n});
             c.m_pre_commands.push_back({"set title 'another figure'\n", n + 1});  // never written
             c.m_post_commands.push_back({"unset title\n", n});
             ASSERT_EQ(c.begin_plot(PLOT_TYPE_PLOT), 1);
             // Three objects follow each other without end_obj in between. That works because the
             // expression and the caller's own file reference open no data file; only the third
             // does, and it is closed before the line ends.
             ASSERT_EQ(c.begin_obj(PLOT_TYPE_FUNCTION, "[0:1]", "x**2", "title '%d'", 0, 0), 1);
             ASSERT_EQ(c.begin_obj(PLOT_TYPE_DATA, nullptr, "'given.dat'", "with lines", 0, 0), 1);
             ASSERT_EQ(c.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, "with boxes fill solid title 'Histogram' ",
                                   DATA_FORMAT_POINT, 0),
                       1);
             c.end_obj();
             ASSERT_EQ(c.end_plot(), 1);
         },
         "set term jpeg size 320,240\nset output 'plot1.jpg' \nset title '100% done'\nset key off\n"
         "plot [0:1] x**2 title '%d' ,  'given.dat' with lines ,  '{F}data1.dat' with boxes fill solid title "
         "'Histogram'  \nset terminal pop\nset output\nunset title\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvPlotCore core;
        init_core(core, c.mode, c.flags, c.width, c.height);
        const int n = core.new_plot();
        ASSERT_EQ(n, 1);
        c.build(core, n);
        EXPECT_EQ(core.script_text(1), with_folder(c.script, plot_folder()));
    }
}

// When work and output folder are the same, the script names just the picture file. Here they
// differ, so the full path is written. The apostrophe in the folder must be escaped inside the
// script's quotes, while picture_path returns the plain path for use with the file system.
TEST_F(PlotCoreFigure, PictureGoesWhereThePlotLooksWhenTheFoldersDiffer) {
    CvPlotCore core;
    core.set_names(kFakeProgram, "plot%d.plt", "plot%d.jpg", "data%d.dat");
    ASSERT_EQ(core.init(program_folder(), "c:\\plot", "it's out", 0, 1, 320, 240), 1);
    ASSERT_EQ(core.new_plot(), 1);
    EXPECT_EQ(core.script_text(1), "set term jpeg size 320,240\nset output '" + escaped(cwd() + "it's out/plot1.jpg") +
                                       "' \nset terminal pop\nset output\n");
    EXPECT_EQ(core.picture_path(1), cwd() + "it's out/plot1.jpg");
}

// Walks one builder through a figure that is thrown away, a refused plot type and the cursor. The
// steps build on each other, so their order matters.
TEST_F(PlotCoreFigure, NewPlotStartsEmptyAndPlotLinesOpenOneAtATime) {
    CvPlotCore core;
    init_core(core, 0, 1);
    ASSERT_EQ(core.new_plot(), 1);
    core.m_pre_commands.push_back({"set key off\n", 1});
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    EXPECT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 0);  // one line open at a time
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, nullptr, DATA_FORMAT_POINT, 0), 1);
    // Makes sure a file really is open, otherwise the null check after the second new_plot would
    // prove nothing.
    ASSERT_NE(core.m_data_fp, nullptr);

    // A second figure drops everything of the first, closes its data file and
    // numbers data files from 1 again.
    ASSERT_EQ(core.new_plot(), 1);
    EXPECT_EQ(core.m_data_fp, nullptr);
    EXPECT_EQ(core.m_in_plot, 0);
    EXPECT_EQ(core.m_data_count, 0);
    EXPECT_TRUE(core.m_plots.empty());
    // With flag 1 the lines before the plot are "set term" and "set output", and those after it
    // "set terminal pop" and "set output". A count of 3 would mean that "set key off" had survived
    // from the first figure.
    EXPECT_EQ(core.m_pre_commands.size(), 2u);  // terminal and output lines only
    EXPECT_EQ(core.m_post_commands.size(), 2u);

    // A refused type must not leave the line marked as open or add an entry, or the valid
    // begin_plot that follows would be turned down as a second open line.
    EXPECT_EQ(core.begin_plot(3), 0);
    EXPECT_EQ(core.m_in_plot, 0);
    EXPECT_TRUE(core.m_plots.empty());
    EXPECT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    EXPECT_EQ(core.m_plots.size(), 1u);
    EXPECT_EQ(core.m_plots[0].plot_no, 1);

    EXPECT_EQ(core.end_plot(), 1);
    EXPECT_EQ(core.end_plot(), 0);

    // The plot cursor.
    EXPECT_EQ(core.next_plot(), 1);
    // With one figure the first step moves the cursor to 1. The next step returns 2, one past the
    // last figure, but leaves the cursor at 1, so a loop can stop on the return value and the
    // index still names an existing figure.
    EXPECT_EQ(core.m_plot_index, 1);
    EXPECT_EQ(core.next_plot(), 2);
    EXPECT_EQ(core.m_plot_index, 1);
}

// The order of commands within one figure has meaning to gnuplot, so the sort has to be stable:
// b2, a1, c2, d1 becomes a1, d1, b2, c2.
TEST_F(PlotCoreFigure, SortKeepsTheOrderOfEqualPlotNumbers) {
    CvPlotCore core;
    init_core(core, 0, 0);
    // The lists are filled by hand without new_plot, so the figure count is set by hand too. For
    // the same reason no terminal or output lines turn up in the script text below.
    core.m_plot_count = 2;
    core.m_pre_commands = {{"b2\n", 2}, {"a1\n", 1}, {"c2\n", 2}, {"d1\n", 1}};
    core.m_post_commands = {{"z2\n", 2}, {"y1\n", 1}};
    core.sort_by_plot();
    std::string order;
    for (const plot_command& c : core.m_pre_commands) order += c.text;
    for (const plot_command& c : core.m_post_commands) order += c.text;
    EXPECT_EQ(order, "a1\nd1\nb2\nc2\ny1\nz2\n");
    EXPECT_EQ(core.script_text(2), "b2\nc2\nz2\n");
}

// ---------------------------------------------------------------------------
// Plot objects and data files

TEST_F(PlotCoreData, AutomaticDataFilesAreNumberedPerFigure) {
    CvPlotCore core;
    init_core(core, 0, 1);
    core.new_plot();
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);

    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, nullptr, DATA_FORMAT_POINT, 7), 1);
    EXPECT_NE(core.m_data_fp, nullptr);
    EXPECT_EQ(core.m_data_path, plot_folder() + "data1.dat");
    // The source kept for the script already includes the quotes around the path, in the same form
    // a caller uses when passing a reference of its own.
    EXPECT_EQ(core.m_plots.back().objects.back().source, "'" + plot_folder() + "data1.dat'");
    EXPECT_EQ(core.m_obj_format, DATA_FORMAT_POINT);
    EXPECT_EQ(core.m_obj_extra, 7);
    // One data file open at a time.
    EXPECT_EQ(core.begin_obj(PLOT_TYPE_FUNCTION, nullptr, "x", nullptr, 0, 0), 0);
    core.end_obj();
    EXPECT_EQ(core.m_data_fp, nullptr);
    EXPECT_EQ(core.m_obj_format, 0);
    EXPECT_EQ(core.m_obj_extra, 0);

    // A type 5 object ignores a given text and takes the next file.
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_BINARY_MATRIX, nullptr, "'mine.dat'", "binary matrix", DATA_FORMAT_MATRIX, 0),
              1);
    EXPECT_EQ(core.m_plots.back().objects.back().source, "'" + plot_folder() + "data2.dat'");
    core.end_obj();

    // The caller's own reference opens nothing, so there is nothing to add to.
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, "'mine.dat'", nullptr, DATA_FORMAT_POINT, 0), 1);
    EXPECT_EQ(core.m_data_fp, nullptr);
    EXPECT_EQ(core.m_plots.back().objects.back().source, "'mine.dat'");
    const float v = 1.0f;
    const int x = 0, y = 0;
    // The object was accepted, but add_data needs an open data file and returns 0 without one.
    EXPECT_EQ(core.add_data(&v, &x, &y, nullptr), 0);
    core.end_obj();
    // Only the two automatic files took a number. The caller's own reference used none, so the
    // next automatic file would be data3.dat.
    EXPECT_EQ(core.m_data_count, 2);
    EXPECT_TRUE(fs::exists(plot_folder() + "data1.dat"));
    EXPECT_TRUE(fs::exists(plot_folder() + "data2.dat"));
}

TEST_F(PlotCoreData, RefusedObjectsAddNothing) {
    struct Case {
        const char* name;
        int type;
        const char* func;
    };
    const std::vector<Case> cases = {
        {"expression without text", PLOT_TYPE_FUNCTION, nullptr},
        {"type 0", 0, "x"},
        {"plot type", PLOT_TYPE_PLOT, "x"},
        {"splot type", PLOT_TYPE_SPLOT, "x"},
        {"type 7", 7, "x"},
        {"negative type", -1, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvPlotCore core;
        init_core(core, 0, 1);
        core.new_plot();
        // The same expression would be accepted inside a plot line; this shows that begin_plot has
        // to come before any object.
        EXPECT_EQ(core.begin_obj(PLOT_TYPE_FUNCTION, nullptr, "x", nullptr, 0, 0), 0);  // no plot line yet
        ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
        EXPECT_EQ(core.begin_obj(c.type, nullptr, c.func, nullptr, 0, 0), 0);
        EXPECT_TRUE(core.m_plots.back().objects.empty());
        // Refusal happens before a file number is taken, unlike a file that cannot be opened,
        // which uses its number up.
        EXPECT_EQ(core.m_data_count, 0);
    }
}

TEST_F(PlotCoreData, MissingOutputFolderRefusesTheObjectButKeepsTheNumber) {
    CvPlotCore core;
    init_core(core, 0, 1);
    core.new_plot();
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    // The folder goes away only after init has created it, so that opening the data file is what
    // fails.
    fs::remove_all(plot_folder());
    EXPECT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, nullptr, DATA_FORMAT_POINT, 0), 0);
    EXPECT_EQ(core.m_data_fp, nullptr);
    EXPECT_TRUE(core.m_plots.back().objects.empty());
    EXPECT_NE(core.m_last_error.find("data1.dat"), std::string::npos) << core.m_last_error;

    fs::create_directories(plot_folder());
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, nullptr, DATA_FORMAT_POINT, 0), 1);
    // The failed attempt used number 1, so the retry writes data2.dat. Callers must read
    // m_data_path rather than count their own successful objects.
    EXPECT_EQ(core.m_data_path, plot_folder() + "data2.dat");
}

TEST_F(PlotCoreData, TextRowsAndPoints) {
    const std::vector<float> values = {1.0f, 2.5f, -3.0f, 4.0f, 0.125f, 6.0f};
    // The same values laid out in rows of 16 bytes: three floats and a pad.
    const std::vector<float> strided = {1.0f, 2.5f, -3.0f, 99.0f, 4.0f, 0.125f, 6.0f, 99.0f};
    // add_data takes its numbers by pointer, where null means "not given" and differs from a
    // pointer to 0, so each value needs a variable.
    const int three = 3, two = 2, zero = 0, sixteen = 16, one = 1;
    const float half = 0.5f;
    const int x = 3, y = 4;
    // The three pointers change meaning with the format. For an array they are values per row,
    // number of rows and the step between rows in bytes; for a point they are x, y and a flag that
    // ends the block with an empty line.
    struct Case {
        const char* name;
        int format;
        const void* data;
        const int *first, *second, *third;
        int result;
        std::string text;
    };
    // Each line holds column, row and value, and an empty line closes each row, including the
    // last.
    const std::string two_rows =
        "0 0 1.000000\n1 0 2.500000\n2 0 -3.000000\n\n0 1 4.000000\n1 1 0.125000\n2 1 6.000000\n\n";
    // Without a row count one row is written and the row number is left out of its lines. Two rows
    // of zero values still give two empty lines, while zero rows give nothing. In the strided case
    // the step of 16 bytes skips the fourth float, so 99 must not show up.
    const std::vector<Case> cases = {
        {"two rows of three", DATA_FORMAT_ARRAY, values.data(), &three, &two, nullptr, 1, two_rows},
        {"rows with a 16-byte step", DATA_FORMAT_ARRAY, strided.data(), &three, &two, &sixteen, 1, two_rows},
        {"one row without a row count", DATA_FORMAT_ARRAY, values.data(), &three, nullptr, nullptr, 1,
         "0 1.000000\n1 2.500000\n2 -3.000000\n\n"},
        {"no rows", DATA_FORMAT_ARRAY, values.data(), &three, &zero, nullptr, 1, ""},
        {"rows without values", DATA_FORMAT_ARRAY, values.data(), &zero, &two, nullptr, 1, "\n\n"},
        {"no value count", DATA_FORMAT_ARRAY, values.data(), nullptr, &two, nullptr, 0, ""},
        {"a point", DATA_FORMAT_POINT, &half, &x, &y, nullptr, 1, "3 4 0.500000\n"},
        {"a point, third 0", DATA_FORMAT_POINT, &half, &x, &y, &zero, 1, "3 4 0.500000\n"},
        {"a point ending a block", DATA_FORMAT_POINT, &half, &x, &y, &one, 1, "3 4 0.500000\n\n"},
        {"a point without y", DATA_FORMAT_POINT, &half, &x, nullptr, nullptr, 0, ""},
        {"no format", 0, &half, &x, &y, nullptr, 0, ""},
        {"unknown format", 9, &half, &x, &y, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvPlotCore core;
        init_core(core, 0, 1);
        core.new_plot();
        ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
        // begin_obj accepts any format value, even 0 and 9; it is add_data that turns an unknown
        // one down, leaving the file empty.
        ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, nullptr, c.format, 0), 1);
        EXPECT_EQ(core.add_data(c.data, c.first, c.second, c.third), c.result);
        core.end_obj();
        EXPECT_EQ(read_file(core.m_data_path), c.text);
        // Nothing more goes in once the object is closed.
        EXPECT_EQ(core.add_data(c.data, c.first, c.second, c.third), 0);
    }
}

TEST_F(PlotCoreData, MatricesIntoTextBinaryMatrixAndRawObjects) {
    const cv::Mat f32 = (cv::Mat_<float>(2, 3) << 1.0f, 2.0f, 3.0f, 4.0f, 5.5f, 6.0f);
    // A 2 x 3 view into wider rows: the bytes past each row's data stay out.
    cv::Mat wide(2, 8, CV_8UC1, cv::Scalar(0xEE));
    // Takes columns 1 to 3 of both rows. The row step stays 8 bytes, so code that copied the
    // matrix as one block would pick up 0xEE bytes.
    cv::Mat u8 = wide(cv::Rect(1, 0, 3, 2));
    u8.at<uchar>(0, 0) = 1, u8.at<uchar>(0, 1) = 2, u8.at<uchar>(0, 2) = 3;
    u8.at<uchar>(1, 0) = 4, u8.at<uchar>(1, 1) = 5, u8.at<uchar>(1, 2) = 6;
    // The same trap for floats: the fourth column holds -1, which lies outside the view and must
    // not reach the file.
    const cv::Mat f32_wide = (cv::Mat_<float>(2, 4) << 1, 2, 3, -1, 4, 5.5f, 6, -1);
    const cv::Mat f32_view = f32_wide(cv::Rect(0, 0, 3, 2));

    struct Case {
        const char* name;
        int type;
        const cv::Mat* m;
        int result;
        std::string bytes;
    };
    auto as_bytes = [](std::initializer_list<float> v) {
        return std::string(reinterpret_cast<const char*>(v.begin()), v.size() * sizeof(float));
    };
    // The first float is the number of columns, 3, followed by the x positions 0, 1, 2. Then each
    // row starts with its y position: 0 with 1, 2, 3 and 1 with 4, 5.5, 6. That makes 12 floats,
    // or 48 bytes.
    const std::string gnuplot_matrix = as_bytes({3, 0, 1, 2, 0, 1, 2, 3, 1, 4, 5.5f, 6});
    const std::vector<Case> cases = {
        {"float matrix as text", PLOT_TYPE_DATA, &f32, 1,
         "0 0 1.000000\n1 0 2.000000\n2 0 3.000000\n\n0 1 4.000000\n1 1 5.500000\n2 1 6.000000\n\n"},
        {"byte matrix as text is refused", PLOT_TYPE_DATA, &u8, 0, ""},
        {"float matrix in gnuplot's binary layout", PLOT_TYPE_BINARY_MATRIX, &f32, 1, gnuplot_matrix},
        {"float view with padding in binary layout", PLOT_TYPE_BINARY_MATRIX, &f32_view, 1, gnuplot_matrix},
        {"byte matrix as binary matrix is refused", PLOT_TYPE_BINARY_MATRIX, &u8, 0, ""},
        {"byte view as raw rows", PLOT_TYPE_BINARY, &u8, 1, std::string("\1\2\3\4\5\6", 6)},
        {"float matrix as raw rows", PLOT_TYPE_BINARY, &f32, 1, as_bytes({1, 2, 3, 4, 5.5f, 6})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvPlotCore core;
        init_core(core, 0, 1);
        core.new_plot();
        ASSERT_EQ(core.begin_plot(PLOT_TYPE_SPLOT), 1);
        // The format is DATA_FORMAT_MATRIX in each case, so the object type alone decides between
        // text, gnuplot's binary layout and raw rows.
        ASSERT_EQ(core.begin_obj(c.type, nullptr, nullptr, nullptr, DATA_FORMAT_MATRIX, 0), 1);
        EXPECT_EQ(core.add_data(c.m, nullptr, nullptr, nullptr), c.result);
        core.end_obj();
        // Read only after end_obj has closed the file, since buffered output may not have reached
        // the disk before. m_data_path still names the file at this point.
        const std::string bytes = read_file(core.m_data_path);
        EXPECT_EQ(bytes, c.bytes);
        if (c.type == PLOT_TYPE_BINARY_MATRIX && c.result == 1) {
            EXPECT_EQ(bytes.size(), 48u);
            EXPECT_EQ(floats_of(bytes)[0], 3.0f);
        }
    }
}

TEST_F(PlotCoreData, ReopenWritesTheObjectsOwnFileAnew) {
    CvPlotCore core;
    init_core(core, 0, 1);
    core.new_plot();
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    const float v = 2.0f;
    const int x = 1, y = 2;

    // An automatic text file: reopened empty, with format and extra restored.
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, "with points", DATA_FORMAT_POINT, 5), 1);
    ASSERT_EQ(core.add_data(&v, &x, &y, nullptr), 1);
    core.end_obj();
    const std::string first = core.m_data_path;
    ASSERT_EQ(core.reopen_obj(), 1);
    EXPECT_EQ(core.m_obj_format, DATA_FORMAT_POINT);
    EXPECT_EQ(core.m_obj_extra, 5);
    const float w = 3.0f;
    // Swaps x and y and uses another value, so the file must hold just "2 1 3.000000". A line "1 2
    // 2.000000" left in front of it would mean the file had been appended to instead of emptied.
    ASSERT_EQ(core.add_data(&w, &y, &x, nullptr), 1);
    core.end_obj();
    EXPECT_EQ(read_file(first), "2 1 3.000000\n");

    // A caller's own reference has no file of its own: refused, and the file
    // of the object before stays as it is.
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, "'mine.dat'", nullptr, DATA_FORMAT_POINT, 0), 1);
    core.end_obj();
    // The refusal must not fall back on m_data_path, which can still name the earlier object's
    // file; opening that would wipe its contents.
    EXPECT_EQ(core.reopen_obj(), 0);
    EXPECT_EQ(core.m_data_fp, nullptr);
    EXPECT_EQ(read_file(first), "2 1 3.000000\n");
    EXPECT_EQ(core.m_plots.back().objects.back().source, "'mine.dat'");

    // An expression opens nothing but becomes current.
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_FUNCTION, nullptr, "x", nullptr, 0, 9), 1);
    core.end_obj();
    EXPECT_EQ(core.reopen_obj(), 1);
    EXPECT_EQ(core.m_obj_extra, 9);
    EXPECT_EQ(core.m_data_fp, nullptr);

    // Outside a plot line nothing is reopened.
    ASSERT_EQ(core.end_plot(), 1);
    EXPECT_EQ(core.reopen_obj(), 0);
}

// end_plot closes the line but not the data file, and end_obj acts only while a line is open. The
// file therefore stays open until a new line is begun and end_obj is called there; until then new
// objects are refused.
TEST_F(PlotCoreData, EndPlotLeavesAnOpenDataFileForTheNextLine) {
    CvPlotCore core;
    init_core(core, 0, 1);
    core.new_plot();
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, nullptr, DATA_FORMAT_POINT, 0), 1);
    ASSERT_EQ(core.end_plot(), 1);
    ASSERT_NE(core.m_data_fp, nullptr);
    core.end_obj();  // no line open: does nothing
    ASSERT_NE(core.m_data_fp, nullptr);
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    EXPECT_EQ(core.begin_obj(PLOT_TYPE_FUNCTION, nullptr, "x", nullptr, 0, 0), 0);
    core.end_obj();
    EXPECT_EQ(core.m_data_fp, nullptr);
}

// Text data keep decimal points under a process locale with a decimal comma.
TEST_F(PlotCoreData, TextDataKeepDecimalPointsUnderACommaLocale) {
    if (!enter_comma_locale(work_dir())) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    CvPlotCore core;
    init_core(core, 0, 1);
    core.new_plot();
    ASSERT_EQ(core.begin_plot(PLOT_TYPE_PLOT), 1);
    ASSERT_EQ(core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, nullptr, DATA_FORMAT_POINT, 0), 1);
    const float half = 0.5f;
    const int x = 1, y = 2, two = 2;
    EXPECT_EQ(core.add_data(&half, &x, &y, nullptr), 1);
    // Changes the format directly while the file stays open, so the point, array and matrix
    // writers all put their text into the same file under the comma locale.
    core.m_obj_format = DATA_FORMAT_ARRAY;
    const float row[] = {1.25f, -2.5f};
    EXPECT_EQ(core.add_data(row, &two, nullptr, nullptr), 1);
    core.m_obj_format = DATA_FORMAT_MATRIX;
    const cv::Mat m = (cv::Mat_<float>(1, 1) << 0.75f);
    EXPECT_EQ(core.add_data(&m, nullptr, nullptr, nullptr), 1);
    core.end_obj();
    // Noted before the locale is restored and checked afterwards. It shows that the comma was
    // still in force after the writing, so the points in the file do not come from the process
    // locale having been switched for good.
    const bool comma = comma_locale_in_force();
    // The locale and LOCPATH belong to the whole process, so both are put back before the
    // remaining checks and before any later test formats numbers.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    EXPECT_TRUE(comma);
    // The point gives the first line, the array the next two plus an empty line, and the 1 x 1
    // matrix the last line plus an empty one. A single comma in any of them would make the
    // comparison fail.
    EXPECT_EQ(read_file(core.m_data_path), "1 2 0.500000\n0 1.250000\n1 -2.500000\n\n0 0 0.750000\n\n");
}
