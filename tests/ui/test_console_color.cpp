/*
 * Checks the console colour state, which holds the current attribute and a single earlier one.
 * Setting a colour keeps the one it replaces, and restoring goes back to that without using it up.
 * The state is global, so the fixture resets it around each test. The codes written for a change
 * are tested apart from the state, since they also depend on the colour mode.
 */
#include <gtest/gtest.h>

#include "platform/console.h"
#include "ui/console_color.h"

namespace {

std::string code(int attribute) { return platform::ansi_for_attribute(attribute); }

class ConsoleColor : public ::testing::Test {
protected:
    void SetUp() override { reset_console_color_state(); }
    void TearDown() override {
        platform::set_console_color_mode(platform::ColorMode::Never);
        reset_console_color_state();
    }
};

}  // namespace

TEST_F(ConsoleColor, OneLevelOfHistory) {
    struct Step {
        int set;  // -1: restore
        unsigned short current;
    };
    const std::vector<std::vector<Step>> cases = {
        {{12, 12}, {-1, 7}},                       // set 12, restore: 7
        {{15, 15}, {12, 12}, {-1, 15}},            // set 15, set 12, restore: 15
        {{15, 15}, {12, 12}, {-1, 15}, {-1, 15}},  // a second restore gives the same again
        {{-1, 7}},                                 // restore before any set
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // The fixture resets only between tests, so each case needs its own reset to begin at 7.
        reset_console_color_state();
        for (const Step& s : cases[i]) {
            if (s.set < 0) {
                restore_console_color();
            } else {
                set_console_color(static_cast<unsigned short>(s.set));
            }
            EXPECT_EQ(console_color_current(), s.current);
        }
    }
    reset_console_color_state();
    EXPECT_EQ(set_console_color(8, 4), 1);
    EXPECT_EQ(console_color_current(), 12) << "two parts are or-ed";
}

TEST_F(ConsoleColor, CodesOnlyWhenForcedOrOnATerminal) {
    {
        platform::set_console_color_mode(platform::ColorMode::Always);
        platform::ConsoleCapture cap;
        set_console_color(15);
        platform::console_write("banner");
        set_console_color(12);
        restore_console_color();
        // Restoring writes a code too: 15 again, the colour that 12 replaced.
        EXPECT_EQ(cap.text(), code(15) + "banner" + code(12) + code(15));
    }
    for (auto mode : {platform::ColorMode::Never, platform::ColorMode::Auto}) {
        // Auto writes no codes while the console is captured (not a terminal).
        platform::set_console_color_mode(mode);
        // The block above leaves 15 behind, and without this reset the restore below would return
        // to 15 instead of 7.
        reset_console_color_state();
        platform::ConsoleCapture cap;
        set_console_color(12);
        platform::console_write("note");
        restore_console_color();
        EXPECT_EQ(cap.text(), "note");
        EXPECT_EQ(console_color_current(), 7) << "the state changes even without codes";
    }
}
