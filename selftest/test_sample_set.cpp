// Self-test of the sample set: range steps fill random integers and their
// products; per-sample work buffers are numbered from the start of each range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pf_core/CvSampleSet.h"
#include "selftest/selftest.h"
#include "selftest/selftest_out.h"
#include "selftest/selftest_tests.h"

namespace {

struct test_sample_record {
    int id = 0;
};

struct test_sample {
    // Two random dimensions, both integer ranges.
    static constexpr int random_types[4] = {CvRandomGenerator::TYPE_INTEGER_RANGE,
                                            CvRandomGenerator::TYPE_INTEGER_RANGE, CvRandomGenerator::TYPE_NONE,
                                            CvRandomGenerator::TYPE_NONE};
    float value = -1.f;
    static test_sample default_sample() { return test_sample(); }

    // One line per sample: r0*r1=value, then [work character,work integer]
    // when the work buffers are given.
    static void print(int count, const int* random0, const int* random1, const char* work0, const int* work1,
                      const test_sample* samples) {
        selftest_out out;
        for (int i = 0; i < count; ++i) {
            out << random0[i] << "*" << random1[i] << "=" << samples[i].value;
            if (work0 && work1) out << " \t[" << work0[i] << "," << work1[i] << "]";
            out << selftest_out::endl;
        }
    }
};

class test_sample_set : public CvSampleSet<test_sample, int, test_sample_record> {
public:
    // Work buffers of the type: one character and one integer per sample,
    // allocated with the set and positioned at the current range.
    std::vector<char> m_work0;
    std::vector<int> m_work1;

    int init(int max) {
        if (!CvSampleSet::init(max)) return 0;
        m_work0.assign(std::size_t(max), '\0');
        m_work1.assign(std::size_t(max), 0);
        return 1;
    }

    int on_generate_random_all(int n) override {
        for (int b = 0; b < 2; ++b) {
            int* buffer = random_int(b);
            if (!buffer) continue;
            // 1 + (v mod 9) for the stream's next value v.
            CvRandomGenerator::Stream s = m_random.m_state[b];
            for (int i = 0; i < n; ++i) buffer[i] = 1 + int(CvRandomGenerator::step(s) % 9u);
            m_random.m_state[b] = s;
            m_random.m_type[b] = CvRandomGenerator::TYPE_INTEGER_RANGE;
        }
        return 1;
    }

    void on_process_samples(int n) override {
        const int* a = random_int(0);
        const int* b = random_int(1);
        for (int i = 0; i < n; ++i) m_current_sample[i].value = float(a[i]) * float(b[i]);
        if (m_work0.empty()) return;
        const std::size_t first = std::size_t(m_current_sample - m_sample_buf);
        for (int i = 0; i < n; ++i) {
            m_work0[first + std::size_t(i)] = char(97 + i);
            m_work1[first + std::size_t(i)] = i + 1;
        }
    }

    void print(int count = -1) {
        if (count == -1 || count > m_max_sample_size) count = m_max_sample_size;
        test_sample::print(count, static_cast<const int*>(m_random_base[0]), static_cast<const int*>(m_random_base[1]),
                           m_work0.empty() ? nullptr : m_work0.data(), m_work1.empty() ? nullptr : m_work1.data(),
                           m_sample_buf);
    }
};

}  // namespace

void run_sample_set_steps(const char* size_text) {
    selftest_out out;
    out << "测试CvParticleFilter\n" << selftest_out::endl;
    test_sample_set set;
    const int n = std::atoi(size_text);
    if (!set.init(n)) {
        out << "the sample set of " << n << " samples could not be initialised" << selftest_out::endl;
        return;
    }
    // Ranges that do not fit the set are left out.
    struct Step {
        int start, count;
    } const steps[] = {{0, 1}, {2, 2}, {2, 3}, {6, 4}, {0, -1}};
    bool first = true;
    for (const Step& s : steps) {
        if (!first) out << selftest_out::endl;
        first = false;
        const int count = s.count == -1 ? n - s.start : s.count;
        if (s.start + count > n) continue;
        set.process_samples(s.start, s.count);
        if (n < 32) set.print(-1);
    }
    out << selftest_out::endl;
}

void test_sample_set_and_random_generator() { run_sample_set_steps("16"); }
