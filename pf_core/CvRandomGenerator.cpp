#include "pf_core/CvRandomGenerator.h"

#include <cstring>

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

int CvRandomGenerator::randn_float(float* out, int stream, int count) {
    if (!out || !m_state) return 0;
    Stream s = m_state[stream];
    for (int i = 0; i < count; ++i) out[i] = normal(s);
    m_state[stream] = s;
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
