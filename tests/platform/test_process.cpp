#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process.h"
#include "tests/support/test_support.h"

using platform::ProcessOptions;
using platform::ProcessResult;
using Status = platform::ProcessResult::Status;

TEST(RunProcess, ReportsExitCodesAndStartFailures) {
    struct Case {
        std::vector<std::string> argv;
        Status status;
        int exit_code;
    } cases[] = {
        {{"true"}, Status::Exited, 0},
        {{"false"}, Status::Exited, 1},
        {{"sh", "-c", "exit 3"}, Status::Exited, 3},
        {{"sh", "-c", "kill -TERM $$"}, Status::Signalled, -1},
        {{"no-such-program-vexo"}, Status::NotStarted, -1},
        {{"/nonexistent/dir/prog"}, Status::NotStarted, -1},
        {{}, Status::NotStarted, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? std::string("<empty>") : c.argv.back());
        const ProcessResult r = platform::run_process(c.argv);
        EXPECT_EQ(r.status, c.status) << r.error;
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.ok(), c.status == Status::Exited && c.exit_code == 0);
        if (c.status == Status::NotStarted) {
            EXPECT_FALSE(r.error.empty());
        }
    }
}

TEST(RunProcess, ArgumentsArriveIntactWithoutAShell) {
    testing_support::TempWorkDir wd;
    // Each argument is written on its own line by the child; nothing is split,
    // globbed or expanded on the way.
    const std::vector<std::string> args = {"a b  c", "$HOME", "*", "it's", "x;rm -rf y", ""};
    std::vector<std::string> argv = {"sh", "-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > out.txt", "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(platform::run_process(argv).ok());
    std::string want;
    for (const auto& a : args) want += a + "\n";
    EXPECT_EQ(testing_support::read_file("out.txt"), want);
}

TEST(RunProcess, WorkingFolder) {
    testing_support::TempWorkDir wd;
    std::filesystem::create_directory("sub");
    ProcessOptions opt;
    opt.working_dir = wd.path() / "sub";
    ASSERT_TRUE(platform::run_process({"sh", "-c", "pwd > here.txt"}, opt).ok());
    EXPECT_TRUE(std::filesystem::exists("sub/here.txt"));

    opt.working_dir = wd.path() / "missing";
    EXPECT_EQ(platform::run_process({"true"}, opt).status, Status::NotStarted);
}

// Both output streams go to the file, which replaces what was there; a
// relative name is taken from the caller's folder, not the child's.
TEST(RunProcess, OutputFileTakesStdoutAndStderr) {
    testing_support::TempWorkDir wd;
    std::filesystem::create_directory("sub");
    testing_support::write_file("out.txt", "an older and much longer text\n");
    ProcessOptions opt;
    opt.working_dir = wd.path() / "sub";
    opt.output_file = "out.txt";
    ASSERT_TRUE(platform::run_process({"sh", "-c", "echo to-stdout; echo to-stderr >&2"}, opt).ok());
    EXPECT_EQ(testing_support::read_file("out.txt"), "to-stdout\nto-stderr\n");
    EXPECT_FALSE(std::filesystem::exists("sub/out.txt"));

    opt.output_file = wd.path() / "missing" / "out.txt";
    const ProcessResult r = platform::run_process({"true"}, opt);
    EXPECT_EQ(r.status, Status::NotStarted);
    EXPECT_FALSE(r.error.empty());
}

TEST(RunProcess, TimeLimitEndsAHungChildAndItsChildren) {
    testing_support::TempWorkDir wd;
    ProcessOptions opt;
    opt.time_limit = std::chrono::milliseconds(200);
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"sleep", "10"},
          std::vector<std::string>{"sh", "-c", "sleep 10 & echo $! > grandchild.pid; wait"}}) {
        SCOPED_TRACE(argv.back());
        const auto t0 = std::chrono::steady_clock::now();
        const ProcessResult r = platform::run_process(argv, opt);
        const auto elapsed = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(r.status, Status::TimedOut);
        EXPECT_FALSE(r.ok());
        EXPECT_LT(elapsed, std::chrono::seconds(3));
    }
    // The grandchild went with its parent: it no longer exists, or is a
    // zombie waiting for whoever adopted it.
    const std::string grandchild = testing_support::read_file("grandchild.pid");
    ASSERT_FALSE(grandchild.empty());
    const std::string proc_stat = "/proc/" + std::to_string(std::stoi(grandchild)) + "/stat";
    std::string stat;
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {  // a killed process may need a moment to die
        stat = testing_support::read_file(proc_stat);
        const size_t paren = stat.rfind(')');
        gone = stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << stat;
    // A quick child under a limit ends normally.
    EXPECT_EQ(platform::run_process({"sh", "-c", "exit 4"}, opt).exit_code, 4);
}

TEST(RunProcess, FakeRunnerReplacesTheRealOne) {
    std::vector<std::string> seen;
    platform::install_process_runner([&](const std::vector<std::string>& argv, const ProcessOptions&) {
        seen = argv;
        ProcessResult r;
        r.status = Status::Exited;
        r.exit_code = 9;
        return r;
    });
    const ProcessResult r = platform::run_process({"gnuplot", "x y.plt"});
    platform::reset_process_runner();
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(seen, (std::vector<std::string>{"gnuplot", "x y.plt"}));
    EXPECT_EQ(platform::run_process({"sh", "-c", "exit 2"}).exit_code, 2) << "real runner back";
}

