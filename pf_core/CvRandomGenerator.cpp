#include "pf_core/CvRandomGenerator.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VEXO_X86_RUNS 1
#endif

#include "pf_core/CvAlloc.h"
#include "platform/clock.h"

namespace {

bool is_power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Sum of the probabilities in single precision; false when it is not a
// positive finite number (such a table could not be drawn from).
bool usable_sum(const float* p, int count, float& sum) {
    sum = 0.f;
    for (int i = 0; i < count; ++i) sum += p[i];
    return std::isfinite(sum) && sum > 0.f;
}

int last_positive(const float* p, int count) {
    for (int i = count - 1; i >= 0; --i)
        if (p[i] > 0.f) return i;
    return count - 1;
}

}  // namespace

void CvRandomGenerator::seed_stream(Stream& s, int index) {
    int64_t tick = platform::tick_count();
    uint64_t state = uint64_t(tick) + uint64_t(int64_t(index));
    if (state == 0) state = ~uint64_t(0);
    s.value = uint32_t(state);
    s.carry = uint32_t(state >> 32);
    platform::sleep_ms(int(uint32_t(tick) & 31u));
}

int CvRandomGenerator::init(int n) {
    if (m_state || n < 1) return 0;
    const std::size_t states = pf_memory::round_up32(sizeof(Stream) * std::size_t(n));
    const std::size_t ints = pf_memory::round_up32(sizeof(int) * std::size_t(n));
    const std::size_t ptrs = pf_memory::round_up32(sizeof(void*) * std::size_t(n));
    char* block = static_cast<char*>(pf_memory::allocate_zeroed(states + 3 * ints + 2 * ptrs));
    if (!block) return 0;
    m_block = block;
    m_state = reinterpret_cast<Stream*>(block);
    char* p = block + states;
    m_type = reinterpret_cast<int*>(p);
    p += ints;
    m_cdf_size = reinterpret_cast<int*>(p);
    p += ints;
    m_cdf = reinterpret_cast<float**>(p);
    p += ptrs;
    m_lut_size = reinterpret_cast<int*>(p);
    p += ints;
    m_lut = reinterpret_cast<int**>(p);
    m_stream_count = n;
    for (int i = 0; i < n; ++i) m_type[i] = TYPE_INIT;
    for (int i = 0; i < n; ++i) seed_stream(m_state[i], i);
    return 1;
}

void CvRandomGenerator::release() {
    if (!m_state) return;
    for (int i = 0; i < m_stream_count; ++i) {
        pf_memory::release(m_cdf[i]);
        m_cdf[i] = nullptr;
        pf_memory::release(m_lut[i]);
        m_lut[i] = nullptr;
    }
    pf_memory::release(m_block);
    m_block = nullptr;
    m_state = nullptr;
    m_type = m_cdf_size = m_lut_size = nullptr;
    m_cdf = nullptr;
    m_lut = nullptr;
    m_stream_count = 0;
}

int CvRandomGenerator::rand_integer(uint32_t* out, int stream, int count) {
    if (!out || !m_state) return 0;
    Stream s = m_state[stream];
    for (int i = 0; i < count; ++i) out[i] = step(s);
    m_state[stream] = s;
    m_type[stream] = TYPE_INTEGER;
    return 1;
}

int CvRandomGenerator::rand_integer_range(int* out, int stream, int count, int start, int end) {
    if (!out || !m_state || start >= end) return 0;
    const uint32_t r = uint32_t(end) - uint32_t(start);
    Stream s = m_state[stream];
    if ((r & (r + 1)) == 0) {
        for (int i = 0; i < count; ++i) out[i] = int(uint32_t(start) + (step(s) & r));
    } else {
        for (int i = 0; i < count; ++i) out[i] = int(uint32_t(start) + step(s) % (r + 1));
    }
    m_state[stream] = s;
    m_type[stream] = TYPE_INTEGER_RANGE;
    return 1;
}

int CvRandomGenerator::rand_float(float* out, int stream, int count) {
    if (!out || !m_state) return 0;
    Stream s = m_state[stream];
    for (int i = 0; i < count; ++i) out[i] = one_to_two(step(s)) - 1.f;
    m_state[stream] = s;
    m_type[stream] = TYPE_FLOAT;
    return 1;
}

