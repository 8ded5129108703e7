#pragma once
// Shares one pass over independent pieces (rows, column runs, scales) between
// the calling thread and a few helper threads that live as long as the
// process. Built for a machine that other programs keep busy:
// - the caller works on the pieces itself and never waits for a helper that
//   has not started yet: a helper that wakes late finds every piece taken and
//   goes back to waiting, so a pass never takes longer than on one thread
//   plus the pieces already under way;
// - a helper waits for the next pass in a short spin, then sleeps on a
//   condition variable, so nothing spins between passes that are far apart.
// Which thread runs which piece is not fixed; callers write each piece's
// results to a place of its own and merge them in piece order afterwards, so
// the outcome does not depend on the threads.
// One pass runs at a time. A pass asked for from another thread while one
// runs waits for it to end (and then has the helpers). A pass asked for from
// inside a piece (a nested pass) runs on its caller alone, as a worker that
// no piece on another thread runs as meanwhile: the worker of the piece it
// is called from when that is below its own thread count, else the lowest
// worker below its thread count that has finished its part of the running
// pass (it waits for one). So a caller that keeps scratch space per worker,
// sized by the thread count it asks for, never shares a scratch between two
// threads at once. The pool's destructor waits for a pass another thread
// runs, then stops its helpers.
//
// A helper that the system stops while it holds a piece still makes the
// caller wait, until the system runs it again (a time slice or more when
// other programs keep every processor busy). The pool therefore gives a pass
// no more threads than the machine has room for (load_gauge: the CPUs of the
// process's affinity mask and quota that other programs leave free), and it
// watches how long its callers wait for pieces held by helpers: when they
// often wait long it halves the helpers it uses (pass_pacer); after a calm
// while it tries one more again. The outcome of a pass never depends on either.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/threads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform {

// The thread allowance of a pool. A pass of two or more threads is late when
// its caller, having run out of pieces, waited for pieces held by helpers
// longer than kLateNs plus two of its own pieces (a helper may have taken
// the last piece just before the caller ran out); late passes in 2 of the last 4 judged passes
// halve the allowance (never below one thread), and each kProbeNs without a
// change allow one thread more, until the allowance no longer limits.
// Times are in nanoseconds of a steady clock.
class pass_pacer {
public:
    static constexpr std::int64_t kLateNs = 500000;
    static constexpr std::int64_t kProbeNs = 1000000000;

    // Threads for a pass that asks for `wanted`.
    int allow(int wanted, std::int64_t now) {
        if (wanted < 1) wanted = 1;
        if (m_limit == 0) return wanted;
        if (now - m_last_change >= kProbeNs) {
            m_limit = m_limit + 1 >= wanted ? 0 : m_limit + 1;
            m_last_change = now;
            if (m_limit == 0) return wanted;
        }
        return std::min(wanted, m_limit);
    }

    // Judges a pass of `team` threads whose caller waited `waited` for
    // pieces held by helpers, its own pieces having taken `piece` each.
    void judge(int team, std::int64_t waited, std::int64_t piece, std::int64_t now) {
        if (team < 2) return;
        const bool late = waited > kLateNs + 2 * piece;
        m_recent = ((m_recent << 1) | (late ? 1u : 0u)) & 0xFu;
        if (late && __builtin_popcount(m_recent) >= 2) {
            m_limit = std::max(1, team / 2);
            m_last_change = now;
            m_recent = 0;
        }
    }

    // The present limit, 0 while there is none.
    int limit() const { return m_limit; }

private:
    int m_limit = 0;
    std::int64_t m_last_change = 0;
    unsigned m_recent = 0;  // one bit per judged pass, newest lowest: 1 when late
};

// The threads the machine has room for, among the CPUs this process may use
// (its affinity mask) and within its CPU quota. Every kSampleNs a pass
// counts the CPUs that other programs keep busy among those of the mask:
// - when the mask holds every online CPU, the tasks ready to run on the
//   whole machine that are not the pool's own awake threads, each keeping a
//   CPU busy (a snapshot of the present demand);
// - when it holds fewer, the ready-task count cannot tell which CPUs they
//   wait for, so the busy time of the mask's CPUs less the process's own CPU
//   time over the last kWindowNs or more (what others used of them).
// Room = the mask's CPUs - those others, and never more than the quota: more
// threads than that share CPUs with the other programs (or wait for the
// quota's next period), and one the system stops in the middle of a piece
// holds up its whole pass. The room is never below two threads (when two
// are allowed): on a full machine a second thread still gets its share of
// the CPUs, and a frame loop whose data no longer fits one CPU's caches
// gains from it. The counts are estimates, so the pacer still judges what a
// pass actually waited, and may go down to one thread.
class load_gauge {
public:
    static constexpr std::int64_t kSampleNs = 10000000;
    static constexpr std::int64_t kWindowNs = 100000000;

