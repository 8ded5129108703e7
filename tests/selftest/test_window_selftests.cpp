// Window routines on the fake display: the engine-and-tools self-test, the
// Bezier demo, the image-generator and video-writer self-tests, and the
// developer tool runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "platform/output_file.h"
#include "platform/process.h"
#include "plot/CvPlot_Image.h"
#include "selftest/MyBezier.h"
#include "selftest/selftest.h"
#include "tests/selftest/selftest_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/video_check.h"
#include "tools/media_maker.h"
#include "ui/display.h"

using namespace selftest_testing;
using testing_support::TempWorkDir;
namespace fs = std::filesystem;

namespace {

// Counts how often an image was shown in that window; each match adds 1, and a window never shown
// gives 0.
int count_shown(const ui::FakeDisplay& d, const std::string& window) {
    int n = 0;
    for (const auto& s : d.shown()) n += s.window == window;
    return n;
}

}  // namespace

// Runs the routine once without and once with an ini file. Each pass has its own folder and
// display, so neither files nor recorded waits carry over to the next one.
TEST(EngineAndToolsSelfTest, PrintsKeysAndModuleStepsAndShowsTheFourTools) {
    for (const bool with_ini : {false, true}) {
        TempWorkDir dir("selftest");
        if (with_ini)
            testing_support::write_file(dir.path() / "ZELv1.ini",
                                        "[Setting]\ntest_int=5\ntest_string=abc\ntest_float=1.5\n");
        auto screen = std::make_shared<ui::FakeDisplay>();
        ui::DisplayOverride use(screen);
        const std::string text = capture(test_engine_and_tools);
        // Without the file each key falls back to its default, 7878 in one form or another; none
        // of the ini values equals its default, so a read that failed cannot pass for one that
        // worked.
        const std::string keys = with_ini ? "read_int = 5\nread_string = abc\nread_float = 1.5\n"
                                          : "read_int = 7878\nread_string = 7878...\nread_float = 78.78\n";
        // The match is at the very start of the output: nothing may be printed before the keys,
        // and the module steps must follow them in this order.
        EXPECT_TRUE(starts_with(text, keys + "图像处理1...\n图像处理2...\n辅助处理...\n绘制到目标图像...\n")) << text;
        EXPECT_NE(text.find("1234567890123456789\n\t1\t23\t4\nHello world\r\n"), std::string::npos);

        // The key waits: 500 ms after the first text, then one without limit.
        const std::vector<int> waits = screen->wait_delays();
        ASSERT_EQ(waits.size(), 2u);
        EXPECT_EQ(waits[0], 500);
        EXPECT_LE(waits[1], 0);

        EXPECT_GE(count_shown(*screen, "Diagnose Information"), 2);
        const cv::Mat chart = screen->last_image("Histogram Image");
        ASSERT_FALSE(chart.empty());
        EXPECT_EQ(chart.size(), cv::Size(410, 120));
        // Bin 20 (1.0 of the fixed 1.2) fills five sixths of the height: its
        // bar starts at row 20.
        const cv::Vec3b bar(100, 100, 255);
        // at() takes the row first. Five sixths of 120 rows are 100, which leaves 20 rows above
        // the bar; column 205 is half of the 410 columns. Row 19 is left unchecked, so one row of
        // rounding is tolerated.
        EXPECT_EQ(chart.at<cv::Vec3b>(20, 205), bar);
        EXPECT_NE(chart.at<cv::Vec3b>(18, 205), bar);

        // The plot data: ten lines of exp(-9 x^2), the first 1.
        std::vector<std::string> data;
        // The file name holds an instance number that depends on how many plot objects came
        // before, so the file is found by its extension.
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / "plot"))
            if (e.path().extension() == ".dat") data = lines_of(testing_support::read_file(e.path()));
        ASSERT_EQ(data.size(), 10u);
        EXPECT_EQ(data[0], "1");
        // 0.000682 is exp(-7.29), the curve at x = 0.9: ten points from 0 in steps of 0.1.
        EXPECT_NEAR(std::atof(data[9].c_str()), 0.000682, 1e-6);

        EXPECT_FALSE(screen->last_image("Integration Image").empty());
        if (!platform::find_program("gnuplot").empty()) {
            EXPECT_FALSE(screen->last_image("Scientific Visualization Image").empty());
        }
    }
}

