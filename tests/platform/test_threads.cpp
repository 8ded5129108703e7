// The thread count of the parallel parts: OMP_NUM_THREADS first, else the
// CPUs the process may run on.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <string>

#include "platform/threads.h"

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

TEST(ThreadCount, FollowsTheEnvironmentAndTheAffinityMask) {
    const char* saved = std::getenv("OMP_NUM_THREADS");
    const std::string saved_value = saved ? saved : "";
    setenv("OMP_NUM_THREADS", "5", 1);
    EXPECT_EQ(platform::thread_count(), 5);
    unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(platform::thread_count(), platform::affinity_cpu_count());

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

}  // namespace
