#pragma once
// Checks shared by the tests of the files the program writes.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/output_file.h"

namespace testing_support {

// Lost output is remembered for the whole process: each test that uses this
// starts and ends without any.
struct LostOutputReset {
    LostOutputReset() { platform::reset_lost_output(); }
    ~LostOutputReset() { platform::reset_lost_output(); }
};

// Temporary files (names holding ".tmp.") left behind in `folder`.
inline std::vector<std::string> temporary_leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) names.push_back(e.path().string());
    return names;
}

}  // namespace testing_support
