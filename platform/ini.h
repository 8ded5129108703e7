#pragma once
// Reader for ini files ("[Section]" and "key=value" lines).
// Section and key names match case-insensitively, the first match wins; names
// and values are trimmed of blanks; there are no inline comments; one pair of
// matching quotes around a value is removed; strings are cut at 511 bytes.
// A missing file, section or key gives the default. CRLF and LF both end a
// line and a UTF-8 BOM is skipped. Lines before the first section, lines
// without '=' and lines whose key is empty are ignored. A section name that
// appears twice is searched in file order, so the first matching key wins.
// File names are used as given: resolve ".\\name" with resolve_path first.
// A folder in place of the file, or a file that cannot be read, is taken as
// missing; a message naming it goes to the console once per file and run.
//
// A value that is present but not a proper number is still read as the
// private-profile functions read it ("12abc" is 12, "abc" is 0 or 0.0), and a
// warning naming the file, line and key goes to the console.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Raw lookup: the value text (trimmed, unquoted, cut at 511 bytes), or nullopt.
std::optional<std::string> ini_lookup(const std::filesystem::path& file, const std::string& section,
                                      const std::string& key);

// Optional sign then decimal digits up to the first non-digit, wrapping modulo
// 2^32 ("12abc" is 12, "abc" is 0); an empty value gives the default.
int read_ini_int(const std::filesystem::path& file, const std::string& section, const std::string& key,
                 int default_value);

std::string read_ini_string(const std::filesystem::path& file, const std::string& section, const std::string& key,
                            const std::string& default_value);

// The value's text converted to a number (as atof does: "abc" is 0.0); an
// empty or missing text gives the default.
double read_ini_double(const std::filesystem::path& file, const std::string& section, const std::string& key,
                       double default_value);

// As read_ini_double, then narrowed to float: "0.01" gives 0.01f, which is
// 0.009999999776482582 as a double. The default is returned unchanged.
float read_ini_float(const std::filesystem::path& file, const std::string& section, const std::string& key,
                     float default_value);

// The integer parse alone (no default handling): optional sign, then decimal
// digits up to the first non-digit, wrapping modulo 2^32. `complete` is set
// to whether the whole text was such a number and fitted in 32 bits.
int parse_ini_int(const std::string& text, bool* complete = nullptr);

// Forgets which unreadable files were already reported (for tests).
void reset_ini_notes();

}  // namespace platform
