/*
 * Switches the console text colour and remembers one earlier colour to go back to. The two stored
 * attributes and the console change together under g_mutex, which is not recursive, so nothing
 * holding it may call these functions.
 */
#include "ui/console_color.h"

#include <cstdarg>
#include <mutex>

#include "platform/console.h"

namespace {
std::mutex g_mutex;
unsigned short g_current = 7;
unsigned short g_previous = 7;
}  // namespace

void set_console_color(unsigned short attribute) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_previous = g_current;
    platform::console_set_attribute(attribute);
    g_current = attribute;
}

int set_console_color(unsigned short part1, unsigned short part2) {
    set_console_color(static_cast<unsigned short>(part1 | part2));
    return 1;
}

void restore_console_color() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_current = g_previous;
    platform::console_set_attribute(g_current);
}

// Uses up the one level of history: with current 2 and previous 7, both are 2 afterwards, so a
// later restore no longer gives 7.
void print_in_red(const char* fmt, ...) {
    set_console_color(12);
    va_list args;
    va_start(args, fmt);
    platform::console_vprintf(fmt, args);
    va_end(args);
    restore_console_color();
}

unsigned short console_color_current() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_current;
}

unsigned short console_color_previous() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_previous;
}

void reset_console_color_state() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_current = 7;
    g_previous = 7;
}
