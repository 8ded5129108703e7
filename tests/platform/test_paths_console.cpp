#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/crand.h"
#include "platform/paths.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

TEST(ResolvePath, MapsWindowsNamesIntoTheWorkingFolder) {
    testing_support::TempWorkDir wd;
    const fs::path cwd = fs::current_path();
    struct Case { const char* in; fs::path out; } cases[] = {
        {".\\clip01.avi", cwd / "clip01.avi"},
        {"clip01.avi", cwd / "clip01.avi"},
        {"a\\b.txt", cwd / "a/b.txt"},
        {"c:\\plot\\plot_1_2.jpg", cwd / "plot/plot_1_2.jpg"},
        {"C:\\Temp\\x.bmp", cwd / "temp/x.bmp"},
        {"/abs/file", "/abs/file"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::resolve_path(c.in), c.out) << c.in;
}

TEST(ConsoleSink, CapturesNestedAndFormatsLongText) {
    platform::ConsoleCapture outer;
    platform::console_printf("a%d", 1);
    {
        platform::ConsoleCapture inner;
        platform::console_printf("%s", std::string(2000, 'x').c_str());
        EXPECT_EQ(inner.text().size(), 2000u);
    }
    platform::console_write("b");
    EXPECT_EQ(outer.text(), "a1b");
}

TEST(ConsoleSink, ColourCodesOnlyWhenEnabled) {
    platform::ConsoleCapture cap;
    platform::set_console_color_mode(platform::ColorMode::Never);
    platform::console_set_attribute(12);
    EXPECT_EQ(cap.text(), "");
    platform::set_console_color_mode(platform::ColorMode::Always);
    platform::console_set_attribute(12);
    platform::console_set_attribute(7);
    platform::set_console_color_mode(platform::ColorMode::Never);
    EXPECT_EQ(cap.text(), "\x1b[0;91m\x1b[0m");
}

TEST(Clock, FixedTicksAndInstantSleep) {
    platform::install_fixed_ticks({10, 20, 30}, 1.0);
    EXPECT_EQ(platform::tick_count(), 10);
    platform::sleep_ms(100000);  // returns at once
    EXPECT_EQ(platform::tick_count(), 20);
    EXPECT_EQ(platform::tick_count(), 30);
    EXPECT_EQ(platform::tick_count(), 30);
    EXPECT_EQ(platform::ticks_per_ms(), 1.0);
    platform::reset_clock();
    EXPECT_GT(platform::ticks_per_ms(), 1.0);
}

TEST(CRand, RangeAndReproducibility) {
    platform::csrand(42);
    int first[5];
    for (int& v : first) v = platform::crand();
    platform::csrand(42);
    for (int v : first) EXPECT_EQ(platform::crand(), v);
    for (int i = 0; i < 10000; ++i) {
        int v = platform::crand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, platform::kCRandMax);
    }
}