    bool due(std::int64_t now) const { return !m_sampled || now - m_last >= kSampleNs; }

    // Other programs' ready tasks: `runnable` ready on the machine (-1:
    // unknown, and so is the result) less `own`, the pool's threads among
    // them (the caller and its awake helpers).
    static int others_ready(int runnable, int own) {
        if (runnable < 0) return -1;
        return runnable > own ? runnable - own : 0;
    }

    // `others`: CPUs of the mask that other programs keep busy (-1:
    // unknown); `cpus`: CPUs of the mask; `quota`: CPUs of the quota (0:
    // none).
    void sample(int others, int cpus, int quota, std::int64_t now) {
        m_sampled = true;
        m_last = now;
        m_cpus = cpus;
        if (cpus < 1) {
            m_room = 0;
            return;
        }
        const int cap = quota >= 1 && quota < cpus ? quota : cpus;
        if (others < 0) {
            m_room = cap < cpus ? cap : 0;
            return;
        }
        m_room = std::min(cap, std::max(std::min(2, cap), cpus - others));
    }

    // Threads for a pass that asks for `wanted`.
    int allow(int wanted) const { return m_room > 0 && m_room < wanted ? m_room : wanted; }

    // The room of the last sample, 0 when unknown.
    int room() const { return m_room; }
    // The CPUs of the mask at the last sample, 0 before the first.
    int cpus() const { return m_cpus; }

private:
    bool m_sampled = false;
    std::int64_t m_last = 0;
    int m_room = 0;
    int m_cpus = 0;
};

