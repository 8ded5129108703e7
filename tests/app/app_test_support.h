#pragma once
// Set-up shared by the demo tests: the scene pictures, a console answer as a
// FILE, and the numbers of a data file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/media_maker.h"

namespace app_test {

// Writes the pictures of the synthetic scenes only (no clips) into dir.
inline bool make_scene_pictures(const std::filesystem::path& dir) {
    for (const media::MediaItem& item : media::media_items()) {
        const std::string& n = item.file_name;
        if (n == "S1.bmp" || n == "S2.bmp" || n == "S3.bmp" || n == "B1.bmp" || n == "MOT_BACK.JPG")
            if (!item.write(dir / n)) return false;
    }
    return true;
}

// A FILE over a piece of text, as the console would give it.
struct TextInput {
    explicit TextInput(const std::string& text) : buffer(text) { file = fmemopen(buffer.data(), buffer.size(), "r"); }
    ~TextInput() {
        if (file) std::fclose(file);
    }
    std::string buffer;
    std::FILE* file = nullptr;
};

// The numbers of every non-empty line of a text file, one row a line; no
// rows when the file cannot be opened.
inline std::vector<std::vector<double>> read_rows(const std::filesystem::path& file) {
    std::vector<std::vector<double>> rows;
    std::FILE* f = std::fopen(file.c_str(), "r");
    if (f == nullptr) return rows;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        std::vector<double> row;
        char* p = line;
        char* end = nullptr;
        for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
            row.push_back(v);
            p = end;
        }
        if (!row.empty()) rows.push_back(row);
    }
    std::fclose(f);
    return rows;
}

}  // namespace app_test
