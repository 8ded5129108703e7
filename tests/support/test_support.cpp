/*
 * Gives tests a working folder of their own, whole-file text access, the captured stdout of a
 * child process and the project's folders. The working folder is state of the whole process, so
 * relative paths given to the file helpers, and children started meanwhile, follow the innermost
 * TempWorkDir.
 */
#include "tests/support/test_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

TempWorkDir::TempWorkDir(const std::string& tag) {
    previous_ = std::filesystem::current_path();
    std::string templ = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    // mkdtemp replaces the X's in templ itself, which is why it gets a writable buffer and templ
    // names the new folder afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
    dir_ = templ;
    std::filesystem::current_path(dir_);
}

TempWorkDir::~TempWorkDir() {
    std::error_code ec;
    // Steps out of the folder before removing it; the error_code forms keep a failure from
    // throwing out of the destructor.
    std::filesystem::current_path(previous_, ec);
    if (!std::getenv("VEXO_KEEP_TEST_DIRS")) std::filesystem::remove_all(dir_, ec);
}

std::string program_output(const std::vector<std::string>& argv, int* exit_code) {
    if (exit_code) *exit_code = -1;
    if (argv.empty()) return {};
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading: read returns 0 only when no writer is
    // left, so the loop below would otherwise never end.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
            if (n > 0)
                out.append(buf, static_cast<size_t>(n));
            else if (errno != EINTR)
                break;
        }
        // Waiting comes after the pipe is drained, because a child with more output than the pipe
        // holds would block in its write and never exit.
        int status = 0;
        pid_t done;
        while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (exit_code && done == pid && WIFEXITED(status)) *exit_code = WEXITSTATUS(status);
    }
    close(fds[0]);
    return out;
}

void write_file(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::filesystem::path source_dir() {
#ifdef VEXO_SOURCE_DIR
    return VEXO_SOURCE_DIR;
#else
    // Without the build's definition the result is the working folder at the time of the call, so
    // it changes inside a TempWorkDir.
    return std::filesystem::current_path();
#endif
}

std::filesystem::path binary_dir() {
#ifdef VEXO_BINARY_DIR
    return VEXO_BINARY_DIR;
#else
    return std::filesystem::current_path();
#endif
}

}  // namespace testing_support
