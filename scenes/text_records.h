#pragma once
// Line-oriented reading of the small numeric text files in this folder
// (detection files, ground truth): whole lines of any length, LF or CRLF,
// values separated by any white space, numbers parsed strictly and without
// regard to the process locale.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace text_records {

// Reads the whole file and splits it into lines (a trailing '\r' is removed
// from each line; a final line break does not start another line).
// Returns false when the file cannot be opened or read.
bool read_lines(const std::filesystem::path& file, std::vector<std::string>& lines);

// Splits a line at white space (space, tab, CR, LF, VT, FF).
std::vector<std::string_view> split_tokens(std::string_view line);

// A whole token as a decimal int: optional sign, digits, nothing else, within
// the range of int.
bool parse_int(std::string_view token, int& value);

// A whole token as a finite single-precision real (decimal or exponent form,
// optional sign).
bool parse_float(std::string_view token, float& value);

}  // namespace text_records
