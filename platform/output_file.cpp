#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "console.h"

namespace platform {

namespace {

std::mutex g_lost_mutex;
std::set<std::string> g_reported;  // files already named on the console
bool g_lost = false;

uint32_t little_endian_32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Why the AVI at `file` is not a whole recording of `frames` frames; empty
// when it is. Only chunk headers are read: the frames are not decoded.
std::string avi_fault(const std::filesystem::path& file, long frames) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close_it{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    const off_t size = st.st_size;

    // A writer that hit a full disk leaves its chunk sizes unwritten or
    // claiming more than the file holds: the RIFF chunks ("AVI ", then
    // "AVIX" past 1 GiB) must end exactly at the end of the file.
    off_t at = 0;
    int chunks = 0;
    bool whole = true;
    while (whole && at < size) {
        unsigned char head[12];
        whole = ::pread(fd, head, sizeof head, at) == static_cast<ssize_t>(sizeof head) &&
                std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, chunks == 0 ? "AVI " : "AVIX", 4) == 0;
        const uint32_t length = little_endian_32(head + 4);
        at += off_t(8) + length + (length & 1);
        ++chunks;
    }
    if (!whole || chunks == 0 || at != size) {
        std::string reason = "the video writer left it incomplete";
        struct statvfs fs {};
        if (::fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0) reason += std::string(": ") + std::strerror(ENOSPC);
        return reason;
    }
    if (chunks == 1) {
        // "RIFF" size "AVI " "LIST" size "hdrl" "avih" size, then the main
        // header, whose fifth field counts the frames.
        unsigned char header[52];
        if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
            std::memcmp(header + 12, "LIST", 4) != 0 || std::memcmp(header + 20, "hdrl", 4) != 0 ||
            std::memcmp(header + 24, "avih", 4) != 0)
            return "the video writer left no main header in it";
        const uint32_t counted = little_endian_32(header + 48);
        if (counted != static_cast<uint64_t>(frames))
            return "the video writer kept " + std::to_string(counted) + " of its " + std::to_string(frames) + " frames";
    }
    return {};
}

}  // namespace

void report_write_failure(const std::filesystem::path& file, std::string_view reason) {
    std::string name = file.string();
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(g_lost_mutex);
        g_lost = true;
        first = g_reported.insert(name).second;
    }
    if (first) console_printf("cannot write %s: %.*s\n", name.c_str(), static_cast<int>(reason.size()), reason.data());
}

bool output_was_lost() {
    std::lock_guard<std::mutex> lock(g_lost_mutex);
    return g_lost;
}

void reset_lost_output() {
    std::lock_guard<std::mutex> lock(g_lost_mutex);
    g_lost = false;
    g_reported.clear();
}

int create_exclusive_beside(const std::filesystem::path& target, std::filesystem::path& temp) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = target.string() + ".tmp." + std::to_string(static_cast<long>(::getpid())) + ".";
    const std::string extension = target.extension().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = stem + std::to_string(counter.fetch_add(1)) + extension;
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool is_symlink_folder(const std::filesystem::path& folder) {
    std::filesystem::path p = folder;
    if (!p.has_filename()) p = p.parent_path();  // "plot/" names the folder "plot"
    std::error_code ec;
    return !p.empty() && std::filesystem::is_symlink(p, ec);
}

output_file::output_file(std::filesystem::path target) : m_target(std::move(target)) {}

output_file::~output_file() { abandon(); }

bool output_file::open() {
    abandon();
    const int fd = create_exclusive_beside(m_target, m_temp);
    if (fd < 0) {
        report_write_failure(m_target, std::strerror(errno));
        return false;
    }
    m_pending = true;
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        const int error = errno;
        ::close(fd);
        abandon();
        report_write_failure(m_target, std::strerror(error));
        return false;
    }
    return true;
}

bool output_file::commit() {
    if (!m_pending) {
        report_write_failure(m_target, "it was never opened");
        return false;
    }
    int error = 0;
    if (m_file) {
        if (std::fflush(m_file) != 0) error = errno;
        if (error == 0 && std::ferror(m_file)) error = EIO;
        if (std::fclose(m_file) != 0 && error == 0) error = errno;
        m_file = nullptr;
    }
    if (error != 0) {
        abandon();
        report_write_failure(m_target, std::strerror(error));
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(m_temp, m_target, ec);
    if (ec) {
        abandon();
        report_write_failure(m_target, ec.message());
        return false;
    }
    m_pending = false;
    return true;
}

bool output_file::commit_avi(long frames) {
    if (m_pending) {
        const std::string fault = avi_fault(m_temp, frames);
        if (!fault.empty()) {
            abandon();
            report_write_failure(m_target, fault);
            return false;
        }
    }
    return commit();
}

void output_file::abandon() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (m_pending) {
        std::error_code ec;
        std::filesystem::remove(m_temp, ec);
        m_pending = false;
    }
}

bool write_whole_file(const std::filesystem::path& target, std::string_view bytes) {
    output_file out(target);
    if (!out.open()) return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) {
        const int error = errno;
        out.abandon();
        report_write_failure(target, std::strerror(error != 0 ? error : EIO));
        return false;
    }
    return out.commit();
}

}  // namespace platform
