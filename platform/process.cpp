#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {
namespace {

std::mutex g_hook_mutex;
ProcessRunnerHook g_hook;

// waitpid that retries on EINTR; false when the child is gone for another reason.
bool wait_child(pid_t pid, int* status, int flags, pid_t* got) {
    for (;;) {
        const pid_t r = waitpid(pid, status, flags);
        if (r == -1 && errno == EINTR) continue;
        *got = r;
        return r != -1;
    }
}

ProcessResult finish(int status) {
    ProcessResult r;
    if (WIFEXITED(status)) {
        r.status = ProcessResult::Status::Exited;
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.status = ProcessResult::Status::Signalled;
        r.error = "ended by signal " + std::to_string(WTERMSIG(status));
    } else {
        r.status = ProcessResult::Status::Signalled;
        r.error = "ended abnormally";
    }
    return r;
}

// Starts argv; false with the reason in *error when it cannot be started.
// own_group puts the child into a process group of its own.
bool spawn_child(const std::vector<std::string>& argv, const ProcessOptions& options, bool own_group, pid_t* pid,
                 std::string* error) {
    if (argv.empty() || argv[0].empty()) {
        *error = "no program given";
        return false;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (options.output_file) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output_file->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (options.working_dir) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());
    }
    if (own_group) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }

    const int rc = posix_spawnp(pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

ProcessResult spawn_and_wait(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessResult result;
    pid_t pid = 0;
    // With a time limit the child gets its own process group, so that the
    // whole tree can be ended together.
    if (!spawn_child(argv, options, options.time_limit.has_value(), &pid, &result.error)) {
        result.status = ProcessResult::Status::NotStarted;
        return result;
    }

    int status = 0;
    pid_t got = 0;
    if (!options.time_limit) {
        if (!wait_child(pid, &status, 0, &got)) {
            result.status = ProcessResult::Status::Signalled;
            result.error = std::string("cannot wait for ") + argv[0] + ": " + std::strerror(errno);
            return result;
        }
        return finish(status);
    }

    const auto deadline = std::chrono::steady_clock::now() + *options.time_limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (!wait_child(pid, &status, WNOHANG, &got)) {
            result.status = ProcessResult::Status::Signalled;
            result.error = std::string("cannot wait for ") + argv[0] + ": " + std::strerror(errno);
            return result;
        }
        if (got == pid) return finish(status);
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    wait_child(pid, &status, 0, &got);
    result.status = ProcessResult::Status::TimedOut;
    result.error =
        argv[0] + " exceeded its time limit of " + std::to_string(options.time_limit->count()) + " ms and was ended";
    return result;
}

}  // namespace

struct StartedProcess::State {
    std::mutex mutex;
    std::condition_variable changed;
    pid_t pid = 0;           // set once the child runs
    bool abandoned = false;  // the child could not be started: nothing to wait for
    bool ended = false;
    ProcessResult result;  // how it ended, once ended
};

namespace {

// Body of the waiter thread: waits for the pid it is handed (never for any
// child), reaps it and stores how it ended.
void reap_child(std::shared_ptr<StartedProcess::State> state) {
    pid_t pid = 0;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait(lock, [&] { return state->pid > 0 || state->abandoned; });
        if (state->abandoned) return;
        pid = state->pid;
    }
    int status = 0;
    pid_t got = 0;
    ProcessResult result;
    if (wait_child(pid, &status, 0, &got)) {
        result = finish(status);
    } else {
        result.status = ProcessResult::Status::Signalled;
        result.error = "cannot wait for process " + std::to_string(pid) + ": " + std::strerror(errno);
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->result = std::move(result);
        state->ended = true;
    }
    state->changed.notify_all();
}

}  // namespace

std::optional<ProcessResult> StartedProcess::poll() const {
    if (!state_) return std::nullopt;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->ended) return std::nullopt;
    return state_->result;
}

ProcessResult StartedProcess::wait() const {
    if (!state_) {
        ProcessResult r;
        r.status = ProcessResult::Status::NotStarted;
        r.error = start_error_.empty() ? "no program was started" : start_error_;
        return r;
    }
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->ended; });
    return state_->result;
}

StartedProcess start_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    StartedProcess handle;
    if (argv.empty() || argv[0].empty()) {
        handle.start_error_ = "no program given";
        return handle;
    }
    // The waiter thread comes first: a child is only started once something
    // is sure to reap it.
    auto state = std::make_shared<StartedProcess::State>();
    try {
        std::thread(reap_child, state).detach();
    } catch (const std::system_error& e) {
        handle.start_error_ = "cannot start " + argv[0] + ": no thread to wait for it (" + e.what() + ")";
        return handle;
    }
    pid_t pid = 0;
    std::string error;
    const bool ok = spawn_child(argv, options, false, &pid, &error);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (ok)
            state->pid = pid;
        else
            state->abandoned = true;
    }
    state->changed.notify_all();
    if (!ok) {
        handle.start_error_ = error;
        return handle;
    }
    handle.state_ = std::move(state);
    handle.pid_ = pid;
    return handle;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    ProcessRunnerHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hook_mutex);
        hook = g_hook;
    }
    if (hook) return hook(argv, options);
    return spawn_and_wait(argv, options);
}

void install_process_runner(ProcessRunnerHook hook) {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    g_hook = std::move(hook);
}

void reset_process_runner() { install_process_runner(nullptr); }

std::filesystem::path find_program(const std::string& name) {
    auto runnable = [](const std::filesystem::path& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos)
        return runnable(name) ? std::filesystem::path(name) : std::filesystem::path();
    const char* path_env = std::getenv("PATH");
    const std::string path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty()) dir = ".";
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (runnable(candidate)) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

}  // namespace platform
