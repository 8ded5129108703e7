// Window with a frame source, driven by a Motion-JPEG clip the test writes
// itself (frame n is uniformly grey 8 n): opening, play and pause, seek keys,
// the end of the clip, failed opens, still pictures, screenshots, recording
// (with planted links and a full disk) and the worker-thread player.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/console.h"
#include "platform/output_file.h"
#include "tests/support/output_checks.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_support.h"
#include "tests/support/video_check.h"
#include "ui/CVWinEx.h"
#include "ui/display.h"

namespace fs = std::filesystem;
using testing_support::LostOutputReset;
using testing_support::temporary_leftovers;

namespace {

constexpr int kFrames = 30;
const cv::Size kSize(64, 48);

void write_clip(const fs::path& file, int frames) {
    cv::VideoWriter w(file.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, kSize,
                      true);
    ASSERT_TRUE(w.isOpened());
    for (int n = 1; n <= frames; ++n) w.write(cv::Mat(kSize, CV_8UC3, cv::Scalar::all(8 * n)));
}

// Grey level of a delivered frame, as a frame number.
int frame_of(const cv::Mat* frame) {
    if (!frame || frame->empty()) return -1;
    return cvRound(cv::mean(*frame)[0] / 8.0);
}

class FrameSourceTest : public ::testing::Test {
protected:
    void SetUp() override { write_clip(dir.path() / "clip.avi", kFrames); }

    // Opens the clip, plays up to frame n and pauses there.
    void open_at(CVWinEx& w, int n) {
        ASSERT_EQ(w.alloc_source("clip.avi", 0), 1);
        w.play = 1;
        for (int i = 0; i < n; ++i) w.get_frame();
        w.play = 0;
        ASSERT_EQ(w.frame_number, n);
    }

    void press(CVWinEx& w, const std::string& keys) {
        for (char k : keys) {
            fake->push_key(static_cast<unsigned char>(k));
            EXPECT_EQ(w.wait_key(1), static_cast<unsigned char>(k)) << "every key is handed back";
        }
    }

