/*
 * Works out how many threads the process should run, from its affinity mask, its cgroup CPU quota
 * and OMP_NUM_THREADS, and measures how busy its CPUs are. thread_count joins the three sources at
 * each call and takes only the quota from a cache. The parsers work on plain text handed to them
 * by thin readers of /proc; cgroup_quota_cpus also follows the paths it parses to the quota files.
 * For the load, a caller takes two read_cpu_use readings and passes them to other_busy_cpus. What
 * lasts between calls is two file descriptors, kept open, and the cached quota with its time.
 */
#include "platform/threads.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <algorithm>
#include <vector>

namespace platform {

// Counts the true entries of affinity_cpus; the floor of 1 gives callers a number they can divide
// work by.
int affinity_cpu_count() {
    const std::vector<bool> allowed = affinity_cpus();
    const int n = static_cast<int>(std::count(allowed.begin(), allowed.end(), true));
    return n >= 1 ? n : 1;
}

std::vector<bool> affinity_cpus() {
    // The kernel refuses a set smaller than its own CPU mask, so the size doubles from CPU_SETSIZE
    // up to 65536 until the call succeeds. Other errors take the same way and end in the fallback
    // below.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            std::vector<bool> allowed;
            for (int c = 0; c < cpus; ++c)
                if (CPU_ISSET_S(c, size, set)) {
                    // The vector grows just to the highest allowed CPU: a mask of CPUs 0 and 3
                    // gives {true, false, false, true}. Users must treat a CPU number at or past
                    // its size as not allowed.
                    allowed.resize(static_cast<std::size_t>(c) + 1, false);
                    allowed[static_cast<std::size_t>(c)] = true;
                }
            CPU_FREE(set);
            return allowed;
        }
        CPU_FREE(set);
    }
    // Without a readable mask, the online CPUs count as allowed and are taken to be numbered from
    // 0.
    return std::vector<bool>(static_cast<std::size_t>(online_cpu_count()), true);
}

long long busy_ticks_in(const char* text, const std::vector<bool>& allowed) {
    long long busy = 0;
    bool any = false;
    for (const char* line = text; *line;) {
        const char* end = line;
        while (*end && *end != '\n') ++end;
        if (*end != '\n') break;  // a line cut off by the end of the reading
        // A digit must follow "cpu", which passes over the total line ("cpu  ..."): adding it
        // would count the same ticks twice.
        if (line[0] == 'c' && line[1] == 'p' && line[2] == 'u' && std::isdigit(static_cast<unsigned char>(line[3]))) {
            const char* p = line + 3;
            long long cpu = 0;
            while (std::isdigit(static_cast<unsigned char>(*p)) && cpu < (1 << 20)) cpu = cpu * 10 + (*p++ - '0');
            // The size is compared first because the text also lists CPUs above the highest
            // allowed one.
            if (cpu < static_cast<long long>(allowed.size()) && allowed[static_cast<std::size_t>(cpu)]) {
                // user nice system idle iowait irq softirq steal ...
                long long field[8] = {};
                int got = 0;
                while (got < 8) {
                    while (*p == ' ') ++p;
                    if (!std::isdigit(static_cast<unsigned char>(*p))) break;
                    long long n = 0;
                    while (std::isdigit(static_cast<unsigned char>(*p))) {
                        // Further digits are dropped once n reaches 2^56, so a huge figure comes
                        // out wrong but cannot overflow: ten times a smaller n still fits in 63
                        // bits.
                        if (n < (1LL << 56)) n = n * 10 + (*p - '0');
                        ++p;
                    }
                    field[got++] = n;
                }
                // Seven figures reach as far as softirq; a missing steal counts as 0. For "cpu0 10
                // 1 5 900 20 2 3 4" the sum is 10+1+5+2+3+4 = 25, without the 900 idle and 20
                // iowait ticks.
                if (got >= 7) {
                    busy += field[0] + field[1] + field[2] + field[5] + field[6] + field[7];
                    any = true;
                }
            }
        } else if (any) {
            break;  // the CPU lines come first
        }
        line = end + 1;
    }
    // A sum of 0 is a real reading of CPUs that did nothing, hence the separate value for "no line
    // found".
    return any ? busy : -1;
}

