#pragma once
// Sample set: the storage of one particle filter. One aligned, zeroed block
// holds the sample buffer (m_max_sample_size particles, every target's range a
// contiguous slice of it) and four random buffers (one value per sample each,
// stream i of m_random feeding buffer i); a second block holds the work buffer
// (the resampling target) and the sample index (one particle pointer per
// sample). Nothing is reallocated after init.
//
// Template arguments: particle type, tracker_global_parameter, per-target
// record. A tracker derives (through CvParticleFilterCore and
// CvParticleFilter) and overrides on_generate_random_all to fill the random
// buffers of the current range: random_float(i) / random_uint(i) give buffer
// i at the first sample of the current range (select_subset moves it).
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pf_core/CvAlloc.h"
#include "pf_core/CvRandomGenerator.h"

template <class particle, class global, class record>
class CvSampleSet {
public:
    using particle_type = particle;
    using global_type = global;
    using record_type = record;
    static_assert(std::is_trivially_copyable<particle>::value, "particles are block-copied");

    int m_max_sample_size = 0;
    CvRandomGenerator m_random;  // 4 streams, stream i feeds random buffer i
    int m_current_start = -1;    // first sample (times the joint size) of the current range
    std::size_t m_block_size = 0;
    record* m_current_record = nullptr;
    void* m_random_base[4] = {nullptr, nullptr, nullptr, nullptr};
    particle* m_sample_buf = nullptr;
    global* m_global = nullptr;  // owned
    void* m_block = nullptr;
    void* m_current_random[4] = {nullptr, nullptr, nullptr, nullptr};
    particle* m_current_sample = nullptr;

    // Storage of the filter core, laid out by init: work buffer and sample index.
    particle* m_work_buf = nullptr;
    particle** m_sample_index = nullptr;
    particle** m_current_index = nullptr;
    particle* m_current_work = nullptr;
    int m_joint_particle_size = 1;  // particles per sample (1, or the targets of a joint filter)
    void* m_core_block = nullptr;

    CvSampleSet() = default;
    virtual ~CvSampleSet() {
        pf_memory::release(m_core_block);
        pf_memory::release(m_block);
        delete m_global;
        m_random.release();
    }
    CvSampleSet(const CvSampleSet&) = delete;
    CvSampleSet& operator=(const CvSampleSet&) = delete;

    // --- hooks (slots 0 to 2)
    // Fills the random buffers for the n samples of the current range.
    virtual int on_generate_random_all(int /*n*/) { return 0; }
    virtual void on_process_samples(int /*n*/) {}
    virtual int process_samples(int start, int count = -1) {
        const int n = count == -1 ? m_max_sample_size - start : count;
        if (start != m_current_start) move_current(start, start);
        m_current_record = nullptr;
        on_generate_random_all(n);
        on_process_samples(n);
        return 1;
    }

    // Lays out the storage for max samples. 0 when max < 1, when already
    // initialised (m_max_sample_size set, even by a failed call), when the
    // storage is more than the machine's memory (nothing is requested then),
    // or when an allocation fails; 1 otherwise.
    int init(int max) {
        if (max < 1 || m_max_sample_size != 0) return 0;
        m_max_sample_size = max;
        const particle sample = particle::default_sample();
        if (!m_random.m_state && !m_random.init(4)) return 0;

        const std::size_t count = std::size_t(max);
        std::size_t random_bytes[4];
        std::size_t size = pf_memory::round_up32(sizeof(particle) * count);
        for (int i = 0; i < 4; ++i) {
            random_bytes[i] = pf_memory::round_up32(
                std::size_t(CvRandomGenerator::get_size_by_type(particle::random_types[i])) * count);
            size += random_bytes[i];
        }
        const std::size_t core_size = pf_memory::round_up32(sizeof(particle) * count) + sizeof(particle*) * count;
        if (!pf_memory::fits_in_memory(size + core_size)) return 0;
        void* block = pf_memory::allocate_zeroed(size);
        if (!block) return 0;
        void* core_block = pf_memory::allocate_zeroed(core_size);
        if (!core_block) {
            pf_memory::release(block);
            return 0;
        }
        if (!m_global) m_global = new global();

        m_block = block;
        m_block_size = size;
        m_sample_buf = static_cast<particle*>(block);
        for (std::size_t i = 0; i < count; ++i) m_sample_buf[i] = sample;
        char* p = static_cast<char*>(block) + pf_memory::round_up32(sizeof(particle) * count);
        for (int i = 0; i < 4; ++i) {
            m_random_base[i] = random_bytes[i] ? p : nullptr;
            m_current_random[i] = m_random_base[i];
            p += random_bytes[i];
        }
        m_current_sample = m_sample_buf;

        m_core_block = core_block;
        m_work_buf = static_cast<particle*>(core_block);
        m_sample_index = reinterpret_cast<particle**>(static_cast<char*>(core_block) +
                                                      pf_memory::round_up32(sizeof(particle) * count));
        for (std::size_t i = 0; i < count; ++i)
            m_sample_index[i] = m_sample_buf + i * std::size_t(m_joint_particle_size);
        m_current_index = m_sample_index;
        m_current_work = m_work_buf;

        on_generate_random_all(1);
        return 1;
    }

    // Makes the range that begins at sample `start` current, with `rec` as its
    // record (null for none).
    void select_subset(int start, record* rec) {
        const int s = start * m_joint_particle_size;
        if (s != m_current_start) move_current(start, s);
        m_current_record = rec;
    }

    // Every sample becomes the default sample; random buffers, index and
    // records are unchanged.
    void reset_samples() {
        const particle sample = particle::default_sample();
        for (int i = 0; i < m_max_sample_size; ++i) m_sample_buf[i] = sample;
    }

    // Random buffer i at the first sample of the current range.
    float* random_float(int i) const { return static_cast<float*>(m_current_random[i]); }
    uint32_t* random_uint(int i) const { return static_cast<uint32_t*>(m_current_random[i]); }
    int* random_int(int i) const { return static_cast<int*>(m_current_random[i]); }

protected:
    // Current positions for index entry `start` and sample/random offset s.
    void move_current(int start, int s) {
        if (!m_sample_buf) return;
        m_current_index = m_sample_index + start;
        m_current_work = m_work_buf + start;
        for (int i = 0; i < 4; ++i)
            m_current_random[i] =
                m_random_base[i] ? static_cast<char*>(m_random_base[i]) + std::size_t(s) * 4 : nullptr;
        m_current_sample = m_sample_buf + s;
        m_current_start = s;
    }
};