    testing_support::TempWorkDir dir{"ui_frames"};
    std::shared_ptr<ui::FakeDisplay> fake = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride use_fake{fake};
};

TEST_F(FrameSourceTest, PausedClipDeliversNothingUntilPlayed) {
    CVWinEx w;
    ASSERT_EQ(w.alloc_source("clip.avi", 0), 1);
    EXPECT_EQ(w.source_type, CVWinEx::kVideo);
    EXPECT_EQ(w.sourceName, (dir.path() / "clip.avi").string());
    EXPECT_EQ(w.frame_count(), kFrames);
    int is_new = -1;
    EXPECT_EQ(w.get_frame(&is_new), nullptr);
    EXPECT_EQ(is_new, 0);
    EXPECT_EQ(w.frame_number, 0);

    w.play = 1;
    cv::Mat* f = w.get_frame(&is_new);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(is_new, 1);
    EXPECT_EQ(w.frame_number, 1);
    EXPECT_EQ(frame_of(f), 1);
    EXPECT_EQ(f->size(), kSize);
    f = w.get_frame(&is_new);
    EXPECT_EQ(is_new, 1);
    EXPECT_EQ(frame_of(f), 2);

    // Paused without a seek: the same frame, not new.
    w.play = 0;
    f = w.get_frame(&is_new);
    EXPECT_EQ(is_new, 0);
    EXPECT_EQ(frame_of(f), 2);
}

TEST_F(FrameSourceTest, SeekKeysWhilePausedAddUpAndAreClampedToTheClip) {
    struct Case {
        const char* keys;
        int expected;
    };
    const Case cases[] = {
        {"...", 13}, {",", 9}, {">><", 11}, {"]", 30},   // 60 is past the end
        {"[", 1},    {"{", 1}, {"}", 30},   {".,", 10},  // nothing pending: no read
    };
    for (const Case& c : cases) {
        CVWinEx w;
        open_at(w, 10);
        press(w, c.keys);
        int is_new = -1;
        cv::Mat* f = w.get_frame(&is_new);
        EXPECT_EQ(frame_of(f), c.expected) << c.keys;
        EXPECT_EQ(w.frame_number, c.expected) << c.keys;
        EXPECT_EQ(is_new, c.expected != 10 ? 1 : 0) << c.keys;
        EXPECT_EQ(w.seek_relative, 0) << c.keys;
    }
}

TEST_F(FrameSourceTest, SeekKeysAreIgnoredWhilePlayingAndSpaceToggles) {
    CVWinEx w;
    open_at(w, 10);
    press(w, " ");
    EXPECT_EQ(w.play, 1);
    press(w, ".}]>");
    EXPECT_EQ(w.seek_relative, 0);
    EXPECT_EQ(frame_of(w.get_frame()), 11);
    press(w, " ");
    EXPECT_EQ(w.play, 0);

    // Absolute seek while paused.
    w.set_seek_position(25);
    w.set_seek_position(0);  // ignored
    EXPECT_EQ(frame_of(w.get_frame()), 25);
    w.set_seek_position(500);
    EXPECT_EQ(frame_of(w.get_frame()), 30);
}

TEST_F(FrameSourceTest, EndOfClipKeepsTheLastFrameWithoutNewFlag) {
    CVWinEx w;
    ASSERT_EQ(w.alloc_source("clip.avi", 0), 1);
    w.play = 1;
    int is_new = 0, delivered = 0;
    while (w.get_frame(&is_new) && is_new) ++delivered;
    EXPECT_EQ(delivered, kFrames);
    for (int i = 0; i < 3; ++i) {
        cv::Mat* f = w.get_frame(&is_new);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(is_new, 0);
        EXPECT_EQ(frame_of(f), kFrames);
    }
    EXPECT_EQ(w.frame_number, kFrames);
    // Paused on the last frame, a step forward stays there.
    w.play = 0;
    press(w, ".");
    EXPECT_EQ(frame_of(w.get_frame(&is_new)), kFrames);
    EXPECT_EQ(is_new, 0);
    press(w, ",");
    EXPECT_EQ(frame_of(w.get_frame(&is_new)), kFrames - 1);
    EXPECT_EQ(is_new, 1);
}

TEST_F(FrameSourceTest, FailedOpenNamesTheFileAndDoesNotBlockTheNextOpen) {
    testing_support::write_file(dir.path() / "broken.avi", "this is not a video");
    fs::create_directory(dir.path() / "folder.avi");
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.avi", "no such file"},
        {"broken.avi", "the video reader cannot read it"},
        {"clip.AVI", "no such file"},
        {"folder.avi", "it is a folder"},
    };
    for (const Case& c : cases) {
        CVWinEx w;
        platform::ConsoleCapture capture;
        EXPECT_EQ(w.alloc_source(c.name, 0), 0) << c.name;
        EXPECT_EQ(w.source_type, CVWinEx::kNoSource);
        std::string text = capture.text();
        EXPECT_NE(text.find((dir.path() / c.name).string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(w.get_frame(), nullptr);
        // The same window opens the real clip afterwards.
        EXPECT_EQ(w.alloc_source("clip.avi", 0), 1) << c.name;
        EXPECT_EQ(w.source_type, CVWinEx::kVideo);
    }
}

TEST_F(FrameSourceTest, NamesResolveAgainstTheWorkingFolder) {
    const std::string expected = (dir.path() / "clip.avi").string();
    for (const char* name : {"clip.avi", ".\\clip.avi", "./clip.avi", expected.c_str()}) {
        CVWinEx w;
        ASSERT_EQ(w.alloc_source(name, 0), 1) << name;
        EXPECT_EQ(w.sourceName, expected) << name;
    }
}

TEST_F(FrameSourceTest, CapitalAviIsTakenForAPicture) {
    fs::copy_file(dir.path() / "clip.avi", dir.path() / "CLIP.AVI");
    CVWinEx w;
    platform::ConsoleCapture capture;
    EXPECT_EQ(w.alloc_source("CLIP.AVI", 0), 0);
    EXPECT_NE(capture.text().find("the picture cannot be loaded"), std::string::npos) << capture.text();
}

TEST_F(FrameSourceTest, OpenVideoIsReplacedByTheNextOpen) {
    write_clip(dir.path() / "other.avi", 5);
    CVWinEx w;
    open_at(w, 10);
    ASSERT_EQ(w.alloc_source("other.avi", 0), 1);
    EXPECT_EQ(w.frame_count(), 5);
    EXPECT_EQ(w.get_frame(), nullptr) << "the old frames are gone";
    w.play = 1;
    EXPECT_EQ(frame_of(w.get_frame()), 1);

    // A clip replaced on its first frame: the next clip's first frame is new.
    w.play = 0;
    ASSERT_EQ(w.alloc_source("clip.avi", 0), 1);
    w.play = 1;
    int is_new = 0;
    cv::Mat* f = w.get_frame(&is_new);
    EXPECT_EQ(is_new, 1);
    EXPECT_EQ(frame_of(f), 1);
    EXPECT_EQ(w.frame_number, 1);
}

TEST_F(FrameSourceTest, StillPictureIsNewOnceAndCannotBeReplaced) {
    cv::Mat picture(20, 30, CV_8UC3, cv::Scalar(10, 100, 200));
    ASSERT_TRUE(cv::imwrite((dir.path() / "still.png").string(), picture));
    for (int gray : {0, 1}) {
        CVWinEx w;
        ASSERT_EQ(w.alloc_source("still.png", gray), 1);
        EXPECT_EQ(w.source_type, CVWinEx::kStill);
        EXPECT_EQ(w.display.type(), CV_8UC3);
        int is_new = 0;
        cv::Mat* f = w.get_frame(&is_new);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(is_new, 1);
        EXPECT_EQ(f->channels(), gray ? 1 : 3);
        w.get_frame(&is_new);
        EXPECT_EQ(is_new, 0);
        press(w, " .");
        EXPECT_EQ(w.play, 0) << "Space plays only videos";
        EXPECT_EQ(w.seek_relative, 0);
        EXPECT_EQ(w.alloc_source("clip.avi", 0), 0) << "a picture stays";
        EXPECT_EQ(w.source_type, CVWinEx::kStill);
    }
}

TEST_F(FrameSourceTest, ScreenshotSavesTheShownPicturePixelForPixel) {
    CVWinEx w;
    w.create("shots", 0, 0);
    press(w, "`");  // nothing shown yet: nothing saved
    EXPECT_FALSE(fs::exists(dir.path() / "~抓图.bmp"));

    cv::Mat shown(37, 53, CV_8UC3);
    cv::randu(shown, cv::Scalar::all(0), cv::Scalar::all(256));
    w.show_image(shown);
    press(w, "`");
    cv::Mat saved = cv::imread((dir.path() / "~抓图.bmp").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saved.size(), shown.size());
    ASSERT_EQ(saved.type(), shown.type());
    EXPECT_EQ(cv::norm(saved, shown, cv::NORM_INF), 0.0);

    // After show, which forgets that picture, the display image is saved.
    cv::Mat grey(10, 12, CV_8UC1, cv::Scalar(99));
    w.set_image(grey);
    w.show();
    press(w, "`");
    saved = cv::imread((dir.path() / "~抓图.bmp").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(saved.size(), grey.size());
    EXPECT_EQ(saved.at<cv::Vec3b>(5, 5), cv::Vec3b(99, 99, 99));
}

TEST_F(FrameSourceTest, RecordingKeepsTheFirstFrameSize) {
    const fs::path avi = dir.path() / "result.avi";
    {
        CVWinEx w;
        EXPECT_EQ(w.write_frame(cv::Mat(), 25.0), 0) << "no image and no display";
        EXPECT_FALSE(fs::exists(avi));

        platform::ConsoleCapture capture;
        const cv::Mat images[] = {
            cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40)),
            cv::Mat(48, 64, CV_8UC1, cv::Scalar(80)),         // grey: made colour
            cv::Mat(96, 100, CV_8UC3, cv::Scalar::all(120)),  // other size: resized
            cv::Mat(20, 20, CV_8UC4, cv::Scalar::all(160)),   // resized again, one note
            cv::Mat(48, 64, CV_32FC3, cv::Scalar::all(200)),
        };
        for (const cv::Mat& image : images) EXPECT_EQ(w.write_frame(image, 25.0), 1);
        std::string text = capture.text();
        EXPECT_NE(text.find("96 images are resized to 64x48"), std::string::npos) << text;
        EXPECT_EQ(text.find("20x20"), std::string::npos) << "the note comes once per recording";
    }  // the window closes the recording
    cv::VideoCapture check(avi.string());
    ASSERT_TRUE(check.isOpened());
    cv::Mat f;
    int frames = 0;
    const int levels[] = {40, 80, 120, 160, 200};
    while (check.read(f)) {
        ASSERT_LT(frames, 5);
        EXPECT_EQ(f.size(), cv::Size(64, 48));
        EXPECT_NEAR(cv::mean(f)[0], levels[frames], 3.0);
        ++frames;
    }
    EXPECT_EQ(frames, 5);
}

// A recording of the demo's picture size, with busy and plain pictures, is
// written by FFmpeg as Motion-JPEG and reads back whole: every frame decodes
// and the decoder reports nothing.
TEST_F(FrameSourceTest, RecordingIsFfmpegMotionJpegThatDecodesCleanly) {
    const cv::Size size(768, 576);
    constexpr int kRecorded = 24;
    {
        CVWinEx w;
        cv::RNG rng(7);
        for (int n = 0; n < kRecorded; ++n) {
            cv::Mat picture(size, CV_8UC3, cv::Scalar(20 + 9 * n, 90, 160));
            if (n % 4 == 0) rng.fill(picture, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
            cv::rectangle(picture, cv::Rect(30 * n % 700, 100, 60, 120), cv::Scalar(0, 0, 255), 2);
            cv::putText(picture, "frame " + std::to_string(n), cv::Point(20, 40), cv::FONT_HERSHEY_PLAIN, 2.0,
                        cv::Scalar(255, 255, 255), 2);
            ASSERT_EQ(w.write_frame(picture, 25.0), 1);
            if (n == 0) {
                EXPECT_EQ(w.writer.getBackendName(), "FFMPEG");
            }
        }
    }
    const testing_support::DecodedVideo v = testing_support::decode_video(dir.path() / "result.avi");
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.fourcc, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    EXPECT_EQ(v.frames, kRecorded);
    EXPECT_EQ(v.declared_frames, kRecorded);
    EXPECT_EQ(v.size, size);
    EXPECT_TRUE(v.same_size);
    EXPECT_EQ(v.decoder_text, "") << "the decoder complained";
}

// A recording that cannot be made (here "result.avi" is a folder) is reported
// once, naming the file and the reason, not at every frame, and counts as
// lost output; a new source tries again, in vain.
TEST_F(FrameSourceTest, RecordingThatCannotBeMadeIsReportedOnce) {
    LostOutputReset reset;
    fs::create_directory(dir.path() / "result.avi");
    const cv::Mat picture(48, 64, CV_8UC3, cv::Scalar::all(50));
    auto count_notes = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("cannot write"); at != std::string::npos; at = text.find("cannot write", at + 1))
            ++n;
        return n;
    };
    platform::ConsoleCapture capture;
    CVWinEx w;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.write_frame(picture, 25.0), 0);
    w.free_source();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.write_frame(picture, 25.0), 0);
    w.free_source();
    const std::string text = capture.text();
    EXPECT_EQ(count_notes(text), 1u) << text;
    EXPECT_NE(text.find("cannot write " + (dir.path() / "result.avi").string() + ": it is a folder"), std::string::npos)
        << text;
    EXPECT_TRUE(platform::output_was_lost());
    EXPECT_TRUE(fs::is_directory(dir.path() / "result.avi"));
    EXPECT_EQ(temporary_leftovers(dir.path()), std::vector<std::string>());
}

