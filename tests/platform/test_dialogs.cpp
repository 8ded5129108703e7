/*
 * Checks that, with the display variables removed from the environment, a message box's title and
 * text are printed to the console and a clipboard write fails without printing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/console.h"
#include "platform/dialogs.h"

namespace {

// Hides the display variables for the lifetime of the object.
class NoDisplay {
public:
    NoDisplay() {
        for (int i = 0; i < 2; ++i) {
            const char* v = std::getenv(kNames[i]);
            // The text is copied before unsetenv, which may invalidate the pointer from getenv.
            if (v) saved_[i] = v;
            unsetenv(kNames[i]);
        }
    }
    ~NoDisplay() {
        for (int i = 0; i < 2; ++i)
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
    }

private:
    static constexpr const char* kNames[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
    // Empty means the variable was not set, so the destructor leaves it unset.
    std::optional<std::string> saved_[2];
};

}  // namespace

TEST(Dialogs, WithoutADisplayTheMessageGoesToTheConsole) {
    NoDisplay no_display;
    ASSERT_FALSE(platform::has_display());
    platform::ConsoleCapture cap;
    platform::show_message_box("Timer Statistic", "line 1\r\nline 2\r\n");
    // The title gets its own line and each "\r\n" becomes "\n".
    EXPECT_EQ(cap.text(), "Timer Statistic\nline 1\nline 2\n");
    EXPECT_FALSE(platform::set_clipboard_text("x"));
    EXPECT_EQ(cap.text(), "Timer Statistic\nline 1\nline 2\n") << "the clipboard prints nothing";
}
