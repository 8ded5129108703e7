/*
 * Finds one key in an ini file and turns its text into a string, an integer or a real number. Each
 * lookup asks for the whole file again and scans it line by line; the only findings kept between
 * calls are the paths already reported as unreadable. The number readers return the default for a
 * missing key or an empty value. For text that is not entirely a number in range they print a
 * warning and still return what was parsed.
 */
#include "platform/ini.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include <locale.h>

#include "platform/console.h"
#include "platform/paths.h"

namespace platform {
namespace {

constexpr size_t kMaxText = 511;  // the private-profile buffer holds 512 bytes with its NUL

struct IniEntry {
    std::string value;
    int line = 0;
};

// Newline is not listed, since find_entry has already split the lines on it before trimming.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s, size_t begin, size_t end) {
    while (begin < end && is_blank(s[begin])) ++begin;
    while (end > begin && is_blank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// ASCII only, so matching does not depend on the locale; bytes outside A to Z must be identical.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string unquote_and_cut(std::string v) {
    // Takes off one matching pair. The size check matters for a lone quote, whose front and back
    // are the same character. Blanks inside the quotes survive, because trimming came earlier.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    // The limit applies after the quotes are gone, so a quoted value of 513 bytes keeps all 511
    // inside.
    if (v.size() > kMaxText) v.resize(kMaxText);
    return v;
}

// Files already reported as unreadable: a run reads many keys from one file,
// and one message per file is enough.
std::mutex g_reported_mutex;
// Guarded by g_reported_mutex and keyed by the path as the caller spelled it.
std::set<std::string> g_reported;

void report_unreadable(const std::filesystem::path& file, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(g_reported_mutex);
        // A failed insert means the path was reported before. The lock ends ahead of the printing,
        // so it is not held during console output.
        if (!g_reported.insert(file.string()).second) return;
    }
    console_printf("cannot read ini file %s: %s; it is taken as missing (defaults used)\n", file.string().c_str(),
                   reason.c_str());
}

// The whole file, or nullopt when it is missing or cannot be read. A missing
// file is silent (its keys simply take their defaults); anything but a
// regular file in its place (a folder, FIFO, device, socket) or a read error
// is reported once and then taken as missing too.
std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
    RegularFileText read = read_regular_file(file);
    if (read.status == RegularFileText::Status::missing) return std::nullopt;
    if (!read.ok()) {
        report_unreadable(file, read.reason);
        return std::nullopt;
    }
    return std::move(read.text);
}

// The first match wins, in file order. A section that appears twice is searched in both places, as
// in_section is set anew at each header.
std::optional<IniEntry> find_entry(const std::filesystem::path& file, const std::string& section,
                                   const std::string& key) {
    const std::optional<std::string> whole = read_whole_file(file);
    if (!whole) return std::nullopt;
    const std::string& text = *whole;
    const std::string wanted_section = trim(section, 0, section.size());
    const std::string wanted_key = trim(key, 0, key.size());

    size_t pos = 0;
    // Skips a UTF-8 byte order mark; left in place, it would hide a '[' that opens the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    bool in_section = false;
    int line_no = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        // A last line without a newline ends at the end of the text, and pos then passes the size
        // and stops the loop.
        if (eol == std::string::npos) eol = text.size();
        ++line_no;
        const std::string line = trim(text, pos, eol);  // also drops the CR of CRLF
        pos = eol + 1;
        if (line.empty()) continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // An unclosed header such as "[abc" names the section abc; text after a closing
            // bracket is ignored.
            if (close == std::string::npos) close = line.size();
            in_section = same_name(trim(line, 1, close), wanted_section);
            continue;
        }
        if (!in_section) continue;
        // The first '=' splits the line, so "a=b=c" gives key a and value "b=c". No comment
        // character is special: "; k=1" simply has the name "; k", and a remark after a value
        // stays part of it.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = trim(line, 0, eq);
        if (name.empty() || !same_name(name, wanted_key)) continue;
        return IniEntry{unquote_and_cut(trim(line, eq + 1, line.size())), line_no};
    }
    return std::nullopt;
}