class chunk_pool {
public:
    // body(piece, worker) for every piece in [0, count) on at most `threads`
    // threads (fewer while the pacer limits them); worker is 0 on the caller
    // and 1 .. threads - 1 on helpers (a nested pass: see above), always
    // below `threads`, and no two threads run pieces as the same worker at
    // once. Returns when every piece is done.
    template <class Body>
    void run(int count, int threads, Body&& body) {
        if (count <= 0) return;
        if (threads > count) threads = count;
        if (threads > kMaxRanges) threads = kMaxRanges;
        if (threads < 1) threads = 1;
        if (const frame* outer = frame_of(this)) {
            run_nested(count, threads, outer->worker, body);
            return;
        }
        // Held to the end of the pass (declared first, released last): a
        // pass from another thread, and the destructor, wait for it.
        std::unique_lock<std::mutex> pass(m_pass);
        if (threads <= 1) {
            run_alone_as(0, count, body);
            return;
        }
        const bool paced = m_paced.load(std::memory_order_relaxed);
        if (paced) {
            const std::int64_t now = now_ns();
            if (m_gauge.due(now)) sample_load(now);
            threads = m_pacer.allow(m_gauge.allow(threads), now);
        }
        publish_limit(paced);
        if (threads <= 1 || !start_helpers(threads - 1)) {
            run_alone_as(0, count, body);
            return;
        }
        using B = std::remove_reference_t<Body>;
        const std::uint32_t gen = m_generation + 1;
        m_generation = gen;
        // The pieces are cut into one run per thread; each thread starts on
        // its own run (the same rows every pass, so their data tends to be in
        // its caches), then takes what is left of the others. The runs'
        // words are rewritten before the description, so that a helper that
        // read a newer description can no longer take a piece of an older
        // pass (see work).
        for (int r = 0; r < threads; ++r)
            m_ranges[r].word.store(pack(gen, std::uint32_t(range_begin(count, threads, r))), std::memory_order_seq_cst);
        m_call.store([](void* ctx, int piece, int worker) { (*static_cast<B*>(ctx))(piece, worker); },
                     std::memory_order_seq_cst);
        m_ctx.store(static_cast<void*>(&body), std::memory_order_seq_cst);
        m_count.store(count, std::memory_order_seq_cst);
        m_range_count.store(threads, std::memory_order_seq_cst);
        m_done.store(0, std::memory_order_seq_cst);
        {
            // Publishing under the lock pairs with the sleepers' check.
            std::lock_guard<std::mutex> lock(m_sleep_mutex);
            m_word.store(pack(gen, 0), std::memory_order_seq_cst);
        }
        // Only a sleeping helper this pass can use is worth a wake-up (a
        // system call, and on a virtual machine an interrupt to another CPU).
        const std::uint64_t wanted = threads >= 64 ? ~std::uint64_t(1) : ((std::uint64_t(1) << threads) - 2);
        if (m_sleeping.load(std::memory_order_seq_cst) & wanted) m_wake.notify_all();
        const std::int64_t began = now_ns();
        const int own = work_as(gen, 0);
        // Only pieces already taken by a helper can still be running: a
        // short spin, then sleep until the helper that ends the last one
        // wakes the caller (spinning on would take the processor from the
        // helpers when the machine is busy).
        const std::int64_t own_done = now_ns();
        const auto spin_until =
            std::chrono::steady_clock::now() +
            std::chrono::microseconds(m_pacer_limit.load(std::memory_order_relaxed) > 0 ? 0 : kCallerSpinMicroseconds);
        for (int spins = 0; m_done.load(std::memory_order_acquire) < count; ++spins) {
            if ((spins & 63) == 63 && std::chrono::steady_clock::now() > spin_until) {
                std::unique_lock<std::mutex> lock(m_done_mutex);
                m_caller_waiting.store(true, std::memory_order_seq_cst);
                m_done_cv.wait(lock, [&] { return m_done.load(std::memory_order_seq_cst) >= count; });
                m_caller_waiting.store(false, std::memory_order_relaxed);
                break;
            }
            pause();
        }
        const std::int64_t ended = now_ns();
        if (paced) {
            m_pacer.judge(threads, ended - own_done, (own_done - began) / (own > 0 ? own : 1), ended);
            publish_limit(true);
        }
        if (m_error) {
            std::exception_ptr error = nullptr;
            std::swap(error, m_error);
            std::rethrow_exception(error);
        }
    }

    // Threads a pass that asks for `wanted` gets now (the pacer's allowance).
    int allowance(int wanted) const {
        const int limit = m_limit.load(std::memory_order_relaxed);
        return limit > 0 && limit < wanted ? limit : wanted;
    }

    // Off: every pass gets the threads it asks for and nothing is judged, so
    // that tests run the thread counts they set however busy the machine is.
    void set_paced(bool on) {
        m_paced.store(on, std::memory_order_relaxed);
        if (!on) {
            m_limit.store(0, std::memory_order_relaxed);
            m_pacer_limit.store(0, std::memory_order_relaxed);
            m_spin_room.store(0, std::memory_order_relaxed);
        }
    }

    // The pool every pass of this program shares.
    static chunk_pool& shared() {
        static chunk_pool pool;
        return pool;
    }

    // A pool of its own (tests); the program's passes share shared().
    chunk_pool() = default;
    chunk_pool(const chunk_pool&) = delete;
    chunk_pool& operator=(const chunk_pool&) = delete;
    // Waits for a pass that another thread runs, then stops and joins the
    // helpers. Called from inside a piece (the program ending there), it
    // cannot wait for the pass around it: it only joins the other helpers.
    ~chunk_pool() {
        std::unique_lock<std::mutex> pass(m_pass, std::defer_lock);
        if (!frame_of(this)) pass.lock();
        {
            std::lock_guard<std::mutex> lock(m_sleep_mutex);
            m_stop.store(true, std::memory_order_seq_cst);
        }
        m_wake.notify_all();
        for (std::thread& t : m_helpers) {
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        }
    }

private:
    // A state word: generation of the pass (high half), next piece (low half).
    static std::uint64_t pack(std::uint32_t gen, std::uint32_t next) { return (std::uint64_t(gen) << 32) | next; }

