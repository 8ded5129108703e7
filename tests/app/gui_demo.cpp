// End-to-end runs of the real vexo_demo under X (xvfb-run): the menu answered
// on stdin, keys typed into the window "Multi-Object Tracking" with xdotool,
// and the files a run leaves checked afterwards. Every step has a time limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "platform/process.h"
#include "tests/app/app_test_support.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_support.h"
#include "tests/support/video_check.h"
#include "tests/support/x11_windows.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kWindow = "Multi-Object Tracking";

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

using app_test::make_scene_pictures;

fs::path demo_program() { return fs::path(VEXO_BINARY_DIR) / "app" / "vexo_demo"; }

// vexo_demo started in the working folder with stdin from a file and its
// console output into another; killed when the test ends early.
class DemoProcess {
public:
    DemoProcess(const fs::path& input, const fs::path& output, bool skip_message_box) : output_(output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (skip_message_box) setenv("VEXO_NO_MESSAGE_BOX", "1", 1);
        const std::string program = demo_program().string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        started_ = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) == 0;
        if (skip_message_box) unsetenv("VEXO_NO_MESSAGE_BOX");
        posix_spawn_file_actions_destroy(&actions);
    }
    ~DemoProcess() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return started_; }
    // The program's name as the system shows it (what pgrep and killall match).
    std::string process_name() const {
        std::string name = testing_support::read_file("/proc/" + std::to_string(pid_) + "/comm");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        return name;
    }
    bool running() {
        if (!started_ || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !exited_;
    }
    // The exit code, or -1 when the program still runs after the limit.
    int wait_exit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
        return exited_ ? exit_code_ : -1;
    }
    std::string console() const { return testing_support::read_file(output_); }
    // User and system CPU time of the program so far, in clock ticks.
    long cpu_ticks() const {
        const std::string stat = testing_support::read_file("/proc/" + std::to_string(pid_) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < stat.size()) {
            const size_t space = stat.find(' ', at);
            fields.push_back(stat.substr(at, space == std::string::npos ? std::string::npos : space - at));
            if (space == std::string::npos) break;
            at = space + 1;
        }
        if (fields.size() < 13) return -1;
        return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
    }
    // Waits until the program no longer processes frames: less than half a
    // core's worth of CPU time over a second (a paused run or a key wait
    // still polls its window).
    bool wait_calm(std::chrono::seconds limit) {
        const long per_second = sysconf(_SC_CLK_TCK);
        const auto end = std::chrono::steady_clock::now() + limit;
        long last = cpu_ticks();
        while (running() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1s);
            const long now = cpu_ticks();
            if (now - last < per_second / 2) return true;
            last = now;
        }
        return false;
    }

private:
    fs::path output_;
    pid_t pid_ = 0;
    bool started_ = false;
    bool exited_ = false;
    int exit_code_ = -1;
};

// The bitmap file once it is complete: the program writes it while the test
// looks, so the file counts only when it holds as many bytes as its header
// announces and decodes; empty when that does not happen within the limit.
cv::Mat complete_bitmap(const fs::path& file, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        const std::string bytes = testing_support::read_file(file);
        if (bytes.size() >= 6 && bytes[0] == 'B' && bytes[1] == 'M') {
            const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
            const uint32_t announced = byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24;
            if (announced == bytes.size()) {
                const std::vector<uchar> data(bytes.begin(), bytes.end());
                cv::Mat picture = cv::imdecode(data, cv::IMREAD_COLOR);
                if (!picture.empty()) return picture;
            }
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

platform::ProcessResult xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    platform::ProcessOptions options;
    options.time_limit = 15000ms;
    return platform::run_process(args, options);
}

// The id of the visible window with the title (the demo window unless
// said), or "" when it did not appear in time (or the program ended first).
std::string wait_for_window(DemoProcess& demo, std::chrono::seconds limit, const std::string& title = kWindow) {
    const fs::path ids = fs::current_path() / "window_ids.txt";
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && demo.running()) {
        platform::ProcessOptions options;
        options.time_limit = 10000ms;
        options.output_file = ids;
        (void)platform::run_process({"xdotool", "search", "--onlyvisible", "--name", title}, options);
        // The file takes xdotool's messages too: the id is the first line of digits.
        std::istringstream lines(testing_support::read_file(ids));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
        }
        std::this_thread::sleep_for(200ms);
    }
    return "";
}

