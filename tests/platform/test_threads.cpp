// The thread count of the parallel parts: OMP_NUM_THREADS first, else the
// CPUs the process may run on and its CPU quota allows.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "tests/support/test_support.h"

namespace {

TEST(ThreadCount, OmpNumThreadsWinsWhenItIsAPositiveNumber) {
    struct Case {
        const char* value;
        int expected;  // with 6 CPUs in the affinity mask
    } cases[] = {
        {nullptr, 6}, {"3", 3},  {" 12 ", 12}, {"2,1", 2}, {"1", 1},           {"", 6},
        {"0", 6},     {"-2", 6}, {"abc", 6},   {"4x", 6},  {"99999999999", 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::thread_count_for(c.value, 6), c.expected) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(platform::thread_count_for(nullptr, 0), 1);
}

// A CPU quota below the affinity CPUs sets the count unless OMP_NUM_THREADS
// is given; a quota above them, or none, changes nothing.
TEST(ThreadCount, AQuotaBelowTheAffinityCpusLimitsTheCount) {
    struct Case {
        const char* omp;
        int affinity, quota, expected;
    } cases[] = {
        {nullptr, 8, 2, 2}, {nullptr, 8, 0, 8}, {nullptr, 2, 6, 2}, {nullptr, 4, 1, 1},
        {"6", 8, 2, 6},     {"abc", 8, 3, 3},   {nullptr, 0, 3, 1}, {nullptr, 8, -1, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::thread_count_for(c.omp, c.affinity, c.quota), c.expected)
            << (c.omp ? c.omp : "(unset)") << ", " << c.affinity << " CPUs, quota " << c.quota;
}

// Quota texts: cgroup v2 cpu.max and the cgroup v1 pair; CPUs are the quota
// over the period rounded up, at least 1; "max", -1 and texts that are not
// numbers are no quota.
TEST(CpuQuota, ReadsCgroupV2AndV1QuotaTexts) {
    struct Max {
        const char* text;
        int cpus;
    } maxes[] = {
        {"max 100000\n", 0},
        {"200000 100000\n", 2},
        {"150000 100000", 2},
        {"50000 100000\n", 1},
        {"100000 100000", 1},
        {"800000 100000", 8},
        {"", 0},
        {"200000", 0},
        {"x 100000", 0},
        {"200000 0", 0},
        {"-1 100000", 0},
        {"200000 100000 7", 0},
    };
    for (const Max& m : maxes) EXPECT_EQ(platform::quota_cpus_in_cpu_max(m.text), m.cpus) << m.text;
    struct Cfs {
        const char* quota;
        const char* period;
        int cpus;
    } cfs[] = {
        {"200000\n", "100000\n", 2}, {"-1\n", "100000\n", 0}, {"250000", "100000", 3}, {"1000", "100000", 1},
        {"", "100000", 0},           {"200000", "", 0},       {"2e5", "100000", 0},    {"200000", "0", 0},
    };
    for (const Cfs& c : cfs)
        EXPECT_EQ(platform::quota_cpus_in_cfs(c.quota, c.period), c.cpus) << c.quota << " / " << c.period;
}

// The quota is looked up in the process's own cgroup under the mount point
// of its hierarchy, and in the cgroup's ancestors up to that mount point;
// the smallest wins. A tree of quota files in a temporary folder stands for
// /sys/fs/cgroup.
TEST(CpuQuota, TakesTheSmallestQuotaOfTheOwnCgroupAndItsAncestors) {
    testing_support::TempWorkDir dir("vexo_cgroup");
    const std::string root = dir.path().string();
    namespace fs = std::filesystem;
    auto put = [&](const std::string& file, const std::string& text) {
        fs::create_directories((dir.path() / file.substr(1)).parent_path());
        testing_support::write_file(dir.path() / file.substr(1), text);
    };
    const std::string v1_mounts =
        "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
        "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    const std::string v1_cgroup = "4:memory:/other\n2:cpu,cpuacct:/box/app\n0::/\n";
    put("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    put("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    put("/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_quota_us", "-1\n");
    put("/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n");
    put("/sys/fs/cgroup/cpu,cpuacct/box/app/cpu.cfs_quota_us", "300000\n");
    put("/sys/fs/cgroup/cpu,cpuacct/box/app/cpu.cfs_period_us", "100000\n");
    // The memory hierarchy's files are never read as a CPU quota.
    put("/sys/fs/cgroup/memory/other/cpu.cfs_quota_us", "100000\n");
    put("/sys/fs/cgroup/memory/other/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(platform::cgroup_quota_cpus(v1_mounts.c_str(), v1_cgroup.c_str(), root.c_str()), 3);
    // A smaller quota on the parent wins.
    put("/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_quota_us", "150000\n");
    EXPECT_EQ(platform::cgroup_quota_cpus(v1_mounts.c_str(), v1_cgroup.c_str(), root.c_str()), 2);
    // A controller line that names cpu alone, as some systems mount it.
    const std::string cpu_alone = "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu\n";
    EXPECT_EQ(platform::cgroup_quota_cpus(cpu_alone.c_str(), "1:cpu:/box/app\n", root.c_str()), 2);
    // Without the cgroup files, or in another hierarchy only: no quota.
    EXPECT_EQ(platform::cgroup_quota_cpus(v1_mounts.c_str(), "4:memory:/other\n", root.c_str()), 0);
    EXPECT_EQ(platform::cgroup_quota_cpus(v1_mounts.c_str(), "2:cpu,cpuacct:/gone\n", root.c_str()), 0);
    EXPECT_EQ(platform::cgroup_quota_cpus("", v1_cgroup.c_str(), root.c_str()), 0);

    // cgroup v2, mounted from a cgroup below the root (a container's view
    // without a cgroup namespace): paths are taken below the mount's root.
    const std::string v2_mounts = "30 22 0:26 /ctr /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    put("/sys/fs/cgroup/cpu.max", "max 100000\n");
    put("/sys/fs/cgroup/job/cpu.max", "250000 100000\n");
    EXPECT_EQ(platform::cgroup_quota_cpus(v2_mounts.c_str(), "0::/ctr/job\n", root.c_str()), 3);
    put("/sys/fs/cgroup/cpu.max", "100000 100000\n");
    EXPECT_EQ(platform::cgroup_quota_cpus(v2_mounts.c_str(), "0::/ctr/job\n", root.c_str()), 1);
    EXPECT_EQ(platform::cgroup_quota_cpus(v2_mounts.c_str(), "0::/elsewhere\n", root.c_str()), 0)
        << "a cgroup outside the mounted part is not guessed at";
    // Both hierarchies (a hybrid system): the smaller quota.
    const std::string hybrid = v1_mounts + v2_mounts;
    EXPECT_EQ(platform::cgroup_quota_cpus(hybrid.c_str(), (v1_cgroup + "0::/ctr/job\n").c_str(), root.c_str()), 1);
    // A blank in a mount point is written \040 in mountinfo.
    put("/mnt/cg roup/cpu.max", "400000 100000\n");
    EXPECT_EQ(
        platform::cgroup_quota_cpus("30 22 0:26 / /mnt/cg\\040roup rw - cgroup2 cgroup2 rw\n", "0::/\n", root.c_str()),
        4);
}

TEST(ThreadCount, FollowsTheEnvironmentAndTheAffinityMask) {
    const char* saved = std::getenv("OMP_NUM_THREADS");
    const std::string saved_value = saved ? saved : "";
    setenv("OMP_NUM_THREADS", "5", 1);
    EXPECT_EQ(platform::thread_count(), 5);
    unsetenv("OMP_NUM_THREADS");
    const int quota = platform::cpu_quota_cpus();
    EXPECT_GE(quota, 0);
    EXPECT_EQ(platform::thread_count(),
              quota > 0 ? std::min(quota, platform::affinity_cpu_count()) : platform::affinity_cpu_count());

    // Limited to one CPU, the process may use one thread.
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &before)) first = c;
    ASSERT_GE(first, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(platform::affinity_cpu_count(), 1);
    EXPECT_EQ(platform::thread_count(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(platform::affinity_cpu_count(), CPU_COUNT(&before));

    if (saved) setenv("OMP_NUM_THREADS", saved_value.c_str(), 1);
}

// The ready-task count of /proc/loadavg, and texts that do not have one.
TEST(RunnableTasks, ReadsTheRunningCountOfTheLoadAverage) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"0.52 0.58 0.59 3/412 1234\n", 3},
        {"12.00 9.10 4.20 17/2048 99", 17},
        {"0.00 0.00 0.00 0/1 1", 0},
        {"0.52 0.58 0.59", -1},
        {"0.52 0.58 0.59 x/412 1", -1},
        {"0.52 0.58 0.59 3 412", -1},
        {"", -1},
        {"1 1 1 99999999999/5 1", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::runnable_count_in(c.text), c.expected) << c.text;
    // This machine's own count includes the calling thread whenever it can be read.
    const int now = platform::runnable_task_count();
    EXPECT_TRUE(now == -1 || now >= 1) << now;
    EXPECT_GE(platform::online_cpu_count(), 1);
}

// The busy ticks of the allowed CPUs in a /proc/stat text: user, nice,
// system, irq, softirq and steal, not idle or iowait; other CPUs, the total
// line, later lines and a cut-off line are not counted.
TEST(CpuUse, CountsTheBusyTicksOfTheAllowedCpus) {
    const char* text =
        "cpu  100 1 50 9000 7 3 2 4 0 0\n"
        "cpu0 10 1 5 900 7 1 2 3 0 0\n"
        "cpu1 20 0 10 800 0 0 0 0 0 0\n"
        "cpu3 40 0 0 100 0 2 0 1 0 0\n"
        "intr 12345 1 2 3\n"
        "ctxt 999\n";
    struct Case {
        std::vector<bool> allowed;
        long long busy;
    } cases[] = {
        {{true}, 10 + 1 + 5 + 1 + 2 + 3},
        {{false, true}, 30},
        {{true, true, true, true}, 22 + 30 + 43},
        {{false, false, true}, -1},  // a CPU without a line
        {{}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::busy_ticks_in(text, c.allowed), c.busy) << c.allowed.size();
    EXPECT_EQ(platform::busy_ticks_in("cpu0 10 1 5 900 7 1 2 3 0 0\ncpu1 20 0 10", {true, true}), 22)
        << "a line cut off is not counted";
    EXPECT_EQ(platform::busy_ticks_in("", {true}), -1);
}

// The CPUs others kept busy between two readings: busy time less the
// process's own CPU time, over the time between; unknown or out-of-order
// readings, or a changed mask, give -1.
TEST(CpuUse, OtherProgramsAreTheBusyTimeLessTheProcesssOwn) {
    const long long s = 1000000000LL;  // one second in nanoseconds
    const platform::cpu_use at0{4, 1000, 5 * s, 10 * s};
    struct Case {
        platform::cpu_use later;
        int others;
    } cases[] = {
        {{4, 1000 + 300, 5 * s + 1 * s, 11 * s}, 2},  // 3 CPUs busy, one of them ours
        {{4, 1000 + 400, 5 * s + 4 * s, 11 * s}, 0},  // all busy, all ours
        {{4, 1000 + 100, 5 * s + 2 * s, 11 * s}, 0},  // ticks behind the process's time
        {{4, 1000 + 800, 5 * s, 12 * s}, 4},          // four busy over two seconds
        {{4, 1000 + 1000, 5 * s, 11 * s}, 4},         // never more than the mask
        {{4, 1000 + 160, 5 * s + s / 2, 11 * s}, 1},  // 1.1 rounds to 1
        {{4, 1000 + 200, 5 * s + s / 2, 11 * s}, 2},  // 1.5 rounds to 2
        {{4, -1, 6 * s, 11 * s}, -1},                 // unknown
        {{4, 1300, 6 * s, 10 * s}, -1},               // no time between
        {{2, 1300, 6 * s, 11 * s}, -1},               // the mask changed
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::other_busy_cpus(at0, c.later, 100), c.others) << c.later.busy_ticks << " ticks";
    EXPECT_EQ(platform::other_busy_cpus(platform::cpu_use{}, at0, 100), -1) << "no earlier reading";
    // This machine's own reading: the mask's CPUs and a busy count.
    const platform::cpu_use now = platform::read_cpu_use();
    EXPECT_EQ(now.cpus, platform::affinity_cpu_count());
    EXPECT_GE(now.busy_ticks, 0);
}

}  // namespace