// Each source that fails leaves its default in the result. A busy_ticks of -1 makes
// other_busy_cpus answer -1, so callers need no check of their own.
cpu_use read_cpu_use() {
    cpu_use use;
    const std::vector<bool> allowed = affinity_cpus();
    for (bool a : allowed) use.cpus += a ? 1 : 0;
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0) use.own_ns = t.tv_sec * 1000000000LL + t.tv_nsec;
    // Kept open: every read from offset 0 gives the present figures. The CPU
    // lines come first; the rest of the text is not needed.
    static const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    // The open is tried once per process: if it failed, every later reading has unknown busy ticks
    // too.
    if (fd >= 0) {
        // Room for 256 bytes per CPU number up to the highest allowed one and for two lines more,
        // the total line among them: 8 entries give 2560 bytes. One byte is kept for the
        // terminator, and a line cut off at the end is dropped by busy_ticks_in.
        std::vector<char> text(256 * (allowed.size() + 2), '\0');
        // pread leaves the file position alone, so threads can share the descriptor.
        const ssize_t got = pread(fd, text.data(), text.size() - 1, 0);
        if (got > 0) {
            text[static_cast<std::size_t>(got)] = '\0';
            use.busy_ticks = busy_ticks_in(text.data(), allowed);
        }
    }
    use.at_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return use;
}

int other_busy_cpus(const cpu_use& before, const cpu_use& after, long long ticks_per_second) {
    // As before.busy_ticks is known to be 0 or more here, the second test also catches an unknown
    // (-1) later reading.
    if (before.busy_ticks < 0 || after.busy_ticks < before.busy_ticks || after.at_ns <= before.at_ns ||
        before.cpus != after.cpus || after.cpus < 1 || ticks_per_second < 1)
        return -1;
    // At 100 ticks per second a tick is 10 ms. With 300 busy ticks in one second and 1 s of own
    // CPU time, the others used 3 s - 1 s = 2 s, which makes 2 CPUs.
    const double busy_ns = double(after.busy_ticks - before.busy_ticks) * (1e9 / double(ticks_per_second));
    const double others = (busy_ns - double(after.own_ns - before.own_ns)) / double(after.at_ns - before.at_ns);
    // Ticks are coarser than the process clock, so the own time can come out above the busy time;
    // that counts as no other load.
    if (others <= 0) return 0;
    const long long rounded = static_cast<long long>(others + 0.5);
    return rounded > after.cpus ? after.cpus : static_cast<int>(rounded);
}

// A usable OMP_NUM_THREADS wins over mask and quota, even when it is larger. With 8 CPUs and a
// quota of 3, an unset variable, "0" and "4x" give 3, "4,2" gives 4 and "16" gives 16.
int thread_count_for(const char* omp_num_threads, int affinity_cpus, int quota) {
    int fallback = affinity_cpus >= 1 ? affinity_cpus : 1;
    if (quota >= 1 && quota < fallback) fallback = quota;
    if (!omp_num_threads) return fallback;
    const char* p = omp_num_threads;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return fallback;
    long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        n = n * 10 + (*p - '0');
        // Tested after each digit, so n cannot overflow; a number above 1048576 is treated like an
        // unreadable one.
        if (n > 1 << 20) return fallback;
        ++p;
    }
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // Only a comma or the end may follow the first number; what stands after the comma is not
    // looked at.
    if (*p != '\0' && *p != ',') return fallback;
    return n >= 1 ? static_cast<int>(n) : fallback;
}

int online_cpu_count() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf reports failure as -1, which becomes 1 here.
    return online >= 1 ? static_cast<int>(online) : 1;
}

int runnable_count_in(const char* text) {
    // Three averages, then "running/total".
    const char* p = text;
    // Skips three blank-separated words without checking that they are numbers.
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
    // The slash proves that the number was the running count and not some other figure.
    return *p == '/' ? static_cast<int>(n) : -1;
}

