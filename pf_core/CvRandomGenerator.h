#pragma once
// Multi-stream random generator: n independent 64-bit multiply-with-carry
// streams (multiplier 1554115554). Each stream fills caller buffers with raw
// integers, integers in a range, uniform and normal floats, and draws indices
// through a cumulative table or a roulette look-up table.
//
// The particle loops of the trackers do not call the fill methods per value:
// they copy a stream's state (m_state[i]) into locals, step it inline with
// CvRandomGenerator::step / CvRandomGenerator::normal, and store it back once;
// the transition noise draws whole runs with normal_run / normal_runs, which
// give the same values as normal one at a time.
// A stream may be used by one thread at a time.
#include <cmath>
#include <cstdint>

class CvRandomGenerator {
public:
    static constexpr uint32_t kMultiplier = 1554115554u;

    // One stream: value (low word) and carry (high word) of the 64-bit state.
    struct Stream {
        uint32_t value;
        uint32_t carry;
    };

    // Type tags of a stream's last fill.
    enum {
        TYPE_NONE = 0,
        TYPE_INIT = 1,
        TYPE_INTEGER = 2,
        TYPE_INTEGER_RANGE = 3,
        TYPE_FLOAT = 4,
        TYPE_FLOAT_RANGE = 5,
        TYPE_NORMAL = 6,
        TYPE_INV_CDF = 7,
        TYPE_ROULETTE = 8,
    };

    Stream* m_state = nullptr;  // null: not initialised
    int m_stream_count = 0;
    int* m_type = nullptr;
    int* m_cdf_size = nullptr;
    float** m_cdf = nullptr;
    int* m_lut_size = nullptr;
    int** m_lut = nullptr;

    CvRandomGenerator() = default;
    ~CvRandomGenerator() { release(); }
    CvRandomGenerator(const CvRandomGenerator&) = delete;
    CvRandomGenerator& operator=(const CvRandomGenerator&) = delete;

    // Allocates n streams and seeds them from the tick counter. 0 when already
    // initialised, n < 1, or the memory cannot be had.
    int init(int n);
    // Frees all tables and the stream block; init may be called again.
    void release();

    int rand_integer(uint32_t* out, int stream, int count);
    int rand_integer_range(int* out, int stream, int count, int start, int end);
    int rand_float(float* out, int stream, int count);
    int rand_float(float* out, int stream, int count, float a, float b);
    // Standard normal deviates, each times `scale` in single precision.
    int randn_float(float* out, int stream, int count, float scale = 1.f);

    // Cumulative table of `count` probabilities. Refused (0, stream unchanged)
    // when not initialised, when count < 1, or when the probabilities do not
    // sum to a positive finite number.
    int init_inv_CDF(int stream, const float* p, int count);
    // Index of the first table entry greater than a uniform draw; when none is
    // greater, the last index with positive probability. 0 without a table.
    int rand_inv_CDF(int* out, int stream, int count);
    // Roulette look-up table of `table_size` entries (refusals as for
    // init_inv_CDF, and for table_size < 1). Entries the walk leaves unfilled
    // get the last index with positive probability.
    int init_roulette(int stream, const float* p, int count, int table_size);
    int rand_roulette(int* out, int stream, int count);

    static int check_roulette(const float* p, int count, int table_size);
    static int get_size_by_type(int type) { return (type >= 2 && type <= 9) ? 4 : 0; }

    // Seeds one stream as init does: state = tick + index (all ones for 0),
    // then sleeps (tick & 31) ms. Embedded generators of the sample sets use it.
    static void seed_stream(Stream& s, int index);

    // --- Inline step and draws on a local state --------------------------
    static inline uint32_t step(Stream& s) {
        uint64_t t = uint64_t(s.value) * kMultiplier + s.carry;
        s.value = uint32_t(t);
        s.carry = uint32_t(t >> 32);
        return s.value;
    }
    // [1, 2) float from the top 23 bits of a value.
    static inline float one_to_two(uint32_t v) {
        union {
            uint32_t u;
            float f;
        } bits;
        bits.u = (v >> 9) | 0x3F800000u;
        return bits.f;
    }
    // One standard normal deviate (Monty Python method), two or more steps.
    static inline float normal(Stream& s) {
        const uint32_t xv = s.value;
        const uint32_t yv = step(s);
        step(s);
        return normal_of_pair(xv, yv, [&s](uint32_t& uv, uint32_t& wv) {
            uv = s.value;
            wv = step(s);
            step(s);
        });
    }
    // The deviate of a pair of raw values: x from the first (signed), y
    // from the second. When neither cheap test decides, the log tests; when
    // they do not either, the tail loop, which takes the raw pair of each of
    // its rounds from next_pair(uv, wv) (the stream's next two steps).
    template <class NextPair>
    static inline float normal_of_pair(uint32_t xv, uint32_t yv, NextPair&& next_pair) {
        const double x = double(int32_t(xv)) * 1.167239e-9;
        const double y = double(yv) * 2.328306e-10;
        const double ax = std::fabs(x);
        const double v = 2.8658 - (2.0213 - 0.3605 * ax) * ax;
        if (y < v || ax < 1.17741) return float(x);
        double xp = 0.8857913 * (2.506628 - ax);
        if (!(x > 0)) xp = -xp;
        if (y > v + 0.0506) return float(xp);
        if (std::log(y) < 0.6931472 - 0.5 * x * x) return float(x);
        if (std::log(1.8857913 - y) < 0.5718733 - 0.5 * xp * xp) return float(xp);
        double u, t, w;
        do {
            uint32_t uv, wv;
            next_pair(uv, wv);
            u = double(int32_t(uv)) * 4.656613e-10;
            t = -std::log(std::fabs(u)) * 0.3989423;
            w = -std::log(double(wv) * 2.328306e-10);
        } while (2.0 * w < t * t);
        return float(u > 0 ? 2.506628 + t : -2.506628 - t);
    }
    // count deviates of normal(s), each multiplied by scale in single
    // precision, into out: the values and the final state of count calls of
    // normal followed by `out[i] *= scale` (a scale of 1 changes nothing).
    // Faster than the loop: the raw steps are drawn in runs first, then the
    // deviates are computed from them, the two cheap outcomes several at a
    // time and the rest one at a time.
    static void normal_run(Stream& s, float* out, int count, float scale = 1.f);
    // normal_run with at most `lanes` pairs per block of the cheap outcomes
    // (1, 2, 4 or 8; the processor may allow fewer): the same results at
    // every width. For tests and benchmarks.
    static void normal_run_lanes(int lanes, Stream& s, float* out, int count, float scale);
    // normal_run(*s[j], out[j], count, scale[j]) for each of n streams, with
    // the same results; two or four streams draw their raw steps side by
    // side, so that their multiply chains overlap.
    static void normal_runs(int n, Stream* const* s, float* const* out, int count, const float* scale);

private:
    void* m_block = nullptr;
};
