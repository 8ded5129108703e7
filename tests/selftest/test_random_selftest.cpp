// The random-generator self-test and the integer histogram's bar chart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/process.h"
#include "selftest/histogram_plot.h"
#include "selftest/selftest.h"
#include "tests/selftest/selftest_test_support.h"
#include "tests/support/test_support.h"
#include "ui/display.h"

using namespace selftest_testing;
using testing_support::TempWorkDir;

namespace {

// The message box goes to the console while no display is named.
class NoDisplay {
public:
    // Takes DISPLAY out of the environment for the lifetime of the object; the destructor puts it
    // back, so tests that run later in the same process see the old value.
    NoDisplay() {
        // The value is copied before unsetenv, since the pointer from getenv may not outlive a
        // change of the environment. had_ tells a variable that was set but empty from one that
        // was not set at all.
        if (const char* d = std::getenv("DISPLAY")) saved_ = d, had_ = true;
        unsetenv("DISPLAY");
    }
    ~NoDisplay() {
        // A variable that was absent before stays absent, not set to an empty string.
        if (had_) setenv("DISPLAY", saved_.c_str(), 1);
    }

private:
    std::string saved_;
    bool had_ = false;
};

// Returns what follows the first occurrence of head up to the end of its line: "c=65536\n" with
// head "c=" gives "65536". A missing head gives "", the same as a head with nothing after it.
// Without a closing newline the length is huge and substr cuts it at the end of the text.
std::string line_after(const std::string& text, const std::string& head) {
    const std::size_t at = text.find(head);
    if (at == std::string::npos) return "";
    const std::size_t end = text.find('\n', at);
    return text.substr(at + head.size(), end - at - head.size());
}

}  // namespace

TEST(RandomGeneratorSelfTest, RawDrawsMatchTheReferenceAndNoDrawLeavesItsRange) {
    TempWorkDir dir("selftest");
    NoDisplay no_display;
    auto screen = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride use(screen);
    const std::string text = capture(test_random_generator);

    EXPECT_EQ(line_after(text, "均匀分布：c="), "65536");
    EXPECT_EQ(line_after(text, "逆CDF分布：e="), "0");
    EXPECT_EQ(line_after(text, "轮盘赌分布：e="), "0");
    EXPECT_EQ(line_after(text, "整型范围分布（快速）：e="), "0");
    // About 1 in 513 range draws is 0; none of the unit floats is exactly 0.
    int c = 0, e = 0;
    ASSERT_EQ(std::sscanf(line_after(text, "均匀分布（区间）：c=").c_str(), "%d e=%d", &c, &e), 2);
    // With 65536 draws, 1 in 513 gives about 128 zeros with a standard deviation near 11, so these
    // bounds leave about six deviations on either side.
    EXPECT_GT(e, 60);
    EXPECT_LT(e, 200);
    EXPECT_NE(line_after(text, "均匀0-1浮点分布：c=").find(" e=0"), std::string::npos);
    // About 31.7 % of the normal draws lie outside [-1, 1].
    float percent = 0;
    const std::string normal = line_after(text, "均匀0-1正态分布：c=");
    // Without a parenthesis find gives npos, and npos + 1 wraps to 0: the conversion below would
    // then read the start of the line instead of the percentage.
    ASSERT_NE(normal.find('('), std::string::npos);
    percent = std::strtof(normal.c_str() + normal.find('(') + 1, nullptr);
    EXPECT_NEAR(percent, 31.7, 1.0);
    // The report of the seven stopwatches, then the sample-set steps.
    const std::size_t report = text.find("Timer Statistic");
    // The position is the start of the searches below, so a name printed before the report does
    // not count.
    ASSERT_NE(report, std::string::npos);
    int slots = 0;
    // The trailing space keeps the names apart: "rand_integer " is not found inside
    // "rand_integer_range ", nor that one inside "rand_integer_range(快速) ".
    for (const char* name : {"rand_integer ", "rand_integer_range ", "rand_float ", "randn_float ", "rand_inv_CDF ",
                             "rand_roulette ", "rand_integer_range(快速) "})
        slots += text.find(name, report) != std::string::npos;
    EXPECT_EQ(slots, 7);
    EXPECT_NE(text.find("测试CvParticleFilter", report), std::string::npos);

    // The roulette histogram's chart: 19 bins, one count per data line.
    const std::filesystem::path data = dir.path() / "plot" / "data1.dat";
    ASSERT_TRUE(std::filesystem::exists(data));
    const std::vector<std::string> counts = lines_of(testing_support::read_file(data));
    ASSERT_EQ(counts.size(), 19u);
    long total = 0;
    for (const std::string& n : counts) total += std::atol(n.c_str());
    // The sum shows that no draw was lost or counted twice; a draw in a wrong bin would not change
    // it, so the bins that must stay empty are checked one by one.
    EXPECT_EQ(total, 65536);
    EXPECT_EQ(counts[11], "0");
    EXPECT_EQ(counts[17], "0");
    EXPECT_EQ(counts[18], "0");
}

