// The pool that shares passes over pieces between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/chunk_pool.h"

// Every piece runs exactly once, on a worker numbered below the thread
// count, for passes of many sizes following each other closely (helpers
// still spinning) and after a pause (helpers asleep).
TEST(ChunkPool, EveryPieceRunsOnceOnAWorkerOfThePass) {
    platform::chunk_pool pool;
    pool.set_paced(false);  // every pass gets the threads it asks for, however busy the machine
    for (int round = 0; round < 2; ++round) {
        for (int threads : {1, 2, 3, 8}) {
            for (int count : {1, 2, 7, 64, 301}) {
                for (int repeat = 0; repeat < 20; ++repeat) {
                    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
                    std::vector<int> worker_of(static_cast<std::size_t>(count), -1);
                    pool.run(count, threads, [&](int piece, int worker) {
                        runs[static_cast<std::size_t>(piece)].fetch_add(1);
                        worker_of[static_cast<std::size_t>(piece)] = worker;
                    });
                    for (int i = 0; i < count; ++i) {
                        ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 1)
                            << "piece " << i << " of " << count << ", " << threads << " threads";
                        ASSERT_GE(worker_of[static_cast<std::size_t>(i)], 0);
                        ASSERT_LT(worker_of[static_cast<std::size_t>(i)], threads);
                    }
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the helpers fall asleep
    }
}

// Bands cover every item exactly once, with only the last band shorter,
// whatever the band size asked for (below 1 counts as 1).
TEST(ChunkPool, BandsCoverEveryItemOnce) {
    struct Case {
        int count, per_band, threads;
    } cases[] = {{0, 4, 2}, {1, 4, 2}, {8, 4, 2}, {9, 4, 3}, {480, 37, 8}, {5, 0, 2}, {5, -3, 1}, {3, 10, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " items, bands of " << c.per_band);
        std::vector<std::atomic<int>> covered(static_cast<std::size_t>(c.count));
        std::atomic<int> short_bands{0};
        const int per = c.per_band < 1 ? 1 : c.per_band;
        platform::run_bands(c.count, c.per_band, c.threads, [&](int begin, int end) {
            ASSERT_LT(begin, end);
            ASSERT_EQ(begin % per, 0);
            if (end - begin < per) {
                EXPECT_EQ(end, c.count);
                short_bands.fetch_add(1);
            }
            for (int i = begin; i < end; ++i) covered[static_cast<std::size_t>(i)].fetch_add(1);
        });
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(covered[static_cast<std::size_t>(i)].load(), 1) << "item " << i;
        EXPECT_LE(short_bands.load(), 1);
    }
}

// Watches the workers of running pieces: a worker must be below the thread
// count of its pass, and no two threads may run pieces as the same worker at
// once (a thread may, within a piece, run a nested pass's pieces as its own
// worker). Each piece also writes its worker's scratch slot without
// synchronisation, as callers do: ThreadSanitizer reports a shared slot.
class WorkerWatch {
public:
    template <class F>
    void piece(int worker, int threads, F&& inside) {
        if (worker < 0 || worker >= threads || worker >= kWorkers) {
            out_of_range.fetch_add(1);
            return;
        }
        int* depth = depth_of_this_thread();
        if (depth[worker]++ == 0 && users[worker].fetch_add(1) != 0) clashes.fetch_add(1);
        scratch[worker] += 1;
        // Long enough for the pieces of other threads to overlap this one.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < until) {
        }
        inside();
        scratch[worker] += 1;
        if (--depth[worker] == 0) users[worker].fetch_sub(1);
    }

    static constexpr int kWorkers = 64;
    // Pieces this thread runs as each worker, nested ones included.
    static int* depth_of_this_thread() {
        thread_local int depth[kWorkers] = {};
        return depth;
    }
    std::atomic<int> users[kWorkers] = {};
    long scratch[kWorkers] = {};
    std::atomic<int> clashes{0}, out_of_range{0};
};

// A pass started from inside a piece runs every piece once, on workers below
// its own thread count that no other thread runs pieces as meanwhile: inner
// passes of as many threads as the outer one, of fewer (a piece on a helper
// whose worker the inner pass may not have), and of one.
TEST(ChunkPool, NestedPassesRunEveryPieceOnAWorkerNoOtherThreadHolds) {
    platform::chunk_pool pool;
    for (int inner_threads : {4, 2, 1}) {
        SCOPED_TRACE(::testing::Message() << "inner passes of " << inner_threads << " threads");
        WorkerWatch watch;
        std::atomic<int> inner{0};
        for (int repeat = 0; repeat < 10; ++repeat) {
            pool.run(8, 4, [&](int, int worker) {
                watch.piece(worker, 4, [&] {
                    pool.run(5, inner_threads, [&](int, int w) {
                        watch.piece(w, inner_threads, [] {});
                        inner.fetch_add(1);
                    });
                });
            });
        }
        EXPECT_EQ(inner.load(), 10 * 8 * 5);
        EXPECT_EQ(watch.clashes.load(), 0);
        EXPECT_EQ(watch.out_of_range.load(), 0);
    }
}

// Passes asked for from several threads at once run every piece once, and no
// two threads run pieces as the same worker at once, whatever their thread
// counts.
TEST(ChunkPool, PassesFromOtherThreadsNeverShareAWorker) {
    platform::chunk_pool pool;
    WorkerWatch watch;
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            const int threads = t == 3 ? 1 : 3;
            for (int k = 0; k < 30; ++k)
                pool.run(33, threads, [&](int, int worker) {
                    watch.piece(worker, threads, [] {});
                    total.fetch_add(1);
                });
        });
    for (std::thread& c : callers) c.join();
    EXPECT_EQ(total.load(), 4 * 30 * 33);
    EXPECT_EQ(watch.clashes.load(), 0);
    EXPECT_EQ(watch.out_of_range.load(), 0);
}

