#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
