// The video experiments end to end on the stand-in clips: vexo_demo runs as
// a user runs it (menu choice on stdin, or a custom configuration), keys go
// to its window through xdotool, and the console text, the screenshot and the
// exit code are checked. Runs under X (Xvfb).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_file;

namespace {

const char* const kWindow = "Multi-Object Tracking";
const char* const kScreenshot = "~抓图.bmp";
const char* const kPictures[] = {"S1.bmp", "S2.bmp", "S3.bmp", "B1.bmp", "MOT_BACK.JPG"};

fs::path demo_path() { return testing_support::binary_dir() / "app" / "vexo_demo"; }
fs::path tool_path() { return testing_support::binary_dir() / "tools" / "make_media"; }

// vexo_demo in the working folder, stdin fed with text, console into
// "console.txt". Killed when the test ends early.
class Demo {
public:
    explicit Demo(const std::string& input) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[0], 0);
            close(fds[0]);
            close(fds[1]);
            const int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            close(out);
            const std::string exe = demo_path().string();
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        if (!input.empty() && write(fds[1], input.data(), input.size()) < 0) {
        }
        close(fds[1]);
    }
    ~Demo() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    bool running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }
    // Exit code, or -1 when still running after the time.
    int wait_exit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
        return running() ? -1 : code_;
    }
    std::string console() const { return read_file("console.txt"); }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
};

// Id of the visible window with this name, empty when none shows up in time
// or the program ends first.
std::string find_window(const char* name, Demo& demo, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && demo.running()) {
        std::string id = testing_support::program_output({"xdotool", "search", "--onlyvisible", "--name", name});
        id = id.substr(0, id.find('\n'));
        if (!id.empty()) return id;
        std::this_thread::sleep_for(200ms);
    }
    return {};
}

void press(const std::string& window, const char* key) {
    platform::ProcessOptions options;
    options.time_limit = std::chrono::seconds(15);
    (void)platform::run_process({"xdotool", "windowfocus", "--sync", window, "key", key}, options);
}

// The program's own screenshot of the shown image.
cv::Mat screenshot(const std::string& window) {
    std::error_code ec;
    fs::remove(kScreenshot, ec);
    press(window, "grave");
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        if (fs::exists(kScreenshot) && fs::file_size(kScreenshot, ec) > 0) {
            std::this_thread::sleep_for(100ms);
            cv::Mat m = cv::imread(kScreenshot, cv::IMREAD_COLOR);
            if (!m.empty()) return m;
        }
    }
    return {};
}

// The shown image once it has stopped changing (the video paused at its
// pause frame); empty when it still changes after the time.
cv::Mat still_image(const std::string& window, Demo& demo, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    cv::Mat last = screenshot(window);
    while (std::chrono::steady_clock::now() < end && demo.running()) {
        std::this_thread::sleep_for(700ms);
        cv::Mat now = screenshot(window);
        if (!now.empty() && !last.empty() && now.size() == last.size() && cv::norm(now, last, cv::NORM_INF) == 0)
            return now;
        last = now;
    }
    return {};
}

// Esc, then whatever the end of the run asks for (the timer report's
// message box in custom mode), then the closing key. Exit code or -1.
int end_run(const std::string& window, Demo& demo, bool custom) {
    press(window, "Escape");
    if (custom) {
        const std::string box = find_window("Timer Statistic", demo, 20s);
        if (!box.empty()) press(box, "Return");
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::this_thread::sleep_for(500ms);
        if (!demo.running()) break;
        press(window, "space");
        const int rc = demo.wait_exit(5s);
        if (rc >= 0) return rc;
    }
    return demo.wait_exit(5s);
}

bool make_media(const std::vector<std::string>& clip_files) {
    std::vector<std::string> argv{tool_path().string(), "."};
    argv.insert(argv.end(), std::begin(kPictures), std::end(kPictures));
    argv.insert(argv.end(), clip_files.begin(), clip_files.end());
    return platform::run_process(argv).ok();
}

