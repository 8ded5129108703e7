// Message queue and worker-thread base: order, quit handling, many producers,
// the thread's life cycle and the default message loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "ui/CVWinThread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits until pred holds or the time is up; returns pred's last value.
template <class Pred>
bool wait_for(Pred pred, int ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        // One last check after the deadline, so a condition that came true during the final sleep
        // still counts.
        if (Clock::now() > end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(MsgQueue, FirstInFirstOutAndEmptyLeavesMessageUntouched) {
    thread_msg_deque q;
    thread_msg m{99, 98, 97, 96};
    EXPECT_EQ(q.get(m), 0);
    EXPECT_EQ(m.id, 99);
    EXPECT_EQ(m.param3, 96);

    EXPECT_EQ(q.post({5, 1, 2, 3}), 1);
    EXPECT_EQ(q.post({7, 4, 5, 6}), 1);
    ASSERT_EQ(q.get(m), 1);
    EXPECT_EQ(m.id, 5);
    EXPECT_EQ(m.param1, 1);
    EXPECT_EQ(m.param3, 3);
    ASSERT_EQ(q.get(m), 1);
    EXPECT_EQ(m.id, 7);
    EXPECT_EQ(m.param2, 5);
    EXPECT_EQ(q.get(m), 0);
}

TEST(MsgQueue, QuitSetsStopOnlyThroughTheThreadBase) {
    CVWinThread t;
    // A new object starts with stop at 1, so it is cleared by hand to make a later change visible.
    t.stop = 0;
    t.post({0, 0, 0, 0});
    thread_msg m;
    // The qualified call bypasses CVWinThread's own get, which is the one that reacts to id 0.
    ASSERT_EQ(t.thread_msg_deque::get(m), 1);
    EXPECT_EQ(t.stop, 0) << "the plain queue does not know about quitting";

    t.post({4, 0, 0, 0});
    ASSERT_EQ(t.get(m), 1);
    EXPECT_EQ(t.stop, 0) << "only id 0 quits";
    t.post({0, 0, 0, 0});
    ASSERT_EQ(t.get(m), 1);
    EXPECT_EQ(t.stop, 1);
}

TEST(MsgQueue, ManyProducersEveryMessageTakenExactlyOnceInProducerOrder) {
    constexpr int kProducers = 8;
    constexpr int kEach = 2000;
    constexpr int kConsumers = 3;
    thread_msg_deque q;
    std::atomic<int> producers_done{0};
    // One list per consumer, sized before the threads start, lets each write its own without a
    // lock.
    std::vector<std::vector<int>> seen(kConsumers);

    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            thread_msg m;
            for (;;) {
                if (q.get(m)) {
                    // Producer and index pack into one unique number: producer 3, index 17 gives
                    // 6017, which splits back by division and remainder.
                    seen[c].push_back(m.param1 * kEach + m.param2);
                } else if (producers_done == kProducers) {
                    // The last messages may arrive between the failed get and the check of
                    // producers_done. Once all producers are done nothing more can be posted, so a
                    // second empty result is final.
                    if (!q.get(m)) break;
                    seen[c].push_back(m.param1 * kEach + m.param2);
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) q.post({1, p, i, 0});
            // Counted only after the last post; raising it earlier would let consumers leave with
            // messages still to come.
            ++producers_done;
        });
    }
    for (auto& t : threads) t.join();

    std::vector<int> count(kProducers * kEach, 0);
    for (const auto& list : seen) {
        // A consumer sees each producer's messages in the order they were sent.
        std::vector<int> last(kProducers, -1);
        for (int code : list) {
            ++count[code];
            int p = code / kEach, i = code % kEach;
            // Gaps are expected because other consumers take messages too, but within one list the
            // index must keep rising.
            EXPECT_GT(i, last[p]);
            last[p] = i;
        }
    }
    // A count of 0 is a lost message and 2 a duplicate. ASSERT stops at the first bad one of
    // 16000.
    for (int c : count) ASSERT_EQ(c, 1);
}