TEST(FindProgram, SearchesPath) {
    EXPECT_FALSE(platform::find_program("sh").empty());
    EXPECT_TRUE(platform::find_program("no-such-program-vexo").empty());
    EXPECT_EQ(platform::find_program("/bin/sh"), std::filesystem::path("/bin/sh"));
    EXPECT_TRUE(platform::find_program("").empty());
}

namespace {

// Fields of /proc/<pid>/stat after the command name: state and parent id;
// empty state when the process no longer exists.
struct ProcStat {
    char state = 0;
    int ppid = 0;
};
ProcStat proc_stat(int pid) {
    const std::string text = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
    ProcStat s;
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size()) return s;
    s.state = text[paren + 2];
    s.ppid = std::atoi(text.c_str() + paren + 4);
    return s;
}
// A zombie child of this process: ended but not reaped.
bool is_our_zombie(int pid) {
    const ProcStat s = proc_stat(pid);
    return s.state == 'Z' && s.ppid == int(getpid());
}
// A child of this process that has not been reaped (running or zombie).
bool is_our_child(int pid) {
    const ProcStat s = proc_stat(pid);
    return s.state != 0 && s.ppid == int(getpid());
}

}  // namespace

TEST(StartProcess, RunsWhileTheCallerGoesOnAndIsReapedWhenItEnds) {
    const platform::StartedProcess child = platform::start_process({"sleep", "30"});
    ASSERT_TRUE(child.started()) << child.start_error();
    ASSERT_GT(child.pid(), 0);
    // Back here at once, with the program still running.
    EXPECT_FALSE(child.poll().has_value());
    const ProcStat running = proc_stat(child.pid());
    EXPECT_NE(running.state, 0);
    EXPECT_NE(running.state, 'Z');
    EXPECT_EQ(running.ppid, int(getpid()));

    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    const ProcessResult r = child.wait();
    EXPECT_EQ(r.status, Status::Signalled);
    ASSERT_TRUE(child.poll().has_value());
    EXPECT_EQ(child.poll()->status, Status::Signalled);
    EXPECT_FALSE(is_our_child(child.pid())) << "reaped once wait returned";

    const platform::StartedProcess quick = platform::start_process({"sh", "-c", "exit 6"});
    ASSERT_TRUE(quick.started());
    EXPECT_EQ(quick.wait().exit_code, 6);
    EXPECT_EQ(quick.wait().exit_code, 6) << "the result stays";
}

TEST(StartProcess, ADroppedHandleLeavesNoZombie) {
    std::vector<int> pids;
    for (int i = 0; i < 4; ++i) {
        const platform::StartedProcess child = platform::start_process({"sh", "-c", "exit 2"});
        ASSERT_TRUE(child.started());
        pids.push_back(child.pid());
    }  // every handle gone before its program ends
    // Nobody waits: each child must still be reaped. A child may need a moment
    // to end, so look a while before calling it a zombie.
    for (int pid : pids) {
        bool reaped = false;
        for (int i = 0; i < 500 && !reaped; ++i) {
            reaped = !is_our_child(pid);
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(reaped) << "pid " << pid << (is_our_zombie(pid) ? " left as a zombie" : " still running");
    }
}

TEST(StartProcess, StartedChildrenLeaveOtherExitCodesAlone) {
    // Children started in the background end while run_process waits for its
    // own: each waiter must get exactly its own child's exit code.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::vector<platform::StartedProcess> background;
        for (int k = 0; k < 3; ++k) background.push_back(platform::start_process({"sh", "-c", "exit 5"}));
        platform::start_process({"true"});  // dropped at once
        const ProcessResult own = platform::run_process({"sh", "-c", "exit 3"});
        EXPECT_EQ(own.status, Status::Exited) << own.error;
        EXPECT_EQ(own.exit_code, 3);
        for (const auto& child : background) {
            ASSERT_TRUE(child.started());
            const ProcessResult r = child.wait();
            EXPECT_EQ(r.status, Status::Exited) << r.error;
            EXPECT_EQ(r.exit_code, 5);
        }
    }
}

TEST(StartProcess, ProgramsThatCannotStartAreReportedAsNotStarted) {
    testing_support::TempWorkDir wd;
    struct Case {
        std::vector<std::string> argv;
        const char* folder;
    } cases[] = {
        {{"no-such-program-vexo", "x"}, nullptr},
        {{"/nonexistent/dir/prog"}, nullptr},
        {{}, nullptr},
        {{""}, nullptr},
        {{"true"}, "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? std::string("<empty>") : c.argv[0]);
        ProcessOptions opt;
        if (c.folder) opt.working_dir = wd.path() / c.folder;
        const platform::StartedProcess child = platform::start_process(c.argv, opt);
        EXPECT_FALSE(child.started());
        EXPECT_EQ(child.pid(), -1);
        EXPECT_FALSE(child.start_error().empty());
        EXPECT_FALSE(child.poll().has_value());
        EXPECT_EQ(child.wait().status, Status::NotStarted);
    }
}