// A row (or, on the transposed image, a column) holding a run of at least
// length pure-red pixels: the frame of the magnified inset.
bool has_red_run(const cv::Mat& image, int length) {
    cv::Mat red;
    cv::inRange(image, cv::Scalar(0, 0, 190), cv::Scalar(70, 70, 255), red);
    auto rows = [&](const cv::Mat& m) {
        for (int r = 0; r < m.rows; ++r) {
            int run = 0;
            for (int c = 0; c < m.cols; ++c) {
                run = m.at<uchar>(r, c) ? run + 1 : 0;
                if (run >= length) return true;
            }
        }
        return false;
    };
    cv::Mat columns = red.t();
    return rows(red) && rows(columns);
}

// Reasons to skip: no display, no program, or a tracker the build lacks.
std::string cannot_run() {
    if (!std::getenv("DISPLAY")) return "no X display (run under xvfb-run)";
    if (!fs::exists(demo_path())) return "vexo_demo is not built: " + demo_path().string();
    if (!fs::exists(tool_path())) return "make_media is not built: " + tool_path().string();
    if (platform::find_program("xdotool").empty()) return "xdotool is missing";
    return {};
}

const char* const kUnavailable = "is not available in this build";

struct MenuCase {
    int choice;
    std::vector<std::string> files;  // clip media the experiment loads
    int pause_at;                    // Test_pause_at: the frame where the run pauses
    std::vector<std::string> notes;  // console texts of the choice
};

// Shown in the test list and in failures in place of the raw bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << "menu choice " << c.choice; }

class MenuChoice : public ::testing::TestWithParam<MenuCase> {};

}  // namespace

TEST_P(MenuChoice, PlaysTheClipShowsItAndEndsCleanly) {
    const MenuCase& c = GetParam();
    if (const std::string why = cannot_run(); !why.empty()) GTEST_SKIP() << why;
    testing_support::TempWorkDir work("video");
    ASSERT_TRUE(make_media(c.files)) << "make_media failed (its output is above)";
    // The menu keeps the pause frame of the file.
    testing_support::write_file("VEXOv2.ini", "[Setting]\nTest_pause_at=" + std::to_string(c.pause_at) + "\n");

    Demo demo(std::to_string(c.choice) + "\n");
    ASSERT_TRUE(demo.started());
    const std::string window = find_window(kWindow, demo, 60s);
    ASSERT_FALSE(window.empty()) << demo.console();
    cv::Mat shot = still_image(window, demo, 120s);
    ASSERT_FALSE(shot.empty()) << "the clip never paused at frame " << c.pause_at << "\n" << demo.console();
    if (c.choice == 3) {
        // The football clip magnifies the crowd from frame 140 on. Seek from
        // the pause ahead to frame 102 (two jumps of 50 while paused): no
        // inset yet. Playing on, the inset comes: a 120-pixel square framed
        // in red at the top right of the frame.
        press(window, "bracketright");
        press(window, "bracketright");
        std::this_thread::sleep_for(1s);
        shot = still_image(window, demo, 60s);
        ASSERT_FALSE(shot.empty());
        EXPECT_FALSE(has_red_run(shot, 110)) << "an inset before frame 140";
        press(window, "space");
        const auto end = std::chrono::steady_clock::now() + 120s;
        bool inset = false;
        while (!inset && std::chrono::steady_clock::now() < end && demo.running()) {
            std::this_thread::sleep_for(500ms);
            shot = screenshot(window);
            inset = !shot.empty() && has_red_run(shot, 110);
        }
        EXPECT_TRUE(inset) << "no magnified inset after frame 140";
        // The tracker image carries the ground truth of clip03.dat: a grey
        // label at every marked player.
        cv::Mat labels;
        cv::inRange(shot, cv::Scalar(200, 200, 200), cv::Scalar(200, 200, 200), labels);
        EXPECT_GT(cv::countNonZero(labels), 500) << "no ground-truth labels";
    }
    EXPECT_EQ(end_run(window, demo, false), 0) << demo.console();

    const std::string console = demo.console();
    for (const std::string& note : c.notes) EXPECT_NE(console.find(note), std::string::npos) << note << "\n" << console;
    EXPECT_NE(console.find("Press 'Esc' to exit!"), std::string::npos);
    EXPECT_EQ(console.find("cannot open"), std::string::npos) << console;
    EXPECT_EQ(console.find("请重新运行本程序"), std::string::npos) << console;
    EXPECT_EQ(console.find(kUnavailable), std::string::npos) << console;
}