bool press(const std::string& window, const std::string& key) {
    return xdotool({"windowfocus", "--sync", window, "key", key}).ok();
}

// Ends a run that is paused (playing = false) or playing: pauses it with
// Space first, since the window keeps only the last key typed while a frame
// is being processed; then Esc ends the loop (`loop_ended` is console text
// that shows it, or empty), the program waits for a key, and any key ends
// it. Returns the exit code (-1: still running).
int end_run(DemoProcess& demo, const std::string& window, bool playing, const std::string& loop_ended) {
    if (playing) {
        press(window, "space");
        EXPECT_TRUE(demo.wait_calm(120s)) << "Space pauses the run";
    }
    press(window, "Escape");
    if (!loop_ended.empty()) {
        for (int i = 0; i < 200 && demo.console().find(loop_ended) == std::string::npos; ++i)
            std::this_thread::sleep_for(100ms);
    } else {
        std::this_thread::sleep_for(2s);
    }
    EXPECT_TRUE(demo.running()) << "after Esc the program waits for a further key";
    press(window, "space");
    return demo.wait_exit(20000ms);
}

class GuiDemo : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
        if (platform::find_program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
        // The X server must not reset between one program's end and the next start.
        ASSERT_TRUE(testing_support::x11_hold_display());
        ASSERT_TRUE(fs::exists(demo_program())) << demo_program();
        ASSERT_TRUE(make_scene_pictures(dir.path()));
    }
    void write_input(const std::string& text) { testing_support::write_file(dir.path() / "stdin.txt", text); }

    testing_support::TempWorkDir dir{"app_e2e"};
};

