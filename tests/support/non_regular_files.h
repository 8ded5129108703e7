#pragma once
// Files that are not regular files, for the tests of the file readers.
//
// FifoGuard: a FIFO. A reader that opens a FIFO with
// no writer waits for one for ever; so that such a reader fails its test
// instead of hanging it, the guard opens the writing end once the FIFO has
// been read from for a while (and closes it at once, which gives the reader
// an end of file). unblocked() says whether it had to.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace testing_support {

class FifoGuard {
public:
    explicit FifoGuard(const std::filesystem::path& path, std::chrono::seconds patience = std::chrono::seconds(10))
        : path_(path) {
        made_ = ::mkfifo(path.c_str(), 0644) == 0;
        if (made_) guard_ = std::thread([this, patience] { watch(patience); });
    }
    ~FifoGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (guard_.joinable()) guard_.join();
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool made() const { return made_; }
    // True when a reader waited on the FIFO until the guard let it go.
    bool unblocked() const { return unblocked_; }

private:
    void watch(std::chrono::seconds patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, patience, [this] { return stop_; })) return;
        while (!stop_) {
            // Opening the writing end without blocking works only while a
            // reader has the FIFO open.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                unblocked_ = true;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
        }
    }

    std::filesystem::path path_;
    bool made_ = false;
    std::atomic<bool> unblocked_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread guard_;
};

// A bound Unix socket, which leaves a socket file at its path; closed when
// the object goes.
class UnixSocketFile {
public:
    UnixSocketFile() = default;
    ~UnixSocketFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    UnixSocketFile(const UnixSocketFile&) = delete;
    UnixSocketFile& operator=(const UnixSocketFile&) = delete;
    // False when the path is too long for a socket address or binding fails.
    bool bind(const std::filesystem::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.native().size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

private:
    int fd_ = -1;
};

}  // namespace testing_support
