// End-to-end run of the real vexo_demo under X with links planted at the
// recording's and the screenshot's names: a custom run records from its first
// frame and pauses, the screenshot key is typed into the window, Esc and a
// key end the run. The program's files replace the links; the file a link
// points to keeps its bytes and a dangling link's target is not created.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/videoio.hpp>

#include "platform/process.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/video_check.h"
#include "tests/support/x11_windows.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Drives a demo started as a separate process purely from outside, through xdotool key presses,
// the /proc file system and the files it leaves behind. The helpers turn outside signs of progress
// into waits: a window id appears, CPU use drops, or a given condition comes true. The test chains
// them in an order that matters, since a key is pressed only once the demo has reached the state
// that should receive it. The waits have time limits, so a demo that stalls ends in a failed
// check.
const char* const kWindow = "Multi-Object Tracking";

bool running(const platform::StartedProcess& p) { return !p.poll().has_value(); }

// User and system CPU time of the process so far, in clock ticks; -1 once gone.
long cpu_ticks(int pid) {
    const std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The second field of the stat line is the program name in parentheses, which may itself hold
    // spaces or a parenthesis. Splitting therefore starts after the last one; close + 2 also skips
    // the space, so index 0 is the third field, the process state.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long user = -1, system = -1;
    for (int i = 0; i < 13 && fields >> field; ++i) {
        // Index 11 is field 14 of the line, user time, and index 12 is field 15, system time.
        if (i == 11) user = std::atol(field.c_str());
        if (i == 12) system = std::atol(field.c_str());
    }
    return user < 0 || system < 0 ? -1 : user + system;
}

// Waits until the program no longer processes frames (paused): less than half
// a core's worth of CPU time over a second.
bool wait_calm(const platform::StartedProcess& p, std::chrono::seconds limit) {
    const long per_second = sysconf(_SC_CLK_TCK);
    const auto end = std::chrono::steady_clock::now() + limit;
    long last = cpu_ticks(p.pid());
    // A program that ends while being watched gives false, not calm. The first verdict takes at
    // least one second, because two samples are compared.
    while (running(p) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1s);
        const long now = cpu_ticks(p.pid());
        // With 100 ticks per second the bound is 50: going from 400 to 430 ticks counts as calm,
        // from 400 to 480 does not. The test for now >= 0 is needed because the -1 of a vanished
        // process would otherwise look like a tiny difference.
        if (now >= 0 && now - last < per_second / 2) return true;
        last = now;
    }
    return false;
}

// The id of the visible demo window, or "" when it did not appear in time.
std::string wait_for_window(const platform::StartedProcess& p, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && running(p)) {
        int rc = -1;
        std::istringstream lines(
            testing_support::program_output({"xdotool", "search", "--onlyvisible", "--name", kWindow}, &rc));
        // The exit status in rc is not consulted. Only a line made up wholly of digits is taken as
        // an id, and the first one wins; any other output leads to another try.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
        std::this_thread::sleep_for(200ms);
    }
    return "";
}

bool press(const std::string& window, const std::string& key) {
    platform::ProcessOptions options;
    options.time_limit = 15000ms;
    // Both steps go into one xdotool call: the key is sent to whatever has the focus, and --sync
    // holds it back until this window has it. True means xdotool succeeded, not that the demo
    // acted on the key.
    return platform::run_process({"xdotool", "windowfocus", "--sync", window, "key", key}, options).ok();
}

template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it is checked at least once, and once more
    // after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

}  // namespace

