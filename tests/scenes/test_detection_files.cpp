// The two detection file readers: per-line triples (one line per frame) and
// one full record per line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "scenes/CvDetection.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "scenes/my_detection.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/test_support.h"

using testing_support::TempWorkDir;
using testing_support::write_file;

namespace {

// Triple i reads "i 2i 1.0 ", so a record's values show its place in the line: number 999 has x
// 999 and y 1998. The closing blank keeps neighbouring triples apart.
std::string repeat_triples(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(i) + " " + std::to_string(2 * i) + " 1.0 ";
    return s;
}

// ---- Triple files: line k holds frame k -------------------------------------

TEST(TripleFile, TripleOnLineThreeGivesARecordOfFrameThreeWithTheShrunkWindow) {
    TempWorkDir dir("det");
    write_file("a.det", "\n\n100 50 2.0\n");
    CvDetection list;
    EXPECT_EQ(list.load_qelvo(".\\a.det"), 1);
    ASSERT_EQ(list.m_features.size(), 1u);
    const DetectionPoint& d = list.m_features[0];
    EXPECT_EQ(d.frame_index, 3);
    // Scale 2.0 makes a 48 x 48 window from a 24-pixel base. A quarter of the width goes from each
    // side and a tenth of the height from top and bottom, then the numbers are rounded: 100 + 12 =
    // 112, 50 + 4.8 gives 55, the width is 24, and 38.4 gives a height of 38.
    EXPECT_EQ(cv::Rect(d.x, d.y, d.width, d.height), cv::Rect(112, 55, 24, 38));
    EXPECT_EQ(d.box_before_shrink, cv::Rect(100, 50, 48, 48));
    // Worked out from the shrunk window, with right and bottom as the last pixels inside it: 24 *
    // 38 = 912, 112 + 24 - 1 = 135, 55 + 38 - 1 = 92. The centre lies midway between first and
    // last pixel: (112 + 135) / 2 = 123.5.
    EXPECT_EQ(d.rect.area, 912);
    EXPECT_EQ(d.rect.right, 135);
    EXPECT_EQ(d.rect.bottom, 92);
    EXPECT_FLOAT_EQ(d.rect.cx, 123.5f);
    EXPECT_FLOAT_EQ(d.rect.cy, 73.5f);
    // 1, not the 2.0 of the file: that factor is already in the window's size, and keeping it here
    // as well would invite applying it twice.
    EXPECT_EQ(d.scale, 1.0f);
    EXPECT_EQ(d.count, 100);
    EXPECT_EQ(d.score, 1.0f);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.id, 0);
    EXPECT_EQ(d.owner, nullptr);
}

TEST(TripleFile, WindowIsShrunkBeforeItsSizeIsTruncated) {
    // 24 x 1.1 = 26.4: the shrink works on 26.4 and gives (7, 3, 13, 21),
    // one pixel off what shrinking the truncated 26 x 26 box would give.
    TempWorkDir dir("det");
    write_file("a.det", "0 0 1.1\n");
    CvDetection list;
    ASSERT_EQ(list.load_qelvo("a.det"), 1);
    const DetectionPoint& d = list.m_features[0];
    // Only x tells the two orders apart: 26.4 / 4 = 6.6 rounds to 7, while 26 / 4 = 6.5 rounds to
    // the even 6. The others agree either way: 2.64 or 2.6 gives 3, 13.2 or 13 gives 13, 21.12 or
    // 20.8 gives 21.
    EXPECT_EQ(cv::Rect(d.x, d.y, d.width, d.height), cv::Rect(7, 3, 13, 21));
    EXPECT_EQ(d.box_before_shrink, cv::Rect(0, 0, 26, 26));
}

