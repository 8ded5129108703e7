/*
 * Sends console text to the innermost capture, or to stdout when none is active. Formatted text is
 * built in memory first and then takes the same path as plain text, as do colour changes, which
 * become escape sequences. One mutex guards the capture chain, the capture buffers and the colour
 * mode.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace platform {
namespace {
// Recursive because console_set_attribute calls console_write while it holds the lock; a plain
// mutex would deadlock there.
std::recursive_mutex g_mutex;
ConsoleCapture* g_capture = nullptr;
ColorMode g_mode = ColorMode::Auto;
}  // namespace

void console_write(std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_capture) {
        g_capture->buffer_.append(text.data(), text.size());
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void console_vprintf(const char* fmt, va_list args) {
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets the copy and args stays fresh
    // for the second pass.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    // n leaves out the NUL: 511 characters still fit in small, 512 need the heap buffer.
    if (static_cast<size_t>(n) < sizeof small) {
        console_write(std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    console_write(std::string_view(big.data(), static_cast<size_t>(n)));
}

void console_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    console_vprintf(fmt, args);
    va_end(args);
}

void console_flush() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_capture) std::fflush(stdout);
}

std::string ansi_for_attribute(int attribute) {
    // Console attribute bits: blue 1, green 2, red 4, intensity 8.
    int a = attribute & 0x0F;
    if (a == 7) return "\x1b[0m";
    static const int ansi[8] = {30, 34, 32, 36, 31, 35, 33, 37};
    // The table swaps the red and blue bits, and intensity adds 60. Attribute 12 is 4 + 8, so
    // ansi[4] = 31 becomes 91.
    int code = ansi[a & 7] + ((a & 8) ? 60 : 0);
    return "\x1b[0;" + std::to_string(code) + "m";
}

void set_console_color_mode(ColorMode mode) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_mode = mode;
}

void console_set_attribute(int attribute) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    bool on = false;
    switch (g_mode) {
        case ColorMode::Always: on = true; break;
        case ColorMode::Never: on = false; break;
        case ColorMode::Auto: on = !g_capture && isatty(STDOUT_FILENO); break;
    }
    if (on) console_write(ansi_for_attribute(attribute));
}

ConsoleCapture::ConsoleCapture() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::fflush(stdout);
    outer_ = g_capture;
    g_capture = this;
}

ConsoleCapture::~ConsoleCapture() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_capture == this) g_capture = outer_;
}

std::string ConsoleCapture::text() const {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return buffer_;
}

void ConsoleCapture::clear() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    buffer_.clear();
}

}  // namespace platform
