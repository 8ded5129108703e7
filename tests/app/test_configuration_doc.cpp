// The configuration reference docs/configuration.md against the program: the
// keys it documents and their defaults are the keys the program reads, the
// keys of its worked example exist, and its exit codes are the program's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/MyEIP.h"
#include "app/demo_config.h"
#include "tests/support/test_support.h"

namespace {

// Reads a Markdown reference with small string helpers and compares the result with the key table
// and exit code constants compiled into the program. section cuts out the lines below one heading,
// cells splits a table row into trimmed texts, and the tests collect these into maps and sets. The
// fixture loads the document afresh for each test. Headings are matched by their exact text, so
// rewording one in the document yields an empty section and a failing test.
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The cells of a Markdown table row ("| a | b |" gives a, b).
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::string cell;
    // Starting at 1 skips the leading bar, and a cell is stored when its closing bar is met: in "|
    // a | b |" the bars at 4 and 8 store a and b. Text after the last bar is dropped, so a row
    // without a closing bar loses its last cell.
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '|') {
            out.push_back(trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return out;
}

// The lines of the section that starts with the heading `heading` (a "## "
// heading), up to the next "## " heading.
std::vector<std::string> section(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // Only second-level headings match. A "### " line has a third # where the space is
        // expected, so subsections stay part of the section.
        if (line.rfind("## ", 0) == 0) {
            if (inside) break;
            inside = line == heading;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    return lines;
}

// What the key table says about one key; rows counts its appearances, so that a duplicate is
// noticed even though the last default replaces earlier ones.
struct DocumentedKey {
    std::string default_text;
    int rows = 0;
};

class ConfigurationDoc : public ::testing::Test {
protected:
    void SetUp() override {
        text = testing_support::read_file(testing_support::source_dir() / "docs" / "configuration.md");
        // A fatal failure in SetUp keeps the test body from running on an empty text.
        ASSERT_FALSE(text.empty()) << "docs/configuration.md is missing or empty";
    }
    std::string text;
};

TEST_F(ConfigurationDoc, DocumentsEveryKeyTheProgramReadsWithItsDefault) {
    std::map<std::string, DocumentedKey> documented;
    for (const std::string& line : section(text, "## Keys of section Setting")) {
        // Rows describing a key open with a code-quoted name, which passes over the header, the
        // separator row and prose.
        if (line.rfind("| `", 0) != 0) continue;
        const std::vector<std::string> c = cells(line);
        ASSERT_GE(c.size(), 4u) << line;
        // Two quote marks and at least one character between them, which keeps the length passed
        // to substr below from being zero or wrapping around.
        ASSERT_GE(c[0].size(), 3u) << line;
        const std::string key = c[0].substr(1, c[0].size() - 2);
        documented[key].default_text = c[1];
        ++documented[key].rows;
    }

    const std::vector<demo_config_key_info> keys = demo_config_keys();
    ASSERT_EQ(keys.size(), size_t(kDemoConfigKeyCount));
    std::set<std::string> program;
    for (const demo_config_key_info& k : keys) {
        program.insert(k.name);
        SCOPED_TRACE(k.name);
        const auto it = documented.find(k.name);
        if (it == documented.end()) {
            ADD_FAILURE() << "key " << k.name << " is not documented";
            // Without this the code below would dereference the end iterator.
            continue;
        }
        EXPECT_EQ(it->second.rows, 1) << "documented more than once";
        const std::string& d = it->second.default_text;
        char* end = nullptr;
        if (k.is_real) {
            const double value = std::strtod(d.c_str(), &end);
            // The empty check is needed because strtod leaves end at the terminator of an empty
            // string too. A default such as "5 px" stops at the space and fails.
            EXPECT_TRUE(!d.empty() && *end == '\0') << "default \"" << d << "\" is not a number";
            // Compared without tolerance: the documented digits must convert to the very same
            // double.
            EXPECT_EQ(value, k.default_value) << "documented default \"" << d << "\"";
            EXPECT_NE(d.find('.'), std::string::npos) << "a real's default is written as a real: " << d;
        } else {
            const long value = std::strtol(d.c_str(), &end, 10);
            // Parsing "3.0" stops at the point, so a whole-number key may not be documented with a
            // real.
            EXPECT_TRUE(!d.empty() && *end == '\0') << "default \"" << d << "\" is not a whole number";
            EXPECT_EQ(double(value), k.default_value) << "documented default \"" << d << "\"";
        }
    }
    // The reverse direction: a key left in the document after the program dropped it fails here.
    for (const auto& [key, doc] : documented)
        EXPECT_TRUE(program.count(key)) << "documented key " << key << " is not read by the program";
}

TEST_F(ConfigurationDoc, WorkedExampleUsesOnlyKeysTheProgramReads) {
    std::set<std::string> program;
    for (const demo_config_key_info& k : demo_config_keys()) program.insert(k.name);

    const std::vector<std::string> lines = section(text, "## Worked example: VEX-PF beside MIPF with curves");
    ASSERT_FALSE(lines.empty()) << "no worked example";
    bool in_ini = false;
    std::set<std::string> used;
    for (const std::string& line : lines) {
        // Lines before the section header are skipped, and a line reading EOF ends the settings.
        if (line == "[Setting]") {
            in_ini = true;
            continue;
        }
        if (!in_ini) continue;
        if (line == "EOF") break;
        const size_t eq = line.find('=');
        // Each line between those two marks must be a setting; even a blank one fails here.
        ASSERT_NE(eq, std::string::npos) << line;
        const std::string key = line.substr(0, eq);
        // The key is taken untrimmed, so a space before the equals sign would make it unknown.
        EXPECT_TRUE(program.count(key)) << "the example sets an unknown key " << key;
        used.insert(key);
    }
    // The example is what its heading says: VEX-PF and MIPF with curves.
    for (const char* key :
         {"Custom_Configuration", "particle_number_of_VEX_PF", "particle_number_of_MIPF", "Show_plot_flag"})
        EXPECT_TRUE(used.count(key)) << key;
}

TEST_F(ConfigurationDoc, ExitCodesAreTheProgramsOwn) {
    std::set<int> documented;
    for (const std::string& line : section(text, "## Exit codes")) {
        const std::vector<std::string> c = line.rfind("| ", 0) == 0 ? cells(line) : std::vector<std::string>{};
        // Requiring digits alone passes over the header and separator rows and makes atoi reliable
        // for small codes.
        if (c.empty() || c[0].empty() || c[0].find_first_not_of("0123456789") != std::string::npos) continue;
        documented.insert(std::atoi(c[0].c_str()));
    }
    // Comparing whole sets catches both an undocumented code and a documented one that the program
    // lacks.
    EXPECT_EQ(documented, (std::set<int>{demo_exit_ok, demo_exit_invalid_choice, demo_exit_media,
                                         demo_exit_unknown_experiment, demo_exit_no_display, demo_exit_output_lost}));
}

}  // namespace