TEST(GuiOutputLinks, RecordingAndScreenshotReplaceLinksPlantedAtTheirNames) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    if (platform::find_program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(testing_support::x11_hold_display());
    const fs::path program = fs::path(VEXO_BINARY_DIR) / "app" / "vexo_demo";
    ASSERT_TRUE(fs::exists(program)) << program;

    testing_support::TempWorkDir dir("app_links");
    ASSERT_TRUE(app_test::make_scene_pictures(dir.path()));
    // Later checks lean on these values: Test_pause_at=6 produces the calm that wait_calm looks
    // for and fixes the last recorded frame, and enable_write_to_avi=1 makes result.avi appear.
    testing_support::write_file(
        dir.path() / "VEXOv2.ini",
        "[Setting]\nCustom_Configuration=1\nSN_of_Syn_Images=6\nNumber_of_Syn_objects=4\n"
        "particle_number_of_VEX_PF=60\nparticle_number_of_VEXO=60\nK_of_VEXO=300\nK_of_VEX_PF=300\n"
        "enable_write_to_avi=1\nTest_pause_at=6\n");
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    testing_support::write_file(elsewhere / "victim.avi", "precious");
    // The two links cover different damage: writing through this one would overwrite an existing
    // file, writing through the next would create a new one.
    fs::create_symlink(elsewhere / "victim.avi", dir.path() / "result.avi");
    fs::create_symlink(elsewhere / "absent.bmp", dir.path() / "~抓图.bmp");

    platform::ProcessOptions options;
    options.working_dir = dir.path();
    options.output_file = dir.path() / "console.txt";
    // Set only around the start, so the child can inherit it while later tests in this process do
    // not see it.
    setenv("VEXO_NO_MESSAGE_BOX", "1", 1);
    const platform::StartedProcess demo = platform::start_process({program.string()}, options);
    unsetenv("VEXO_NO_MESSAGE_BOX");
    ASSERT_TRUE(demo.started()) << demo.start_error();
    // A failing ASSERT returns from the test at once, and this destructor then ends the demo. It
    // is declared after demo and dir, so it runs while both still exist; after a normal exit
    // poll() has a value and no signal is sent.
    struct Kill {
        const platform::StartedProcess& p;
        ~Kill() {
            if (!p.poll()) ::kill(p.pid(), SIGKILL);
        }
    } kill_on_failure{demo};
    auto console = [&] { return testing_support::read_file(dir.path() / "console.txt"); };

    const std::string window = wait_for_window(demo, 120s);
    ASSERT_FALSE(window.empty()) << console();
    ASSERT_TRUE(wait_calm(demo, 120s)) << "paused at frame 6";
    ASSERT_TRUE(press(window, "grave"));
    // A missing name is not a symlink either, so this shows only that the link is gone. The "BM"
    // check further down shows that a picture took its place.
    EXPECT_TRUE(wait_until([&] { return !fs::is_symlink(dir.path() / "~抓图.bmp"); }, 10s)) << "the screenshot";
    ASSERT_TRUE(press(window, "Escape"));
    // Waiting for this text keeps the space key from being sent before the demo has reported its
    // result.
    EXPECT_TRUE(wait_until([&] { return console().find("VEXO 平均误差=") != std::string::npos; }, 20s)) << console();
    ASSERT_TRUE(press(window, "space"));
    EXPECT_TRUE(wait_until([&] { return !running(demo); }, 20s)) << console();
    const std::optional<platform::ProcessResult> end = demo.poll();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->ok()) << console();

    // The output files are examined only now, after the process has ended, so nothing is still
    // being written to them.
    EXPECT_TRUE(testing_support::read_file(elsewhere / "victim.avi") == "precious")
        << "the file a link points to was written";
    EXPECT_FALSE(fs::exists(elsewhere / "absent.bmp"));
    EXPECT_FALSE(fs::is_symlink(dir.path() / "result.avi"));
    const testing_support::DecodedVideo avi = testing_support::decode_video(dir.path() / "result.avi");
    // Frames 2 to 6 inclusive make 6 - 2 + 1 = 5.
    EXPECT_EQ(avi.frames, 5) << "frames 2 to 6";
    EXPECT_EQ(avi.fourcc, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    EXPECT_EQ(avi.decoder_text, "") << "every frame decodes without complaint";
    const std::string shot = testing_support::read_file(dir.path() / "~抓图.bmp");
    // For an empty file substr(0, 2) yields an empty string, which fails the comparison without
    // throwing.
    EXPECT_EQ(shot.substr(0, 2), "BM");
    EXPECT_EQ(console().find("cannot write"), std::string::npos) << console();
}
