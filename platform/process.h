#pragma once
// Starts an external program with an argument vector (never through a shell),
// either waiting for it (run_process) or not (start_process). The child inherits the environment, stdin, stdout and
// stderr. "Could not start" (program missing, not executable, working folder
// missing) is its own status and never looks like exit code 0.
// With a time limit the child runs in its own process group, and the whole
// group is killed (SIGKILL) once the limit has passed: status TimedOut.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    enum class Status { Exited, NotStarted, Signalled, TimedOut };
    Status status = Status::NotStarted;
    int exit_code = -1;  // valid when status == Exited
    std::string error;   // why it could not start, or how it ended
    bool ok() const { return status == Status::Exited && exit_code == 0; }
};

struct ProcessOptions {
    std::optional<std::filesystem::path> working_dir;
    std::optional<std::chrono::milliseconds> time_limit;  // the child is killed after it
    // The child's stdout and stderr go to this file (created or emptied;
    // a relative path names it from the caller's working folder). A file
    // that cannot be opened means the program cannot be started.
    std::optional<std::filesystem::path> output_file;
};

// argv[0] is looked up on PATH.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Test seam: replaces run_process for the whole program until reset.
using ProcessRunnerHook = std::function<ProcessResult(const std::vector<std::string>&, const ProcessOptions&)>;
void install_process_runner(ProcessRunnerHook hook);
void reset_process_runner();

// A program started without waiting for it.
//
// Every started child is reaped by a waiter thread of its own that waits for
// exactly that process id (never for any child), so the exit codes of other
// children stay with whoever waits for them (run_process among them) and no
// zombie is left behind, whether the handle is kept, polled, waited on or
// dropped at once. Copies of a handle share the one child.
class StartedProcess {
public:
    StartedProcess() = default;  // no program

    // True when the program was started; otherwise start_error() says why.
    bool started() const { return static_cast<bool>(state_); }
    const std::string& start_error() const { return start_error_; }
    // Process id of the started program, -1 without one. Once the program has
    // ended and was reaped the id may belong to another process.
    int pid() const { return pid_; }
    // How the program ended, or nullopt while it still runs (and for a handle
    // without a program).
    std::optional<ProcessResult> poll() const;
    // Waits until the program has ended and returns how it ended; a handle
    // without a program gives status NotStarted with the start error.
    ProcessResult wait() const;

    struct State;  // shared with the waiter thread

private:
    friend StartedProcess start_process(const std::vector<std::string>&, const ProcessOptions&);
    std::shared_ptr<State> state_;
    int pid_ = -1;
    std::string start_error_;
};

// Starts argv (argv[0] looked up on PATH) in options.working_dir and returns
// at once. The time limit of the options does not apply here. A program that
// cannot be started (missing, not executable, working folder missing, empty
// argv) gives a handle whose started() is false.
StartedProcess start_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Full path of a program found on PATH, or empty.
std::filesystem::path find_program(const std::string& name);

}  // namespace platform
