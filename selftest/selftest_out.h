#pragma once
// Console stream of the developer self-tests: values are written as a
// standard output stream writes them (integers in decimal, floats with six
// significant digits and no trailing zeros), and every selftest_out::endl
// ends the line and flushes. Everything goes through the console sink.
#include <sstream>
#include <string>

#include "platform/console.h"

class selftest_out {
public:
    template <class T>
    selftest_out& operator<<(const T& value) {
        std::ostringstream text;
        text << value;
        platform::console_write(text.str());
        return *this;
    }
    selftest_out& operator<<(selftest_out& (*manipulator)(selftest_out&)) { return manipulator(*this); }

    // Line feed, then flush.
    static selftest_out& endl(selftest_out& out) {
        platform::console_write("\n");
        platform::console_flush();
        return out;
    }
};