int runnable_task_count() {
    // Kept open: every read from offset 0 gives the present figures.
    static const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    // As with /proc/stat, a first open that failed is not tried again.
    if (fd < 0) return -1;
    char text[128];
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return -1;
    text[got] = '\0';
    return runnable_count_in(text);
}

int quota_cpus(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    // Rounds up without forming quota + period, which could overflow: 150000 per 100000 gives 1 +
    // 1 = 2, and 100000 per 100000 gives 0 + 1 = 1. The cap of 2^20 keeps the result within int.
    const long long cpus = (quota - 1) / period + 1;
    return cpus > (1 << 20) ? (1 << 20) : static_cast<int>(cpus);
}

namespace {

// A whole number (optional minus sign, then digits, blanks around it) from
// the start of `p`, which is left after it; false when there is none.
bool read_number(const char*& p, long long& value) {
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Tested before the multiplication, so n is at most 2^50 there and ten times that still
        // fits. On failure `value` is untouched, though `p` may have moved.
        if (n > (1LL << 50)) return false;
        n = n * 10 + (*p - '0');
        ++p;
    }
    value = negative ? -n : n;
    return true;
}

bool only_blanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return *p == '\0';
}

std::string read_small_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty text, which the quota parsers turn into "no
    // quota".
    if (!in) return {};
    std::ostringstream text;
    // Reads to the end of the stream instead of asking for a size, since files in /proc report a
    // size of 0.
    text << in.rdbuf();
    return text.str();
}

// Empty parts are kept, so field positions stay right: "a,,b" gives three parts and an empty text
// gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

// Compares whole entries, so "cpuacct" and "cpuset" are not taken for "cpu".
bool lists(const std::string& comma_list, const char* item) {
    for (const std::string& part : split(comma_list, ','))
        if (part == item) return true;
    return false;
}

