#pragma once
// Reading of the small numeric text files in this folder (detection files,
// ground truth): whole lines of any length or a stream of values across lines,
// values separated by any white space, numbers parsed strictly and without
// regard to the process locale.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace text_records {

// Reads the whole file. Returns false when the file cannot be opened or read
// (anything but a regular file, such as a folder or a FIFO, counts as a file
// that cannot be read; links are followed).
bool read_text(const std::filesystem::path& file, std::string& text);

// Reads the whole file and splits it into lines (a trailing '\r' is removed
// from each line; a final line break does not start another line).
// Returns false when the file cannot be opened or read.
bool read_lines(const std::filesystem::path& file, std::vector<std::string>& lines);

// Splits a line at white space (space, tab, CR, LF, VT, FF).
std::vector<std::string_view> split_tokens(std::string_view line);

// One value of a text and the number (from 1) of the line it stands on.
struct token {
    std::string_view text;
    std::size_t line = 0;
};

// Splits a whole text into its values. LF, CRLF and a lone CR each end a line.
std::vector<token> split_values(std::string_view text);

// A whole token as a decimal int: optional sign, digits, nothing else, within
// the range of int.
bool parse_int(std::string_view token, int& value);

// A whole token as a finite single-precision real (decimal or exponent form,
// optional sign).
bool parse_float(std::string_view token, float& value);

// Records read as a stream of values: a record is fields.size() consecutive
// values wherever the line ends fall, so a record may run over several lines
// and a line may hold several records.
enum class field_kind { integer, real };
struct field_value {
    int i = 0;
    float f = 0.f;
};
// Called for each record whose values all parsed, with the values and the
// line of its first value; returns null to keep the record or the reason it
// is refused (the reading goes on with the next value).
using record_sink = std::function<const char*(const field_value* values, std::size_t line)>;

// Reads the records of `values`. A value that does not parse is reported as
// "<file_name>:<line>: ..." and the reading resumes at the start of the next
// line, so the records after it keep their values; a refused record and a
// record cut short by the end of the file are reported the same way.
// `layout` names the fields for the messages, e.g. "id frame x y object".
// Returns true when every value went into a kept record.
bool read_records(const std::vector<token>& values, const std::vector<field_kind>& fields, const char* layout,
                  const std::string& file_name, const record_sink& take);

}  // namespace text_records
