#pragma once
// A thread count for the tests that name one.
#include <cstdlib>
#include <string>

#include "pf_core/target_colour_model.h"
#include "platform/chunk_pool.h"

namespace testing_support {

// For the object's lifetime every parallel part of the program runs on
// `threads` threads, as it would with that setting on an idle machine:
// - OMP_NUM_THREADS is `threads`, so platform::thread_count() gives it (the
//   passes that size their team from it, and the colour models built
//   meanwhile, which get that many work sets);
// - the colour model's count (set_processor_count) is fixed at `threads`:
//   the tracker steps take their team size from it;
// - the shared pool's pacer and load gauge are off, so that a pass gets the
//   threads it asks for however busy the machine is.
// Afterwards the previous state comes back: OMP_NUM_THREADS as it was, the
// colour model's count following it again with its value of before, and
// the pool paced. One inside another restores the outer one's count.
class scoped_threads {
public:
    explicit scoped_threads(int threads) : m_threads(threads < 1 ? 1 : threads), m_outer(innermost()) {
        if (!m_outer) {
            const char* env = std::getenv("OMP_NUM_THREADS");
            m_had_env = env != nullptr;
            if (m_had_env) m_env = env;
            m_processor_count = processor_count;
        }
        innermost() = this;
        apply();
    }
    ~scoped_threads() {
        innermost() = m_outer;
        if (m_outer) {
            m_outer->apply();
            return;
        }
        if (m_had_env)
            setenv("OMP_NUM_THREADS", m_env.c_str(), 1);
        else
            unsetenv("OMP_NUM_THREADS");
        set_processor_count(0);
        processor_count = m_processor_count;
        platform::chunk_pool::shared().set_paced(true);
    }
    scoped_threads(const scoped_threads&) = delete;
    scoped_threads& operator=(const scoped_threads&) = delete;

    int threads() const { return m_threads; }

private:
    void apply() const {
        setenv("OMP_NUM_THREADS", std::to_string(m_threads).c_str(), 1);
        set_processor_count(m_threads);
        platform::chunk_pool::shared().set_paced(false);
    }
    static scoped_threads*& innermost() {
        static scoped_threads* current = nullptr;
        return current;
    }

    int m_threads;
    scoped_threads* m_outer;
    bool m_had_env = false;
    std::string m_env;
    int m_processor_count = 1;
};

}  // namespace testing_support
