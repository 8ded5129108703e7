#pragma once
// Runs one external program and waits for it to end (run_and_wait), or
// starts one without waiting (start_process).
//
// The program and its arguments are an argument vector, never a command line
// for a shell: an argument with blanks, quotes or ';' arrives as it is.
// argv[0] is looked up on PATH. The window position and the maximised flag
// are accepted for the callers' sake and ignored (console programs here).
//
// run_and_wait returns the program's exit code (0..255) or one of the
// negative results below, so that a program that never ran can never be
// mistaken for one that succeeded with 0.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

class CvProcessRunner {
public:
    static constexpr int kNotStarted = -1;   // the program could not be started (missing, not executable, bad folder)
    static constexpr int kTimedOut = -2;     // the time limit passed and the program was killed
    static constexpr int kBusy = -3;         // this runner is already waiting for a program
    static constexpr int kNoExitCode = 789;  // the program ended without an exit code (killed by a signal)

    CvProcessRunner() = default;

    // Starts argv with the given working folder (null: the caller's own),
    // waits until it ends and returns its exit code or a result above.
    int run_and_wait(const std::vector<std::string>& argv, const char* current_dir = nullptr, int x = 0, int y = 0,
                     unsigned char maximised = 0);

    // Starts argv with the given working folder (null: the caller's own) and
    // returns at once: 1 when the program was started, 0 when it could not be
    // (last_result() then says why). The program is reaped when it ends
    // whether or not a handle is kept; with `record` the caller gets the
    // handle to poll or wait on. Does not touch `busy`.
    int start_process(const std::vector<std::string>& argv, const char* current_dir = nullptr,
                      platform::StartedProcess* record = nullptr, int x = 0, int y = 0, unsigned char maximised = 0);

    // Details of the last run (status and error text), or of the last start
    // that failed.
    const platform::ProcessResult& last_result() const { return last_; }

    int busy = 0;  // 1 while waiting for a started program
    // When set, a program still running after this long is killed.
    std::optional<std::chrono::milliseconds> time_limit;

private:
    platform::ProcessResult last_;
};