int CvRandomGenerator::rand_float(float* out, int stream, int count, float a, float b) {
    if (!out || !m_state || !(a < b)) return 0;
    const float scale = b - a;
    const float shift = a + a - b;
    Stream s = m_state[stream];
    for (int i = 0; i < count; ++i) out[i] = one_to_two(step(s)) * scale + shift;
    m_state[stream] = s;
    m_type[stream] = TYPE_FLOAT_RANGE;
    return 1;
}

int CvRandomGenerator::randn_float(float* out, int stream, int count, float scale) {
    if (!out || !m_state) return 0;
    normal_run(m_state[stream], out, count, scale);
    m_type[stream] = TYPE_NORMAL;
    return 1;
}

int CvRandomGenerator::init_inv_CDF(int stream, const float* p, int count) {
    float sum = 0.f;
    if (!m_state || !p || count < 1 || !usable_sum(p, count, sum)) return 0;
    if (count != m_cdf_size[stream] || !m_cdf[stream]) {
        float* table = static_cast<float*>(pf_memory::allocate_zeroed(sizeof(float) * std::size_t(count)));
        if (!table) return 0;
        pf_memory::release(m_cdf[stream]);
        m_cdf[stream] = table;
        m_cdf_size[stream] = count;
    }
    float* table = m_cdf[stream];
    float running = 0.f;
    for (int i = 0; i < count; ++i) {
        running += p[i];
        table[i] = running / sum;
    }
    m_type[stream] = TYPE_INV_CDF;
    return 1;
}

int CvRandomGenerator::rand_inv_CDF(int* out, int stream, int count) {
    if (!out || !m_state || !m_cdf[stream] || m_cdf_size[stream] < 1) return 0;
    const float* table = m_cdf[stream];
    const int n = m_cdf_size[stream];
    // Fallback for a draw that no entry exceeds (rounding can leave the last
    // entry just below 1): the last index whose probability is positive.
    int fallback = n - 1;
    for (int i = n - 1; i >= 0; --i) {
        if (table[i] > (i > 0 ? table[i - 1] : 0.f)) {
            fallback = i;
            break;
        }
    }
    Stream s = m_state[stream];
    for (int k = 0; k < count; ++k) {
        const float u = one_to_two(step(s)) - 1.f;
        int index = fallback;
        for (int i = 0; i < n; ++i) {
            if (table[i] > u) {
                index = i;
                break;
            }
        }
        out[k] = index;
    }
    m_state[stream] = s;
    return 1;
}

int CvRandomGenerator::init_roulette(int stream, const float* p, int count, int table_size) {
    float sum = 0.f;
    if (!m_state || !p || count < 1 || table_size < 1 || !usable_sum(p, count, sum)) return 0;
    if (table_size != m_lut_size[stream] || !m_lut[stream]) {
        int* table = static_cast<int*>(pf_memory::allocate_zeroed(sizeof(int) * std::size_t(table_size)));
        if (!table) return 0;
        pf_memory::release(m_lut[stream]);
        m_lut[stream] = table;
        m_lut_size[stream] = table_size;
    }
    int* table = m_lut[stream];
    const float step_size = sum / float(table_size);
    int j = 0;
    float running = 0.f;
    for (int i = 0; i < count && j < table_size; ++i) {
        running += p[i];
        while (j < table_size && running > float(j) * step_size) table[j++] = i;
    }
    const int fallback = last_positive(p, count);
    for (; j < table_size; ++j) table[j] = fallback;
    m_type[stream] = TYPE_ROULETTE;
    return 1;
}

int CvRandomGenerator::rand_roulette(int* out, int stream, int count) {
    if (!out || !m_state || !m_lut[stream] || m_lut_size[stream] < 1) return 0;
    const int* table = m_lut[stream];
    const uint32_t n = uint32_t(m_lut_size[stream]);
    Stream s = m_state[stream];
    if (is_power_of_two(n)) {
        for (int k = 0; k < count; ++k) out[k] = table[step(s) & (n - 1)];
    } else {
        for (int k = 0; k < count; ++k) out[k] = table[step(s) % n];
    }
    m_state[stream] = s;
    return 1;
}

