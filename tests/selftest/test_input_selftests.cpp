// The detection-loader and ground-truth self-tests on small fixtures.
#include <gtest/gtest.h>

#include <filesystem>

#include "selftest/selftest.h"
#include "tests/selftest/selftest_test_support.h"
#include "tests/support/test_support.h"

using namespace selftest_testing;
using testing_support::TempWorkDir;

// The routine takes no path and finds detections.txt in the working folder, so each case gets a
// folder of its own and no file is left over from the one before.
TEST(DetectionLoaderSelfTest, PrintsTheShrunkCornersOfFrameOne) {
    // Records are triples, and one line holds one frame. The printed corner moves in with the
    // third number: by (12,5) at 2.0, but by (6,2) at 1.0. The line "7 7 1" belongs to the second
    // frame and must not appear.
    struct Case {
        const char* file;  // null: no file
        const char* printed;
        bool names_file;
    } const cases[] = {
        {"100 50 2.0\n", "(112,55) ", false},
        {"100 50 2.0 10 20 1.0\n7 7 1\n", "(112,55) (16,22) ", false},
        {"\n100 50 2.0\n", "", false},  // frame 1 has no records
        {nullptr, "", true},
    };
    for (const Case& c : cases) {
        TempWorkDir dir("selftest");
        if (c.file) testing_support::write_file(dir.path() / "detections.txt", c.file);
        const std::string text = capture(test_detection_loader);
        if (c.names_file) {
            EXPECT_NE(text.find("detections.txt"), std::string::npos) << text;
        } else {
            // Full equality, so any extra output fails too. The file text may be null, and
            // streaming a null char pointer is undefined, hence the substitute.
            EXPECT_EQ(text, c.printed) << (c.file ? c.file : "(none)");
        }
    }
}

namespace {

// Records come out by frame, and those of one frame keep their order: id=3 in frame 2 moves ahead
// of 1 and 2. Ids 4 and 5 join after the reload. A frame without records prints its heading alone.
const char* const kGroundTruthListing =
    "Ok! empty dataset.\n"
    "id=1 frame_index=3 x=11 y=11\n"
    "id=2 frame_index=3 x=12 y=12\n"
    "id=3 frame_index=2 x=13 y=13\n"
    "\n"
    "Ok! not begin.\n"
    "id=3 frame_index=2 x=13 y=13\n"
    "id=1 frame_index=3 x=11 y=11\n"
    "id=2 frame_index=3 x=12 y=12\n"
    "\n遍历前的数据列表：\n"
    "id=3 frame_index=2 x=13 y=13\n"
    "id=1 frame_index=3 x=11 y=11\n"
    "id=2 frame_index=3 x=12 y=12\n"
    "id=4 frame_index=3 x=14 y=14\n"
    "id=5 frame_index=4 x=15 y=15\n"
    "\n ----------------------------------------- \n子集遍历 frame_index=0\n"
    "\n ----------------------------------------- \n子集遍历 frame_index=1\n"
    "\n ----------------------------------------- \n子集遍历 frame_index=2\n"
    "id=3 frame_index=2 x=13 y=13\n"
    "\n ----------------------------------------- \n子集遍历 frame_index=3\n"
    "id=1 frame_index=3 x=11 y=11\n"
    "id=2 frame_index=3 x=12 y=12\n"
    "id=4 frame_index=3 x=14 y=14\n"
    "\n ----------------------------------------- \n子集遍历 frame_index=4\n"
    "id=5 frame_index=4 x=15 y=15\n"
    "\n ----------------------------------------- \n子集遍历 frame_index=5\n"
    "\n ----------------------------------------- \n子集遍历 frame_index=6\n";

}  // namespace

TEST(GroundTruthSelfTest, ListsEveryStageAndLeavesTheSortedFile) {
    TempWorkDir dir("selftest");
    for (int run = 0; run < 2; ++run) {  // a second run rewrites the file before reading it
        EXPECT_EQ(capture(test_ground_truth_set), kGroundTruthListing) << "run " << run;
        // The file holds ids 1 to 3 only, already in frame order; the first four numbers are id,
        // frame, x and y.
        EXPECT_EQ(testing_support::read_file(dir.path() / "ground_true.dat"),
                  "3 2 13 13 1\n1 3 11 11 1\n2 3 12 12 1\n");
    }
}

TEST(GroundTruthSelfTest, AnUnwritableFileIsReportedAndOnlyTheLateRecordsRemain) {
    TempWorkDir dir("selftest");
    // A folder in the file's place: neither save nor load can use it.
    std::filesystem::create_directory(dir.path() / "ground_true.dat");
    const std::string text = capture(test_ground_truth_set);
    EXPECT_NE(text.find("ground_true.dat"), std::string::npos);
    // The first listing prints id=3 before any file is used, so only the text from this heading on
    // can show what was lost. If the heading is absent, substr throws and the test fails.
    const std::string tail = text.substr(text.find("遍历前的数据列表："));
    // The space after the 3 keeps longer ids from matching.
    EXPECT_EQ(tail.find("id=3 "), std::string::npos);
    // Records 4 and 5 are added after the load, so they do not depend on the file.
    EXPECT_NE(tail.find("id=4 frame_index=3 x=14 y=14"), std::string::npos);
    EXPECT_NE(tail.find("id=5 frame_index=4 x=15 y=15"), std::string::npos);
}
