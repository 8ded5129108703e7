#pragma once
// The number of threads every parallel part of the program uses.

namespace platform {

// OMP_NUM_THREADS when it is set to a positive number (its first entry when
// it lists one per nesting level), else the number of CPUs the process may
// run on (its affinity mask), at least 1. Read again at every call.
int thread_count();

// The rule of thread_count for a given OMP_NUM_THREADS text (null: unset)
// and affinity CPU count; exposed for tests.
int thread_count_for(const char* omp_num_threads, int affinity_cpus);

// CPUs in the process's affinity mask (sched_getaffinity), at least 1.
int affinity_cpu_count();

// CPUs the system has online, at least 1.
int online_cpu_count();

// Tasks (threads) of every process that are ready to run at this moment,
// on all CPUs, the calling thread included: the running count of
// /proc/loadavg. -1 when it cannot be read. A few microseconds.
int runnable_task_count();

// The running count in a /proc/loadavg text ("0.52 0.58 0.59 3/412 1234"
// gives 3); -1 when the text has no such field. Exposed for tests.
int runnable_count_in(const char* loadavg_text);

}  // namespace platform
