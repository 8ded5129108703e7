/*
 * Launches external programs through the platform layer and reduces the outcome to an int.
 * run_and_wait blocks and maps the result's status to an exit code or a class constant;
 * start_process returns after the launch and can hand the caller a handle. Both use last_ for
 * details, but start_process writes it only on failure.
 */
#include "ui/CvProcessRunner.h"

int CvProcessRunner::run_and_wait(const std::vector<std::string>& argv, const char* current_dir, int x, int y,
                                  unsigned char maximised) {
    (void)x;
    (void)y;
    (void)maximised;
    // Returns before last_ is touched, so a refused call leaves the earlier result readable.
    if (busy) return kBusy;

    platform::ProcessOptions options;
    if (current_dir && *current_dir) options.working_dir = std::filesystem::path(current_dir);
    options.time_limit = time_limit;

    busy = 1;
    last_ = platform::run_process(argv, options);
    busy = 0;

    switch (last_.status) {
        case platform::ProcessResult::Status::Exited: return last_.exit_code;
        case platform::ProcessResult::Status::NotStarted: return kNotStarted;
        case platform::ProcessResult::Status::TimedOut: return kTimedOut;
        case platform::ProcessResult::Status::Signalled: return kNoExitCode;
    }
    return kNoExitCode;
}

int CvProcessRunner::start_process(const std::vector<std::string>& argv, const char* current_dir,
                                   platform::StartedProcess* record, int x, int y, unsigned char maximised) {
    (void)x;
    (void)y;
    (void)maximised;
    // time_limit is not copied into these options; it applies to run_and_wait alone.
    platform::ProcessOptions options;
    if (current_dir && *current_dir) options.working_dir = std::filesystem::path(current_dir);

    platform::StartedProcess started = platform::start_process(argv, options);
    if (record) *record = started;
    if (!started.started()) {
        // Starts from a fresh result so that nothing of an earlier run stays beside the new error.
        last_ = platform::ProcessResult();
        last_.status = platform::ProcessResult::Status::NotStarted;
        last_.error = started.start_error();
        return 0;
    }
    return 1;
}