INSTANTIATE_TEST_SUITE_P(
    VideoExperiments, MenuChoice,
    ::testing::Values(MenuCase{2,
                               {"clip05.avi", "clip05.det"},
                               12,
                               {"2. 真实视频：行人跟踪 (PETS2009 S2.L1)",
                                "①视频中存在行人的出现、消失、严重遮挡和被前景（标志牌）遮挡。", "alpha of MVEX = 16",
                                "MVEX parameters: K=10000"}},
                      MenuCase{
                          3,
                          {"clip03.avi", "clip03.dat"},
                          2,
                          {"①在140帧多名运动员之间发生遮挡，右上角出现放大图像，供读者对细节进行观察分析。",
                           "②在251帧有3名运动员因身体对抗发生严重遮挡，VEX-PF的误差最小。", "MVEX parameters: K=4000"}},
                      MenuCase{4,
                               {"hocky.avi", "hocky.det"},
                               12,
                               {"4. 真实视频：曲棍球 (来自:)", "alpha of MVEX = 16", "MVEX parameters: K=4000"}}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return "Choice" + std::to_string(info.param.choice); });

namespace {

struct CustomCase {
    int sn;
    std::vector<std::string> files;
};

void PrintTo(const CustomCase& c, std::ostream* os) { *os << "SN_of_Syn_Images=" << c.sn; }

class CustomVideo : public ::testing::TestWithParam<CustomCase> {};

}  // namespace

TEST_P(CustomVideo, RunsTwentyFramesAndReportsItsMeanErrors) {
    const CustomCase& c = GetParam();
    if (const std::string why = cannot_run(); !why.empty()) GTEST_SKIP() << why;
    testing_support::TempWorkDir work("video");
    ASSERT_TRUE(make_media(c.files)) << "make_media failed (its output is above)";
    testing_support::write_file("VEXOv2.ini",
                                "[Setting]\n"
                                "Custom_Configuration=1\n"
                                "SN_of_Syn_Images=" +
                                    std::to_string(c.sn) +
                                    "\n"
                                    "particle_number_of_VEX_PF=60\n"
                                    "particle_number_of_DMOT=40\n"
                                    "Test_pause_at=20\n");
    Demo demo("");
    ASSERT_TRUE(demo.started());
    const std::string window = find_window(kWindow, demo, 60s);
    ASSERT_FALSE(window.empty()) << demo.console();
    ASSERT_FALSE(still_image(window, demo, 120s).empty()) << "never paused at frame 20\n" << demo.console();
    EXPECT_EQ(end_run(window, demo, true), 0) << demo.console();

    const std::string console = demo.console();
    EXPECT_EQ(console.find("cannot open"), std::string::npos) << console;
    EXPECT_EQ(console.find("请重新运行本程序"), std::string::npos) << console;
    EXPECT_EQ(console.find("OpenCV("), std::string::npos) << console;
    EXPECT_EQ(console.find("[mjpeg"), std::string::npos) << console;
    // Mean errors at the end of a custom run, one line per tracker the build
    // has: measured against clip03.dat in experiment 103, none (-1) where a
    // clip has no ground truth.
    int expected = 0;
    for (const char* name : {"VEX-PF", "DMOT"})
        expected += console.find(std::string("The ") + name + " tracker " + kUnavailable) == std::string::npos;
    const std::regex mean(u8"(\\S+) 平均误差=(\\S+)");
    int trackers = 0;
    for (std::sregex_iterator i(console.begin(), console.end(), mean), e; i != e; ++i) {
        ++trackers;
        const double value = std::stod((*i)[2].str());
        SCOPED_TRACE((*i)[1].str());
        if (c.sn == 103) {
            EXPECT_GE(value, 0.0);
            EXPECT_LT(value, 30.0);
        } else {
            EXPECT_EQ(value, -1.0);
        }
    }
    EXPECT_EQ(trackers, expected) << console;
}

