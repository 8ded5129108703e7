#include "scenes/text_records.h"

#include <charconv>
#include <cmath>

#include "platform/console.h"
#include "platform/paths.h"

namespace text_records {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// from_chars takes no leading '+'; a single one is allowed before a digit or
// a decimal point, as the C conversions allow it.
std::string_view strip_plus(std::string_view token) {
    if (token.size() >= 2 && token[0] == '+' && token[1] != '+' && token[1] != '-') token.remove_prefix(1);
    return token;
}

}  // namespace

bool read_text(const std::filesystem::path& file, std::string& text) {
    // Anything but a regular file (a folder, FIFO, device, socket) and any
    // read error count as a missing file.
    platform::RegularFileText read = platform::read_regular_file(file);
    text = read.ok() ? std::move(read.text) : std::string();
    return read.ok();
}

bool read_lines(const std::filesystem::path& file, std::vector<std::string>& lines) {
    lines.clear();
    std::string text;
    if (!read_text(file, text)) return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = (end == std::string::npos) ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text, start, stop - start);
        start = next;
    }
    return true;
}

std::vector<token> split_values(std::string_view text) {
    std::vector<token> values;
    std::size_t line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            // CRLF is one line end; a lone CR or LF is one too.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line;
            ++i;
            continue;
        }
        if (is_blank(c)) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        values.push_back(token{text.substr(begin, i - begin), line});
    }
    return values;
}

std::vector<std::string_view> split_tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        std::size_t begin = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > begin) tokens.push_back(line.substr(begin, i - begin));
    }
    return tokens;
}

bool parse_int(std::string_view token, int& value) {
    token = strip_plus(token);
    if (token.empty()) return false;
    int v = 0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || ptr != token.data() + token.size()) return false;
    value = v;
    return true;
}

bool parse_float(std::string_view token, float& value) {
    token = strip_plus(token);
    if (token.empty()) return false;
    float v = 0.f;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || ptr != token.data() + token.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

namespace {

// At most 32 bytes of a value in a message, control characters shown as '?'
// so that a file cannot send terminal sequences to the console.
std::string shown(std::string_view text) {
    std::string s(text.substr(0, 32));
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (text.size() > 32) s += "...";
    return s;
}

}  // namespace

bool read_records(const std::vector<token>& values, const std::vector<field_kind>& fields, const char* layout,
                  const std::string& file_name, const record_sink& take) {
    const std::size_t n = fields.size();
    std::vector<field_value> record(n);
    bool all_good = true;
    std::size_t i = 0;
    while (i < values.size() && n > 0) {
        const std::size_t first_line = values[i].line;
        if (values.size() - i < n) {
            platform::console_printf("%s:%zu: the file ends inside a record (%zu of %zu values: %s); ignored\n",
                                     file_name.c_str(), first_line, values.size() - i, n, layout);
            return false;
        }
        std::size_t bad = n;
        for (std::size_t k = 0; k < n && bad == n; ++k) {
            const std::string_view text = values[i + k].text;
            const bool parsed =
                fields[k] == field_kind::integer ? parse_int(text, record[k].i) : parse_float(text, record[k].f);
            if (!parsed) bad = k;
        }
        if (bad != n) {
            // The value cannot be trusted to stand where the record expects
            // it: go on at the next line, where the next record is likely to
            // begin, instead of reading every later record shifted.
            const token& t = values[i + bad];
            platform::console_printf(
                "%s:%zu: \"%s\" is not %s (a record is: %s); the rest of the line is skipped\n", file_name.c_str(),
                t.line, shown(t.text).c_str(),
                fields[bad] == field_kind::integer ? "an integer in the range of int" : "a finite real number", layout);
            all_good = false;
            i += bad;
            while (i < values.size() && values[i].line == t.line) ++i;
            continue;
        }
        if (const char* reason = take(record.data(), first_line)) {
            platform::console_printf("%s:%zu: %s; record ignored\n", file_name.c_str(), first_line, reason);
            all_good = false;
        }
        i += n;
    }
    return all_good;
}

}  // namespace text_records
