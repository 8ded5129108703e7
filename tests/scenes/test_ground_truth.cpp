// Ground-truth set: file reading and writing, numbering of new marks, and the
// walks over the current frame's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "tests/support/test_support.h"

using testing_support::read_file;
using testing_support::TempWorkDir;
using testing_support::write_file;

namespace {

GroundTruePoint mark(int id, int frame, int x, int y, int object) {
    GroundTruePoint p;
    p.id = id;
    p.frame_index = frame;
    p.x = x;
    p.y = y;
    p.object_id = object;
    return p;
}

bool same(const GroundTruePoint& a, const GroundTruePoint& b) {
    return a.id == b.id && a.frame_index == b.frame_index && a.spare == b.spare && a.x == b.x && a.y == b.y &&
           a.object_id == b.object_id;
}

// Each record as its line in the file: "id frame x y object".
std::vector<std::string> records_of(const CvGroundTrueDataSet& set) {
    std::vector<std::string> lines;
    for (const GroundTruePoint& p : set.m_points)
        lines.push_back(std::to_string(p.id) + " " + std::to_string(p.frame_index) + " " + std::to_string(p.x) + " " +
                        std::to_string(p.y) + " " + std::to_string(p.object_id));
    return lines;
}

// Names in the working folder, sorted.
std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<int> ids_of(const CvGroundTrueDataSet& set) {
    std::vector<int> ids;
    for (const GroundTruePoint& p : set.m_points) ids.push_back(p.id);
    return ids;
}

// Ids of a frame walk started with begin_subset(frame) and read with get_next.
std::vector<int> walk_frame(CvGroundTrueDataSet& set, int frame) {
    std::vector<int> ids;
    set.begin_subset(frame);
    while (GroundTruePoint* p = set.get_next()) ids.push_back(p->id);
    return ids;
}

TEST(GroundTruth, LoadReadsEveryRecordAndCountsOnFromTheLargestId) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<int> ids;
        int next_id;
    };
    const Case cases[] = {
        {"three records", "1 5 120 80 3\n2 5 200 90 4\n3 6 121 82 3\n", {1, 2, 3}, 4},
        {"ids out of order", "3 1 0 0 1\n7 1 0 0 2\n5 2 0 0 1\n", {3, 7, 5}, 8},
        {"records numbered 0 are kept too", "0 1 0 0 1\n0 1 0 0 2\n4 2 0 0 1\n0 3 0 0 1\n", {0, 0, 4, 0}, 5},
        {"only records numbered 0", "0 1 0 0 1\n0 2 0 0 1\n", {0, 0}, 1},
        {"any white space, CRLF, blank lines", "1\t5  120 80 3\r\n\r\n2 5 200\t90 4", {1, 2}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir("gt");
        write_file("ground_true.dat", c.text);
        CvGroundTrueDataSet set;
        platform::ConsoleCapture console;
        EXPECT_EQ(set.load(), 1);
        EXPECT_EQ(ids_of(set), c.ids);
        EXPECT_EQ(set.m_next_id, c.next_id);
        for (const GroundTruePoint& p : set.m_points) EXPECT_EQ(p.spare, 0);
        EXPECT_EQ(console.text(), "");
    }
    TempWorkDir dir("gt");
    write_file("clip03.dat", "1 5 120 80 3\n");
    CvGroundTrueDataSet set;
    set.m_file_name = ".\\clip03.dat";
    ASSERT_EQ(set.load(), 1);
    EXPECT_TRUE(same(set.m_points[0], mark(1, 5, 120, 80, 3)));
}