TEST(TripleFile, AnyWhiteSpaceSeparatesValuesAndLinesMayBeLongOrEndInCrLf) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> frames;  // frame of each record, in order
    };
    const Case cases[] = {
        {"three spaces between triples", "10 20 1.0   30 40 1.0\n", {1, 1}},
        {"tabs inside and after a triple", "10\t20\t1.0\t30 40 1.0\n", {1, 1}},
        {"CRLF line ends", "10 20 1.0\r\n\r\n30 40 1.0\r\n", {1, 3}},
        {"leading and trailing blanks", "  10 20 1.0 \t\n", {1}},
        {"no final line break", "\n10 20 1.0", {2}},
        {"empty lines count as frames", "\n\n\n\n7 7 1.0\n", {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir("det");
        write_file("a.det", c.text);
        // A new list for each case, because load_qelvo appends and a shared one would still hold
        // the records of the case before.
        CvDetection list;
        platform::ConsoleCapture console;
        EXPECT_EQ(list.load_qelvo("a.det"), static_cast<int>(c.frames.size()));
        ASSERT_EQ(list.m_features.size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(list.m_features[i].frame_index, c.frames[i]);
        EXPECT_EQ(console.text(), "");
    }
}

TEST(TripleFile, LineLongerThanAnyBufferIsOneFrame) {
    TempWorkDir dir("det");
    const std::string long_line = repeat_triples(1000);  // about 11 000 characters
    // Guards the test's own input: with a shorter line the case would no longer go past a buffer
    // of 8192 characters.
    ASSERT_GT(long_line.size(), 8192u);
    write_file("a.det", long_line + "\n5 5 1.0\n");
    CvDetection list;
    ASSERT_EQ(list.load_qelvo("a.det"), 1001);
    EXPECT_EQ(list.m_features[999].frame_index, 1);
    EXPECT_EQ(list.m_features[999].box_before_shrink.x, 999);
    EXPECT_EQ(list.m_features[999].box_before_shrink.y, 1998);
    EXPECT_EQ(list.m_features[1000].frame_index, 2);
    // Room for the busiest frame is reserved: selecting it does not reallocate.
    const std::size_t capacity = list.m_frame_features.capacity();
    EXPECT_GE(capacity, 1000u);
    list.m_frame_index = 1;
    EXPECT_EQ(list.get_frame_features()->size(), 1000u);
    EXPECT_EQ(list.m_frame_features.capacity(), capacity);
}

TEST(TripleFile, MalformedLineIsReportedAndShiftsNoLaterRecord) {
    // kept_from_bad_line counts the whole triples before the first faulty one. Reading of the line
    // stops there, so in the last case 50 60 1.0 is lost although it is well formed.
    struct Case {
        const char* name;
        const char* bad_line;
        int kept_from_bad_line;
    };
    // The limits are hit one at a time: 99999999999 is above the greatest int, 2147483647; 1e39 is
    // above the greatest float, about 3.4e38; 1e30 is a valid float, but a window side of 24 *
    // 1e30 fits no int.
    const Case cases[] = {
        {"letters", "10 20 abc", 0},
        {"incomplete second triple", "10 20 1.0 30 40", 1},
        {"number out of int range", "99999999999 20 1.0", 0},
        {"scale out of float range", "10 20 1e39", 0},
        {"scale not a number", "10 20 nan", 0},
        {"window too large for a box", "10 20 1e30", 0},
        {"letters in a later triple", "10 20 1.0 x 40 1.0 50 60 1.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir("det");
        write_file("bad.det", std::string("1 1 1.0\n") + c.bad_line + "\n3 3 1.0\n");
        CvDetection list;
        platform::ConsoleCapture console;
        // The return value is the number of records added, so a faulty line lowers it but does not
        // turn it into a failure. Only the console tells of the fault.
        EXPECT_EQ(list.load_qelvo("bad.det"), 2 + c.kept_from_bad_line);
        EXPECT_NE(console.text().find("bad.det:2:"), std::string::npos) << console.text();
        ASSERT_EQ(list.m_features.size(), 2u + c.kept_from_bad_line);
        EXPECT_EQ(list.m_features.front().frame_index, 1);
        if (c.kept_from_bad_line) {
            EXPECT_EQ(list.m_features[1].frame_index, 2);
        }
        EXPECT_EQ(list.m_features.back().frame_index, 3);
        EXPECT_EQ(list.m_features.back().box_before_shrink.x, 3);
    }
}

TEST(TripleFile, LoadingAppendsAndAMissingFileChangesNothing) {
    TempWorkDir dir("det");
    write_file("a.det", "1 1 1.0\n");
    write_file("b.det", "2 2 1.0\n3 3 1.0\n");
    CvDetection list;
    ASSERT_EQ(list.load_qelvo("a.det"), 1);
    ASSERT_EQ(list.load_qelvo("b.det"), 2);
    ASSERT_EQ(list.m_features.size(), 3u);
    EXPECT_EQ(list.m_features[0].box_before_shrink.x, 1);
    EXPECT_EQ(list.m_features[2].frame_index, 2);

    platform::ConsoleCapture console;
    EXPECT_EQ(list.load_qelvo("missing.det"), 0);
    EXPECT_EQ(list.m_features.size(), 3u);
    EXPECT_NE(console.text().find("missing.det"), std::string::npos);
}

TEST(TripleFile, RecordsLoadedAfterASelectionAreHandedOutForTheSelectedFrame) {
    TempWorkDir dir("det");
    write_file("a.det", "\n4 4 1.0\n");
    write_file("b.det", "9 9 1.0\n");
    CvDetection list;
    ASSERT_EQ(list.load_qelvo("a.det"), 1);
    // a.det holds a record for frame 2 only, so frame 1 is empty at first. b.det then adds one for
    // frame 1 while m_frame_index stays the same; a selection remembered from the first call would
    // still come back empty.
    list.m_frame_index = 1;
    ASSERT_TRUE(list.get_frame_features()->empty());
    ASSERT_EQ(list.load_qelvo("b.det"), 1);
    std::vector<DetectionPoint>* f = list.get_frame_features();
    ASSERT_EQ(f->size(), 1u);
    EXPECT_EQ((*f)[0].box_before_shrink.x, 9);
}

// ---- Record files: "frame x y w h score count" as a stream of values -------

TEST(RecordFile, RecordIsShrunkWithTheListsDivisors) {
    TempWorkDir dir("det");
    write_file("c.det", "12 100 50 40 100 0.8 3\n");
    my_detection list;
    // Set before loading, because the boxes are shrunk as they are read.
    list.m_fx = 3.0f;
    list.m_fy = 6.0f;
    ASSERT_EQ(list.load_detection_text("c.det"), 1);
    ASSERT_EQ(list.m_features.size(), 1u);
    const DetectionPoint& d = list.m_features[0];
    EXPECT_EQ(d.frame_index, 12);
    // A third of the width goes from each side and a sixth of the height from top and bottom. 40 /
    // 3 = 13.3 gives x 113 and leaves a width of 13.3, so 13; 100 / 6 = 16.7 gives y 67 and leaves
    // a height of 66.7, so 67.
    EXPECT_EQ(cv::Rect(d.x, d.y, d.width, d.height), cv::Rect(113, 67, 13, 67));
    EXPECT_EQ(d.box_before_shrink, cv::Rect(100, 50, 40, 100));
    EXPECT_FLOAT_EQ(d.score, 0.8f);
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.scale, 1.0f);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.rect.rect(), cv::Rect(113, 67, 13, 67));
}

TEST(RecordFile, ReplacesTheListAndAcceptsBlankLinesTabsAndCrLf) {
    TempWorkDir dir("det");
    write_file("c.det", "1\t10 10 40 40 0.9\t2\r\n\r\n   \n2 20 20 40 40 0.7 5\r\n");
    my_detection list;
    // Stands for an earlier load. It must be gone afterwards, leaving 2 records and not 3, since
    // this reader replaces the list where load_qelvo adds to it.
    list.m_features.push_back(DetectionPoint());
    platform::ConsoleCapture console;
    // The result is a yes or no, not a count: 1 for two records. Blank lines do not matter to the
    // frames here, because each record brings its own frame number.
    ASSERT_EQ(list.load_detection_text("c.det"), 1);
    ASSERT_EQ(list.m_features.size(), 2u);
    EXPECT_EQ(list.m_features[0].frame_index, 1);
    EXPECT_EQ(list.m_features[0].count, 2);
    EXPECT_EQ(list.m_features[1].frame_index, 2);
    EXPECT_EQ(list.m_features[1].count, 5);
    EXPECT_EQ(console.text(), "");
}

TEST(RecordFile, MalformedLineIsReportedAndEveryGoodRecordKeepsItsFrame) {
    // 4000000000 is above the greatest int. In the last line every value parses, but x is already
    // the greatest int and the shrink adds part of the width to it.
    const char* bad_lines[] = {
        "5 30 3O 40 40 0.5 1",  // letter O for a zero
        "5 30 30 40 40 high 1",        "5 30 30 4000000000 40 0.5 1", "5 30 30 40 40 inf 1",
        "5 2147483647 30 40 40 0.5 1",  // the shrunk box leaves the int range
    };
    for (const char* bad : bad_lines) {
        SCOPED_TRACE(bad);
        TempWorkDir dir("det");
        write_file("c.det", std::string("3 10 10 40 40 0.9 2\n") + bad + "\n7 20 20 40 40 0.8 4\n");
        my_detection list;
        platform::ConsoleCapture console;
        // Unlike load_qelvo, a single fault makes the result 0, yet the good records before and
        // after it are in the list. A caller must not read 0 as an empty list.
        EXPECT_EQ(list.load_detection_text("c.det"), 0);
        EXPECT_NE(console.text().find("c.det:2:"), std::string::npos) << console.text();
        ASSERT_EQ(list.m_features.size(), 2u);
        EXPECT_EQ(list.m_features[0].frame_index, 3);
        EXPECT_EQ(list.m_features[1].frame_index, 7);
        EXPECT_EQ(list.m_features[1].count, 4);
    }
}

// Line ends are white space like any other, whatever ends them: records may
// run over lines or share one. A value that does not parse costs the rest of
// its line, never the frames of the records after it; a record cut short by
// the end of the file is reported.
TEST(RecordFile, RecordsAreReadAcrossLineEnds) {
    // `three` is what a file without faults gives; `first_and_last` is what remains when record 5
    // is spoilt, or when a record 9 is cut short at the end.
    const std::vector<int> three = {3, 5, 7};
    const std::vector<int> first_and_last = {3, 7};
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> frames;
        int bad_line;  // 0: every value read, no message
    };
    const Case cases[] = {
        {"records split over lines", "3 10 10\n40 40\n0.9 2 5 30\n30 40 40 0.5 1\n7 20 20 40 40 0.8\n4\n", three, 0},
        {"two records on a line", "3 10 10 40 40 0.9 2 5 30 30 40 40 0.5 1\n7 20 20 40 40 0.8 4", three, 0},
        {"lines ended by CR alone", "3 10 10 40 40 0.9 2\r5 30 30 40 40 0.5 1\r7 20 20 40 40 0.8 4\r", three, 0},
        {"CR, CRLF and LF mixed", "3 10 10 40 40 0.9 2\r\n5 30 30 40 40 0.5 1\r7 20 20 40 40 0.8 4\n", three, 0},
        {"bad value between CR-ended lines", "3 10 10 40 40 0.9 2\r5 30 30 40 40 x 1\r7 20 20 40 40 0.8 4\r",
         first_and_last, 2},
        {"bad value in a record split over lines", "3 10 10 40 40 0.9 2\n5 30 30\n40 40 0.5 1.5\n7 20 20 40 40 0.8 4\n",
         first_and_last, 3},
        {"bad value in the second record of a line", "3 10 10 40 40 0.9 2 5 30 z 40 40 0.5 1\n7 20 20 40 40 0.8 4\n",
         first_and_last, 1},
        {"box out of range inside a line", "3 10 10 40 40 0.9 2 5 2147483647 30 40 40 0.5 1 7 20 20 40 40 0.8 4\n",
         first_and_last, 1},
        {"last record with six values", "3 10 10 40 40 0.9 2\n7 20 20 40 40 0.8 4\n9 20 20 40 40 0.8\n", first_and_last,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir("det");
        write_file("c.det", c.text);
        my_detection list;
        platform::ConsoleCapture console;
        EXPECT_EQ(list.load_detection_text("c.det"), c.bad_line ? 0 : 1);
        std::vector<int> frames;
        for (const DetectionPoint& d : list.m_features) frames.push_back(d.frame_index);
        EXPECT_EQ(frames, c.frames);
        // Record 7 is the last one kept in every case, so one set of values fits them all. The
        // guard keeps back() away from an empty list, which the comparison of frames has already
        // reported.
        if (!list.m_features.empty()) {
            // The last record kept its own values, none taken from a neighbour.
            const DetectionPoint& last = list.m_features.back();
            EXPECT_EQ(last.box_before_shrink, cv::Rect(20, 20, 40, 40));
            EXPECT_FLOAT_EQ(last.score, 0.8f);
            EXPECT_EQ(last.count, 4);
        }
        if (c.bad_line)
            EXPECT_NE(console.text().find("c.det:" + std::to_string(c.bad_line) + ":"), std::string::npos)
                << console.text();
        else
            EXPECT_EQ(console.text(), "");
    }
}

TEST(RecordFile, EmptyOrMissingNameLeavesTheListAsItWas) {
    TempWorkDir dir("det");
    my_detection list;
    // One record already in the list shows that the old contents are given up only once a file
    // could be opened.
    list.m_features.push_back(DetectionPoint());
    platform::ConsoleCapture console;
    EXPECT_EQ(list.load_detection_text(""), 0);
    EXPECT_EQ(list.load_detection_text("missing.det"), 0);
    EXPECT_EQ(list.m_features.size(), 1u);
    EXPECT_NE(console.text().find("missing.det"), std::string::npos);
}

}  // namespace

