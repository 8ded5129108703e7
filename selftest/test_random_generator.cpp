// Self-test of every draw method of the multi-stream random generator: each
// draws 65536 values from a stream of its own; the raw integer, uniform and
// normal draws are compared with a reference generator started from the same
// 64-bit state, out-of-range draws are counted, and every draw is timed.
#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#include "pf_core/CvAlloc.h"
#include "pf_core/CvHistogramFloat1D.h"
#include "pf_core/CvRandomGenerator.h"
#include "selftest/histogram_plot.h"
#include "selftest/selftest.h"
#include "selftest/selftest_out.h"
#include "ui/CvTimerStatistic.h"

namespace {

// The percentage printed by the normal check multiplies by 1.52587890625e-05, which is 1/65536, so
// that factor has to change together with this count.
constexpr int kDraws = 65536;

// The 32-bit draw of the vision library's original 64-bit random state: the
// state's low word times 1554115554 plus its high word. (OpenCV 4 changed the
// multiplier of cv::RNG, so it no longer serves as the reference of the raw
// integer draw.)
uint32_t reference_rand_int(uint64_t& state) {
    // Widening to 64 bits before the multiplication keeps the upper half, which is the carry of
    // the next step. A low word of 4 with carry 0 gives 6216462216, so 1921494920 is returned and
    // carry 1 stays in the state.
    state = uint64_t(uint32_t(state)) * 1554115554u + (state >> 32);
    return uint32_t(state);
}

uint64_t state_of(const CvRandomGenerator& g, int stream) {
    // The value goes into the low word and the carry into the high word, the layout that
    // reference_rand_int steps. Callers take this snapshot before drawing, since the reference
    // must start where the stream starts.
    return uint64_t(g.m_state[stream].value) | (uint64_t(g.m_state[stream].carry) << 32);
}

void count_bin(CvHistogramCore<int, int>& h, long v) {
    // Values outside the bins are dropped, not clamped. A float converted on the way in is cut
    // towards zero, so -0.5 would land in bin 0 unless the caller sorts it out first.
    if (v >= 0 && v < h.m_length) ++h.m_bins[v];
}

}  // namespace