TEST(GroundTruth, MalformedFilesLoseNoGoodRecordAndCrashNothing) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> ids;  // records kept; empty: the set stays as it was
        int bad_line;          // 0: no complaint expected
    };
    const Case cases[] = {
        {"truncated last line", "1 5 120 80 3\n2 5 200 90 4\n3 6 121", {1, 2}, 3},
        {"letters", "1 5 120 80 3\n2 5 x 90 4\n3 6 121 82 3\n", {1, 3}, 2},
        {"negative frame", "1 -5 120 80 3\n2 5 200 90 4\n", {2}, 1},
        {"negative id", "-1 5 120 80 3\n2 5 200 90 4\n", {2}, 1},
        {"huge number", "1 5 120 80 3\n2 5 99999999999 90 4\n", {1}, 2},
        {"id with no successor", "1 5 120 80 3\n2147483647 5 0 0 1\n", {1}, 2},
        {"only bad lines", "a b c d e\n", {}, 1},
        {"empty file", "", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir("gt");
        write_file("gt.dat", c.text);
        CvGroundTrueDataSet set;
        set.m_file_name = "gt.dat";
        set.m_frame_index = 0;
        set.add(mark(0, 0, 1, 1, 99));  // what the set held before
        platform::ConsoleCapture console;
        const int result = set.load();
        if (c.ids.empty()) {
            ASSERT_EQ(set.count(), 1);
            EXPECT_EQ(set.m_points[0].object_id, 99);
            EXPECT_EQ(set.m_next_id, 2);
        } else {
            EXPECT_EQ(ids_of(set), c.ids);
            EXPECT_EQ(set.m_next_id, c.ids.back() + 1);
        }
        if (c.bad_line) {
            EXPECT_EQ(result, 0);
            EXPECT_NE(console.text().find("gt.dat:" + std::to_string(c.bad_line) + ":"), std::string::npos)
                << console.text();
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(console.text(), "");
        }
    }
}

// The file is a stream of values: line ends are white space, whatever ends
// them, so records may run over lines or share one. A value that is not an
// integer costs the rest of its line, never the records after it.
TEST(GroundTruth, RecordsAreReadAcrossLineEnds) {
    const std::vector<std::string> three = {"1 5 120 80 3", "2 5 200 90 4", "3 6 121 82 3"};
    const std::vector<std::string> first_and_last = {"1 5 120 80 3", "3 6 121 82 3"};
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> records;
        int bad_line;  // 0: every value read, no message
    };
    const Case cases[] = {
        {"records split over lines", "1 5\n120\n80 3 2\n5 200 90\n4\n3 6 121 82 3", three, 0},
        {"two records on a line", "1 5 120 80 3 2 5 200 90 4\n3 6 121 82 3\n", three, 0},
        {"lines ended by CR alone", "1 5 120 80 3\r2 5 200 90 4\r3 6 121 82 3\r", three, 0},
        {"CR, CRLF and LF mixed", "1 5 120 80 3\r\n2 5 200 90 4\r3 6 121 82 3\n", three, 0},
        {"bad value between CR-ended lines", "1 5 120 80 3\r2 5 x 90 4\r3 6 121 82 3\r", first_and_last, 2},
        {"bad value in a record split over lines", "1 5 120 80 3\n2 5\n200 y 4\n3 6 121 82 3\n", first_and_last, 3},
        {"bad value in the second record of a line", "1 5 120 80 3 2 5 z 90 4\n3 6 121 82 3\n", first_and_last, 1},
        {"refused record inside a line", "1 5 120 80 3 2 -5 200 90 4 3 6 121 82 3\n", first_and_last, 1},
        {"record cut short by the end of the file", "1 5 120 80 3\n3 6 121 82 3 4\n7\n", first_and_last, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir("gt");
        write_file("gt.dat", c.text);
        CvGroundTrueDataSet set;
        set.m_file_name = "gt.dat";
        platform::ConsoleCapture console;
        EXPECT_EQ(set.load(), c.bad_line ? 0 : 1);
        EXPECT_EQ(records_of(set), c.records);
        EXPECT_EQ(set.m_next_id, 4);
        if (c.bad_line)
            EXPECT_NE(console.text().find("gt.dat:" + std::to_string(c.bad_line) + ":"), std::string::npos)
                << console.text();
        else
            EXPECT_EQ(console.text(), "");
    }
}

TEST(GroundTruth, SaveAndLoadReproduceTheRecordsExactly) {
    TempWorkDir dir("gt");
    CvGroundTrueDataSet set;
    set.m_points = {mark(1, 5, 120, 80, 3), mark(9, 0, -4, 0, -1), mark(3, 2000000, INT_MAX, INT_MIN, 0)};
    set.m_points[0].spare = 17;  // not part of the file
    ASSERT_EQ(set.save(), 1);
    EXPECT_EQ(read_file("ground_true.dat"), "1 5 120 80 3\n9 0 -4 0 -1\n3 2000000 2147483647 -2147483648 0\n");
    EXPECT_EQ(folder_names(), std::vector<std::string>({"ground_true.dat"}));  // no temporary file left

    CvGroundTrueDataSet again;
    ASSERT_EQ(again.load(), 1);
    ASSERT_EQ(again.count(), 3);
    set.m_points[0].spare = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(again.m_points[i], set.m_points[i])) << i;
    EXPECT_EQ(again.m_next_id, 10);

    // An empty set writes an empty file.
    CvGroundTrueDataSet empty;
    ASSERT_EQ(empty.save(), 1);
    EXPECT_EQ(read_file("ground_true.dat"), "");
}