// Links planted at "result.avi" and "~抓图.bmp", to a file elsewhere or to
// nothing, are replaced by the new files: the file a link points to keeps its
// bytes, a dangling link's target is not created. The recording decodes
// cleanly; it and the screenshot hold the bytes the video and image writers
// give when they write a name themselves.
TEST_F(FrameSourceTest, LinksPlantedAtTheRecordingAndScreenshotNamesAreReplacedNotFollowed) {
    LostOutputReset reset;
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    cv::Mat picture(48, 64, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    const fs::path reference = elsewhere / "reference.bmp";
    ASSERT_TRUE(cv::imwrite(reference.string(), picture));
    // What the video writer makes of the same frames at a name of its own.
    const fs::path reference_avi = elsewhere / "reference.avi";
    {
        cv::VideoWriter writer(reference_avi.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               25.0, picture.size(), true);
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 3; ++i) writer.write(picture);
    }
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling links" : "links to files");
        for (const char* name : {"result.avi", "~抓图.bmp"}) {
            const fs::path target = elsewhere / (std::string(dangling ? "absent_" : "victim_") + name);
            if (!dangling) testing_support::write_file(target, "precious");
            fs::remove(dir.path() / name);
            fs::create_symlink(target, dir.path() / name);
        }
        {
            CVWinEx w;
            w.create("links", 0, 0);
            for (int i = 0; i < 3; ++i) ASSERT_EQ(w.write_frame(picture, 25.0), 1);
            w.show_image(picture);
            press(w, "`");
        }  // the window closes the recording
        for (const char* name : {"result.avi", "~抓图.bmp"}) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(fs::is_symlink(dir.path() / name));
            if (dangling)
                EXPECT_FALSE(fs::exists(elsewhere / (std::string("absent_") + name)));
            else
                EXPECT_TRUE(testing_support::read_file(elsewhere / (std::string("victim_") + name)) == "precious")
                    << "the file a link points to was written";
        }
        const testing_support::DecodedVideo v = testing_support::decode_video(dir.path() / "result.avi");
        EXPECT_EQ(v.frames, 3);
        EXPECT_EQ(v.declared_frames, 3);
        EXPECT_EQ(v.decoder_text, "");
        EXPECT_TRUE(testing_support::read_file(dir.path() / "result.avi") == testing_support::read_file(reference_avi));
        EXPECT_TRUE(testing_support::read_file(dir.path() / "~抓图.bmp") == testing_support::read_file(reference));
        EXPECT_EQ(temporary_leftovers(dir.path()), std::vector<std::string>());
    }
    EXPECT_FALSE(platform::output_was_lost());
}