// Anything but a regular file where a file is expected (a folder, a FIFO with
// no writer, a link to /dev/zero) reads as a missing file in every reader,
// with the same message naming the file: no stream exception, no wait for a
// writer, no endless read.
TEST(InputFiles, ANonRegularFileInPlaceOfAFileIsRefusedLikeAMissingFile) {
    TempWorkDir dir("det");
    for (const char* kind : {"folder", "FIFO", "link to /dev/zero"}) {
        SCOPED_TRACE(kind);
        // Frees the name of whatever the round before left there, since neither a folder, a FIFO
        // nor a link can be made over an existing entry.
        std::filesystem::remove_all("clip.det");
        // Declared outside the if so that the guard lives to the end of the round and can be asked
        // about waiting after all three readers have run. It stays null for the other two kinds.
        std::unique_ptr<testing_support::FifoGuard> fifo;
        if (std::string(kind) == "folder") std::filesystem::create_directory("clip.det");
        if (std::string(kind) == "FIFO") {
            fifo = std::make_unique<testing_support::FifoGuard>("clip.det");
            ASSERT_TRUE(fifo->made());
        }
        if (std::string(kind) == "link to /dev/zero") std::filesystem::create_symlink("/dev/zero", "clip.det");
        platform::ConsoleCapture console;
        CvDetection triples;
        EXPECT_EQ(triples.load_qelvo("clip.det"), 0);
        EXPECT_TRUE(triples.m_features.empty());
        my_detection records;
        EXPECT_EQ(records.load_detection_text("clip.det"), 0);
        EXPECT_TRUE(records.m_features.empty());
        CvGroundTrueDataSet truth;
        truth.m_file_name = "clip.det";
        EXPECT_EQ(truth.load(), 0);
        EXPECT_EQ(truth.count(), 0);
        if (fifo) {
            EXPECT_FALSE(fifo->unblocked()) << "a reader waited for a writer";
        }
        const std::string text = console.text();
        // The two detection readers share one message and the ground truth has its own. The file
        // name is searched from where the message starts, so a name printed before it does not
        // count.
        for (const char* message : {"cannot open detection file ", "cannot open ground-truth file "}) {
            const std::size_t at = text.find(message);
            ASSERT_NE(at, std::string::npos) << text;
            EXPECT_NE(text.find("clip.det", at), std::string::npos) << text;
        }
    }
}

