#pragma once
// The number of threads every parallel part of the program uses.

#include <vector>

namespace platform {

// OMP_NUM_THREADS when it is set to a positive number (its first entry when
// it lists one per nesting level), else the number of CPUs the process may
// use: those of its affinity mask, or fewer when a CPU quota
// (cpu_quota_cpus) allows fewer; at least 1. The environment and the mask
// are read again at every call, the quota at most about once a second.
int thread_count();

// The rule of thread_count for a given OMP_NUM_THREADS text (null: unset),
// affinity CPU count and quota CPU count (0: no quota); exposed for tests.
int thread_count_for(const char* omp_num_threads, int affinity_cpus, int quota_cpus = 0);

// The CPUs a CPU quota of `quota` per `period` (the same unit) lets the
// process keep busy: quota / period rounded up, at least 1; 0 (no quota)
// when the quota is negative or either figure is not positive.
int quota_cpus(long long quota, long long period);

// The quota CPUs of a cgroup v2 "cpu.max" text ("200000 100000"; "max
// 100000": none) and of the cgroup v1 texts of "cpu.cfs_quota_us" ("-1":
// none) and "cpu.cfs_period_us"; 0 when there is no quota or a text is not
// a number. Exposed for tests.
int quota_cpus_in_cpu_max(const char* text);
int quota_cpus_in_cfs(const char* quota_text, const char* period_text);

// The smallest CPU quota (in CPUs, 0: none) of the process's cgroups and
// their ancestors, given the texts of /proc/self/mountinfo and
// /proc/self/cgroup: the cgroup v2 hierarchy ("0::/path", cpu.max) and the
// cgroup v1 hierarchy of the cpu controller ("N:cpu,cpuacct:/path",
// cpu.cfs_quota_us and cpu.cfs_period_us), each under its mount point.
// `root` is put in front of every mount point (a folder standing for /, for
// tests). Exposed for tests.
int cgroup_quota_cpus(const char* mountinfo_text, const char* cgroup_text, const char* root = "");

// This process's CPU quota in CPUs (0: none), from its own files; read
// again when the last reading is more than about a second old.
int cpu_quota_cpus();

// CPUs in the process's affinity mask (sched_getaffinity), at least 1.
int affinity_cpu_count();

// CPUs the system has online, at least 1.
int online_cpu_count();

// Tasks (threads) of every process that are ready to run at this moment,
// on all CPUs, the calling thread included: the running count of
// /proc/loadavg. -1 when it cannot be read. A few microseconds.
int runnable_task_count();

// The CPUs of the process's affinity mask: entry N is true when the process
// may run on CPU N.
std::vector<bool> affinity_cpus();

// The busy time, in clock ticks (sysconf(_SC_CLK_TCK) per second), of the
// CPUs N with allowed[N] in a /proc/stat text: user, nice, system, irq,
// softirq and steal of their "cpuN" lines (idle and iowait are not busy);
// -1 when the text has no complete line of an allowed CPU. Exposed for tests.
long long busy_ticks_in(const char* proc_stat_text, const std::vector<bool>& allowed);

// What the CPUs the process may run on have done since the system started.
struct cpu_use {
    int cpus = 0;               // CPUs of the affinity mask
    long long busy_ticks = -1;  // their busy time in clock ticks, -1 unknown
    long long own_ns = 0;       // CPU time of this process (all its threads)
    long long at_ns = 0;        // when it was read (steady clock)
};

// A reading of /proc/stat for the CPUs of the affinity mask and of the
// process's CPU time. Some tens of microseconds.
cpu_use read_cpu_use();

// The CPUs of the mask that other programs kept busy between two readings,
// on average and rounded (their busy time less this process's CPU time, over
// the time between the readings); -1 when either reading is unknown, they
// are not in time order, or the mask changed. Clock ticks are counted in
// whole ticks, so the readings should be some tens of ticks apart.
int other_busy_cpus(const cpu_use& before, const cpu_use& after, long long ticks_per_second);

// The running count in a /proc/loadavg text ("0.52 0.58 0.59 3/412 1234"
// gives 3); -1 when the text has no such field. Exposed for tests.
int runnable_count_in(const char* loadavg_text);

}  // namespace platform