    // How long a thread with nothing to do spins before it sleeps: a helper
    // long enough to catch the passes of the next frame of a video (waking
    // sleeping threads can take hundreds of microseconds on a virtual
    // machine, and a tracker step woken pass by pass took longer on two
    // threads than on one), the caller about as long as one piece takes.
    // While the pacer limits the threads (a busy machine) helpers do not
    // spin at all.
    static constexpr int kHelperSpinMicroseconds = 10000;
    static constexpr int kCallerSpinMicroseconds = 100;

    static std::int64_t now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    // The worker a thread runs pieces of this pool as, innermost first: one
    // frame per pass the thread takes part in, on that thread's stack.
    struct frame {
        const chunk_pool* pool;
        int worker;
        const frame* outer;
    };
    static const frame*& innermost_frame() {
        static thread_local const frame* innermost = nullptr;
        return innermost;
    }
    // The innermost frame of this pool on the calling thread, or null when
    // the thread runs no piece of it.
    static const frame* frame_of(const chunk_pool* pool) {
        for (const frame* f = innermost_frame(); f; f = f->outer)
            if (f->pool == pool) return f;
        return nullptr;
    }
    class frame_scope {
    public:
        frame_scope(const chunk_pool* pool, int worker) : m_frame{pool, worker, innermost_frame()} {
            innermost_frame() = &m_frame;
        }
        ~frame_scope() { innermost_frame() = m_frame.outer; }
        frame_scope(const frame_scope&) = delete;
        frame_scope& operator=(const frame_scope&) = delete;

    private:
        frame m_frame;
    };

    static std::uint64_t bit(int worker) { return std::uint64_t(1) << worker; }

