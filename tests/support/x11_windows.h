#pragma once
// Top-level X windows found by title, and the window manager's close request
// sent to them. Without a window manager (Xvfb) nothing else closes a window
// the way a user's click on its close button does: the toolkit receives a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW and handles it as a
// close. Uses its own connection to the display named by DISPLAY.
#include <chrono>
#include <string>

namespace testing_support {

// Keeps one connection to the display open for the rest of the process (the
// helpers below use it). Xvfb started without -noreset resets itself each time
// its last client leaves, and a program starting during that reset cannot
// connect; a test that starts programs one after another holds the display
// this way. False when there is no display.
bool x11_hold_display();

// True when a mapped (viewable) window with exactly this title exists.
bool x11_window_shown(const std::string& title);
// Waits until a mapped window with the title exists (true) or the limit
// passes (false), polling.
bool x11_wait_window_shown(const std::string& title, std::chrono::milliseconds limit);
// Waits until no mapped window with the title is left.
bool x11_wait_window_gone(const std::string& title, std::chrono::milliseconds limit);
// Sends the close request to every mapped window with the title; false when
// there is none (or no display).
bool x11_request_close(const std::string& title);

}  // namespace testing_support