// The self-test's plot data file is written as a new file renamed over its
// name: a link planted there is replaced and the file it points to keeps its
// bytes. A plot folder that is a link to another folder gets no data file: it
// is reported, naming the file.
TEST(EngineAndToolsSelfTest, ThePlotDataFileNeitherFollowsALinkNorLandsInALinkedFolder) {
    TempWorkDir dir("selftest");
    // The lost-output flag outlives a single test, so it is cleared here for the checks below and
    // again at the end for the tests that follow.
    platform::reset_lost_output();
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    testing_support::write_file(elsewhere / "victim.dat", "precious");
    fs::create_directories(dir.path() / "plot");
    // The name the self-test's plot object takes: the next instance's.
    const fs::path data = dir.path() / "plot" / ("plot_" + std::to_string(CvPlot_Image::next_instance) + "_0.dat");
    // The link has to be in place before the run, and under the exact name the run will use; with
    // any other name the test would pass without meeting the link.
    fs::create_symlink(elsewhere / "victim.dat", data);
    {
        auto screen = std::make_shared<ui::FakeDisplay>();
        ui::DisplayOverride use(screen);
        capture(test_engine_and_tools);
    }
    EXPECT_TRUE(testing_support::read_file(elsewhere / "victim.dat") == "precious")
        << "the file a link points to was written";
    // is_symlink looks at the name itself, not at its target. Together with the ten lines read
    // next, it shows that the link gave way to a complete file and was not just removed.
    EXPECT_FALSE(fs::is_symlink(data));
    EXPECT_EQ(lines_of(testing_support::read_file(data)).size(), 10u);
    EXPECT_FALSE(platform::output_was_lost());

    // The real folder has to go first, as a symlink cannot be created over an existing name.
    fs::remove_all(dir.path() / "plot");
    fs::create_directory_symlink(elsewhere, dir.path() / "plot");
    std::string text;
    {
        auto screen = std::make_shared<ui::FakeDisplay>();
        ui::DisplayOverride use(screen);
        text = capture(test_engine_and_tools);
    }
    // victim.dat was put there by the test itself, so it is the one .dat file allowed.
    for (const auto& e : fs::directory_iterator(elsewhere))
        EXPECT_FALSE(e.path().extension() == ".dat" && e.path().filename() != "victim.dat")
            << e.path() << " landed in the linked folder";
    // Only the start of the file name is compared, because the second run has moved on to another
    // instance number.
    EXPECT_NE(text.find("cannot write " + (dir.path() / "plot").string() + "/plot_"), std::string::npos) << text;
    EXPECT_TRUE(platform::output_was_lost());
    platform::reset_lost_output();
}