void warn(const std::filesystem::path& file, const IniEntry& e, const std::string& key, const char* what,
          const std::string& result) {
    console_printf("warning: %s line %d: value \"%s\" of key \"%s\" is not %s; read as %s\n", file.string().c_str(),
                   e.line, e.value.c_str(), key.c_str(), what, result.c_str());
}

// strtod in the "C" locale, whatever locale the GUI toolkit has set.
double c_strtod(const char* s, char** end) {
    // Created on the first call and kept for the rest of the process.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return c_locale ? strtod_l(s, end, c_locale) : std::strtod(s, end);
}

// atof semantics; `complete` tells whether the whole text was a finite number.
double parse_real(const std::string& text, bool* complete) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // spoil the test below.
    errno = 0;
    const double v = c_strtod(text.c_str(), &end);
    const bool whole = end != text.c_str() && *end == '\0';
    *complete = whole && errno != ERANGE && std::isfinite(v);
    // "1.5x" gives 1.5 and "abc" gives 0.0, both with complete false.
    return end == text.c_str() ? 0.0 : v;
}

}  // namespace

void reset_ini_notes() {
    std::lock_guard<std::mutex> lock(g_reported_mutex);
    g_reported.clear();
}

std::optional<std::string> ini_lookup(const std::filesystem::path& file, const std::string& section,
                                      const std::string& key) {
    auto e = find_entry(file, section, key);
    if (!e) return std::nullopt;
    return e->value;
}

// Reads an optional sign and the digits after it, stopping at the first other character. Two sums
// run side by side: value wraps and supplies the result, exact only decides whether the number
// fits. "4294967297" therefore returns 1 with complete false.
int parse_ini_int(const std::string& text, bool* complete) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t digits_from = i;
    uint32_t value = 0;
    uint64_t exact = 0;
    bool fits = true;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        value = value * 10u + d;  // unsigned arithmetic wraps modulo 2^32
        if (fits) {
            exact = exact * 10u + d;
            // The negative limit is one larger, so "-2147483648" is complete. Once past the limit
            // exact stops growing, which keeps it from overflowing on long digit strings.
            if (exact > (negative ? 2147483648ull : 2147483647ull)) fits = false;
        }
    }
    if (complete) *complete = i > digits_from && i == text.size() && fits;
    // Negated while still unsigned, since negating the lowest int as a signed value would
    // overflow.
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

int read_ini_int(const std::filesystem::path& file, const std::string& section, const std::string& key,
                 int default_value) {
    auto e = find_entry(file, section, key);
    if (!e || e->value.empty()) return default_value;
    bool complete = false;
    const int v = parse_ini_int(e->value, &complete);
    if (!complete) warn(file, *e, key, "a whole number in 32 bits", std::to_string(v));
    return v;
}

std::string read_ini_string(const std::filesystem::path& file, const std::string& section, const std::string& key,
                            const std::string& default_value) {
    auto e = find_entry(file, section, key);
    // A default is cut to the same length as a stored value. Unlike in the number readers, a key
    // with an empty value returns the empty text, not the default.
    if (!e) return default_value.size() > kMaxText ? default_value.substr(0, kMaxText) : default_value;
    return e->value;
}

double read_ini_double(const std::filesystem::path& file, const std::string& section, const std::string& key,
                       double default_value) {
    auto e = find_entry(file, section, key);
    if (!e || e->value.empty()) return default_value;
    bool complete = false;
    const double v = parse_real(e->value, &complete);
    if (!complete) warn(file, *e, key, "a finite number", std::to_string(v));
    return v;
}

float read_ini_float(const std::filesystem::path& file, const std::string& section, const std::string& key,
                     float default_value) {
    auto e = find_entry(file, section, key);
    if (!e || e->value.empty()) return default_value;
    bool complete = false;
    const double v = parse_real(e->value, &complete);
    const float f = static_cast<float>(v);
    // "1e40" is finite as a double but infinite as a float, so complete alone would miss it.
    if (!complete || (std::isfinite(v) && !std::isfinite(f)))
        warn(file, *e, key, "a finite number for a float", std::to_string(f));
    return f;
}

}  // namespace platform