// On a full file system (a 1 MiB tmpfs, mounted where the test may mount one)
// a recording and a screenshot that do not fit are reported once each, naming
// the file; the last good "result.avi" and "~抓图.bmp" stay as they were and
// no temporary file is left behind.
TEST_F(FrameSourceTest, AFullDiskKeepsTheLastRecordingAndScreenshot) {
    LostOutputReset reset;
    const fs::path full = dir.path() / "full";
    SmallFileSystem small(full);
    if (!small.mounted()) GTEST_SKIP() << small.error();
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{fs::current_path()};
    fs::current_path(full);

    // The last good recording and screenshot, small ones.
    {
        CVWinEx w;
        w.create("full", 0, 0);
        const cv::Mat small(48, 64, CV_8UC3, cv::Scalar(10, 120, 230));
        for (int i = 0; i < 3; ++i) ASSERT_EQ(w.write_frame(small, 25.0), 1);
        w.show_image(small);
        press(w, "`");
    }
    const std::string old_avi = testing_support::read_file(full / "result.avi");
    const std::string old_bmp = testing_support::read_file(full / "~抓图.bmp");
    ASSERT_EQ(testing_support::decode_video(full / "result.avi").frames, 3);
    ASSERT_FALSE(old_bmp.empty());
    ASSERT_FALSE(platform::output_was_lost());

    // Noise pictures: five frames of the recording and the screenshot alone
    // are each larger than the file system.
    cv::Mat noise(576, 768, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    platform::ConsoleCapture capture;
    {
        CVWinEx w;
        w.create("full", 0, 0);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(w.write_frame(noise, 25.0), 1) << "the run goes on";
        w.show_image(noise);
        press(w, "`");
    }
    const std::string text = capture.text();
    for (const char* name : {"result.avi", "~抓图.bmp"}) {
        SCOPED_TRACE(name);
        const std::string note = "cannot write " + (full / name).string() + ": ";
        const size_t at = text.find(note);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find(note, at + 1), std::string::npos) << "reported once: " << text;
    }
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    EXPECT_TRUE(platform::output_was_lost());
    EXPECT_TRUE(testing_support::read_file(full / "result.avi") == old_avi);
    EXPECT_TRUE(testing_support::read_file(full / "~抓图.bmp") == old_bmp);
    EXPECT_EQ(temporary_leftovers(full), std::vector<std::string>());
}

