#pragma once
// Helpers shared by the tests.
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Creates a fresh temporary folder and makes it the working folder for the
// object's lifetime; the previous working folder comes back afterwards and the
// folder is removed (unless VEXO_KEEP_TEST_DIRS is set).
class TempWorkDir {
public:
    explicit TempWorkDir(const std::string& tag = "vexo");
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

// Writes text to a file (binary, exactly the bytes given).
void write_file(const std::filesystem::path& file, const std::string& text);
std::string read_file(const std::filesystem::path& file);

// Runs a program (argv[0] looked up on PATH, no shell), waits for it and
// returns what it wrote to stdout; its stderr goes to the test's. With
// exit_code, that gets its exit code (-1 when it could not start or did not
// exit normally). For programs whose output a test reads; everything else
// runs through platform::run_process.
std::string program_output(const std::vector<std::string>& argv, int* exit_code = nullptr);

// The project's source and build folders.
std::filesystem::path source_dir();
std::filesystem::path binary_dir();

}  // namespace testing_support
