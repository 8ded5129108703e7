// Ground-truth set: file reading and writing, numbering of new marks, and the
// walks over the current frame's records.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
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
        {"truncated line in the middle", "1 5 120 80 3\n2 5 200\n3 6 121 82 3\n", {1, 3}, 2},
        {"six values on a line", "1 5 120 80 3 9\n2 5 200 90 4\n", {2}, 1},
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

TEST(GroundTruth, SaveAndLoadReproduceTheRecordsExactly) {
    TempWorkDir dir("gt");
    CvGroundTrueDataSet set;
    set.m_points = {mark(1, 5, 120, 80, 3), mark(9, 0, -4, 0, -1), mark(3, 2000000, INT_MAX, INT_MIN, 0)};
    set.m_points[0].spare = 17;  // not part of the file
    ASSERT_EQ(set.save(), 1);
    EXPECT_EQ(read_file("ground_true.dat"),
              "1 5 120 80 3\n9 0 -4 0 -1\n3 2000000 2147483647 -2147483648 0\n");
    EXPECT_FALSE(std::filesystem::exists("ground_true.dat.tmp"));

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
    write_file("gt.dat", "1 5 120 80 3\n");
    // The temporary file cannot be made: a folder stands in its place.
    std::filesystem::create_directory("gt.dat.tmp");
    CvGroundTrueDataSet set;
    set.m_file_name = "gt.dat";
    set.m_points = {mark(2, 6, 1, 1, 1)};
    platform::ConsoleCapture console;
    EXPECT_EQ(set.save(), 0);
    EXPECT_EQ(read_file("gt.dat"), "1 5 120 80 3\n");
    EXPECT_NE(console.text().find("gt.dat"), std::string::npos);

    // The file cannot be replaced: a folder has its name.
    std::filesystem::create_directory("folder.dat");
    set.m_file_name = "folder.dat";
    EXPECT_EQ(set.save(), 0);
    EXPECT_TRUE(std::filesystem::is_directory("folder.dat"));
    EXPECT_FALSE(std::filesystem::exists("folder.dat.tmp"));

    set.m_file_name.clear();
    EXPECT_EQ(set.save(), 0);
    EXPECT_EQ(set.load(), 0);
    EXPECT_EQ(set.count(), 1);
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