int CvRandomGenerator::check_roulette(const float* p, int count, int table_size) {
    if (!p || count < 1 || table_size < 1) return 0;
    float m = p[0];
    float sum = 0.f;
    for (int i = 0; i < count; ++i) {
        sum += p[i];
        if (i > 0 && p[i] > 1.1920929e-7f && p[i] < m) m = p[i];
    }
    return m > sum / float(table_size) ? 1 : 0;
}

// ---- normal runs ---------------------------------------------------------
//
// A normal deviate starts at an even step of its stream: it reads the value
// at step 2j as x and the one at 2j + 1 as y, and ends at step 2j + 2; every
// round of the tail loop reads one more such pair. normal_run therefore draws
// the raw values of a run of pairs first (a plain chain of multiplications,
// V[0] being the state's current value) and then turns pairs into deviates.
// The tests and operations are those of normal, in the same order and in
// double precision, so every deviate has the same bits.

namespace {

// Pairs drawn per run, and the values a run buffer holds (the drawn ones
// and the zeros the cheap pass may read past them).
constexpr int kRunPairs = 256;
constexpr int kRunValues = 2 * kRunPairs + 14;

// The deviate of pair p of V (pairs [0, m) drawn; s at the value of pair m),
// as normal computes it; p moves past the pairs used. Tail rounds that need
// pair m or later step s itself, and p then ends at m.
inline float normal_from_pairs(const uint32_t* V, int& p, int m, CvRandomGenerator::Stream& s) {
    const int first = p++;
    return CvRandomGenerator::normal_of_pair(V[2 * first], V[2 * first + 1], [&](uint32_t& uv, uint32_t& wv) {
        if (p < m) {
            uv = V[2 * p];
            wv = V[2 * p + 1];
            ++p;
        } else {
            uv = s.value;
            wv = CvRandomGenerator::step(s);
            CvRandomGenerator::step(s);
        }
    });
}

#if defined(VEXO_X86_RUNS)
// The cheap outcomes of pairs [0, m) of V, two, four or eight pairs at a
// time: out[j] is pair j's deviate times scale when the first two tests
// decide it, and bit j of slow (64 pairs a word) is set when they do not.
// Lanes past m read the zeros after V[2m]; their results are never used.
// The same double operations as normal, in the same order (no fused
// multiply-add), so every bit agrees.
inline void cheap_pairs_sse2(const uint32_t* V, int m, float scale, float* out, uint64_t* slow) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128 scale4 = _mm_set1_ps(scale);
    uint64_t bits = 0;
    for (int j = 0; j < m; j += 2) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(V + 2 * j));
        // Lanes x0 x1 y0 y1.
        const __m128i xy = _mm_shuffle_epi32(raw, _MM_SHUFFLE(3, 1, 2, 0));
        // Unsigned y: the value minus 2^31 as a signed integer, then plus
        // 2^31 (both exact in double).
        const __m128i ys = _mm_xor_si128(_mm_srli_si128(xy, 8), _mm_set1_epi32(INT32_MIN));
        const __m128d yd = _mm_add_pd(_mm_cvtepi32_pd(ys), _mm_set1_pd(2147483648.0));
        const __m128d x = _mm_mul_pd(_mm_cvtepi32_pd(xy), _mm_set1_pd(1.167239e-9));
        const __m128d y = _mm_mul_pd(yd, _mm_set1_pd(2.328306e-10));
        const __m128d ax = _mm_andnot_pd(sign, x);
        const __m128d v = _mm_sub_pd(
            _mm_set1_pd(2.8658), _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(2.0213), _mm_mul_pd(_mm_set1_pd(0.3605), ax)), ax));
        const __m128d take_x = _mm_or_pd(_mm_cmplt_pd(y, v), _mm_cmplt_pd(ax, _mm_set1_pd(1.17741)));
        __m128d xp = _mm_mul_pd(_mm_set1_pd(0.8857913), _mm_sub_pd(_mm_set1_pd(2.506628), ax));
        xp = _mm_xor_pd(xp, _mm_and_pd(sign, _mm_cmple_pd(x, _mm_setzero_pd())));
        const __m128d take_xp = _mm_cmpgt_pd(y, _mm_add_pd(v, _mm_set1_pd(0.0506)));
        const __m128d d = _mm_or_pd(_mm_and_pd(take_x, x), _mm_andnot_pd(take_x, xp));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + j), _mm_mul_ps(_mm_cvtpd_ps(d), scale4));
        // The bits of a word are gathered in a register: a store per block
        // into the same word would chain the iterations.
        bits |= uint64_t(_mm_movemask_pd(_mm_or_pd(take_x, take_xp)) ^ 3) << (j & 63);
        if (((j + 2) & 63) == 0 || j + 2 >= m) {
            slow[j >> 6] = bits;
            bits = 0;
        }
    }
}

