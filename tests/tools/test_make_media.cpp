/*
 * Checks the media generator both as a separate process and as a direct call to media::make_media.
 * Repeated runs must give byte-identical files, the sprites must have fixed sizes with a visible
 * body and a transparent margin, and the background must be textured and differ from the sprites.
 * A target folder that cannot be created must give a nonzero result both ways. Each test works in
 * its own TempWorkDir, and the image checks read files by bare name, so they rely on that folder
 * being the current directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "platform/process.h"
#include "tests/support/test_support.h"
#include "tools/media_maker.h"

namespace fs = std::filesystem;
using testing_support::read_file;

namespace {

const char* const kFiles[] = {"S1.bmp", "S2.bmp", "S3.bmp", "B1.bmp", "MOT_BACK.JPG"};

fs::path tool_path() { return testing_support::binary_dir() / "tools" / "make_media"; }

// Runs the tool (no shell); its exit code, -1 when it did not exit normally.
int run_tool(const fs::path& dir) {
    const platform::ProcessResult r = platform::run_process({tool_path().string(), dir.string()});
    return r.status == platform::ProcessResult::Status::Exited ? r.exit_code : -1;
}

}  // namespace

TEST(MakeMedia, TwoRunsOfTheToolWriteIdenticalFiles) {
    testing_support::TempWorkDir work("media");
    ASSERT_TRUE(fs::exists(tool_path())) << tool_path();
    ASSERT_EQ(run_tool(work.path() / "a"), 0);
    ASSERT_EQ(run_tool(work.path() / "b"), 0);
    ASSERT_EQ(media::make_media(work.path() / "c"), 0);
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const std::string a = read_file(work.path() / "a" / name);
        // Three equally empty files would pass the comparisons below, so content is required
        // first.
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, read_file(work.path() / "b" / name));
        EXPECT_EQ(a, read_file(work.path() / "c" / name));
    }
}

TEST(MakeMedia, SpritesHaveTheirSizesAndTransparentSurroundings) {
    testing_support::TempWorkDir work("media");
    ASSERT_EQ(media::make_media(work.path()), 0);
    struct Case {
        const char* name;
        int size;
    } cases[] = {{"S1.bmp", 15}, {"S2.bmp", 15}, {"B1.bmp", 20}, {"S3.bmp", 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat m = cv::imread(c.name, cv::IMREAD_COLOR);
        // imread returns an empty Mat when it cannot read a file; the size check stops the test
        // there, before any pixel is accessed.
        ASSERT_EQ(m.size(), cv::Size(c.size, c.size));
        // Each pixel goes into exactly one counter, so the two add up to size * size. For size 15
        // that is 225 pixels, of which more than 225 / 3 = 75 must be opaque.
        int opaque = 0, transparent = 0;
        for (int r = 0; r < m.rows; ++r)
            for (int col = 0; col < m.cols; ++col)
                (m.at<cv::Vec3b>(r, col) == media::kTransparent ? transparent : opaque)++;
        // A visible body with some transparent margin.
        EXPECT_GT(opaque, c.size * c.size / 3);
        EXPECT_GT(transparent, 0);
    }
}

TEST(MakeMedia, BackgroundIsTexturedAndNeverMatchesASpriteColour) {
    testing_support::TempWorkDir work("media");
    ASSERT_EQ(media::make_media(work.path()), 0);
    const cv::Mat back = cv::imread("MOT_BACK.JPG", cv::IMREAD_COLOR);
    ASSERT_EQ(back.size(), cv::Size(640, 480));
    cv::Scalar mean, stddev;
    cv::meanStdDev(back, mean, stddev);
    // imread delivers channels in BGR order, so index 1 is the spread of green.
    EXPECT_GT(stddev[1], 5.0) << "textured, not flat";
    // The background carries no pixel of any sprite's opaque colours, so an
    // object never melts into it pixel for pixel.
    for (const char* name : {"S1.bmp", "S2.bmp", "S3.bmp", "B1.bmp"}) {
        // The largest sprite is 24 pixels wide, so the compared background area ends at row 183
        // and column 283, well inside 640 x 480.
        const cv::Mat s = cv::imread(name, cv::IMREAD_COLOR);
        int equal = 0, opaque = 0;
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.cols; ++c) {
                const cv::Vec3b p = s.at<cv::Vec3b>(r, c);
                if (p == media::kTransparent) continue;
                ++opaque;
                // Compared with the background under the sprite at the scene's centre.
                if (p == back.at<cv::Vec3b>(160 + r, 260 + c)) ++equal;
            }
        EXPECT_EQ(equal, 0) << name;
        // Without an opaque pixel the count of equal ones would be 0 for free, for example with an
        // unreadable sprite whose loops never run.
        EXPECT_GT(opaque, 0) << name;
    }
}

TEST(MakeMedia, UnwritableFolderFails) {
    testing_support::TempWorkDir work("media");
    // A regular file stands where a parent directory is needed, so the folder blocker/sub cannot
    // be created.
    testing_support::write_file("blocker", "x");
    EXPECT_NE(media::make_media(work.path() / "blocker" / "sub"), 0);
    EXPECT_NE(run_tool(work.path() / "blocker" / "sub"), 0);
}