// A pool destroyed while another thread runs a pass on it waits for that
// pass: every piece has run when the destructor returns, and the helpers
// are stopped and joined.
TEST(ChunkPool, DestructionWaitsForAPassOnAnotherThread) {
    for (int round = 0; round < 5; ++round) {
        auto* pool = new platform::chunk_pool;
        pool->run(8, 4, [](int, int) {});  // helpers started
        std::atomic<bool> started{false};
        std::atomic<int> ran{0};
        std::thread caller([pool, &started, &ran] {
            pool->run(64, 4, [&](int, int) {
                started.store(true);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                ran.fetch_add(1);
            });
        });
        while (!started.load()) std::this_thread::yield();
        delete pool;
        EXPECT_EQ(ran.load(), 64) << "round " << round;
        caller.join();
    }
}

// An exception thrown by a piece reaches the caller once every piece has
// ended, and the pool keeps working; the same on one thread (also what a
// pass on a busy machine gets).
TEST(ChunkPool, APieceThatThrowsFailsThePassAfterTheOthersEnd) {
    platform::chunk_pool pool;
    for (int threads : {4, 1}) {
        std::atomic<int> ended{0};
        EXPECT_THROW(pool.run(40, threads,
                              [&](int piece, int) {
                                  if (piece == 17) throw std::runtime_error("piece 17");
                                  ended.fetch_add(1);
                              }),
                     std::runtime_error);
        EXPECT_EQ(ended.load(), 39) << threads << " threads";
        std::atomic<int> again{0};
        pool.run(40, threads, [&](int, int) { again.fetch_add(1); });
        EXPECT_EQ(again.load(), 40) << threads << " threads";
    }
}

// The allowance: late passes in 2 of the last 4 halve it; one late pass
// alone, or passes of one thread, change nothing; a calm second allows one
// thread more until nothing is limited.
TEST(PassPacer, HalvesAfterRepeatedLateWaitsAndProbesBackUp) {
    using P = platform::pass_pacer;
    const std::int64_t late = P::kLateNs + 1, calm = P::kLateNs;
    P p;
    std::int64_t t = 5 * P::kProbeNs;
    EXPECT_EQ(p.allow(8, t), 8);
    p.judge(8, late, 0, t);
    p.judge(1, late, 0, t);  // one thread: not judged
    p.judge(8, calm, 0, t);
    p.judge(8, calm, 0, t);
    p.judge(8, calm, 0, t);
    p.judge(8, late, 0, t);  // the first late pass has left the last four
    EXPECT_EQ(p.limit(), 0);
    p.judge(8, late, late, t);  // as long as two of the caller's own pieces: not late
    EXPECT_EQ(p.limit(), 0);
    p.judge(8, late, 0, t);
    EXPECT_EQ(p.limit(), 4);
    EXPECT_EQ(p.allow(8, t), 4);
    EXPECT_EQ(p.allow(3, t), 3) << "never more than asked";
    p.judge(4, late, 0, t);
    p.judge(4, late, 0, t);
    EXPECT_EQ(p.limit(), 2);
    EXPECT_EQ(p.allow(8, t + P::kProbeNs - 1), 2) << "not yet calm long enough";
    EXPECT_EQ(p.allow(8, t + P::kProbeNs), 3);
    EXPECT_EQ(p.allow(8, t + 2 * P::kProbeNs), 4);
    p.judge(4, late, 0, t + 2 * P::kProbeNs);
    p.judge(4, late, 0, t + 2 * P::kProbeNs);
    EXPECT_EQ(p.allow(8, t + 2 * P::kProbeNs), 2);
    std::int64_t u = t + 2 * P::kProbeNs;
    for (int k = 0; k < 6; ++k) p.allow(8, u += P::kProbeNs);  // 3, 4, ..., 7, then no limit
    EXPECT_EQ(p.limit(), 0);
    EXPECT_EQ(p.allow(8, u), 8);
}

