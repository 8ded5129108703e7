#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/console.h"
#include "platform/output_file.h"
#include "tests/support/output_checks.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::LostOutputReset;
using testing_support::temporary_leftovers;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A link planted at the output's name (to an existing file, or dangling) is
// replaced by the new file; its target is neither written nor created.
TEST(OutputFile, ReplacesAPlantedLinkWithoutTouchingItsTarget) {
    testing_support::TempWorkDir wd;
    LostOutputReset reset;
    fs::create_directory("elsewhere");
    { std::ofstream("elsewhere/victim.txt") << "precious"; }
    fs::create_symlink(fs::absolute("elsewhere/victim.txt"), "out.txt");
    fs::create_symlink(fs::absolute("elsewhere/not_there.txt"), "dangling.txt");

    EXPECT_TRUE(platform::write_whole_file("out.txt", "new text"));
    EXPECT_TRUE(platform::write_whole_file("dangling.txt", "other"));

    EXPECT_EQ(read_all("elsewhere/victim.txt"), "precious");
    EXPECT_FALSE(fs::exists("elsewhere/not_there.txt"));
    EXPECT_FALSE(fs::is_symlink("out.txt"));
    EXPECT_EQ(read_all("out.txt"), "new text");
    EXPECT_EQ(read_all("dangling.txt"), "other");
    EXPECT_EQ(temporary_leftovers("."), std::vector<std::string>());
    EXPECT_FALSE(platform::output_was_lost());
}

// A temporary name keeps the target's extension (the image and video writers
// choose their format by it), and a file planted at the next temporary name
// is passed over, not opened.
TEST(OutputFile, TemporaryNamesKeepTheExtensionAndAreExclusive) {
    testing_support::TempWorkDir wd;
    LostOutputReset reset;
    platform::output_file out(fs::path("result.avi"));
    ASSERT_TRUE(out.open());
    EXPECT_EQ(out.temp_path().extension(), ".avi");
    EXPECT_EQ(out.temp_path().parent_path(), fs::path(""));
    const fs::path first = out.temp_path();
    out.abandon();
    EXPECT_FALSE(fs::exists(first));

    // Whatever the next counter value is, every name it could take is planted.
    fs::path probe;
    const int fd = platform::create_exclusive_beside("x.bmp", probe);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string name = probe.string();
    const std::string stem = name.substr(0, name.rfind('.', name.size() - 5) + 1);
    const int next = std::stoi(name.substr(stem.size()));
    for (int k = 1; k <= 3; ++k) fs::create_symlink("/dev/null", stem + std::to_string(next + k) + ".bmp");
    fs::path temp;
    const int fd2 = platform::create_exclusive_beside("x.bmp", temp);
    ASSERT_GE(fd2, 0);
    ::close(fd2);
    EXPECT_FALSE(fs::is_symlink(temp));
    EXPECT_EQ(temp.string(), stem + std::to_string(next + 4) + ".bmp");
}

// A write that cannot be done is reported once, naming the file and the
// reason, leaves the old file as it was and no temporary file behind, and is
// remembered for the exit code.
TEST(OutputFile, AFailedWriteIsReportedOnceAndKeepsTheOldFile) {
    testing_support::TempWorkDir wd;
    LostOutputReset reset;
    { std::ofstream("kept.txt") << "old"; }
    fs::create_directory("locked");
    platform::ConsoleCapture capture;
    EXPECT_FALSE(platform::write_whole_file("missing_folder/a.txt", "x"));
    EXPECT_FALSE(platform::write_whole_file("missing_folder/a.txt", "x"));
    EXPECT_TRUE(platform::output_was_lost());
    const std::string text = capture.text();
    EXPECT_NE(text.find("cannot write missing_folder/a.txt: No such file or directory"), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot write", text.find("cannot write") + 1), std::string::npos) << text;

    platform::output_file abandoned(fs::path("kept.txt"));
    ASSERT_TRUE(abandoned.open());
    std::fputs("half", abandoned.stream());
    abandoned.abandon();
    EXPECT_EQ(read_all("kept.txt"), "old");
    EXPECT_EQ(temporary_leftovers("."), std::vector<std::string>());

    // Committing a file that was never opened is a failure, not a success.
    platform::output_file never(fs::path("never.txt"));
    EXPECT_FALSE(never.commit());
    EXPECT_FALSE(fs::exists("never.txt"));
}

TEST(OutputFile, TellsLinkedFoldersApart) {
    testing_support::TempWorkDir wd;
    fs::create_directory("real");
    fs::create_directory_symlink(fs::absolute("real"), "plot");
    EXPECT_TRUE(platform::is_symlink_folder("plot"));
    EXPECT_TRUE(platform::is_symlink_folder("plot/"));
    EXPECT_FALSE(platform::is_symlink_folder("real/"));
    EXPECT_FALSE(platform::is_symlink_folder("absent/"));
}

// On a full file system (a 1 MiB tmpfs, mounted where the test may mount one)
// the write fails at some step, is reported, and the old file stays whole.
TEST(OutputFile, AFullDiskKeepsTheOldFile) {
    testing_support::TempWorkDir wd;
    LostOutputReset reset;
    SmallFileSystem small("full");
    if (!small.mounted()) GTEST_SKIP() << small.error();
    const std::string old(600 * 1024, 'o');
    ASSERT_TRUE(platform::write_whole_file("full/data.txt", old));
    platform::ConsoleCapture capture;
    EXPECT_FALSE(platform::write_whole_file("full/data.txt", std::string(700 * 1024, 'n')));
    EXPECT_TRUE(platform::output_was_lost());
    EXPECT_NE(capture.text().find("cannot write full/data.txt: No space left on device"), std::string::npos)
        << capture.text();
    EXPECT_EQ(read_all("full/data.txt"), old);
    EXPECT_EQ(temporary_leftovers("full"), std::vector<std::string>());
}