void test_random_generator() {
    selftest_out out;
    CvRandomGenerator g;
    cv::Mat reference(kDraws, 1, CV_32SC1);
    // One block serves all checks in turn through three pointers, as uint32_t, int and float all
    // take 4 bytes here. Each draw overwrites the one before, so a check must finish its counting
    // before the next one draws.
    void* block = pf_memory::allocate_zeroed(std::size_t(kDraws) * 4);
    if (reference.empty() || !block) {
        out << "random-generator self-test: out of memory" << selftest_out::endl;
        pf_memory::release(block);
        return;
    }
    if (!g.init(7)) {
        out << "random-generator self-test: the generator could not be initialised" << selftest_out::endl;
        pf_memory::release(block);
        return;
    }
    out << "测试CvRandomGenerator\n" << selftest_out::endl;
    uint32_t* draws_u = static_cast<uint32_t*>(block);
    int* draws_i = static_cast<int*>(block);
    float* draws_f = static_cast<float*>(block);
    const int* ref_i = reference.ptr<int>();
    // The same rows as floats (checks 3 to 5).
    cv::Mat reference_f(kDraws, 1, CV_32FC1, reference.data);
    // The float header owns no memory: it points into the integer matrix, so that matrix must
    // outlive it, and the fills of checks 3 to 5 overwrite the integers of check 2.
    const float* ref_f = reference_f.ptr<float>();

    CvTimerStatistic timers;
    const int t_integer = timers.register_timer("rand_integer");
    const int t_range = timers.register_timer("rand_integer_range");
    const int t_float = timers.register_timer("rand_float");
    const int t_normal = timers.register_timer("randn_float");
    const int t_cdf = timers.register_timer("rand_inv_CDF");
    const int t_roulette = timers.register_timer("rand_roulette");
    const int t_fast = timers.register_timer("rand_integer_range(快速)");

    CvHistogramCore<int, int> wide, small;
    int c = 0, e = 0;

    // Check 1: raw integers.
    {
        uint64_t state = state_of(g, 0);
        int* r = reference.ptr<int>();
        for (int i = 0; i < kDraws; ++i) r[i] = int(reference_rand_int(state));
        timers.start(t_integer);
        g.rand_integer(draws_u, 0, kDraws);
        timers.stop(t_integer);
        c = 0;
        for (int i = 0; i < kDraws; ++i) {
            if (int(draws_u[i]) == ref_i[i]) ++c;
            // The draw prints as unsigned and the reference as signed, so a matching pair can look
            // different, such as 4294967295 and -1.
            if (i < 10) out << draws_u[i] << "," << ref_i[i] << " ";
        }
        out << selftest_out::endl << "均匀分布：c=" << c;
        if (c != kDraws) out << " 出错！";
        out << selftest_out::endl << selftest_out::endl << selftest_out::endl;
    }

    // Check 2: integer range 0..512 (513 values, the modulo path).
    {
        cv::RNG rng(state_of(g, 1));
        rng.fill(reference, cv::RNG::UNIFORM, cv::Scalar(0), cv::Scalar(512));
        timers.start(t_range);
        g.rand_integer_range(draws_i, 1, kDraws, 0, 512);
        timers.stop(t_range);
        wide.init0(516);
        c = e = 0;
        for (int i = 0; i < kDraws; ++i) {
            const int v = draws_i[i];
            count_bin(wide, v);
            if (v == 0) ++e;
            if (v == ref_i[i]) ++c;
            if (i < 10) out << uint32_t(v) << "," << ref_i[i] << " ";
        }
        // Both counts are printed without a verdict. Here e counts zeros, and an even spread over
        // 513 values would give about 128 of them.
        out << selftest_out::endl << "均匀分布（区间）：c=" << c << " e=" << e;
        out << selftest_out::endl << selftest_out::endl << selftest_out::endl;
    }

    // Checks 3 to 5: floats against the reference's uniform and normal fills.
    struct FloatCheck {
        int stream;
        // A timer of 0 means the check runs untimed, as the one on stream 3 does.
        int timer;
        int distribution;
        // Lower and upper bound for a uniform fill, mean and standard deviation for a normal one.
        double a, b;
        const char* text;
        int report_mismatch;
    } const float_checks[] = {
        {2, t_float, cv::RNG::UNIFORM, 0.0, 1.0, "均匀0-1浮点分布：c=", 1},
        {3, 0, cv::RNG::UNIFORM, 0.0, 512.0, "均匀0-1浮点分布（区间）：c=", 1},
        {4, t_normal, cv::RNG::NORMAL, 0.0, 1.0, "均匀0-1正态分布：c=", 0},
    };
    for (const FloatCheck& k : float_checks) {
        cv::RNG rng(state_of(g, k.stream));
        rng.fill(reference_f, k.distribution, cv::Scalar(k.a), cv::Scalar(k.b));
        if (k.timer) timers.start(k.timer);
        // The stream number also selects the draw method, so the table rows and this branch must
        // be changed together.
        if (k.stream == 2)
            g.rand_float(draws_f, 2, kDraws);
        else if (k.stream == 3)
            g.rand_float(draws_f, 3, kDraws, 0.0f, 512.0f);
        else
            g.randn_float(draws_f, 4, kDraws);
        if (k.timer) timers.stop(k.timer);
        wide.clear();
        c = e = 0;
        for (int i = 0; i < kDraws; ++i) {
            const float v = draws_f[i];
            if (k.stream == 2) {
                count_bin(wide, long(v * 512));
                if (v == 0.0f) ++e;
            } else if (k.stream == 3) {
                count_bin(wide, long(v));
                if (v == 512.0f) ++e;
            } else {
                // Maps -3..3 onto 0..512, so 0 goes to 256 and 1.5 to 384. The range test comes
                // before the conversion to long, which would otherwise cut -0.5 to bin 0.
                const float u = v * 512.0f / 6.0f + 256.0f;
                if (u >= 0.0f && u < 512.0f) count_bin(wide, long(u));
                // Counts draws more than one standard deviation from the mean, about 32% for a
                // normal distribution: e = 20800 prints roughly 31.7%.
                if (v > 1.0f || v < -1.0f) ++e;
            }
            if (v == ref_f[i]) ++c;
            if (i < 10) out << v << "," << ref_f[i] << " ";
        }
        out << selftest_out::endl << k.text << c << " e=" << e;
        if (k.stream == 4) out << "(" << float(float(e) * 100.0f * 1.52587890625e-05f) << "%)";
        if (k.report_mismatch && c != kDraws) out << " 出错！" << (kDraws - c);
        out << selftest_out::endl << selftest_out::endl << selftest_out::endl;
    }

    // The weights add up to 4.3 rather than 1, and entries 11 and 17 are zero.
    static const float weights[18] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.4f, 0.5f, 0.4f, 0.3f,
                                      0.2f, 0.1f, 0.0f, 0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.0f};
    // Resets the shared c and e, then counts indices 0 to 17 into h and the others in e. It does
    // not clear h, so the caller must, and a draw of a zero-weight index does not show up in e.
    auto count_indices = [&](CvHistogramCore<int, int>& h) {
        c = e = 0;
        for (int i = 0; i < kDraws; ++i) {
            const int v = draws_i[i];
            if (v >= 0 && v < 18)
                count_bin(h, v);
            else
                ++e;
        }
    };

    // Check 6: inverse CDF.
    g.init_inv_CDF(5, weights, 18);
    timers.start(t_cdf);
    // The table is set up again inside the timed span, so the reported time covers set-up and
    // draws together. The roulette check does the same.
    g.init_inv_CDF(5, weights, 18);
    g.rand_inv_CDF(draws_i, 5, kDraws);
    timers.stop(t_cdf);
    small.init0(19);
    count_indices(small);
    out << selftest_out::endl << "逆CDF分布：e=" << e << selftest_out::endl << selftest_out::endl;

    // Check 7: roulette table of 42 entries, then the histogram's bar chart.
    g.init_roulette(6, weights, 18, 42);
    timers.start(t_roulette);
    g.init_roulette(6, weights, 18, 42);
    g.rand_roulette(draws_i, 6, kDraws);
    timers.stop(t_roulette);
    small.clear();
    count_indices(small);
    plot_histogram(small, -1, 0, nullptr, nullptr);
    out << selftest_out::endl << "轮盘赌分布：e=" << e << selftest_out::endl << selftest_out::endl;

    // Check 8: integer range 1..32 (a power of two: the mask path).
    timers.start(t_fast);
    // Stream 1 serves a second time here, after check 2.
    g.rand_integer_range(draws_i, 1, kDraws, 1, 32);
    timers.stop(t_fast);
    c = e = 0;
    for (int i = 0; i < kDraws; ++i) {
        const uint32_t v = draws_u[i];
        if (i < 20) out << v << ",";
        // Read as unsigned, a negative draw becomes a huge number (-1 is 4294967295), so one upper
        // test catches it too.
        if (v == 0 || v > 32) ++e;
    }
    out << selftest_out::endl << "整型范围分布（快速）：e=" << e << selftest_out::endl << selftest_out::endl;

    timers.show_report();
    g.release();
    pf_memory::release(block);

    // Reached only when the set-up above succeeded, because both early returns skip it.
    test_sample_set_and_random_generator();
}