TEST_F(FrameSourceTest, RecordingOfTheDisplayImage) {
    {
        CVWinEx w;
        ASSERT_EQ(w.alloc_source("clip.avi", 0), 1);
        w.play = 1;
        w.set_image(*w.get_frame());
        for (int i = 0; i < 3; ++i) {
            w.get_frame();
            w.show();  // converts the new frame into the display image
            EXPECT_EQ(w.write_frame(cv::Mat(), 10.0), 1);
        }
    }
    cv::VideoCapture check((dir.path() / "result.avi").string());
    ASSERT_TRUE(check.isOpened());
    EXPECT_EQ(static_cast<int>(check.get(cv::CAP_PROP_FRAME_COUNT)), 3);
    cv::Mat f;
    ASSERT_TRUE(check.read(f));
    EXPECT_NEAR(cv::mean(f)[0], 16.0, 3.0) << "the display follows the source's frame";
}

TEST_F(FrameSourceTest, MousePositionAndTimeText) {
    CVWinEx w;
    w.create("mouse", 0, 0);
    w.enable_mouse_callback();
    EXPECT_FALSE(fake->inject_mouse("mouse", cv::EVENT_MOUSEMOVE, 5, 6) && w.mouse_x == 5)
        << "no source: position not taken";
    ASSERT_EQ(w.alloc_source("clip.avi", 0), 1);
    w.play = 1;
    w.set_image(*w.get_frame());
    w.enable_mouse_callback();  // opening a source clears the routing flag
    size_t shown_before = fake->shown().size();
    ASSERT_TRUE(fake->inject_mouse("mouse", cv::EVENT_LBUTTONDOWN, 7, 9));
    EXPECT_EQ(w.mouse_x, 7);
    EXPECT_EQ(w.mouse_y, 9);
    EXPECT_EQ(fake->shown().size(), shown_before + 1) << "the window is shown again";

    w.frame_msec = 3723999.0;
    EXPECT_EQ(w.get_time_text(), "1:2:3");
}

