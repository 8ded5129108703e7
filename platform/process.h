#pragma once
// Starts an external program with an argument vector (never through a shell)
// and waits for it. The child inherits the environment, stdin, stdout and
// stderr. "Could not start" (program missing, not executable, working folder
// missing) is its own status and never looks like exit code 0.
// With a time limit the child runs in its own process group, and the whole
// group is killed (SIGKILL) once the limit has passed: status TimedOut.
#include <chrono>
#include <filesystem>
#include <functional>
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
};

// argv[0] is looked up on PATH.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Test seam: replaces run_process for the whole program until reset.
using ProcessRunnerHook = std::function<ProcessResult(const std::vector<std::string>&, const ProcessOptions&)>;
void install_process_runner(ProcessRunnerHook hook);
void reset_process_runner();

// Full path of a program found on PATH, or empty.
std::filesystem::path find_program(const std::string& name);

}  // namespace platform
