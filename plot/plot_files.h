#pragma once
// How the files of a plot reach the disk. Scripts, data and pictures are
// written as every output file is (platform/output_file.h): under a new name
// beside the target, created exclusively, renamed over the target when
// complete. gnuplot writes its picture by the name in the script, so it runs
// on a copy of the script that names a temporary picture instead; the picture
// is renamed over its name only when gnuplot succeeded and the picture is
// whole. A plot folder that is a symbolic link is refused.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace plot_files {

// True (and reported once, counted as lost output) when `folder` is a
// symbolic link: whatever is written there would land in another folder.
bool folder_refused(const std::string& folder);

// True when `folder` is there or could be made; otherwise false, reported
// once with the reason and counted as lost output.
bool folder_made(const std::string& folder);

// Whether `file` holds a whole picture: not empty, and a JPEG ends with its
// end-of-image marker, a GIF with its trailer (by the extension). gnuplot ends
// with exit code 0 even when the disk filled up under its picture.
bool picture_is_complete(const std::filesystem::path& file);

// Runs `program` on `text` as its script, in `work_dir`: the text goes into a
// new file of its own beside `script` (removed after the run). False when
// that file cannot be written (reported, naming `script`); `run` then holds
// status NotStarted.
bool run_script_text(const std::string& program, const std::filesystem::path& script, std::string_view text,
                     const std::filesystem::path& work_dir, platform::ProcessResult& run);

}  // namespace plot_files
