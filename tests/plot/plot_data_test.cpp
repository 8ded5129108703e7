// Numbers in gnuplot data files keep their decimal point whatever numeric
// locale the process runs under.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/c_numeric.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string sprintf_g(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool try_comma_locale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) && sprintf_g(0.5) == "0,5") return true;
    }
    std::setlocale(LC_NUMERIC, "C");
    return false;
}

// Sets LC_NUMERIC of the process to a locale with a decimal comma, as a GUI
// toolkit does under a German desktop. When the system has none installed,
// one is compiled into `scratch` (needs localedef and the locale sources).
bool enter_comma_locale(const fs::path& scratch) {
    if (try_comma_locale()) return true;
    if (platform::find_program("localedef").empty()) return false;
    platform::ProcessOptions options;
    options.time_limit = std::chrono::milliseconds(30000);
    platform::ProcessResult r =
        platform::run_process({"localedef", "-i", "de_DE", "-f", "UTF-8", (scratch / "de_DE.UTF-8").string()}, options);
    // localedef warns with exit code 1 while still writing a usable locale.
    if (r.status != platform::ProcessResult::Status::Exited || r.exit_code > 1) return false;
    setenv("LOCPATH", scratch.c_str(), 1);
    if (try_comma_locale()) return true;
    unsetenv("LOCPATH");
    return false;
}

void leave_comma_locale() {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}

std::string print_to_file(const char* fmt, double a, double b, int c) {
    std::FILE* f = std::tmpfile();
    if (!f) return "<no tmpfile>";
    plot_data_printf(f, fmt, a, b, c);
    std::rewind(f);
    char buf[256] = {0};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return std::string(buf, n);
}

}  // namespace

TEST(PlotData, DecimalPointUnderACommaLocale) {
    testing_support::TempWorkDir dir("plot-locale");
    if (!enter_comma_locale(dir.path())) GTEST_SKIP() << "no locale with a decimal comma can be made here";

    EXPECT_EQ(sprintf_g(0.5), "0,5");  // the process locale is in force
    EXPECT_EQ(print_to_file("%g %g %d\n", 0.5, 1.25e-5, 3), "0.5 1.25e-05 3\n");
    {
        CNumericLocale outer;
        EXPECT_EQ(sprintf_g(2.5), "2.5");
        {
            CNumericLocale inner;
            EXPECT_EQ(sprintf_g(3.5), "3.5");
        }
        EXPECT_EQ(sprintf_g(4.5), "4.5");
    }
    // The thread's locale comes back afterwards.
    EXPECT_EQ(sprintf_g(0.5), "0,5");
    leave_comma_locale();
}

TEST(PlotData, SameTextUnderTheCLocale) {
    EXPECT_EQ(print_to_file("%g %.3f %d\n", 0.000682, -1.0, 36), "0.000682 -1.000 36\n");
}