TEST_F(FrameSourceTest, CreateWithoutTitleUsesTheSourceName) {
    CVWinEx w;
    EXPECT_EQ(w.create(nullptr, 0, 0), 0);
    EXPECT_TRUE(fake->created().empty()) << "no title and no source";
    ASSERT_EQ(w.alloc_source("clip.avi", 0), 1);
    w.create(nullptr, 3, 4);
    EXPECT_EQ(w.name, w.sourceName);
    EXPECT_TRUE(w.window_exists());
    EXPECT_EQ(fake->position(w.sourceName), cv::Point(3, 4));
}

TEST_F(FrameSourceTest, WorkerThreadPlaysThePictureInvertedUntilEsc) {
    cv::Mat picture(8, 8, CV_8UC3, cv::Scalar(10, 20, 30));
    ASSERT_TRUE(cv::imwrite((dir.path() / "still.png").string(), picture));
    CVWinEx w;
    w.thread_name = "player";
    ASSERT_EQ(w.alloc_source("still.png", 0), 1);
    fake->set_wait_hook([&](int) {
        // Once the inverted picture was shown, the user presses Esc.
        if (fake->shown().size() >= 2) fake->push_key(27);
    });
    ASSERT_EQ(w.thread_begin(), 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w.running == 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(w.running, 0) << "Esc ends the body";
    fake->set_wait_hook(nullptr);
    EXPECT_EQ(w.text_color, cv::Scalar(0, 0, 255, 0));
    EXPECT_TRUE(fake->window_exists("player"));
    cv::Mat last = fake->last_image("player");
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.at<cv::Vec3b>(0, 0), cv::Vec3b(245, 235, 225));
    EXPECT_EQ(w.get_frame(), nullptr) << "the body's end frees the source";
}

}  // namespace
