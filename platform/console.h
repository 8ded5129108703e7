#pragma once
// All console output of the program goes through one sink, so that tests can
// capture it. Text is UTF-8.
#include <cstdarg>
#include <string>
#include <string_view>

namespace platform {

void console_write(std::string_view text);
void console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void console_vprintf(const char* fmt, va_list args);
void console_flush();

// Text colour by console attribute (15 bright white, 12 light red, 2 green,
// 7 default). Codes are written only when colours are enabled: by default when
// stdout is a terminal and no capture is active.
void console_set_attribute(int attribute);
enum class ColorMode { Auto, Never, Always };
void set_console_color_mode(ColorMode mode);
// The ANSI sequence for an attribute ("" for none); exposed for tests.
std::string ansi_for_attribute(int attribute);

// While a capture exists, console text goes into it instead of stdout.
// Captures nest: the innermost one receives the text.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    std::string text() const;
    void clear();

private:
    std::string buffer_;
    ConsoleCapture* outer_;
    friend void console_write(std::string_view);
};

}  // namespace platform
