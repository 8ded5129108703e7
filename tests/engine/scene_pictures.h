#pragma once
// The pictures of the synthetic scenes, written by this build's make_media
// tool, for the engine tests that render scenes.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace chain_test {

// Writes S1.bmp, S2.bmp, S3.bmp, B1.bmp and MOT_BACK.JPG into dir (the video
// clips are not needed); a fatal failure when the tool is missing or fails.
inline void make_scene_pictures(const std::filesystem::path& dir) {
    const std::filesystem::path tool = testing_support::binary_dir() / "tools" / "make_media";
    ASSERT_TRUE(std::filesystem::exists(tool)) << "build the make_media tool first: " << tool;
    const platform::ProcessResult made =
        platform::run_process({tool.string(), dir.string(), "S1.bmp", "S2.bmp", "S3.bmp", "B1.bmp", "MOT_BACK.JPG"});
    ASSERT_TRUE(made.ok()) << made.error;
}

}  // namespace chain_test