// Four pairs at a time (AVX2, chosen at run time).
__attribute__((target("avx2"))) void cheap_pairs_avx2(const uint32_t* V, int m, float scale, float* out,
                                                      uint64_t* slow) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m128 scale4 = _mm_set1_ps(scale);
    // x0 x1 x2 x3 y0 y1 y2 y3.
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    uint64_t bits = 0;
    for (int j = 0; j < m; j += 4) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(V + 2 * j));
        const __m256i xy = _mm256_permutevar8x32_epi32(raw, split);
        const __m128i ys = _mm_xor_si128(_mm256_extracti128_si256(xy, 1), _mm_set1_epi32(INT32_MIN));
        const __m256d yd = _mm256_add_pd(_mm256_cvtepi32_pd(ys), _mm256_set1_pd(2147483648.0));
        const __m256d x = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(xy)), _mm256_set1_pd(1.167239e-9));
        const __m256d y = _mm256_mul_pd(yd, _mm256_set1_pd(2.328306e-10));
        const __m256d ax = _mm256_andnot_pd(sign, x);
        const __m256d v = _mm256_sub_pd(
            _mm256_set1_pd(2.8658),
            _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(2.0213), _mm256_mul_pd(_mm256_set1_pd(0.3605), ax)), ax));
        const __m256d take_x =
            _mm256_or_pd(_mm256_cmp_pd(y, v, _CMP_LT_OQ), _mm256_cmp_pd(ax, _mm256_set1_pd(1.17741), _CMP_LT_OQ));
        __m256d xp = _mm256_mul_pd(_mm256_set1_pd(0.8857913), _mm256_sub_pd(_mm256_set1_pd(2.506628), ax));
        xp = _mm256_xor_pd(xp, _mm256_and_pd(sign, _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LE_OQ)));
        const __m256d take_xp = _mm256_cmp_pd(y, _mm256_add_pd(v, _mm256_set1_pd(0.0506)), _CMP_GT_OQ);
        const __m256d d = _mm256_blendv_pd(xp, x, take_x);
        _mm_storeu_ps(out + j, _mm_mul_ps(_mm256_cvtpd_ps(d), scale4));
        bits |= uint64_t(_mm256_movemask_pd(_mm256_or_pd(take_x, take_xp)) ^ 15) << (j & 63);
        if (((j + 4) & 63) == 0 || j + 4 >= m) {
            slow[j >> 6] = bits;
            bits = 0;
        }
    }
}

