#pragma once
// Shared by the fuzz targets: each input is written to a file in a private
// temporary folder (the readers take file names), console text is captured
// so that the readers' messages do not flood the fuzzer's output, and a
// broken invariant stops the run like a sanitizer report does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

// The private folder of this process, made on first use and removed at exit.
inline const std::filesystem::path& work_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexo_fuzz_XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(work_folder(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Writes the input to `name` in the private folder and returns its path.
inline std::string write_input(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = work_folder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
    return path.string();
}

#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

}  // namespace fuzz
