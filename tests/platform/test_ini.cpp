/*
 * Pins down how ini files are looked up and how their values become integers, reals and strings.
 * Each test writes small files into a temporary work directory and reads them back through the
 * lookup, the integer parser or the typed readers. Where messages matter, a console capture is
 * opened just before the reads, so its text belongs to them alone. The reader's record of notes
 * outlives a single read, so the test that counts messages resets it between cases and again at
 * its end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/console.h"
#include "platform/ini.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TempWorkDir;
using testing_support::write_file;

namespace {

// The order of the lines matters. "Width" occurs first under another section, then twice in "[
// setting ]" and again in the repeated "[Setting]", so a lookup that ignores sections gives 11,
// and one that takes the last match gives 999 or 1 instead of 640.
const char* kFile =
    "; leading comment line\n"
    "orphan=before any section\n"
    "[Other]\n"
    "Width=11\n"
    "[ setting ]\n"
    "  Width  =  640  \n"
    "width=999\n"
    "Quoted=\"  hello  \"\n"
    "Single='x'\n"
    "Mismatched=\"abc'\n"
    "Comment=5 ; not a comment\n"
    "Empty=\n"
    "NoEquals\n"
    "=nokey\n"
    "[Setting]\n"
    "Height=480\n"
    "Width=1\n";

}  // namespace

TEST(IniReader, FindsKeysByTheLookupRules) {
    TempWorkDir wd;
    write_file("a.ini", kFile);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> want;
    } cases[] = {
        {"Setting", "Width", "640"},   // trimmed names and value; first of two sections
        {"SETTING", "WIDTH", "640"},   // case-insensitive, first match wins over "width=999"
        {"setting", "Height", "480"},  // found in the repeated section
        {"Other", "width", "11"},
        {"Setting", "Quoted", "  hello  "},  // quotes removed, inside kept
        {"Setting", "Single", "x"},
        {"Setting", "Mismatched", "\"abc'"},
        {"Setting", "Comment", "5 ; not a comment"},
        {"Setting", "Empty", ""},
        {"Setting", "NoEquals", std::nullopt},
        {"Setting", "orphan", std::nullopt},
        {"Setting", "Missing", std::nullopt},
        {"Nowhere", "Width", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // Comparing optionals keeps a key with an empty value ("Empty=", an engaged empty string)
        // apart from a key that is not found ("NoEquals", nullopt).
        EXPECT_EQ(platform::ini_lookup("a.ini", c.section, c.key), c.want);
    }
    EXPECT_EQ(platform::ini_lookup("missing.ini", "Setting", "Width"), std::nullopt);
}

TEST(IniReader, DefaultsForMissingFileSectionKeyOrEmptyValue) {
    TempWorkDir wd;
    write_file("a.ini", kFile);
    // The second file is never written, so the same defaults must come back whether the file, the
    // section or the key is absent.
    for (const char* file : {"a.ini", "missing.ini"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(platform::read_ini_int(file, "Setting", "Missing", 42), 42);
        EXPECT_EQ(platform::read_ini_int(file, "Nowhere", "Width", -5), -5);
        EXPECT_EQ(platform::read_ini_string(file, "Setting", "Missing", "dflt"), "dflt");
        EXPECT_EQ(platform::read_ini_double(file, "Setting", "Missing", 2.5), 2.5);
        EXPECT_EQ(platform::read_ini_float(file, "Setting", "Missing", 0.25f), 0.25f);
    }
    // An empty value gives the default for numbers, but is itself the string.
    EXPECT_EQ(platform::read_ini_int("a.ini", "Setting", "Empty", 7), 7);
    // Empty is not treated like unreadable text: "abc" reads as 0, while an empty value gives the
    // default.
    EXPECT_EQ(platform::read_ini_double("a.ini", "Setting", "Empty", 1.5), 1.5);
    EXPECT_EQ(platform::read_ini_float("a.ini", "Setting", "Empty", 1.5f), 1.5f);
    EXPECT_EQ(platform::read_ini_string("a.ini", "Setting", "Empty", "dflt"), "");
}

// The number is read from the leading sign and digits, and the flag tells whether the whole text
// was a number in range. So "12abc" gives 12 but is incomplete, and 4294967297, which is 2^32 + 1,
// wraps to 1 and is incomplete too.
TEST(IniReader, IntegerParse) {
    struct Case {
        const char* text;
        int want;
        bool complete;
    } cases[] = {
        {"-1", -1, true},
        {"+1", 1, true},
        {"12abc", 12, false},
        {"1.9", 1, false},
        {"abc", 0, false},
        {"-", 0, false},
        {"4294967297", 1, false},  // wraps modulo 2^32
        {"4294967295", -1, false},
        {"2147483647", 2147483647, true},
        {"-2147483648", INT32_MIN, true},
        {"2147483648", INT32_MIN, false},
        {"0x10", 0, false},  // decimal digits only
    };
    TempWorkDir wd;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected flag, so a parser that never sets it fails the
        // check.
        bool complete = !c.complete;
        EXPECT_EQ(platform::parse_ini_int(c.text, &complete), c.want);
        EXPECT_EQ(complete, c.complete);
        write_file("n.ini", std::string("[Setting]\nN=") + c.text + "\n");
        platform::ConsoleCapture cap;
        // The default of 77 must not appear for any of these texts: even "abc" and "-" count as a
        // value, 0.
        EXPECT_EQ(platform::read_ini_int("n.ini", "Setting", "N", 77), c.want);
        // A value that is not a proper number is reported with file and line.
        if (c.complete) {
            EXPECT_EQ(cap.text(), "");
        } else {
            EXPECT_NE(cap.text().find("n.ini line 2"), std::string::npos) << cap.text();
            EXPECT_NE(cap.text().find("\"N\""), std::string::npos) << cap.text();
        }
    }
}

TEST(IniReader, RealsAreReadAsTextAndNarrowedForFloat) {
    TempWorkDir wd;
    write_file("r.ini", "[Setting]\nA=0.01\nB=abc\nC=  2.5e1 \nD=1.5xyz\nE=1e999\n");
    EXPECT_EQ(platform::read_ini_double("r.ini", "Setting", "A", 9.0), 0.01);
    // 0.01 has no exact float, and the nearest one widened back to double is 0.00999999977..., so
    // this shows the result really was narrowed.
    EXPECT_EQ(static_cast<double>(platform::read_ini_float("r.ini", "Setting", "A", 9.0f)), 0.009999999776482582);
    {
        platform::ConsoleCapture cap;
        EXPECT_EQ(platform::read_ini_float("r.ini", "Setting", "B", 9.0f), 0.0f) << "not a number: 0, not the default";
        EXPECT_EQ(platform::read_ini_double("r.ini", "Setting", "B", 9.0), 0.0);
        // Like the integers, a real keeps its readable start: "1.5xyz" gives 1.5 and is still
        // reported.
        EXPECT_EQ(platform::read_ini_double("r.ini", "Setting", "D", 9.0), 1.5);
        EXPECT_NE(cap.text().find("r.ini line 3"), std::string::npos) << cap.text();
        EXPECT_NE(cap.text().find("r.ini line 5"), std::string::npos) << cap.text();
    }
    {
        // A fresh capture, so the messages about B and D cannot hide one wrongly printed for C.
        platform::ConsoleCapture cap;
        EXPECT_EQ(platform::read_ini_double("r.ini", "Setting", "C", 9.0), 25.0);
        EXPECT_EQ(cap.text(), "");
        // Only the message is checked here; the value returned for 1e999 is left open.
        platform::read_ini_float("r.ini", "Setting", "E", 9.0f);
        EXPECT_NE(cap.text().find("line 6"), std::string::npos) << "out of range is reported";
    }
}

TEST(IniReader, LineEndingsBomAndLongValues) {
    TempWorkDir wd;
    const std::string long_value(600, 'v');
    // The file mixes a BOM, "\r\n" endings and a last line without a newline. A "\r" left on a
    // value would make B come back as something other than "two".
    write_file("w.ini", "\xEF\xBB\xBF[Setting]\r\nA=1\r\nB=\"two\"\r\nLong=" + long_value + "\r\nLast=end");
    EXPECT_EQ(platform::read_ini_int("w.ini", "Setting", "A", 0), 1);
    EXPECT_EQ(platform::read_ini_string("w.ini", "Setting", "B", ""), "two");
    EXPECT_EQ(platform::read_ini_string("w.ini", "Setting", "Last", ""), "end") << "no newline at the end";
    const std::string cut = platform::read_ini_string("w.ini", "Setting", "Long", "");
    // Strings are cut to 511 characters, so the last 89 of the 600 are dropped.
    EXPECT_EQ(cut, std::string(511, 'v'));
    // The same limit applies to a default that is handed back.
    EXPECT_EQ(platform::read_ini_string("w.ini", "Setting", "Missing", long_value).size(), 511u);

    // Without the BOM being skipped the first section would not be found.
    write_file("bom.ini", "\xEF\xBB\xBF[Setting]\nA=3\n");
    EXPECT_EQ(platform::read_ini_int("bom.ini", "Setting", "A", 0), 3);
}

// Anything but a regular file where the ini file should be (a folder, a FIFO,
// a device such as /dev/zero behind a link, a socket) is taken as a missing
// file: every key its default, one message naming it and what it is, and no
// wait for a writer, no endless read, no stream exception ending the program.
TEST(IniReader, ANonRegularFileInPlaceOfTheFileGivesTheDefaultsWithOneMessage) {
    TempWorkDir wd;
    // A full path, so that searching the captured text for it finds exactly the mentions of this
    // file.
    const fs::path file = fs::current_path() / "VEXOv2.ini";
    struct Case {
        const char* name;
        const char* named_in_message;
    };
    const Case cases[] = {
        {"folder", "it is a folder"},
        {"FIFO", "it is a FIFO"},
        {"link to /dev/zero", "it is a character device"},
        {"socket", "it is a socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same path and each expects its own message, so what was noted for the
        // previous case is cleared first.
        platform::reset_ini_notes();
        // Removes what the previous case left; for the link this deletes the link itself, not
        // /dev/zero.
        fs::remove_all(file);
        // The guard and the socket are declared outside the branches that set them up, so they
        // live until the reads below are done.
        std::unique_ptr<testing_support::FifoGuard> fifo;
        testing_support::UnixSocketFile socket;
        const std::string kind = c.name;
        if (kind == "folder") fs::create_directory(file);
        if (kind == "FIFO") {
            fifo = std::make_unique<testing_support::FifoGuard>(file);
            ASSERT_TRUE(fifo->made());
        }
        if (kind == "link to /dev/zero") fs::create_symlink("/dev/zero", file);
        if (kind == "socket") {
            ASSERT_TRUE(socket.bind(file));
        }

        platform::ConsoleCapture cap;
        // Five reads follow through different functions, yet the checks below accept only one
        // message for all of them.
        EXPECT_EQ(platform::read_ini_int(file, "Setting", "particle_number_of_VEX_PF", 300), 300);
        EXPECT_EQ(platform::read_ini_string(file, "Setting", "Name", "dflt"), "dflt");
        EXPECT_EQ(platform::read_ini_double(file, "Setting", "Real", 2.5), 2.5);
        EXPECT_EQ(platform::read_ini_float(file, "Setting", "Real", 0.25f), 0.25f);
        EXPECT_EQ(platform::ini_lookup(file, "Setting", "Name"), std::nullopt);
        // The guard exists only in the FIFO case.
        if (fifo) {
            EXPECT_FALSE(fifo->unblocked()) << "the reader waited for a writer";
        }
        const std::string text = cap.text();
        const std::size_t first = text.find(file.string());
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_NE(text.find(c.named_in_message), std::string::npos) << text;
        EXPECT_NE(text.find("taken as missing"), std::string::npos) << text;
        // Searching again from just past the first mention must find nothing, which proves the
        // path was printed once.
        EXPECT_EQ(text.find(file.string(), first + 1), std::string::npos) << "reported once: " << text;
    }

    // A link to a regular file reads as that file.
    fs::remove_all(file);
    write_file("real.ini", "[Setting]\nA=7\n");
    // The relative target is resolved from the link's own folder, where real.ini was just written.
    fs::create_symlink("real.ini", file);
    // Cleared so that the empty capture below means nothing was reported, not that a repeated note
    // was held back.
    platform::reset_ini_notes();
    platform::ConsoleCapture cap;
    EXPECT_EQ(platform::read_ini_int(file, "Setting", "A", 4), 7);
    // A missing file stays silent, as before.
    EXPECT_EQ(platform::read_ini_int("missing.ini", "Setting", "A", 4), 4);
    EXPECT_EQ(cap.text(), "");
    // Leaves no notes behind for tests that run later in the same process.
    platform::reset_ini_notes();
}