// The rows fit a width of 100 + 10 per bin and a height of 0.6 of the width. 109 bins keep 1190,
// but 110 bins would need 1200 and are halved to 600; 516 bins go from 5260 through 2630 and 1315
// to 657. A step of 0 becomes a tenth of the bins, at least 1, halved along with the width: 516
// gives 51, then 6. A step given by the caller is kept.
TEST(HistogramPlot, LayoutShrinksWidePicturesAndDefaultsTheStep) {
    struct Case {
        int bins, step, width, height, want_step;
    } const cases[] = {
        {5, 0, 150, 90, 1},      {19, 0, 290, 174, 1},  {54, 0, 640, 384, 5},  {100, 0, 1100, 660, 10},
        {109, 0, 1190, 714, 10}, {110, 0, 600, 360, 5}, {516, 0, 657, 394, 6}, {19, 3, 290, 174, 3},
    };
    for (const Case& c : cases) {
        const histogram_plot_layout l = make_histogram_plot_layout(c.bins, c.step);
        EXPECT_EQ(l.width, c.width) << c.bins;
        EXPECT_EQ(l.height, c.height) << c.bins;
        EXPECT_EQ(l.step, c.want_step) << c.bins;
    }
}

TEST(HistogramPlot, WritesTitleTicsAndOneLinePerBinAndRefusesWhatCannotBePlotted) {
    TempWorkDir dir("selftest");
    auto screen = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride use(screen);

    CvHistogramCore<int, int> none;
    EXPECT_EQ(plot_histogram(none, 0, 0, nullptr, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "plot" / "plot1.plt"));

    CvHistogramCore<int, int> h;
    ASSERT_EQ(h.init0(5), 1);
    // Squares differ from bin to bin, so a swapped or skipped line shows in the data file.
    for (int i = 0; i < 5; ++i) h.m_bins[i] = i * i;
    const std::string long_title(300, 'x');
    capture([&] { EXPECT_EQ(plot_histogram(h, 0, 0, nullptr, long_title.c_str()), 0); });

    // The script is looked for in "plot" below the work folder although the folder argument is
    // "c:\\plot". A quote inside a single-quoted gnuplot string is written twice, hence 'it''s'.
    capture([&] { EXPECT_EQ(plot_histogram(h, 0, 0, "c:\\plot", "it's"), 1); });
    const std::string script = testing_support::read_file(dir.path() / "plot" / "plot1.plt");
    EXPECT_NE(script.find("set title 'it''s' \n"), std::string::npos) << script;
    EXPECT_NE(script.find("set xtics 0,1,5\n"), std::string::npos);
    EXPECT_NE(script.find("set key off\n"), std::string::npos);
    EXPECT_NE(script.find("with boxes fill solid title 'Histogram' "), std::string::npos);
    EXPECT_EQ(testing_support::read_file(dir.path() / "plot" / "data1.dat"), "0\n1\n4\n9\n16\n");
    // Only the picture depends on gnuplot being installed; the script and data checks above hold
    // without it.
    if (!platform::find_program("gnuplot").empty()) {
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "plot" / "plot1.jpg"));
    }
}

TEST(HistogramPlot, TheHistogramPlotsItselfWithDefaultFolderTitleAndStep) {
    TempWorkDir dir("selftest");
    auto screen = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride use(screen);
    const std::filesystem::path script = dir.path() / "plot" / "plot1.plt";

    const CvHistogramCore<int, int> none;
    EXPECT_EQ(none.plot(0, 0, nullptr, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(script));

    CvHistogramCore<int, int> h;
    ASSERT_EQ(h.init0(100), 1);
    std::string want_data;
    for (int i = 0; i < 100; ++i) {
        // The values run from -7 to 290, so the first three bins are negative and must reach the
        // data file with their sign.
        h.m_bins[i] = 3 * i - 7;
        want_data += std::to_string(3 * i - 7) + "\n";
    }
    // Plotting through a const reference compiles only while plot is a const member.
    const CvHistogramCore<int, int>& shown = h;
    capture([&] { EXPECT_EQ(shown.plot(0, 0, nullptr, nullptr), 1); });
    const std::string text = testing_support::read_file(script);
    EXPECT_NE(text.find("set term jpeg size 1100,660\n"), std::string::npos) << text;
    EXPECT_NE(text.find("set title 'Histogram' \n"), std::string::npos) << text;
    EXPECT_NE(text.find("set xtics 0,10,100\n"), std::string::npos);
    EXPECT_NE(text.find("set key off\n"), std::string::npos);
    EXPECT_EQ(testing_support::read_file(dir.path() / "plot" / "data1.dat"), want_data);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(h.m_bins[i], 3 * i - 7) << "bins unchanged";

    // An explicit step and title; every plot overwrites the one before.
    capture([&] { EXPECT_EQ(h.plot(0, 25, "c:\\plot", "counts"), 1); });
    const std::string again = testing_support::read_file(script);
    EXPECT_NE(again.find("set title 'counts' \n"), std::string::npos) << again;
    EXPECT_NE(again.find("set xtics 0,25,100\n"), std::string::npos);
}
