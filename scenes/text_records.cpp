#include "scenes/text_records.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace text_records {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// from_chars takes no leading '+'; a single one is allowed before a digit or
// a decimal point, as the C conversions allow it.
std::string_view strip_plus(std::string_view token) {
    if (token.size() >= 2 && token[0] == '+' && token[1] != '+' && token[1] != '-') token.remove_prefix(1);
    return token;
}

}  // namespace

bool read_lines(const std::filesystem::path& file, std::vector<std::string>& lines) {
    lines.clear();
    // A folder opens as a stream on Linux but fails on the first read (the
    // stream buffer then throws): refuse it up front, and treat any read
    // error the same way as a missing file.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return false;
    }
    if (in.bad()) return false;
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

}  // namespace text_records
