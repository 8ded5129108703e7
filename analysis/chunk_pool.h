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
// One pass runs at a time; a pass asked for while another runs (from another
// thread, or from inside a piece) runs on its caller alone.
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

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace analysis {

class chunk_pool {
public:
    // body(piece, worker) for every piece in [0, count) on at most `threads`
    // threads; worker is 0 on the caller and 1 .. threads - 1 on helpers.
    // Returns when every piece is done.
    template <class Body>
    void run(int count, int threads, Body&& body) {
        if (count <= 0) return;
        if (threads > count) threads = count;
        if (threads <= 1 || m_busy.exchange(true, std::memory_order_acquire)) {
            for (int i = 0; i < count; ++i) body(i, 0);
            return;
        }
        struct release_busy {
            std::atomic<bool>& flag;
            ~release_busy() { flag.store(false, std::memory_order_release); }
        } release{m_busy};
        if (!start_helpers(threads - 1)) {
            for (int i = 0; i < count; ++i) body(i, 0);
            return;
        }
        using B = std::remove_reference_t<Body>;
        m_call.store([](void* ctx, int piece, int worker) { (*static_cast<B*>(ctx))(piece, worker); },
                     std::memory_order_relaxed);
        m_ctx.store(static_cast<void*>(&body), std::memory_order_relaxed);
        m_count.store(count, std::memory_order_relaxed);
        m_seats.store(threads, std::memory_order_relaxed);
        m_joined.store(1, std::memory_order_relaxed);
        m_done.store(0, std::memory_order_relaxed);
        const std::uint32_t gen = m_generation + 1;
        m_generation = gen;
        {
            // Publishing under the lock pairs with the sleepers' check.
            std::lock_guard<std::mutex> lock(m_sleep_mutex);
            m_word.store(pack(gen, 0), std::memory_order_seq_cst);
        }
        if (m_sleepers.load(std::memory_order_seq_cst) > 0) m_wake.notify_all();
        work(gen, 0);
        // Only pieces already taken by a helper can still be running: a
        // short spin, then sleep until the helper that ends the last one
        // wakes the caller (spinning on would take the processor from the
        // helpers when the machine is busy).
        const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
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
        if (m_error) {
            std::exception_ptr error = nullptr;
            std::swap(error, m_error);
            std::rethrow_exception(error);
        }
    }

    // The pool every pass of this program shares.
    static chunk_pool& shared() {
        static chunk_pool pool;
        return pool;
    }

    chunk_pool() = default;
    chunk_pool(const chunk_pool&) = delete;
    chunk_pool& operator=(const chunk_pool&) = delete;
    ~chunk_pool() {
        {
            std::lock_guard<std::mutex> lock(m_sleep_mutex);
            m_stop.store(true, std::memory_order_seq_cst);
        }
        m_wake.notify_all();
        for (std::thread& t : m_helpers) t.join();
    }

private:
    // The state word: generation of the pass (high half), next piece (low half).
    static std::uint64_t pack(std::uint32_t gen, std::uint32_t next) { return (std::uint64_t(gen) << 32) | next; }

    // How long a thread with nothing to do spins before it sleeps.
    static constexpr int kSpinMicroseconds = 20;

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    // Takes pieces of pass `gen` until none is left. A helper that arrives
    // after the pass has ended (or a newer one has begun) takes nothing: a
    // piece is only taken by moving the state word from (gen, i) to
    // (gen, i + 1) while i is below the count, and the pass's description is
    // only rewritten once all its pieces are done.
    void work(std::uint32_t gen, int worker) {
        for (;;) {
            std::uint64_t w = m_word.load(std::memory_order_acquire);
            if (std::uint32_t(w >> 32) != gen) return;
            const int count = m_count.load(std::memory_order_relaxed);
            const auto call = m_call.load(std::memory_order_relaxed);
            void* ctx = m_ctx.load(std::memory_order_relaxed);
            const int piece = int(std::uint32_t(w));
            if (piece >= count) return;
            if (!m_word.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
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

    void helper_loop() {
        std::uint32_t seen = 0;
        for (;;) {
            std::uint32_t gen = 0;
            // A short spin for passes that follow each other closely, then sleep.
            const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
            for (int spins = 0;; ++spins) {
                if (m_stop.load(std::memory_order_acquire)) return;
                gen = std::uint32_t(m_word.load(std::memory_order_acquire) >> 32);
                if (gen != seen) break;
                if ((spins & 63) == 63 && std::chrono::steady_clock::now() > spin_until) {
                    std::unique_lock<std::mutex> lock(m_sleep_mutex);
                    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
                    m_wake.wait(lock, [&] {
                        return m_stop.load(std::memory_order_acquire) ||
                               std::uint32_t(m_word.load(std::memory_order_acquire) >> 32) != seen;
                    });
                    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
                    spins = 0;
                    continue;
                }
                pause();
            }
            seen = gen;
            // A seat of this pass; a late helper may count against a newer
            // pass, which only leaves that pass one helper short.
            const int seat = m_joined.fetch_add(1, std::memory_order_acq_rel);
            if (seat < m_seats.load(std::memory_order_relaxed)) work(gen, seat);
        }
    }

    // Starts helpers until there are `helpers`; false when none can be started.
    bool start_helpers(int helpers) {
        try {
            while (int(m_helpers.size()) < helpers) m_helpers.emplace_back([this] { helper_loop(); });
        } catch (...) {
            // Threads that did start are used; without any the pass runs alone.
        }
        return !m_helpers.empty();
    }

    std::atomic<bool> m_busy{false};  // one pass at a time
    std::mutex m_error_mutex;
    std::exception_ptr m_error;  // the first exception a piece threw
    std::uint32_t m_generation = 0;
    std::atomic<std::uint64_t> m_word{0};
    std::atomic<void (*)(void*, int, int)> m_call{nullptr};
    std::atomic<void*> m_ctx{nullptr};
    std::atomic<int> m_count{0}, m_seats{0}, m_joined{0}, m_done{0}, m_sleepers{0};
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

}  // namespace analysis