TEST(GroundTruth, FailedSaveReportsFailureAndLeavesTheOldFileWhole) {
    TempWorkDir dir("gt");
    CvGroundTrueDataSet set;
    set.m_points = {mark(2, 6, 1, 1, 1)};
    platform::reset_lost_output();
    platform::ConsoleCapture console;
    // The temporary file cannot be made: its folder does not exist.
    set.m_file_name = "missing\\gt.dat";
    EXPECT_EQ(set.save(), 0);
    EXPECT_NE(console.text().find("cannot write " + platform::resolve_path("missing\\gt.dat").string() +
                                  ": No such file or directory"),
              std::string::npos)
        << console.text();
    EXPECT_FALSE(std::filesystem::exists("missing"));
    EXPECT_TRUE(platform::output_was_lost()) << "a run that saves no ground truth says so in its exit code";

    // The file cannot be replaced: a folder has its name.
    std::filesystem::create_directory("folder.dat");
    set.m_file_name = "folder.dat";
    EXPECT_EQ(set.save(), 0);
    EXPECT_NE(console.text().find("cannot write " + platform::resolve_path("folder.dat").string() + ": "),
              std::string::npos)
        << console.text();
    EXPECT_TRUE(std::filesystem::is_directory("folder.dat"));
    EXPECT_TRUE(std::filesystem::is_empty("folder.dat"));
    EXPECT_EQ(folder_names(), std::vector<std::string>({"folder.dat"}));  // the temporary file is gone

    set.m_file_name.clear();
    EXPECT_EQ(set.save(), 0);
    EXPECT_EQ(set.load(), 0);
    EXPECT_EQ(set.count(), 1);
    platform::reset_lost_output();
}

// Names planted where a fixed temporary name would be, a symbolic link to a
// file outside the folder and a folder, are never written through: the save
// makes its own new file and leaves them as they are.
TEST(GroundTruth, SaveNeverWritesThroughAPlantedTemporaryName) {
    TempWorkDir dir("gt");
    namespace fs = std::filesystem;
    fs::create_directory("outside");
    write_file("outside/victim.txt", "keep me\n");
    write_file("gt.dat", "1 5 120 80 3\n");
    fs::create_symlink(fs::absolute("outside/victim.txt"), "gt.dat.tmp");
    fs::create_symlink(fs::absolute("outside/none.txt"), "gt.dat.tmp.0");  // dangling
    fs::create_directory("other.dat.tmp");
    const std::vector<std::string> before = folder_names();

    CvGroundTrueDataSet set;
    set.m_file_name = ".\\gt.dat";
    set.m_points = {mark(2, 6, 7, 8, 9)};
    ASSERT_EQ(set.save(), 1);
    set.m_file_name = "other.dat";
    ASSERT_EQ(set.save(), 1);

    EXPECT_EQ(read_file("outside/victim.txt"), "keep me\n");
    EXPECT_FALSE(fs::exists("outside/none.txt"));
    EXPECT_TRUE(fs::is_symlink("gt.dat.tmp"));
    EXPECT_TRUE(fs::is_symlink("gt.dat.tmp.0"));
    EXPECT_TRUE(fs::is_empty("other.dat.tmp"));
    EXPECT_FALSE(fs::is_symlink("gt.dat"));
    EXPECT_EQ(read_file("gt.dat"), "2 6 7 8 9\n");
    EXPECT_EQ(read_file("other.dat"), "2 6 7 8 9\n");
    std::vector<std::string> expected = before;
    expected.push_back("other.dat");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(), expected);  // nothing else was left behind
}

