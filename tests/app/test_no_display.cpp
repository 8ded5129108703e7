// vexo_demo started without a display: it says so and ends with its own exit
// code before it asks anything, instead of the window toolkit aborting the
// program once the window is due.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/MyEIP.h"
#include "tests/app/app_test_support.h"
#include "tests/support/test_support.h"

// Checks how vexo_demo behaves when no display is configured, once as a child process and once
// through the function that decides it. run_demo_program starts the real binary with a prepared
// input file and a reduced environment, then returns its exit code and output. The second test
// changes the variables of the test process itself, under a guard that puts them back. The
// environment and the current directory belong to the whole process, so other threads must not
// rely on them meanwhile.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exit_code = -1;  // 128 + signal when killed by one; -1 when it had to be stopped
    // Standard output and standard error together; empty when the program could not be started.
    std::string console;
};

// Runs vexo_demo in `dir` with stdin from `input` and the environment less
// the variables in `unset`; stopped after two minutes.
Outcome run_demo_program(const fs::path& dir, const std::string& input, const std::vector<std::string>& unset) {
    testing_support::write_file(dir / "stdin.txt", input);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool drop = false;
        // Matches only at position 0 and with the "=", so DISPLAY drops "DISPLAY=:0" but leaves
        // "WAYLAND_DISPLAY=..." alone.
        for (const std::string& name : unset) drop = drop || entry.rfind(name + "=", 0) == 0;
        if (!drop) env_text.push_back(entry);
    }
    std::vector<char*> env;
    // These pointers lead into env_text, which must stay unchanged until the program has been
    // spawned.
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    const std::string program = (fs::path(VEXO_BINARY_DIR) / "app" / "vexo_demo").string();
    const std::string in = (dir / "stdin.txt").string(), out = (dir / "console.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after descriptor 1 is opened. Sharing one open file, and so one write position, keeps
    // the two streams from overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const fs::path previous = fs::current_path();
    // The child inherits the current directory at the moment of the spawn, so this process moves
    // there briefly and then back.
    fs::current_path(dir);
    const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()) == 0;
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (!started) return outcome;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // With WNOHANG the result is 0 as long as the child is still running.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            // Collects the killed child, so that no zombie remains and the console file is
            // complete before it is read.
            waitpid(pid, &status, 0);
            outcome.console = testing_support::read_file(out);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // An abort (signal 6) gives 134, which tells a crash from an ordinary exit.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.console = testing_support::read_file(out);
    return outcome;
}

TEST(NoDisplay, TheProgramSaysSoBeforeTheMenuAndEndsWithItsCode) {
    const fs::path program = fs::path(VEXO_BINARY_DIR) / "app" / "vexo_demo";
    ASSERT_TRUE(fs::exists(program)) << program;
    testing_support::TempWorkDir dir("no_display");
    ASSERT_TRUE(app_test::make_scene_pictures(dir.path()));
    // QT_QPA_PLATFORM goes too, since a value such as "offscreen" on the test machine would count
    // as an available display.
    const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    struct Case {
        const char* name;
        std::string ini;  // empty: no file, the menu
        std::string input;
    };
    const Case cases[] = {
        {"menu, choice 1", "", "1\n"},
        {"custom run", "[Setting]\nCustom_Configuration=1\nSN_of_Syn_Images=2\nparticle_number_of_VEX_PF=20\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the directory, so a settings file left by an earlier one would replace
        // the menu.
        fs::remove(dir.path() / "VEXOv2.ini");
        if (!c.ini.empty()) testing_support::write_file(dir.path() / "VEXOv2.ini", c.ini);
        const Outcome o = run_demo_program(dir.path(), c.input, no_display);
        EXPECT_EQ(o.exit_code, demo_exit_no_display) << o.console;
        EXPECT_NE(o.console.find("No display: DISPLAY is not set"), std::string::npos) << o.console;
        EXPECT_EQ(o.console.find("请输入序号"), std::string::npos) << "nothing is asked first: " << o.console;
    }
}

// The variables Qt looks at, restored when the object goes.
class SavedDisplayVariables {
public:
    // Copies each value before unsetenv, which may invalidate the pointer from getenv. A variable
    // that was not set is kept as nullopt, distinct from one set to an empty string.
    SavedDisplayVariables() {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
    }
    // Entry i of saved_ belongs to kNames[i]. Variables that were absent are removed again, so
    // values set by the test do not leak into later ones.
    ~SavedDisplayVariables() {
        for (size_t i = 0; i < kNames.size(); ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr std::array<const char*, 3> kNames = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    std::vector<std::optional<std::string>> saved_;
};

TEST(NoDisplay, APlatformChosenForQtCountsWhenItNeedsNoDisplayServer) {
    SavedDisplayVariables saved;
    EXPECT_FALSE(demo_display_available());
    setenv("DISPLAY", ":7", 1);
    EXPECT_TRUE(demo_display_available());
    // Cleared so that the platform name alone decides the next two answers.
    unsetenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(demo_display_available());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    EXPECT_FALSE(demo_display_available()) << "X without DISPLAY";
}

}  // namespace