// The room for threads: the mask's CPUs less those other programs keep
// busy, never above the quota and never below two threads where two are
// allowed; unknown counts leave only the quota; a new sample is taken only
// every kSampleNs. Other programs' ready tasks are the machine's less the
// pool's own.
TEST(LoadGauge, LeavesTheCpusOfOtherProgramsTheirsWithinTheQuota) {
    using G = platform::load_gauge;
    struct {
        int others, cpus, quota, room, allow8, allow2;
    } cases[] = {
        {0, 8, 0, 8, 8, 2},   // idle
        {2, 8, 0, 6, 6, 2},   // two other programs
        {9, 8, 0, 2, 2, 2},   // more busy programs than CPUs
        {7, 8, 0, 2, 2, 2},   // seven busy programs
        {4, 1, 0, 1, 1, 1},   // one CPU
        {-1, 8, 0, 0, 8, 2},  // unknown: no limit
        {0, 4, 0, 4, 4, 2},   // a mask of four idle CPUs
        {3, 4, 0, 2, 2, 2},   // three of them busy
        {0, 8, 2, 2, 2, 2},   // a quota of two CPUs
        {-1, 8, 3, 3, 3, 2},  // unknown others: the quota still holds
        {7, 8, 3, 2, 2, 2},   // the quota and a busy machine
        {1, 8, 3, 3, 3, 2},   // the quota is the smaller limit
        {0, 8, 1, 1, 1, 1},   // a quota of one CPU: one thread
        {0, 2, 6, 2, 2, 2},   // a quota above the mask changes nothing
        {0, 0, 0, 0, 8, 2},   // no mask read: no limit
    };
    for (const auto& c : cases) {
        G g;
        EXPECT_TRUE(g.due(0));
        g.sample(c.others, c.cpus, c.quota, 0);
        const auto where = ::testing::Message() << c.others << " others, " << c.cpus << " CPUs, quota " << c.quota;
        EXPECT_EQ(g.room(), c.room) << where;
        EXPECT_EQ(g.allow(8), c.allow8) << where;
        EXPECT_EQ(g.allow(2), c.allow2) << where;
    }
    G g;
    g.sample(0, 8, 0, 1000);
    EXPECT_FALSE(g.due(1000 + G::kSampleNs - 1));
    EXPECT_TRUE(g.due(1000 + G::kSampleNs));

    struct {
        int runnable, own, others;
    } ready[] = {{1, 1, 0}, {8, 8, 0}, {4, 2, 2}, {10, 2, 8}, {1, 3, 0}, {-1, 1, -1}};
    for (const auto& r : ready) EXPECT_EQ(G::others_ready(r.runnable, r.own), r.others) << r.runnable << " ready";
}

// A paced pool still runs every piece once when its callers wait long (a
// piece that sleeps holds up the pass), and once its limit is 1 a pass runs
// on its caller alone.
TEST(ChunkPool, APacedPoolRunsEveryPieceWhateverItsAllowance) {
    platform::chunk_pool pool;
    for (int pass = 0; pass < 6; ++pass) {
        std::vector<std::atomic<int>> runs(16);
        pool.run(16, 4, [&](int piece, int worker) {
            runs[static_cast<std::size_t>(piece)].fetch_add(1);
            if (worker != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        for (std::atomic<int>& r : runs) ASSERT_EQ(r.load(), 1);
    }
    pool.set_paced(false);
    EXPECT_EQ(pool.allowance(4), 4);
    pool.set_paced(true);
}
