#pragma once
// Coloured console text: print between set_console_color and
// restore_console_color. Attributes are console text attributes (blue 1,
// green 2, red 4, intensity 8): 15 bright white, 12 light red, 2 green,
// 7 default. The state keeps exactly one level of history: set A, set B,
// restore gives A; a second restore gives A again. Both start at 7.
// Codes reach the console only when colours are enabled (see
// platform::set_console_color_mode); the stored state changes regardless.

void set_console_color(unsigned short attribute);
// The two parts are or-ed into one attribute. Returns 1.
int set_console_color(unsigned short part1, unsigned short part2);
void restore_console_color();

// One message in light red (12), the colour restored afterwards: how the
// program prints its errors and warnings.
void print_in_red(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The stored state, for tests and for callers that want to look.
unsigned short console_color_current();
unsigned short console_color_previous();
// Back to the start state (7 and 7) without writing anything.
void reset_console_color_state();
