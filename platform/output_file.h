#pragma once
// Every file the program writes goes through here. A file is written under a
// new name beside its target, created exclusively (an existing name, a
// planted file or symbolic link among them, is never opened), and renamed
// over the target only when it is complete: a link at the target's name is
// replaced, never followed, and a half-written file never replaces a good one.
// A failed write (open, write, flush, close, rename) is reported once on the
// console with the file's name and the reason, and remembered, so that the
// run's exit code can say that some output was lost.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Reports a failed write of `file` (its name as the user knows it) with the
// reason: "cannot write <file>: <reason>". The same file is reported once per
// run; every call counts as lost output.
void report_write_failure(const std::filesystem::path& file, std::string_view reason);

// Whether any write failed since the start (or the last reset).
bool output_was_lost();

// Forgets the failures and the files already reported (for tests).
void reset_lost_output();

// Creates a new, empty file beside `target` with a name of its own that ends
// in the target's extension ("<name>.tmp.<pid>.<n><ext>"), exclusively and
// without following links. Returns the open descriptor and sets `temp`, or -1
// with errno set. Writers that take only a path (the video writer, the image
// writer, gnuplot's output) are given that name: its extension is the one
// they choose their format by.
int create_exclusive_beside(const std::filesystem::path& target, std::filesystem::path& temp);

// Whether `folder` itself is a symbolic link ("plot/" with or without its
// slash). Output folders the program makes for itself are refused when they
// are links: what lands in them would land elsewhere.
bool is_symlink_folder(const std::filesystem::path& folder);

// One output file, written under a temporary name and renamed over its target
// by commit(). Destroying it without commit() removes the temporary file and
// leaves the target as it was.
class output_file {
public:
    explicit output_file(std::filesystem::path target);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Creates the temporary file and opens a stream on it ("w" or "wb" makes
    // no difference here). Reports and returns false on failure.
    bool open();

    // The stream to write through (null before open() or after commit()).
    std::FILE* stream() const { return m_file; }

    // The temporary name: for writers that open the file by name themselves.
    // open() must have succeeded; the writer truncates the empty file.
    const std::filesystem::path& temp_path() const { return m_temp; }
    const std::filesystem::path& target() const { return m_target; }

    // Flushes and closes the stream (if any), checks for errors and
    // renames the file over the target. Reports and returns false on any
    // failure, removing the temporary file.
    bool commit();

    // Removes the temporary file; the target stays as it was.
    void abandon();

    // commit() for an AVI that a video writer made at temp_path(). The video
    // writer reports no failed write of its own, so the file is checked
    // first: its RIFF chunks must cover it exactly and its main header must
    // count `frames` frames (checked when the file is one RIFF chunk, below
    // 1 GiB). A file that falls short is reported, removed and not renamed.
    bool commit_avi(long frames);

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    std::FILE* m_file = nullptr;
    bool m_pending = false;  // the temporary file exists and is ours
};

// Writes `bytes` as the whole new content of `target` through an output_file.
// Reports and returns false on failure.
bool write_whole_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace platform
