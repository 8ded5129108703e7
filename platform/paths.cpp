#include "platform/paths.h"

#include <cctype>
#include <string>
#include <system_error>

namespace platform {

std::filesystem::path resolve_path(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    // Drive-letter paths: keep only the folders we map into the working folder.
    if (s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '/') {
        std::string rest = s.substr(3);
        std::string lower = rest;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.rfind("plot/", 0) == 0 || lower == "plot")
            s = "plot" + rest.substr(4);
        else if (lower.rfind("temp/", 0) == 0 || lower == "temp")
            s = "temp" + rest.substr(4);
        else
            s = rest;
    }
    while (s.rfind("./", 0) == 0) s.erase(0, 2);
    std::filesystem::path p(s);
    if (p.is_absolute()) return p.lexically_normal();
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return p;
    return s.empty() ? cwd : cwd / p;
}

bool ensure_directory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace platform
