#include "platform/paths.h"

#include <cctype>
#include <climits>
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
    if (ec) return s.empty() ? std::filesystem::path(".") : p;
    std::filesystem::path full = s.empty() ? cwd : cwd / p;
    // The system refuses whole path names of PATH_MAX bytes or more, while a
    // name relative to the working folder opens however deep that folder
    // lies: beyond the limit the name stays relative to the working folder.
    if (full.native().size() >= std::size_t(PATH_MAX)) return s.empty() ? std::filesystem::path(".") : p;
    return full;
}

bool ensure_directory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace platform