// Eight pairs at a time (AVX-512F, chosen at run time). GCC 12 warns about
// the undefined vectors inside its AVX-512 intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f"))) void cheap_pairs_avx512(const uint32_t* V, int m, float scale, float* out,
                                                           uint64_t* slow) {
    const __m512i sign = _mm512_set1_epi64(INT64_MIN);
    const __m256 scale8 = _mm256_set1_ps(scale);
    // The eight x values, then the eight y values.
    const __m512i split = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    uint64_t bits = 0;
    for (int j = 0; j < m; j += 8) {
        const __m512i xy = _mm512_permutexvar_epi32(split, _mm512_loadu_si512(V + 2 * j));
        const __m512d x = _mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(xy)), _mm512_set1_pd(1.167239e-9));
        const __m512d y =
            _mm512_mul_pd(_mm512_cvtepu32_pd(_mm512_extracti64x4_epi64(xy, 1)), _mm512_set1_pd(2.328306e-10));
        const __m512d ax = _mm512_castsi512_pd(_mm512_andnot_si512(sign, _mm512_castpd_si512(x)));
        const __m512d v = _mm512_sub_pd(
            _mm512_set1_pd(2.8658),
            _mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(2.0213), _mm512_mul_pd(_mm512_set1_pd(0.3605), ax)), ax));
        const __mmask8 take_x =
            _mm512_cmp_pd_mask(y, v, _CMP_LT_OQ) | _mm512_cmp_pd_mask(ax, _mm512_set1_pd(1.17741), _CMP_LT_OQ);
        const __m512d xp0 = _mm512_mul_pd(_mm512_set1_pd(0.8857913), _mm512_sub_pd(_mm512_set1_pd(2.506628), ax));
        const __mmask8 negative = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LE_OQ);
        const __m512d xp = _mm512_castsi512_pd(
            _mm512_mask_xor_epi64(_mm512_castpd_si512(xp0), negative, _mm512_castpd_si512(xp0), sign));
        const __mmask8 take_xp = _mm512_cmp_pd_mask(y, _mm512_add_pd(v, _mm512_set1_pd(0.0506)), _CMP_GT_OQ);
        const __m512d d = _mm512_mask_blend_pd(take_x, xp, x);
        _mm256_storeu_ps(out + j, _mm256_mul_ps(_mm512_cvtpd_ps(d), scale8));
        bits |= uint64_t(uint8_t(~(take_x | take_xp))) << (j & 63);
        if (((j + 8) & 63) == 0 || j + 8 >= m) {
            slow[j >> 6] = bits;
            bits = 0;
        }
    }
}
#pragma GCC diagnostic pop

using cheap_pass = void (*)(const uint32_t*, int, float, float*, uint64_t*);

// The widest cheap pass this processor runs, no wider than `lanes` pairs;
// null below two lanes.
cheap_pass cheap_pass_for(int lanes) {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (lanes >= 8 && avx512) return cheap_pairs_avx512;
    if (lanes >= 4 && avx2) return cheap_pairs_avx2;
    if (lanes >= 2) return cheap_pairs_sse2;
    return nullptr;
}

// First slow pair in [p, m), or m.
inline int next_slow(const uint64_t* slow, int p, int m) {
    if (p >= m) return m;
    int w = p >> 6;
    uint64_t bits = slow[w] & (~uint64_t(0) << (p & 63));
    while (bits == 0) {
        if (++w * 64 >= m) return m;
        bits = slow[w];
    }
    return std::min(m, w * 64 + __builtin_ctzll(bits));
}

// The raw values of a run of m pairs of s: V[0] is the value s holds, then
// 2m steps (s ends at the value of pair m).
inline void draw_pairs(CvRandomGenerator::Stream& s, uint32_t* V, int m) {
    V[0] = s.value;
    for (int k = 1; k <= 2 * m; ++k) V[k] = CvRandomGenerator::step(s);
}

// draw_pairs on two or four streams side by side, two streams to an SSE2
// register: a 64-bit lane holds a stream's value (low half) and carry (high
// half), so one step is value * multiplier + carry on every lane, the same
// integers as step. The values of each step go to a side-by-side table
// first and are then transposed, four steps of four streams at a time.
void draw_pairs_side_by_side(int n, CvRandomGenerator::Stream* const* streams, uint32_t (*V)[kRunValues], int m) {
    alignas(16) uint32_t W[kRunValues][4];
    const __m128i multiplier =
        _mm_set_epi32(0, int(CvRandomGenerator::kMultiplier), 0, int(CvRandomGenerator::kMultiplier));
    auto lanes_of = [&](int j) {
        const CvRandomGenerator::Stream& a = *streams[j];
        const CvRandomGenerator::Stream& b = *streams[std::min(j + 1, n - 1)];
        return _mm_set_epi32(int(b.carry), int(b.value), int(a.carry), int(a.value));
    };
    __m128i lo = lanes_of(0);
    __m128i hi = n > 2 ? lanes_of(2) : lo;
    auto values = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(W[0]), values(lo, hi));
    for (int k = 1; k <= 2 * m; ++k) {
        lo = _mm_add_epi64(_mm_mul_epu32(lo, multiplier), _mm_srli_epi64(lo, 32));
        hi = _mm_add_epi64(_mm_mul_epu32(hi, multiplier), _mm_srli_epi64(hi, 32));
        _mm_store_si128(reinterpret_cast<__m128i*>(W[k]), values(lo, hi));
    }
    for (int k = 0; k <= 2 * m; k += 4) {
        __m128 r0 = _mm_load_ps(reinterpret_cast<const float*>(W[k]));
        __m128 r1 = _mm_load_ps(reinterpret_cast<const float*>(W[k + 1]));
        __m128 r2 = _mm_load_ps(reinterpret_cast<const float*>(W[k + 2]));
        __m128 r3 = _mm_load_ps(reinterpret_cast<const float*>(W[k + 3]));
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 rows[4] = {r0, r1, r2, r3};
        for (int j = 0; j < n; ++j) _mm_storeu_ps(reinterpret_cast<float*>(V[j] + k), rows[j]);
    }
    alignas(16) uint32_t end[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(end), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(end + 4), hi);
    for (int j = 0; j < n; ++j) *streams[j] = {end[2 * j], end[2 * j + 1]};
}