// Every reader names a faulty file the same way, by the full path it read,
// whatever form the name was given in (".\name", "name"): a message of the
// ground truth and one of a detection file can be told apart only by the
// file they name.
TEST(InputFiles, MessagesNameTheFileByItsFullPathInEveryReader) {
    TempWorkDir dir("det");
    write_file("a.det", "1 1 1.0\nx 2 1.0\n");
    write_file("b.det", "3 10 10 40 40 0.9 2\nx 10 10 40 40 0.9 2\n");
    write_file("gt.dat", "1 1 10 10 1\nx 2 10 10 1\n");
    // Taken after the temporary folder is set up, because the bare names below have to resolve to
    // the files just written there.
    const std::filesystem::path here = std::filesystem::current_path();
    struct Case {
        const char* given;
        std::function<void(const std::string&)> read;
        std::string expected;  // the message's start
    };
    // Each existing file has a good first line and a second one starting with x, so the expected
    // start ends in ":2:". The ".\" of a given name must not show up in the message. Each function
    // makes its own reader, so nothing carries over between cases.
    const Case cases[] = {
        {".\\a.det", [](const std::string& n) { CvDetection().load_qelvo(n); }, (here / "a.det").string() + ":2: "},
        {"b.det", [](const std::string& n) { my_detection().load_detection_text(n); },
         (here / "b.det").string() + ":2: "},
        {".\\gt.dat",
         [](const std::string& n) {
             CvGroundTrueDataSet truth;
             truth.m_file_name = n;
             truth.load();
         },
         (here / "gt.dat").string() + ":2: "},
        {".\\none.det", [](const std::string& n) { CvDetection().load_qelvo(n); },
         "cannot open detection file " + (here / "none.det").string() + "\n"},
        {"none.det", [](const std::string& n) { my_detection().load_detection_text(n); },
         "cannot open detection file " + (here / "none.det").string() + "\n"},
        {".\\none.dat",
         [](const std::string& n) {
             CvGroundTrueDataSet truth;
             truth.m_file_name = n;
             truth.load();
         },
         "cannot open ground-truth file " + (here / "none.dat").string() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        platform::ConsoleCapture console;
        c.read(c.given);
        // Found at position 0 means the output begins with the expected text, so nothing may be
        // printed ahead of it. For the missing files the line break is part of that text, so the
        // line must end right after the path.
        EXPECT_EQ(console.text().rfind(c.expected, 0), 0u) << console.text();
    }
}