TEST_F(GuiDemo, MenuChoiceOnePlaysTakesAScreenshotAndEndsWithEscAndAKey) {
    write_input("1\n");
    DemoProcess demo(dir.path() / "stdin.txt", dir.path() / "console.txt", false);
    ASSERT_TRUE(demo.started());
    const std::string window = wait_for_window(demo, 120s);
    ASSERT_FALSE(window.empty()) << demo.console();
    EXPECT_EQ(demo.process_name(), "vexo_demo") << "pgrep and killall find the program by its name";

    // The screenshot key saves the shown image; two of them some seconds
    // apart differ, as the scene plays.
    const fs::path shot = dir.path() / "~抓图.bmp";
    auto take_screenshot = [&] {
        fs::remove(shot);
        EXPECT_TRUE(press(window, "grave"));
        return complete_bitmap(shot, 10s);
    };
    const cv::Mat picture = take_screenshot();
    ASSERT_FALSE(picture.empty());
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(demo.running()) << demo.console();
    const cv::Mat later = take_screenshot();
    ASSERT_EQ(later.size(), picture.size());
    EXPECT_GT(cv::norm(later, picture, cv::NORM_L1), 0.0) << "the experiment plays";
    // The window is sized to the image it shows.
    int geometry_rc = -1;
    const std::string g =
        testing_support::program_output({"xdotool", "getwindowgeometry", "--shell", window}, &geometry_rc);
    ASSERT_EQ(geometry_rc, 0);
    EXPECT_NE(g.find("WIDTH=" + std::to_string(picture.cols) + "\n"), std::string::npos) << g;
    EXPECT_NE(g.find("HEIGHT=" + std::to_string(picture.rows) + "\n"), std::string::npos) << g;

    EXPECT_EQ(end_run(demo, window, true, ""), 0) << demo.console();
    const std::string text = demo.console();
    for (const char* line : {"请选择下面的实验:", "\n请输入序号: ", "\n注意：\n①Ct仅为跟踪算法的运行时间",
                             "\n│Press 'Esc' to exit!                    │", "number of paricle in MVEX tracker is 300",
                             "alpha of MVEX = 4", "MVEX parameters: K=5000 "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(GuiDemo, CustomRunPlotsRecordsPausesAndReportsMeanErrors) {
    testing_support::write_file(
        dir.path() / "VEXOv2.ini",
        "[Setting]\nCustom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\n"
        "particle_number_of_VEX_PF=60\nparticle_number_of_VEXO=60\nK_of_VEXO=300\nK_of_VEX_PF=300\n"
        "Show_plot_flag=1\nShow_plot_width=320\nShow_plot_height=240\nenable_write_to_avi=1\nTest_pause_at=10\n");
    write_input("");
    DemoProcess demo(dir.path() / "stdin.txt", dir.path() / "console.txt", true);
    ASSERT_TRUE(demo.started());
    const std::string window = wait_for_window(demo, 120s);
    ASSERT_FALSE(window.empty()) << demo.console();

    // Paused at frame 10: frames 2 to 10 were processed, one data row each.
    const fs::path data = dir.path() / "plot" / "plot_1_0.dat";
    auto rows_of = [&] { return app_test::read_rows(data); };
    for (int i = 0; i < 600 && rows_of().size() < 9; ++i) std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(1s);  // still paused: no further row
    const auto rows = rows_of();
    ASSERT_EQ(rows.size(), 9u) << demo.console();
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 6u);
        EXPECT_EQ(rows[i][0], 2.0 + static_cast<double>(i));
        EXPECT_LT(rows[i][1], 3.0) << "VEX-PF error in pixels";
        EXPECT_LT(rows[i][3], 3.0) << "VEXO error in pixels";
    }

    EXPECT_EQ(end_run(demo, window, false, "VEXO 平均误差="), 0) << demo.console();
    const std::string text = demo.console();
    EXPECT_NE(text.find("VEX-PF 平均误差="), std::string::npos) << text;
    EXPECT_NE(text.find("VEXO 平均误差="), std::string::npos) << text;
    EXPECT_NE(text.find("sum(avg)"), std::string::npos) << "the timer report on the console";

    if (!platform::find_program("gnuplot").empty()) {
        const cv::Mat plot = cv::imread((dir.path() / "plot" / "plot_1_0.jpg").string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(plot.empty()) << "a valid JPEG picture";
        EXPECT_EQ(plot.cols, 320);
        EXPECT_EQ(plot.rows, 240);
    }
    const testing_support::DecodedVideo avi = testing_support::decode_video(dir.path() / "result.avi");
    ASSERT_TRUE(avi.opened);
    EXPECT_TRUE(avi.same_size);
    EXPECT_EQ(avi.frames, 9) << "one recorded image per shown frame";
    EXPECT_EQ(avi.fourcc, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    EXPECT_EQ(avi.decoder_text, "") << "every frame decodes without complaint";
}

// A count far beyond 36 in a circle scene: 99999999999 reads as 1215752191,
// and the scene places 36 objects, so the window opens as for any other run.
TEST_F(GuiDemo, CircleSceneWithAHugeCountOpensItsWindow) {
    for (const char* scene : {"35", "38"}) {
        SCOPED_TRACE(scene);
        testing_support::write_file(dir.path() / "VEXOv2.ini",
                                    std::string("[Setting]\nCustom_Configuration=1\nSN_of_Syn_Images=") + scene +
                                        "\nNumber_of_Syn_objects=99999999999\nparticle_number_of_VEX_PF=20\n");
        write_input("");
        DemoProcess demo(dir.path() / "stdin.txt", dir.path() / "console.txt", true);
        ASSERT_TRUE(demo.started());
        const std::string window = wait_for_window(demo, 60s);
        ASSERT_FALSE(window.empty()) << demo.console();
        ASSERT_TRUE(testing_support::x11_request_close(kWindow));
        EXPECT_EQ(demo.wait_exit(30000ms), 0) << demo.console();
    }
}

TEST_F(GuiDemo, MenuInputFiveEndsWithoutWindowAndANonZeroCode) {
    write_input("5\n");
    DemoProcess demo(dir.path() / "stdin.txt", dir.path() / "console.txt", false);
    ASSERT_TRUE(demo.started());
    const int code = demo.wait_exit(30000ms);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1) << "ended in time";
    EXPECT_FALSE(xdotool({"search", "--onlyvisible", "--name", kWindow}).ok()) << "no window";
    const std::string console = demo.console();
    EXPECT_NE(console.find("1 到 4"), std::string::npos) << console;
    const size_t menu = console.find("请输入序号");
    ASSERT_NE(menu, std::string::npos) << console;
    EXPECT_EQ(console.find("请输入序号", menu + 1), std::string::npos) << "the menu is shown once: " << console;
}

// The user closes the demo window with the window manager's close button
// (a WM_DELETE_WINDOW request): the run ends as after Esc, and the final key
// wait ends with the window, whether the run was playing, paused, or already
// waiting for the last key. In custom mode the timer report is shown first
// and waits for the user.
TEST_F(GuiDemo, ClosingTheWindowEndsTheRun) {
    const std::string custom =
        "[Setting]\nCustom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\n"
        "particle_number_of_VEX_PF=60\nparticle_number_of_VEXO=60\nK_of_VEXO=300\nK_of_VEX_PF=300\n";
    enum class When { Playing, Paused, AfterEsc };
    struct Case {
        const char* name;
        std::string ini;  // empty: the menu's first experiment
        When when;
        bool message_box;
    };
    const Case cases[] = {
        {"menu run, playing", "", When::Playing, false},
        {"custom run, paused", custom + "Test_pause_at=4\n", When::Paused, false},
        {"custom run, final key wait", custom + "Test_pause_at=4\n", When::AfterEsc, false},
        {"custom run, playing, timer report", custom, When::Playing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.path() / "VEXOv2.ini");
        if (!c.ini.empty()) testing_support::write_file(dir.path() / "VEXOv2.ini", c.ini);
        write_input(c.ini.empty() ? "1\n" : "");
        DemoProcess demo(dir.path() / "stdin.txt", dir.path() / "console.txt", !c.message_box);
        ASSERT_TRUE(demo.started());
        const std::string window = wait_for_window(demo, 120s);
        ASSERT_FALSE(window.empty()) << demo.console();
        // A shown window is a playing run (it plays from the start).
        if (c.when == When::Paused || c.when == When::AfterEsc) {
            ASSERT_TRUE(demo.wait_calm(120s)) << "paused at the pause frame";
        }
        if (c.when == When::AfterEsc) {
            ASSERT_TRUE(press(window, "Escape"));
            for (int i = 0; i < 200 && demo.console().find("VEXO 平均误差=") == std::string::npos; ++i)
                std::this_thread::sleep_for(100ms);
            ASSERT_NE(demo.console().find("VEXO 平均误差="), std::string::npos) << demo.console();
            ASSERT_TRUE(demo.running()) << "waits for the last key";
        }
        ASSERT_TRUE(testing_support::x11_request_close(kWindow));
        if (c.message_box) {
            EXPECT_TRUE(testing_support::x11_wait_window_shown("Timer Statistic", 60000ms))
                << "the timer report is shown: " << demo.console();
            EXPECT_TRUE(demo.running()) << "and waits for the user";
            testing_support::x11_request_close("Timer Statistic");
        }
        EXPECT_EQ(demo.wait_exit(30000ms), 0) << "the closed window ends the run\n" << demo.console();
        EXPECT_FALSE(testing_support::x11_window_shown(kWindow)) << "the window does not come back";
    }
}

// Another X client destroys the demo window outright (`xdotool windowclose`
// calls XDestroyWindow; a window manager that dies takes its frames and the
// windows in them along): the run ends as after a close, with the recording
// finalised and the timer report printed, whether the run was playing,
// paused or already waiting for the last key. In custom mode the timer
// report box comes next; destroyed in turn, it lets the program end too.
TEST_F(GuiDemo, DestroyingTheWindowEndsTheRunAsACloseDoes) {
    const std::string custom =
        "[Setting]\nCustom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\n"
        "particle_number_of_VEX_PF=60\nparticle_number_of_VEXO=60\nK_of_VEXO=300\nK_of_VEX_PF=300\n";
    enum class When { Playing, Paused, AfterEsc };
    struct Case {
        const char* name;
        std::string ini;
        When when;
        bool record_key;   // recording started with 'v' (else by the ini, or none)
        int frames;        // recorded frames expected (-1: some; 0: no recording)
        bool message_box;  // the timer report box is shown
    };
    const Case cases[] = {
        {"playing, recording started with v", custom, When::Playing, true, -1, false},
        {"paused, recording from the start", custom + "enable_write_to_avi=1\nTest_pause_at=10\n", When::Paused, false,
         9, false},
        {"final key wait", custom + "Test_pause_at=4\n", When::AfterEsc, false, 0, false},
        {"playing, timer report box", custom + "enable_write_to_avi=1\n", When::Playing, false, -1, true},
    };
    const fs::path avi = dir.path() / "result.avi";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(avi);
        testing_support::write_file(dir.path() / "VEXOv2.ini", c.ini);
        write_input("");
        DemoProcess demo(dir.path() / "stdin.txt", dir.path() / "console.txt", !c.message_box);
        ASSERT_TRUE(demo.started());
        const std::string window = wait_for_window(demo, 120s);
        ASSERT_FALSE(window.empty()) << demo.console();
        if (c.record_key) {
            ASSERT_TRUE(press(window, "v"));
            // The recording goes to a name of its own beside result.avi until
            // it is finished.
            const auto recording = [&] {
                for (const auto& e : fs::directory_iterator(dir.path()))
                    if (e.path().filename().string().rfind("result.avi.tmp.", 0) == 0) return true;
                return false;
            };
            for (int i = 0; i < 300 && !recording(); ++i) std::this_thread::sleep_for(100ms);
            ASSERT_TRUE(recording()) << "'v' starts the recording";
            std::this_thread::sleep_for(1s);  // some frames go into it
        }
        if (c.when == When::Paused || c.when == When::AfterEsc) {
            ASSERT_TRUE(demo.wait_calm(120s)) << "paused at the pause frame";
        }
        if (c.when == When::AfterEsc) {
            ASSERT_TRUE(press(window, "Escape"));
            for (int i = 0; i < 200 && demo.console().find("VEXO 平均误差=") == std::string::npos; ++i)
                std::this_thread::sleep_for(100ms);
            ASSERT_NE(demo.console().find("VEXO 平均误差="), std::string::npos) << demo.console();
            ASSERT_TRUE(demo.running()) << "waits for the last key";
        }
        ASSERT_TRUE(xdotool({"windowclose", window}).ok());
        if (c.message_box) {
            const std::string box = wait_for_window(demo, 60s, "Timer Statistic");
            ASSERT_FALSE(box.empty()) << "the timer report is shown: " << demo.console();
            EXPECT_TRUE(demo.running()) << "and waits for the user";
            ASSERT_TRUE(xdotool({"windowclose", box}).ok());
        }
        EXPECT_EQ(demo.wait_exit(20000ms), 0) << "the destroyed window ends the run\n" << demo.console();
        const std::string text = demo.console();
        EXPECT_NE(text.find("sum(avg)"), std::string::npos) << "the timer report on the console\n" << text;
        EXPECT_NE(text.find("VEXO 平均误差="), std::string::npos) << text;
        if (c.frames == 0) {
            EXPECT_FALSE(fs::exists(avi));
            continue;
        }
        const testing_support::DecodedVideo video = testing_support::decode_video(avi);
        ASSERT_TRUE(video.opened);
        if (c.frames > 0)
            EXPECT_EQ(video.frames, c.frames) << "one recorded image per shown frame";
        else
            EXPECT_GT(video.frames, 0);
        EXPECT_EQ(video.declared_frames, video.frames) << "the recording was finalised";
        EXPECT_EQ(video.decoder_text, "") << "every frame decodes without complaint";
    }
}

// The plot files of a custom run: links planted at their names (to files
// elsewhere, or dangling) are replaced, never followed; on a full plot folder
// (a 1 MiB tmpfs, where the test may mount one) the run names the files it
// could not write, keeps the earlier ones whole and ends with exit code 6.
TEST_F(GuiDemo, PlotFilesReplacePlantedLinksAndAFullPlotFolderEndsWithCodeSix) {
    testing_support::write_file(
        dir.path() / "VEXOv2.ini",
        "[Setting]\nCustom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\n"
        "particle_number_of_VEX_PF=60\nparticle_number_of_VEXO=60\nK_of_VEXO=300\nK_of_VEX_PF=300\n"
        "Show_plot_flag=1\nShow_plot_width=320\nShow_plot_height=240\nTest_pause_at=5\n");
    write_input("");
    const fs::path plot = dir.path() / "plot";
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(plot);
    fs::create_directories(elsewhere);
    for (const char* name : {"plot_1_0.plt", "plot_1_0.dat"}) {
        testing_support::write_file(elsewhere / name, std::string("keep ") + name + "\n");
        fs::create_symlink(elsewhere / name, plot / name);
    }
    fs::create_symlink(elsewhere / "none.jpg", plot / "plot_1_0.jpg");
    {
        DemoProcess demo(dir.path() / "stdin.txt", dir.path() / "console.txt", true);
        ASSERT_TRUE(demo.started());
        const std::string window = wait_for_window(demo, 120s);
        ASSERT_FALSE(window.empty()) << demo.console();
        for (int i = 0; i < 600 && app_test::read_rows(plot / "plot_1_0.dat").size() < 4; ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(demo.wait_calm(120s)) << "paused at frame 5";
        EXPECT_EQ(end_run(demo, window, false, "VEXO 平均误差="), 0) << demo.console();
    }
    for (const char* name : {"plot_1_0.plt", "plot_1_0.dat"}) {
        EXPECT_EQ(testing_support::read_file(elsewhere / name), std::string("keep ") + name + "\n") << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(plot / name))) << name;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "none.jpg"))) << "a dangling link's target is not made";
    EXPECT_EQ(app_test::read_rows(plot / "plot_1_0.dat").size(), 4u) << "frames 2 to 5";
    if (!platform::find_program("gnuplot").empty()) {
        EXPECT_EQ(cv::imread((plot / "plot_1_0.jpg").string()).cols, 320);
    }

    // The plot folder full: the files of the run above stay as they are.
    SmallFileSystem small(plot);
    if (!small.mounted()) GTEST_SKIP() << small.error();
    const std::vector<std::string> earlier = {"plot_1_0.plt", "plot_1_0.dat", "plot_1_0.jpg"};
    for (const std::string& name : earlier) testing_support::write_file(plot / name, "earlier " + name + "\n");
    ASSERT_TRUE(small.fill());
    DemoProcess demo(dir.path() / "stdin.txt", dir.path() / "console.txt", true);
    ASSERT_TRUE(demo.started());
    const std::string window = wait_for_window(demo, 120s);
    ASSERT_FALSE(window.empty()) << demo.console();
    EXPECT_TRUE(demo.wait_calm(120s)) << "paused at frame 5";
    EXPECT_EQ(end_run(demo, window, false, "VEXO 平均误差="), 6) << demo.console();
    const std::string text = demo.console();
    const std::string line = "cannot write " + (plot / "plot_1_0.dat").string() + ": No space left on device\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "named once: " << text;
    for (const std::string& name : earlier)
        EXPECT_EQ(testing_support::read_file(plot / name), "earlier " + name + "\n") << name;
}

}  // namespace