TEST(WorkerThread, NeverStartedObjectIsDestroyedAtOnce) {
    auto start = Clock::now();
    {
        // The inner scope makes the destructor run before the elapsed time is read.
        CVWinThread t;
        EXPECT_EQ(t.running, 0);
        EXPECT_EQ(t.stop, 1);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

TEST(WorkerThread, DefaultBodySleepsForAMessageThenQuits) {
    CVWinThread t;
    ASSERT_EQ(t.thread_begin(), 1);
    EXPECT_EQ(t.thread_begin(), 0) << "a second start while running is refused";
    // Starting empties the queue, so posting before the body is up could lose the messages.
    ASSERT_TRUE(wait_for([&] { return t.stop == 0; }));
    // Taken before the posts, so the measured time covers the whole 200 ms wait; the limit of 195
    // leaves a little room for timer error.
    auto start = Clock::now();
    t.post({3, 200, 0, 0});
    t.post({0, 0, 0, 0});
    ASSERT_TRUE(wait_for([&] { return t.running == 0; }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(195));
    EXPECT_EQ(t.stop, 1);
    // The object can run again once its body has finished.
    EXPECT_EQ(t.thread_begin(), 1);
    t.thread_end();
    EXPECT_EQ(t.running, 0);
}

TEST(WorkerThread, ExternalLockHoldsTheBodyUntilReleased) {
    // Declared before the thread so that it is destroyed after it; the thread keeps using this
    // mutex through a pointer.
    std::mutex gate;
    CVWinThread t;
    t.set_external_lock(&gate);
    ASSERT_EQ(t.thread_begin(), 1);
    ASSERT_TRUE(wait_for([&] { return t.stop == 0; }));
    gate.lock();
    t.post({1, 0, 0, 0});
    t.post({0, 0, 0, 0});
    // Long enough for a body that ignored the lock to take both messages and quit, which would
    // make the next check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(t.running, 1) << "the body must wait at the creator's lock";
    gate.unlock();
    EXPECT_TRUE(wait_for([&] { return t.running == 0; }));
}

class RefusingThread : public CVWinThread {
public:
    // Atomic because run would raise it on the worker thread while the test reads it.
    std::atomic<int> runs{0};
    int on_begin() override { return 0; }
    int run() override {
        ++runs;
        return 1;
    }
};

TEST(WorkerThread, RefusedBodyNeverRunsAndCannotBeStartedAgain) {
    auto start = Clock::now();
    {
        RefusingThread t;
        ASSERT_EQ(t.thread_begin(), 1);
        // Stop drops to 0 even when on_begin refuses, so that value alone does not show that run
        // was entered.
        ASSERT_TRUE(wait_for([&] { return t.stop == 0; }));
        EXPECT_EQ(t.thread_begin(), 0);
        EXPECT_EQ(t.runs, 0);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

// A body that leaves its messages waiting until it is told to stop.
class IdleThread : public CVWinThread {
public:
    // Messages are never fetched here, so a posted id 0 would not end the loop; only a change of
    // stop does.
    int run() override {
        while (stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }
};

TEST(WorkerThread, DumpListsWaitingMessagesOnlyWhileRunning) {
    IdleThread t;
    t.post({9, 9, 9, 9});
    {
        platform::ConsoleCapture capture;
        t.dump_messages();
        EXPECT_EQ(capture.text(), "") << "nothing is printed while no body runs";
    }
    ASSERT_EQ(t.thread_begin(), 1);  // starting empties the queue
    ASSERT_TRUE(wait_for([&] { return t.stop == 0; }));
    // Posted only once the body is up, since the start discards earlier messages; the id 9 message
    // is therefore absent from the dump below.
    t.post({2, 10, 20, 30});
    t.post({3, 11, 21, 31});
    platform::ConsoleCapture capture;
    t.dump_messages();
    // The dump lists messages oldest first and leaves out param3.
    EXPECT_EQ(capture.text(), "id=2,param1=10,param2=20\nid=3,param1=11,param2=21\n");
    t.thread_end();
    EXPECT_EQ(t.running, 0);
}

}  // namespace
