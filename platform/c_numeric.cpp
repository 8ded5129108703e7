#include "platform/c_numeric.h"

#include <locale.h>

namespace {

// One "C" locale object for the whole process, made on first use and kept.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

CNumericLocale::CNumericLocale() : previous_(nullptr) {
    locale_t loc = c_locale();
    if (loc) previous_ = uselocale(loc);
}

CNumericLocale::~CNumericLocale() {
    if (previous_) uselocale(static_cast<locale_t>(previous_));
}

int plot_data_vprintf(std::FILE* file, const char* fmt, va_list args) {
    CNumericLocale guard;
    return std::vfprintf(file, fmt, args);
}

int plot_data_printf(std::FILE* file, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = plot_data_vprintf(file, fmt, args);
    va_end(args);
    return n;
}
