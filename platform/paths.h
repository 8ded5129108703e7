#pragma once
// File names as the program writes them (".\\name", "c:\\plot\\x.jpg", "a\\b")
// resolved against the working folder.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// ".\name" and "name" resolve against the current working folder; '\' becomes
// '/'; a leading "c:\plot\" becomes "./plot/" and "c:\temp\" becomes "./temp/"
// (any drive letter, any case). Absolute POSIX paths stay as they are.
// When the working folder's whole path is too long for the system to open
// (PATH_MAX), the result stays relative to the working folder ("." for an
// empty name), which opens at any depth.
std::filesystem::path resolve_path(std::string_view name);

// Creates the folder (and its parents) when missing. Returns false on failure.
bool ensure_directory(const std::filesystem::path& dir);

// The whole text of an input file, which must be a regular file.
struct RegularFileText {
    enum class Status { ok, missing, refused };
    Status status = Status::missing;
    std::string text;    // the file's bytes when ok
    std::string reason;  // when refused: "it is a folder", "it is a FIFO", ... or the system's reason
    bool ok() const { return status == Status::ok; }
};

// Reads the whole file, following symbolic links (a link to a regular file
// reads as that file). A folder, FIFO, device or socket is refused without
// being read, so that a FIFO with no writer or a link to /dev/zero cannot
// hold the program up. The file is opened without blocking and checked again
// once open, so a file swapped in between is refused as well.
RegularFileText read_regular_file(const std::filesystem::path& file);

}  // namespace platform