// A mountinfo path with its octal escapes (\040 for a blank) undone.
std::string unescape_mount_path(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The first digit stops at 3 so that the value fits in a byte. "\040" gives 0*64 + 4*8 + 0
        // = 32, a blank; a backslash without such digits is copied as it is.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' &&
            text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The smallest quota of `folder` and its ancestors up to `top` (the mount
// point, included); 0 when none has one.
int smallest_quota_up_to(std::string folder, const std::string& top, bool v2) {
    int smallest = 0;
    // A limit on an ancestor binds its descendants too, so each level is read and the smallest
    // wins. From /sys/fs/cgroup/a/b with top /sys/fs/cgroup it reads b, then a, then the mount
    // point itself.
    for (;;) {
        int cpus = 0;
        if (v2) {
            const std::string max = read_small_file(folder + "/cpu.max");
            cpus = quota_cpus_in_cpu_max(max.c_str());
        } else {
            const std::string quota = read_small_file(folder + "/cpu.cfs_quota_us");
            const std::string period = read_small_file(folder + "/cpu.cfs_period_us");
            cpus = quota_cpus_in_cfs(quota.c_str(), period.c_str());
        }
        if (cpus > 0 && (smallest == 0 || cpus < smallest)) smallest = cpus;
        if (folder.size() <= top.size()) return smallest;
        const std::size_t slash = folder.rfind('/');
        // A slash inside `top` would lead above the mount point, so the walk ends there.
        if (slash == std::string::npos || slash < top.size()) return smallest;
        folder.resize(slash);
    }
}

}  // namespace

int quota_cpus_in_cpu_max(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (std::string(p).compare(0, 3, "max") == 0) return 0;
    long long quota = 0, period = 0;
    // Two numbers and nothing else are accepted, so the empty text of a missing file also means no
    // quota.
    if (!read_number(p, quota) || !read_number(p, period) || !only_blanks(p)) return 0;
    return quota_cpus(quota, period);
}

int quota_cpus_in_cfs(const char* quota_text, const char* period_text) {
    const char* q = quota_text;
    const char* t = period_text;
    long long quota = 0, period = 0;
    // A quota of "-1" reads well as a number; quota_cpus then turns it into 0.
    if (!read_number(q, quota) || !only_blanks(q) || !read_number(t, period) || !only_blanks(t)) return 0;
    return quota_cpus(quota, period);
}

int cgroup_quota_cpus(const char* mountinfo_text, const char* cgroup_text, const char* root) {
    // The process's cgroup in each hierarchy that can hold a CPU quota.
    std::string v1_path, v2_path;
    bool has_v1 = false, has_v2 = false;
    for (const std::string& line : split(cgroup_text, '\n')) {
        const std::size_t first = line.find(':');
        // Only the first two colons separate fields, so the path may hold colons itself.
        // "4:cpu,cpuacct:/a" gives hierarchy "4", controllers "cpu,cpuacct" and path "/a".
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string hierarchy = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // The v2 entry is the one numbered 0 with an empty controller list.
        if (hierarchy == "0" && controllers.empty()) {
            v2_path = path;
            has_v2 = true;
        } else if (lists(controllers, "cpu")) {
            v1_path = path;
            has_v1 = true;
        }
    }
    int smallest = 0;
    for (const std::string& line : split(mountinfo_text, '\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const std::vector<std::string> fields = split(line, ' ');
        // The number of optional fields varies, so the type and what follows it are counted from
        // the "-" and not from the start of the line.
        std::size_t dash = 0;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash < 5 || dash + 3 > fields.size()) continue;
        const std::string& type = fields[dash + 1];
        const bool v2 = type == "cgroup2";
        if (v2 ? !has_v2 : !(type == "cgroup" && has_v1 && lists(fields[dash + 3], "cpu"))) continue;
        // The mount shows the hierarchy from `mount_root` down: the
        // process's cgroup must lie there.
        const std::string mount_root = unescape_mount_path(fields[3]);
        const std::string point = std::string(root) + unescape_mount_path(fields[4]);
        const std::string& path = v2 ? v2_path : v1_path;
        std::string below;
        // `below` is the cgroup's path as seen under the mount point, empty for the mount point
        // itself.
        if (mount_root == "/") {
            below = path == "/" ? "" : path;
        } else if (path == mount_root) {
            below = "";
        } else if (path.compare(0, mount_root.size() + 1, mount_root + "/") == 0) {
            // With mount root /box and path /box/app this leaves "/app". The "/" added in the
            // comparison keeps /boxes from passing as a child of /box.
            below = path.substr(mount_root.size());
        } else {
            continue;
        }
        const int cpus = smallest_quota_up_to(point + below, point, v2);
        if (cpus > 0 && (smallest == 0 || cpus < smallest)) smallest = cpus;
    }
    return smallest;
}

int cpu_quota_cpus() {
    // Reading the files takes some tens of microseconds and quotas rarely
    // change: the last reading serves for a second.
    static std::atomic<int> cached{-1};
    // Two separate atomics without a lock: threads that find the reading old at the same moment
    // each read the files and store their own result.
    static std::atomic<long long> read_at{0};
    const long long now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const int last = cached.load(std::memory_order_relaxed);
    // The initial -1 forces the first reading, while a cached 0 (no quota) is served like any
    // other value.
    if (last >= 0 && now - read_at.load(std::memory_order_relaxed) < 1000) return last;
    const std::string mountinfo = read_small_file("/proc/self/mountinfo");
    const std::string cgroup = read_small_file("/proc/self/cgroup");
    const int cpus = cgroup_quota_cpus(mountinfo.c_str(), cgroup.c_str());
    cached.store(cpus, std::memory_order_relaxed);
    read_at.store(now, std::memory_order_relaxed);
    return cpus;
}

// getenv gives null for an unset variable, which thread_count_for takes as "use the fallback".
int thread_count() { return thread_count_for(std::getenv("OMP_NUM_THREADS"), affinity_cpu_count(), cpu_quota_cpus()); }

}  // namespace platform
