/*
 * Runs short real programs through CvProcessRunner and checks how each outcome is reported.
 * run_and_wait blocks and returns the exit code or one of the class's constants, while
 * start_process returns 1 or 0 at once and can hand the running program to a StartedProcess record
 * for polling and waiting. The busy flag is 1 during a blocking run and must be back at 0
 * afterwards, on failure paths too. One test replaces the platform's process runner with a lambda
 * and has to reset it before it ends.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/support/test_support.h"
#include "ui/CvProcessRunner.h"

TEST(ProcessRunner, ExitCodesAndDistinctFailureResults) {
    struct Case {
        std::vector<std::string> argv;
        int want;
    } cases[] = {
        {{"true"}, 0},
        {{"sh", "-c", "exit 3"}, 3},
        {{"no-such-program-vexo", "arg"}, CvProcessRunner::kNotStarted},
        {{}, CvProcessRunner::kNotStarted},
        {{"sh", "-c", "kill -KILL $$"}, CvProcessRunner::kNoExitCode},
    };
    for (const auto& c : cases) {
        // back() on an empty vector is undefined, so the empty command line gets a label of its
        // own.
        SCOPED_TRACE(c.argv.empty() ? std::string("<empty>") : c.argv.back());
        CvProcessRunner runner;
        EXPECT_EQ(runner.run_and_wait(c.argv, nullptr, 0, 0, 0), c.want);
        EXPECT_EQ(runner.busy, 0);
    }
    // A return of 0 means the program succeeded, so these constants must differ from it; a clash
    // already stops the build.
    static_assert(CvProcessRunner::kNotStarted != 0 && CvProcessRunner::kTimedOut != 0 && CvProcessRunner::kBusy != 0);
}

TEST(ProcessRunner, ArgumentWithSpacesAndWorkingFolder) {
    // The relative names below and wd.path() must mean the same place, so the test relies on this
    // object making its folder the current one.
    testing_support::TempWorkDir wd;
    std::filesystem::create_directory("sub dir");
    CvProcessRunner runner;
    const std::string folder = (wd.path() / "sub dir").string();
    // The word after the script becomes $0 and the next one $1. The double space, the semicolon
    // and $X would change if the arguments were joined and parsed again by a shell. The script
    // writes to a relative name, so the file also shows which folder it ran in.
    EXPECT_EQ(runner.run_and_wait({"sh", "-c", "printf '%s' \"$1\" > got.txt", "sh", "two  words; $X"}, folder.c_str()),
              0);
    EXPECT_EQ(testing_support::read_file("sub dir/got.txt"), "two  words; $X");
    // The program itself exists, so the missing folder is what prevents the start.
    EXPECT_EQ(runner.run_and_wait({"true"}, (wd.path() / "missing").c_str()), CvProcessRunner::kNotStarted);
}

TEST(ProcessRunner, TimeLimitKillsAHungProgram) {
    CvProcessRunner runner;
    runner.time_limit = std::chrono::milliseconds(150);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(runner.run_and_wait({"sleep", "10"}), CvProcessRunner::kTimedOut);
    // The bound is far above the 150 ms limit, to allow for a slow machine, and far below the 10 s
    // sleep, so waiting for the program's own end would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(runner.last_result().status, platform::ProcessResult::Status::TimedOut);
    EXPECT_EQ(runner.busy, 0);
}

TEST(ProcessRunner, BusyWhileWaitingAndRefusesASecondRun) {
    CvProcessRunner runner;
    int busy_seen = -1;
    int nested = 0;
    // The lambda runs inside the outer run_and_wait, which is the one moment when busy can be seen
    // as 1 and a second run can be tried. If that nested run were not refused, it would enter this
    // lambda again.
    platform::install_process_runner([&](const std::vector<std::string>&, const platform::ProcessOptions&) {
        busy_seen = runner.busy;
        nested = runner.run_and_wait({"true"});
        platform::ProcessResult r;
        r.status = platform::ProcessResult::Status::Exited;
        r.exit_code = 5;
        return r;
    });
    const int code = runner.run_and_wait({"gnuplot", "a.plt"});
    // The lambda refers to local variables, so it must be removed before they go out of scope.
    platform::reset_process_runner();
    EXPECT_EQ(code, 5);
    EXPECT_EQ(busy_seen, 1);
    EXPECT_EQ(nested, CvProcessRunner::kBusy);
    EXPECT_EQ(runner.busy, 0);
}

TEST(ProcessRunner, StartProcessReturnsAtOnceAndReportsAProgramThatCannotStart) {
    testing_support::TempWorkDir wd;
    std::filesystem::create_directory("sub dir");
    const std::string folder = (wd.path() / "sub dir").string();
    CvProcessRunner runner;

    // Started into a record: the caller goes on while the program runs, then
    // waits on the record.
    platform::StartedProcess record;
    ASSERT_EQ(runner.start_process({"sleep", "30"}, folder.c_str(), &record, 0, 0, 0), 1);
    EXPECT_EQ(runner.busy, 0);
    ASSERT_TRUE(record.started());
    // An empty poll result means the program is still running; the 30 s sleep leaves ample time to
    // see that.
    EXPECT_FALSE(record.poll().has_value());
    // The signal ends the sleep early, so the wait below returns promptly and reports Signalled
    // instead of an exit code.
    EXPECT_EQ(::kill(record.pid(), SIGTERM), 0);
    EXPECT_EQ(record.wait().status, platform::ProcessResult::Status::Signalled);

    platform::StartedProcess done;
    ASSERT_EQ(runner.start_process({"sh", "-c", "printf '%s' \"$1\" > got.txt", "sh", "a b;c"}, folder.c_str(), &done),
              1);
    // Waiting comes before reading the file, which may not be written until the shell has ended.
    EXPECT_EQ(done.wait().exit_code, 0);
    EXPECT_EQ(testing_support::read_file("sub dir/got.txt"), "a b;c");

    // Without a record the program still runs (and is reaped by itself).
    EXPECT_EQ(runner.start_process({"true"}), 1);

    // Three separate causes of a failed start: an unknown program, an empty command line and a
    // missing folder. Each must leave the record unstarted and an error text in last_result.
    struct Case {
        std::vector<std::string> argv;
        const char* folder;
    } failures[] = {{{"no-such-program-vexo"}, nullptr}, {{}, nullptr}, {{"true"}, "/nonexistent/folder"}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.argv.empty() ? std::string("<empty>") : c.argv[0]);
        platform::StartedProcess none;
        EXPECT_EQ(runner.start_process(c.argv, c.folder, &none), 0);
        EXPECT_FALSE(none.started());
        EXPECT_EQ(runner.last_result().status, platform::ProcessResult::Status::NotStarted);
        EXPECT_FALSE(runner.last_result().error.empty());
        EXPECT_EQ(runner.busy, 0);
    }
}
