// A recording made by the video writer (which reports no failed write of its
// own) is checked before it replaces the old file: output_file::commit_avi.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <opencv2/videoio.hpp>

#include "platform/console.h"
#include "platform/output_file.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A three-frame Motion-JPEG AVI from FFmpeg, as the program records.
std::string three_frame_avi() {
    const fs::path file = "made.avi";
    {
        cv::VideoWriter w(file.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                          cv::Size(64, 48), true);
        EXPECT_TRUE(w.isOpened());
        for (int n = 1; n <= 3; ++n) w.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40 * n)));
    }
    std::string bytes = testing_support::read_file(file);
    fs::remove(file);
    return bytes;
}

}  // namespace

// Whole recordings are committed; a cut one, one whose header counts other
// frames than were written, an empty file or another format are reported
// with the reason and leave the old file and no temporary file.
TEST(OutputFileAvi, OnlyAWholeRecordingOfTheWrittenFramesReplacesTheOldOne) {
    testing_support::TempWorkDir wd;
    const std::string avi = three_frame_avi();
    ASSERT_GT(avi.size(), 100u);
    struct Case {
        const char* what;
        std::string bytes;
        long frames;
        const char* reason;  // null: committed
    } cases[] = {
        {"whole", avi, 3, nullptr},
        {"last byte missing", avi.substr(0, avi.size() - 1), 3, "the video writer left it incomplete"},
        {"a chunk too many", avi + "RIFF", 3, "the video writer left it incomplete"},
        {"fewer frames than written", avi, 4, "the video writer kept 3 of its 4 frames"},
        {"empty", "", 0, "the video writer left it incomplete"},
        {"not an AVI", std::string(64, 'x'), 3, "the video writer left it incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::reset_lost_output();
        testing_support::write_file("result.avi", "old");
        platform::output_file out(fs::path("result.avi"));
        ASSERT_TRUE(out.open());
        const fs::path temp = out.temp_path();
        testing_support::write_file(temp, c.bytes);  // as the video writer leaves it
        platform::ConsoleCapture capture;
        EXPECT_EQ(out.commit_avi(c.frames), c.reason == nullptr);
        EXPECT_FALSE(fs::exists(temp));
        if (c.reason == nullptr) {
            EXPECT_TRUE(testing_support::read_file("result.avi") == c.bytes);
            EXPECT_EQ(capture.text(), "");
        } else {
            EXPECT_EQ(testing_support::read_file("result.avi"), "old");
            EXPECT_NE(capture.text().find(std::string("cannot write result.avi: ") + c.reason), std::string::npos)
                << capture.text();
            EXPECT_TRUE(platform::output_was_lost());
        }
    }
    platform::reset_lost_output();
}
