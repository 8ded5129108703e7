// Frame counter for measuring a program's frame rate from outside: loaded
// with LD_PRELOAD, it passes every cv::imshow call on to OpenCV and counts it
// in a small file named by VEXO_FRAME_COUNTER (two 64-bit words: the number
// of calls and the monotonic time of the last one in nanoseconds), kept
// mapped so that counting costs two stores. A reader takes the count at two
// moments a fixed time apart. Without the variable it only passes calls on.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <opencv2/highgui.hpp>

namespace {

using imshow_fn = void (*)(const cv::String&, const cv::_InputArray&);

struct Counter {
    std::atomic<uint64_t>* words = nullptr;
    imshow_fn real = nullptr;

    Counter() {
        real = reinterpret_cast<imshow_fn>(dlsym(
            RTLD_NEXT, "_ZN2cv6imshowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayE"));
        const char* path = std::getenv("VEXO_FRAME_COUNTER");
        if (!path || !*path) return;
        const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;
        if (ftruncate(fd, 2 * sizeof(uint64_t)) == 0) {
            void* p = mmap(nullptr, 2 * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) words = static_cast<std::atomic<uint64_t>*>(p);
        }
        close(fd);
    }
};

Counter& counter() {
    static Counter c;
    return c;
}

}  // namespace

namespace cv {

void imshow(const String& name, InputArray image) {
    Counter& c = counter();
    if (c.words) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        c.words[1].store(uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec), std::memory_order_relaxed);
        c.words[0].fetch_add(1, std::memory_order_release);
    }
    if (c.real) c.real(name, image);
}

}  // namespace cv