INSTANTIATE_TEST_SUITE_P(
    VideoExperiments, CustomVideo,
    ::testing::Values(CustomCase{101, {"clip01.avi"}}, CustomCase{102, {"clip02.avi"}},
                      CustomCase{103, {"clip03.avi", "clip03.dat"}}, CustomCase{104, {"hocky.avi", "hocky.det"}},
                      CustomCase{105, {"clip05.avi", "clip05.det"}}, CustomCase{106, {"clip06.avi", "clip06.det"}},
                      CustomCase{107, {"clip07.avi", "clip07.det"}}),
    [](const ::testing::TestParamInfo<CustomCase>& info) { return "Experiment" + std::to_string(info.param.sn); });

namespace {

// First frame from `from` on whose records in the detection file include a
// usable one, one with too low a score or too few hits, and one of score 0;
// 0 when there is none.
int frame_with_every_kind(const std::string& file, int from, int to) {
    std::ifstream in(file);
    int frame, x, y, w, h, count;
    double score;
    std::vector<int> kinds(static_cast<size_t>(to) + 1, 0);
    while (in >> frame >> x >> y >> w >> h >> score >> count) {
        if (frame < from || frame > to) continue;
        const bool usable = (score >= 0.5 && count >= 2) || score >= 1.0;
        kinds[static_cast<size_t>(frame)] |= score == 0.0 ? 1 : usable ? 2 : 4;
    }
    for (int k = from; k <= to; ++k)
        if (kinds[static_cast<size_t>(k)] == 7) return k;
    return 0;
}

class DetectionColours : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(DetectionColours, AFrameShowsUsableWeakAndZeroScoreDetections) {
    const int sn = GetParam();
    if (const std::string why = cannot_run(); !why.empty()) GTEST_SKIP() << why;
    testing_support::TempWorkDir work("video");
    const std::string clip = sn == 106 ? "clip06" : "clip07";
    ASSERT_TRUE(make_media({clip + ".avi", clip + ".det"})) << "make_media failed (its output is above)";
    const int frame = frame_with_every_kind(clip + ".det", 3, 40);
    ASSERT_GT(frame, 0) << "no early frame of " << clip << ".det holds every kind of record";
    // The window shows the frame itself with the detections drawn into it;
    // no tracker runs, so every box on it is a detection's.
    testing_support::write_file("VEXOv2.ini",
                                "[Setting]\n"
                                "Custom_Configuration=1\n"
                                "SN_of_Syn_Images=" +
                                    std::to_string(sn) +
                                    "\n"
                                    "Show_image_flag=0\n"
                                    "Test_pause_at=" +
                                    std::to_string(frame) + "\n");
    Demo demo("");
    ASSERT_TRUE(demo.started());
    const std::string window = find_window(kWindow, demo, 60s);
    ASSERT_FALSE(window.empty()) << demo.console();
    const cv::Mat shot = still_image(window, demo, 120s);
    ASSERT_FALSE(shot.empty()) << demo.console();
    EXPECT_EQ(end_run(window, demo, true), 0) << demo.console();
    // Box colours: red offered, blue not offered, green score 0.
    struct Colour {
        const char* name;
        cv::Scalar bgr;
    } colours[] = {{"red", {0, 0, 255}}, {"blue", {255, 0, 0}}, {"green", {0, 255, 0}}};
    for (const Colour& c : colours) {
        cv::Mat hit;
        cv::inRange(shot, c.bgr, c.bgr, hit);
        EXPECT_GT(cv::countNonZero(hit), 40) << "no " << c.name << " detection box in frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(VideoExperiments, DetectionColours, ::testing::Values(106, 107),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Experiment" + std::to_string(info.param);
                         });
