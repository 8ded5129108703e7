#pragma once
// A small tmpfs (1 MiB unless told) mounted on a folder for the life of the
// object, to make the folder full or read-only. Mounting needs root (or a mount namespace); where
// it fails, mounted() is false and error() says why, for the test to skip.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::filesystem::path& folder, const std::string& size = "1m")
        : folder_(folder), options_("size=" + size) {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options_.c_str()) == 0)
            mounted_ = true;
        else
            error_ = "cannot mount a tmpfs on " + folder_.string() + " (" + std::strerror(errno) + "); needs root";
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

    // Fills the file system with one file of its own, leaving `pages_left`
    // pages of 4 KiB free.
    bool fill(int pages_left = 0) {
        const std::filesystem::path filler = folder_ / ".filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::vector<char> block(4096, 'f');
        off_t size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0) break;
            size += n;
        }
        const bool full = errno == ENOSPC;
        const off_t kept = size - static_cast<off_t>(pages_left) * 4096;
        const bool ok = full && kept >= 0 && ::ftruncate(fd, kept) == 0;
        ::close(fd);
        return ok;
    }

    bool make_read_only() { return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0; }

private:
    std::filesystem::path folder_;
    std::string options_;
    bool mounted_ = false;
    std::string error_;
};