TEST(BezierDemo, DrawsTwentySegmentsFromP0ToP3UntilEscape) {
    auto screen = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride use(screen);
    // One frame per key: 'x' and -1 (no key) let the demo go on, Esc ends it. The frame shown
    // before Esc is read counts too, which makes three.
    screen->push_keys({'x', -1, 27});
    capture(bezier_demo);
    EXPECT_EQ(count_shown(*screen, MyBezier::kWindowName), 3);
    const cv::Mat image = screen->last_image(MyBezier::kWindowName);
    ASSERT_EQ(image.size(), cv::Size(800, 600));
    const cv::Vec3b curve(0, 255, 230);
    // Row comes before column, so the end point (500, 100) is read as at(100, 500).
    EXPECT_EQ(image.at<cv::Vec3b>(200, 200), curve);
    EXPECT_EQ(image.at<cv::Vec3b>(100, 500), curve);
    // With the control points set below, x is 200 + 300 t, so column 300 is reached at t = 1/3,
    // where y is 11060 / 27, about 410. Row 300 there is background.
    EXPECT_EQ(image.at<cv::Vec3b>(300, 300), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(screen->destroyed(), std::vector<std::string>({MyBezier::kWindowName}));

    // The curve itself: 20 segments from (200, 200) to (500, 100), no line
    // without segments.
    MyBezier b;
    b.m_points[0] = {200, 200};
    b.m_points[1] = {300, 500};
    b.m_points[2] = {400, 560};
    b.m_points[3] = {500, 100};
    EXPECT_EQ(b.curve_point(0.f), cv::Point(200, 200));
    EXPECT_EQ(b.curve_point(1.f), cv::Point(500, 100));
    cv::Mat blank(600, 800, CV_8UC3, cv::Scalar::all(0));
    b.m_segments = 0;
    b.draw_curve(blank);
    // countNonZero takes a single channel only, so the three colour channels are laid out as one.
    EXPECT_EQ(cv::countNonZero(blank.reshape(1)), 0);
    EXPECT_EQ(b.m_segment_index, -1);
}

TEST(ImageGeneratorSelfTest, RunsTheSceneUntilEscapeAndNamesMissingPictures) {
    for (const bool with_media : {true, false}) {
        TempWorkDir dir("selftest");
        if (with_media) {
            ASSERT_EQ(media::make_media(dir.path()), 0);
            // copy_file throws when the target exists, so this counts on make_media not writing
            // that name itself.
            std::filesystem::copy_file(dir.path() / "S3.bmp", dir.path() / "MOT_TARGET2.BMP");
        }
        auto screen = std::make_shared<ui::FakeDisplay>();
        ui::DisplayOverride use(screen);
        // Forty waits without a key, then Esc. Forty frames are expected, so the pass that gets
        // Esc must not show another one.
        std::vector<int> keys(40, -1);
        keys.push_back(27);
        for (int k : keys) screen->push_key(k);
        const std::string text = capture(test_image_generator);
        EXPECT_EQ(count_shown(*screen, "test_image_generator"), 40);
        EXPECT_EQ(screen->last_image("test_image_generator").size(), cv::Size(640, 480));
        // Comparing the two booleans checks both directions: the name is printed when the picture
        // is missing and not printed when it is there.
        EXPECT_EQ(text.find("MOT_BACK.JPG") != std::string::npos, !with_media) << text;
        EXPECT_EQ(text.find("MOT_TARGET2.BMP") != std::string::npos, !with_media) << text;
        EXPECT_EQ(screen->destroyed(), std::vector<std::string>({"test_image_generator"}));
    }
}

TEST(VideoWriterSelfTest, WritesSixtyFramesAndCountsWhateverHappensToTheFile) {
    std::string counter;
    for (int i = 1; i <= 60; ++i) counter += std::to_string(i) + "\n";
    for (const bool with_picture : {true, false}) {
        TempWorkDir dir("selftest");
        if (with_picture) {
            std::filesystem::create_directories(dir.path() / "temp");
            cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(10, 200, 30));
            ASSERT_TRUE(cv::imwrite((dir.path() / "temp" / "01.jpg").string(), picture));
        }
        const std::string text = capture(test_video_writer);
        const std::filesystem::path video = dir.path() / "sec1.avi";
        if (with_picture) {
            // With the picture the counter must be the whole output; without it a message about
            // the picture is printed as well, so there the counter is only searched for.
            EXPECT_EQ(text, counter);
            const testing_support::DecodedVideo clip = testing_support::decode_video(video);
            ASSERT_TRUE(clip.opened);
            // The count declared by the file and the count of frames really decoded are checked
            // separately, since either can be wrong alone.
            EXPECT_EQ(clip.declared_frames, 60);
            EXPECT_EQ(clip.frames, 60);
            EXPECT_EQ(clip.fourcc, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
            EXPECT_EQ(clip.decoder_text, "") << "every frame decodes without complaint";
        } else {
            EXPECT_NE(text.find("01.jpg"), std::string::npos);
            EXPECT_NE(text.find(counter), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(video));
        }
    }
}

// A link planted at "sec1.avi", to a file elsewhere or to nothing, is
// replaced by the clip: the file it points to keeps its bytes, a dangling
// link's target is not created.
TEST(VideoWriterSelfTest, ALinkAtTheClipNameIsReplacedNotFollowed) {
    TempWorkDir dir("selftest");
    platform::reset_lost_output();
    fs::create_directories(dir.path() / "temp");
    // The routine writes no clip without this picture, and the link would then never be put to the
    // test.
    ASSERT_TRUE(cv::imwrite((dir.path() / "temp" / "01.jpg").string(), cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(90))));
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    testing_support::write_file(elsewhere / "victim.avi", "precious");
    for (const char* target : {"victim.avi", "absent.avi"}) {
        SCOPED_TRACE(target);
        // On the first pass there is nothing to remove, which is no error; on the second this
        // clears the clip of the first, without which the link could not be created.
        fs::remove(dir.path() / "sec1.avi");
        fs::create_symlink(elsewhere / target, dir.path() / "sec1.avi");
        capture(test_video_writer);
        EXPECT_FALSE(fs::is_symlink(dir.path() / "sec1.avi"));
        EXPECT_EQ(testing_support::decode_video(dir.path() / "sec1.avi").frames, 60);
    }
    EXPECT_TRUE(testing_support::read_file(elsewhere / "victim.avi") == "precious")
        << "the file a link points to was written";
    EXPECT_FALSE(fs::exists(elsewhere / "absent.avi"));
    EXPECT_FALSE(platform::output_was_lost());
}

TEST(DevTools, RunsARoutineByNameAndRefusesUnknownNames) {
    const std::string exe = std::string(VEXO_BINARY_DIR) + "/tools/dev_tools";
    TempWorkDir dir("selftest");
    platform::ProcessOptions options;
    // The limit applies to each run, so a routine that hangs fails the test after 20 seconds
    // instead of blocking it.
    options.time_limit = std::chrono::milliseconds(20000);
    const platform::ProcessResult bad = platform::run_process({exe, "no-such-routine"}, options);
    // The status comes first: a crash or a timeout must not pass for the refusal that a non-zero
    // exit code stands for.
    ASSERT_EQ(bad.status, platform::ProcessResult::Status::Exited) << bad.error;
    EXPECT_NE(bad.exit_code, 0);
    const platform::ProcessResult none = platform::run_process({exe}, options);
    ASSERT_EQ(none.status, platform::ProcessResult::Status::Exited);
    EXPECT_NE(none.exit_code, 0);
    EXPECT_TRUE(platform::run_process({exe, "motion-object"}, options).ok());

    EXPECT_EQ(run_selftest_by_name("no-such-routine"), -1);
    const std::string usage = selftest_usage();
    // The names come from the routine table itself, so a routine added there is checked against
    // the usage text without a change here.
    for (const selftest_routine& r : selftest_routines()) EXPECT_NE(usage.find(r.name), std::string::npos);
}