// Ids go up to INT_MAX - 1, the largest the reader takes back: a mark that
// would need a larger id is refused before anything changes, instead of
// wrapping to negative ids that the next load would drop.
TEST(GroundTruth, AddRefusesAnIdTheFileCouldNotHold) {
    TempWorkDir dir("gt");
    write_file("gt.dat", "2147483646 3 10 10 1\n");
    CvGroundTrueDataSet set;
    set.m_file_name = "gt.dat";
    ASSERT_EQ(set.load(), 1);
    ASSERT_EQ(set.m_next_id, INT_MAX);
    set.m_frame_index = 4;
    platform::ConsoleCapture console;
    EXPECT_EQ(set.add(mark(0, 0, 20, 20, 2)), 0);
    EXPECT_EQ(set.add(mark(0, 0, 30, 30, 3)), 0);
    EXPECT_NE(console.text().find("gt.dat"), std::string::npos) << console.text();
    EXPECT_EQ(set.count(), 1);
    EXPECT_EQ(set.m_next_id, INT_MAX);
    EXPECT_EQ(set.m_saved, 1);
    ASSERT_EQ(set.save(), 1);
    CvGroundTrueDataSet again;
    again.m_file_name = "gt.dat";
    EXPECT_EQ(again.load(), 1);
    EXPECT_EQ(records_of(again), std::vector<std::string>({"2147483646 3 10 10 1"}));

    // One id below the limit is still given out.
    CvGroundTrueDataSet last;
    last.m_next_id = INT_MAX - 1;
    last.m_frame_index = 1;
    EXPECT_EQ(last.add(mark(0, 0, 1, 1, 1)), INT_MAX - 1);
    EXPECT_EQ(last.add(mark(0, 0, 1, 1, 1)), 0);
    EXPECT_EQ(last.count(), 1);
}

TEST(GroundTruth, AddNumbersMarksOnlyOnceAFrameHasBegun) {
    CvGroundTrueDataSet set;
    GroundTruePoint p = mark(55, 66, 300, 40, 2);
    p.spare = 8;
    EXPECT_EQ(set.add(p), 0);
    EXPECT_EQ(set.count(), 0);

    set.m_frame_index = 12;
    EXPECT_EQ(set.add(p), 1);
    EXPECT_EQ(set.add(p), 2);
    ASSERT_EQ(set.count(), 2);
    EXPECT_TRUE(same(set.m_points[0], [&] {
        GroundTruePoint e = mark(1, 12, 300, 40, 2);
        e.spare = 8;
        return e;
    }()));

    GroundTruePoint moved = mark(0, 0, 5, 6, 7);
    EXPECT_EQ(set.update_by_id(2, moved), 1);
    EXPECT_TRUE(same(set.m_points[1], mark(2, 12, 5, 6, 7)));
    EXPECT_EQ(set.update_by_id(3, moved), 0);

    set.clear();
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.add(p), 3);
}

TEST(GroundTruth, FrameWalkGivesTheRunStartingAtTheFramesFirstRecord) {
    CvGroundTrueDataSet set;
    set.m_points = {mark(1, 2, 0, 0, 1), mark(2, 1, 0, 0, 1), mark(3, 2, 0, 0, 2), mark(4, 1, 0, 0, 2)};

    // Unsorted, the walk stops at the first record of another frame.
    EXPECT_EQ(walk_frame(set, 2), std::vector<int>({1}));
    EXPECT_EQ(walk_frame(set, 1), std::vector<int>({2}));

    set.sort_by_frame();
    EXPECT_EQ(ids_of(set), std::vector<int>({2, 4, 1, 3}));
    EXPECT_EQ(walk_frame(set, 2), std::vector<int>({1, 3}));
    EXPECT_EQ(set.m_frame_index, 2);
    EXPECT_EQ(walk_frame(set, 7), std::vector<int>());

    // The walk that returns the current frame's first record at once.
    set.m_frame_index = 1;
    std::vector<int> ids;
    for (GroundTruePoint* p = set.begin_subset(); p; p = set.next_in_subset()) ids.push_back(p->id);
    EXPECT_EQ(ids, std::vector<int>({2, 4}));
    EXPECT_EQ(set.next_in_subset(), nullptr);

    // Walk records are the set's own: the scoring writes into them.
    set.begin_subset()->spare = 42;
    EXPECT_EQ(set.m_points[0].spare, 42);

    // The whole-list walk.
    ids.clear();
    set.begin();
    while (GroundTruePoint* p = set.get_next()) ids.push_back(p->id);
    EXPECT_EQ(ids, std::vector<int>({2, 4, 1, 3}));
    EXPECT_EQ(set.get_next(), nullptr);

    // Before any frame there is nothing to walk.
    CvGroundTrueDataSet fresh;
    fresh.m_points = set.m_points;
    EXPECT_EQ(fresh.begin_subset(), nullptr);
    fresh.begin_subset(-1);
    EXPECT_EQ(fresh.get_next(), nullptr);
    EXPECT_EQ(fresh.m_frame_index, -1);
}

}  // namespace
