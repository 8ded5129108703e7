#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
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

namespace {

std::string not_regular_reason(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a FIFO";
    if (S_ISCHR(mode)) return "it is a character device";
    if (S_ISBLK(mode)) return "it is a block device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a regular file";
}

bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

RegularFileText read_regular_file(const std::filesystem::path& file) {
    RegularFileText out;
    auto refuse = [&](std::string reason) {
        out.status = RegularFileText::Status::refused;
        out.reason = std::move(reason);
        out.text.clear();
        return out;
    };
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        const int error = errno;
        if (is_missing(error)) return out;
        return refuse(std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) return refuse(not_regular_reason(st.st_mode));
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (is_missing(error)) return out;
        return refuse(std::strerror(error));
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string reason = not_regular_reason(st.st_mode);
        ::close(fd);
        return refuse(reason);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            const std::string reason = std::string("read error: ") + std::strerror(error);
            ::close(fd);
            return refuse(reason);
        }
        if (n == 0) break;
        out.text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    out.status = RegularFileText::Status::ok;
    return out;
}

bool ensure_directory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec);
}

}  // namespace platform
