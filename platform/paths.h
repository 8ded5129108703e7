#pragma once
// File names as the program writes them (".\\name", "c:\\plot\\x.jpg", "a\\b")
// resolved against the working folder.
#include <filesystem>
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

}  // namespace platform
