#include "tests/support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempWorkDir::TempWorkDir(const std::string& tag) {
    previous_ = std::filesystem::current_path();
    std::string templ = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
    dir_ = templ;
    std::filesystem::current_path(dir_);
}

TempWorkDir::~TempWorkDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    if (!std::getenv("VEXO_KEEP_TEST_DIRS")) std::filesystem::remove_all(dir_, ec);
}

void write_file(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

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
