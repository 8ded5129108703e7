#include "platform/threads.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace platform {

int affinity_cpu_count() {
    // The mask may be larger than cpu_set_t on machines with many CPUs.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int n = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return n >= 1 ? n : 1;
        }
        CPU_FREE(set);
    }
    return online_cpu_count();
}

int thread_count_for(const char* omp_num_threads, int affinity_cpus) {
    const int fallback = affinity_cpus >= 1 ? affinity_cpus : 1;
    if (!omp_num_threads) return fallback;
    const char* p = omp_num_threads;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return fallback;
    long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        n = n * 10 + (*p - '0');
        if (n > 1 << 20) return fallback;
        ++p;
    }
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p != '\0' && *p != ',') return fallback;
    return n >= 1 ? static_cast<int>(n) : fallback;
}

int online_cpu_count() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online >= 1 ? static_cast<int>(online) : 1;
}

int runnable_count_in(const char* text) {
    // Three averages, then "running/total".
    const char* p = text;
    for (int field = 0; field < 3; ++field) {
        while (*p == ' ') ++p;
        if (*p == '\0') return -1;
        while (*p != ' ' && *p != '\0') ++p;
    }
    while (*p == ' ') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        n = n * 10 + (*p - '0');
        if (n > 1 << 24) return -1;
        ++p;
    }
    return *p == '/' ? static_cast<int>(n) : -1;
}

int runnable_task_count() {
    // Kept open: every read from offset 0 gives the present figures.
    static const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return -1;
    text[got] = '\0';
    return runnable_count_in(text);
}

int thread_count() { return thread_count_for(std::getenv("OMP_NUM_THREADS"), affinity_cpu_count()); }

}  // namespace platform