    // Every piece on the caller, in order, as `worker`. As on several
    // threads, a piece that throws does not stop the others; the first
    // exception is rethrown at the end.
    template <class Body>
    void run_alone_as(int worker, int count, Body& body) {
        frame_scope scope(this, worker);
        std::exception_ptr error = nullptr;
        for (int i = 0; i < count; ++i) {
            try {
                body(i, worker);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
        if (error) std::rethrow_exception(error);
    }

    // A pass asked for from a piece that this thread runs as worker `own`:
    // alone, as `own` when the pass may have that worker, else as the lowest
    // worker below `threads` that no thread holds (a helper that has
    // finished its part of the running pass, or the caller once its own part
    // is done), waiting for one. Only a thread holding a worker of `threads`
    // or more waits, and only for a lower one; the holder of worker 0 never
    // waits, so nested passes cannot wait for each other in a ring.
    template <class Body>
    void run_nested(int count, int threads, int own, Body& body) {
        if (own < threads) {
            run_alone_as(own, count, body);
            return;
        }
        const std::uint64_t allowed = threads >= 64 ? ~std::uint64_t(0) : bit(threads) - 1;
        int worker = -1;
        for (;;) {
            std::uint64_t held = m_held.load(std::memory_order_seq_cst);
            const std::uint64_t free = ~held & allowed;
            if (free) {
                const int k = __builtin_ctzll(free);
                if (m_held.compare_exchange_weak(held, held | bit(k), std::memory_order_seq_cst)) {
                    worker = k;
                    break;
                }
                continue;
            }
            std::this_thread::yield();
        }
        struct give_back {
            std::atomic<std::uint64_t>& held;
            std::uint64_t mine;
            ~give_back() { held.fetch_and(~mine, std::memory_order_seq_cst); }
        } release{m_held, bit(worker)};
        run_alone_as(worker, count, body);
    }

    // A sample of the gauge (called by the thread that holds m_pass).
    void sample_load(std::int64_t now) {
        const int cpus = affinity_cpu_count();
        int others = -1;
        if (cpus >= m_online) {
            const int awake = int(m_helpers.size()) - __builtin_popcountll(m_sleeping.load(std::memory_order_relaxed));
            others = load_gauge::others_ready(runnable_task_count(), 1 + std::max(0, awake));
        } else {
            if (m_use.busy_ticks < 0 || m_use.cpus != cpus || now - m_use.at_ns >= load_gauge::kWindowNs) {
                const cpu_use use = read_cpu_use();
                m_others_busy = other_busy_cpus(m_use, use, m_ticks_per_second);
                m_use = use;
            }
            others = m_others_busy;
        }
        m_gauge.sample(others, cpus, cpu_quota_cpus(), now);
    }

    // The limits of the pacer and the gauge, for allowance() and the spins
    // (called by the thread that holds m_pass).
    void publish_limit(bool paced) {
        const int pacer = paced ? m_pacer.limit() : 0;
        const int room = paced ? m_gauge.room() : 0;
        m_pacer_limit.store(pacer, std::memory_order_relaxed);
        m_limit.store(pacer > 0 && (room <= 0 || pacer < room) ? pacer : room, std::memory_order_relaxed);
        m_spin_room.store(room > 0 && 2 * room <= m_gauge.cpus() ? room : 0, std::memory_order_relaxed);
    }

    // Whether helper `index` may spin between passes. On a machine that
    // other programs keep mostly busy (room for at most half the CPUs),
    // helpers beyond the room sleep at once: passes do not use them, and a
    // spinning one would take CPU time from the threads that do work (each
    // ready task gets its share). With more room every helper spins, as a
    // room that changes from sample to sample would otherwise have passes
    // wake sleeping helpers again and again.
    bool may_spin(int index) const {
        const int room = m_spin_room.load(std::memory_order_relaxed);
        return room == 0 || index < room;
    }

    static int range_begin(int count, int ranges, int r) {
        return static_cast<int>(static_cast<long long>(count) * r / ranges);
    }

    // Takes pieces of pass `gen` until none is left, from the worker's own
    // run first. A helper that arrives after the pass has ended (or a newer
    // one has begun) takes nothing: a piece is only taken by moving its run's
    // word from (gen, i) to (gen, i + 1) while i is below the run's end, and
    // the description read before is that of pass gen whenever this
    // succeeds (a pass rewrites the runs' words before its description,
    // and an unfinished pass gen still has such a word).
    // Returns the number of pieces the worker ran.
    int work(std::uint32_t gen, int worker) {
        int ran = 0;
        const int ranges = m_range_count.load(std::memory_order_seq_cst);
        const int count = m_count.load(std::memory_order_seq_cst);
        const auto call = m_call.load(std::memory_order_seq_cst);
        void* ctx = m_ctx.load(std::memory_order_seq_cst);
        if (ranges < 1 || ranges > kMaxRanges || worker >= ranges) return 0;
        for (int k = 0; k < ranges; ++k) {
            const int r = (worker + k) % ranges;
            const int end = range_begin(count, ranges, r + 1);
            std::atomic<std::uint64_t>& word = m_ranges[r].word;
            for (;;) {
                std::uint64_t w = word.load(std::memory_order_seq_cst);
                if (std::uint32_t(w >> 32) != gen) return ran;
                const int piece = int(std::uint32_t(w));
                if (piece >= end) break;
                if (!word.compare_exchange_weak(w, w + 1, std::memory_order_seq_cst)) continue;
                ++ran;
                try {
                    call(ctx, piece, worker);
                } catch (...) {
                    // Kept for the caller, who rethrows it once every piece is done.
                    std::lock_guard<std::mutex> lock(m_error_mutex);
                    if (!m_error) m_error = std::current_exception();
                }
                if (m_done.fetch_add(1, std::memory_order_seq_cst) + 1 == count &&
                    m_caller_waiting.load(std::memory_order_seq_cst)) {
                    std::lock_guard<std::mutex> lock(m_done_mutex);
                    m_done_cv.notify_one();
                }
            }
        }
        return ran;
    }

    // work() as `worker`, which the thread holds meanwhile (m_held). A
    // worker that a nested pass holds sits this pass out.
    int work_as(std::uint32_t gen, int worker) {
        if (m_held.fetch_or(bit(worker), std::memory_order_seq_cst) & bit(worker)) return 0;
        int ran = 0;
        {
            frame_scope scope(this, worker);
            ran = work(gen, worker);
        }
        m_held.fetch_and(~bit(worker), std::memory_order_seq_cst);
        return ran;
    }

    // Helper `index` (1, 2, ...) is always worker `index`.
    void helper_loop(int index) {
        std::uint32_t seen = 0;
        for (;;) {
            std::uint32_t gen = 0;
            // A short spin for passes that follow each other closely, then
            // sleep; no spin while the pacer limits the threads: on a busy
            // machine a spinning helper spends its share of the processor
            // waiting and is then stopped in the middle of a piece, while
            // one that slept is woken with its share intact. A helper beyond
            // the room (may_spin) goes to sleep at the first check below.
            const int spin = m_pacer_limit.load(std::memory_order_relaxed) > 0 ? 0 : kHelperSpinMicroseconds;
            const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin);
            for (int spins = 0;; ++spins) {
                if (m_stop.load(std::memory_order_acquire)) return;
                gen = std::uint32_t(m_word.load(std::memory_order_acquire) >> 32);
                if (gen != seen) break;
                if ((spins & 63) == 63 && (std::chrono::steady_clock::now() > spin_until || !may_spin(index))) {
                    std::unique_lock<std::mutex> lock(m_sleep_mutex);
                    m_sleeping.fetch_or(std::uint64_t(1) << index, std::memory_order_seq_cst);
                    m_wake.wait(lock, [&] {
                        return m_stop.load(std::memory_order_acquire) ||
                               std::uint32_t(m_word.load(std::memory_order_acquire) >> 32) != seen;
                    });
                    m_sleeping.fetch_and(~(std::uint64_t(1) << index), std::memory_order_seq_cst);
                    spins = 0;
                    continue;
                }
                pause();
            }
            seen = gen;
            work_as(gen, index);
        }
    }

    // Starts helpers until there are `helpers`; false when none can be started.
    bool start_helpers(int helpers) {
        try {
            while (int(m_helpers.size()) < helpers) {
                const int index = int(m_helpers.size()) + 1;
                m_helpers.emplace_back([this, index] { helper_loop(index); });
            }
        } catch (...) {
            // Threads that did start are used; without any the pass runs alone.
        }
        return !m_helpers.empty();
    }

    std::mutex m_pass;                                 // held by the thread whose pass runs
    alignas(64) std::atomic<std::uint64_t> m_held{0};  // bit i: a thread runs pieces as worker i
    pass_pacer m_pacer;                                // used by the pass that holds m_pass
    load_gauge m_gauge;                                // likewise
    const int m_online = online_cpu_count();
    const long long m_ticks_per_second = sysconf(_SC_CLK_TCK);
    cpu_use m_use;                      // the gauge's last reading of the mask's CPUs
    int m_others_busy = -1;             // CPUs others kept busy up to that reading
    std::atomic<int> m_limit{0};        // the smaller limit of pacer and gauge, for allowance()
    std::atomic<int> m_pacer_limit{0};  // the pacer's limit alone, for the spins
    std::atomic<int> m_spin_room{0};    // helpers from this index on do not spin (0: all spin)
    std::atomic<bool> m_paced{true};
    std::mutex m_error_mutex;
    std::exception_ptr m_error;  // the first exception a piece threw
    std::uint32_t m_generation = 0;
    std::atomic<std::uint64_t> m_word{0};
    std::atomic<void (*)(void*, int, int)> m_call{nullptr};
    std::atomic<void*> m_ctx{nullptr};
    std::atomic<int> m_count{0}, m_range_count{0}, m_done{0};
    std::atomic<std::uint64_t> m_sleeping{0};  // bit i: helper i sleeps
    static constexpr int kMaxRanges = 64;
    struct alignas(64) range_word {
        std::atomic<std::uint64_t> word{0};  // (generation, next piece) of one run
    };
    range_word m_ranges[kMaxRanges];
    std::atomic<bool> m_stop{false}, m_caller_waiting{false};
    std::mutex m_done_mutex;
    std::condition_variable m_done_cv;
    std::mutex m_sleep_mutex;
    std::condition_variable m_wake;
    std::vector<std::thread> m_helpers;
};

// Pieces of a pass on the shared pool; see chunk_pool::run.
template <class Body>
void run_chunks(int count, int threads, Body&& body) {
    chunk_pool::shared().run(count, threads, std::forward<Body>(body));
}

// body(begin, end) for the bands [begin, end) of `per_band` items (the last
// one shorter) that cover [0, count), as the pieces of one pass.
template <class Body>
void run_bands(int count, int per_band, int threads, Body&& body) {
    if (count <= 0) return;
    if (per_band < 1) per_band = 1;
    run_chunks((count + per_band - 1) / per_band, threads, [&](int piece, int) {
        const int begin = piece * per_band;
        body(begin, std::min(count, begin + per_band));
    });
}

}  // namespace platform