// The deviates of the m pairs of V (drawn by draw_pairs; s at the value of
// pair m) into out, each times scale. Returns how many: m less the pairs the
// tail rounds used.
int deviates_of_run(cheap_pass cheap_pairs, uint32_t* V, int m, CvRandomGenerator::Stream& s, float* out, float scale) {
    // Zeros after the drawn values: the widest cheap pass reads up to 13
    // values past V[2m] and writes up to 7 deviates past cheap[m - 1].
    std::fill(V + 2 * m + 1, V + 2 * m + 14, 0u);
    float cheap[kRunPairs + 8];
    uint64_t slow[kRunPairs / 64] = {};
    cheap_pairs(V, m, scale, cheap, slow);
    // Cheap deviates are copied in stretches; an undecided pair goes through
    // the whole test, and a tail skips the pairs it used.
    int p = 0, i = 0;
    while (p < m) {
        const int q = next_slow(slow, p, m);
        std::memcpy(out + i, cheap + p, sizeof(float) * std::size_t(q - p));
        i += q - p;
        p = q;
        if (p < m) out[i++] = normal_from_pairs(V, p, m, s) * scale;
    }
    return i;
}
#endif

}  // namespace

void CvRandomGenerator::normal_run(Stream& s, float* out, int count, float scale) {
    normal_run_lanes(8, s, out, count, scale);
}

void CvRandomGenerator::normal_run_lanes(int lanes, Stream& s, float* out, int count, float scale) {
#if defined(VEXO_X86_RUNS)
    if (const cheap_pass cheap_pairs = cheap_pass_for(lanes)) {
        uint32_t V[kRunValues];
        // Never more pairs than deviates still wanted: each deviate uses at
        // least one pair, so the run's pairs are used up exactly when the
        // last deviate is written, and s ends where normal would leave it.
        for (int i = 0; i < count;) {
            const int m = std::min(kRunPairs, count - i);
            draw_pairs(s, V, m);
            i += deviates_of_run(cheap_pairs, V, m, s, out + i, scale);
        }
        return;
    }
#else
    (void)lanes;
#endif
    for (int i = 0; i < count; ++i) out[i] = normal(s) * scale;
}

void CvRandomGenerator::normal_runs(int n, Stream* const* s, float* const* out, int count, const float* scale) {
#if defined(VEXO_X86_RUNS)
    if (n == 2 || n == 4) {
        const cheap_pass cheap_pairs = cheap_pass_for(8);
        uint32_t V[4][kRunValues];
        int done[4] = {0, 0, 0, 0};
        // Runs of the same length on every stream while every stream wants
        // at least that many more deviates (tails make the streams differ).
        for (;;) {
            int m = kRunPairs;
            for (int j = 0; j < n; ++j) m = std::min(m, count - done[j]);
            if (m < 1) break;
            draw_pairs_side_by_side(n, s, V, m);
            for (int j = 0; j < n; ++j)
                done[j] += deviates_of_run(cheap_pairs, V[j], m, *s[j], out[j] + done[j], scale[j]);
        }
        for (int j = 0; j < n; ++j)
            if (done[j] < count) normal_run(*s[j], out[j] + done[j], count - done[j], scale[j]);
        return;
    }
#endif
    for (int j = 0; j < n; ++j) normal_run(*s[j], out[j], count, scale[j]);
}
