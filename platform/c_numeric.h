#pragma once
// Writing numbers into text files that other programs read (gnuplot's data
// files, the particle dumps of the trackers).
//
// The GUI toolkit sets the process locale from the environment, and under a
// locale such as de_DE printf writes "0,5" where gnuplot expects "0.5". The
// helpers below format with the "C" numeric conventions on the calling thread
// only, whatever the process locale is.
#include <cstdarg>
#include <cstdio>

// While an object lives, the calling thread formats and parses numbers with
// the "C" conventions (decimal point, no grouping). Other threads are not
// affected. Objects nest.
class CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    void* previous_;  // the thread's locale before (locale_t)
};

// fprintf into a data file with decimal points. Returns what fprintf returns.
int plot_data_printf(std::FILE* file, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int plot_data_vprintf(std::FILE* file, const char* fmt, va_list args);
