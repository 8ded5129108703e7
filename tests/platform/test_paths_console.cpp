/*
 * Tests how the platform layer maps paths, writes to the console, tells time and draws random
 * numbers. The path tests first enter a temporary folder, because names are resolved against the
 * current one. Console mode, clock and random seed outlive a single call, so each test sets what
 * it needs before checking, and the clock test ends by restoring the real clock.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/crand.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

TEST(ResolvePath, MapsWindowsNamesIntoTheWorkingFolder) {
    testing_support::TempWorkDir wd;
    const fs::path cwd = fs::current_path();
    // The drive letter is dropped and the folder lower-cased, so C:\Temp\x.bmp becomes temp/x.bmp
    // under the working folder, while a name starting with a slash stays as it is.
    struct Case {
        const char* in;
        fs::path out;
    } cases[] = {
        {".\\clip01.avi", cwd / "clip01.avi"},   {"clip01.avi", cwd / "clip01.avi"},
        {"a\\b.txt", cwd / "a/b.txt"},           {"c:\\plot\\plot_1_2.jpg", cwd / "plot/plot_1_2.jpg"},
        {"C:\\Temp\\x.bmp", cwd / "temp/x.bmp"}, {"/abs/file", "/abs/file"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::resolve_path(c.in), c.out) << c.in;
}

// A working folder whose whole path is longer than the system takes in one
// name (PATH_MAX, 4096 on Linux): names resolved against it still open, read
// and create files there.
TEST(ResolvePath, NamesOpenInAWorkingFolderDeeperThanThePathLimit) {
    testing_support::TempWorkDir wd;
    const std::string segment(200, 'd');
    // Leaves the deep folders one level at a time, so that no whole path of
    // them is ever needed, and returns to the temporary folder.
    struct Climb {
        const fs::path top;
        int depth = 0;
        // Runs before wd is destroyed, as climb is declared later. The error_code overloads keep a
        // failed step from throwing out of the destructor.
        ~Climb() {
            std::error_code ec;
            for (; depth > 0; --depth) {
                fs::current_path("..", ec);
                fs::remove_all(std::string(200, 'd'), ec);
            }
            fs::current_path(top, ec);
        }
    } climb{fs::current_path()};
    // Each pass adds 201 bytes, the slash included. The loop ends at 4297 bytes or more, so even
    // the parent's path, at least 4096, is over the limit.
    while (fs::current_path().native().size() <= 4096 + 200) {
        fs::create_directory(segment);
        fs::current_path(segment);
        // Counted only once the folder is entered, so a throw above leaves the climb with the
        // right number of levels.
        ++climb.depth;
    }
    testing_support::write_file("VEXOv2.ini", "[Setting]\nparticle_number_of_VEX_PF=123\n");
    testing_support::write_file("S1.bmp", "picture");
    EXPECT_EQ(
        platform::read_ini_int(platform::resolve_path(".\\VEXOv2.ini"), "Setting", "particle_number_of_VEX_PF", 0),
        123);
    std::ifstream picture(platform::resolve_path("S1.bmp"), std::ios::binary);
    std::string text;
    EXPECT_TRUE(std::getline(picture, text));
    EXPECT_EQ(text, "picture");
    EXPECT_TRUE(platform::ensure_directory(platform::resolve_path("c:\\plot\\")));
    EXPECT_TRUE(fs::is_directory("plot"));
    // An empty name must still give an existing folder; is_directory is false for an empty path.
    EXPECT_TRUE(fs::is_directory(platform::resolve_path("")));
    std::ofstream(platform::resolve_path("c:\\plot\\a.txt")) << "x";
    EXPECT_TRUE(fs::exists("plot/a.txt"));
}

TEST(ConsoleSink, CapturesNestedAndFormatsLongText) {
    platform::ConsoleCapture outer;
    platform::console_printf("a%d", 1);
    {
        platform::ConsoleCapture inner;
        platform::console_printf("%s", std::string(2000, 'x').c_str());
        EXPECT_EQ(inner.text().size(), 2000u);
    }
    // With inner gone, output goes to outer again, which saw none of the 2000 characters.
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
    // The second reading, 20, shows that the sleep used up no tick.
    EXPECT_EQ(platform::tick_count(), 20);
    EXPECT_EQ(platform::tick_count(), 30);
    // Once the list runs out, its last value repeats.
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
        // ASSERT ends the test at the first value out of range, instead of reporting up to 10000.
        int v = platform::crand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, platform::kCRandMax);
    }
}
