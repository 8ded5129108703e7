#pragma once
// Joint particle filter: the sample buffer is a set of joint samples, each
// holding one sub-particle per target (in target-list order), weighed and
// resampled as a whole. Joint sample k starts at sub-particle
// k * m_joint_particle_size; index entry k points at it, and its weight is the
// weight of that first sub-particle. Every sub-particle's tag is
// (target id & 0xFFF) | (k << 12) and its `target` points at a live record.
//
// A tracker derives from CvJointParticleFilter<particle,
// tracker_global_parameter, record> and overrides on_generate_random_all,
// on_transition and on_observation, whose count is a number of joint samples
// (each visiting m_joint_particle_size sub-particles per joint sample). Its
// front end calls init(p, p * 36), add_subset(initial) per new target and
// remove_target(id) to delete one.
#include <algorithm>
#include <cstring>

#include "pf_core/CvParticleFilter.h"

template <class particle, class global, class record>
class CvJointParticleFilter : public CvParticleFilterCore<particle, global, record> {
    using core = CvParticleFilterCore<particle, global, record>;

public:
    using core::m_current_record;
    using core::m_current_start;
    using core::m_global;
    using core::m_joint_particle_size;
    using core::m_max_sample_size;
    using core::m_sample_buf;
    using core::m_sample_index;
    using core::m_target_records;
    using core::m_work_buf;

    int m_joint_sample_count = 0;        // joint samples N
    int m_append_mode = 1;               // layout setting of the joint target creation
    particle** m_joint_index = nullptr;  // one pointer per sub-particle slot
    int m_joint_index_size = 0;

    CvJointParticleFilter() = default;
    ~CvJointParticleFilter() override {
        pf_memory::release(m_joint_index);
        m_joint_index = nullptr;
        for (record* r : m_target_records) delete r;
        m_target_records.clear();
    }

    using core::init;
    // Storage for max_samples sub-particles, `joint_samples` joint samples and
    // no target yet. 0 when refused (as CvSampleSet::init) or out of memory.
    int init(int joint_samples, int max_samples) {
        if (joint_samples < 0 || joint_samples > max_samples || !core::init(max_samples)) return 0;
        m_joint_index =
            static_cast<particle**>(pf_memory::allocate_zeroed(sizeof(particle*) * std::size_t(max_samples)));
        if (!m_joint_index) return 0;
        m_joint_index_size = max_samples;
        m_joint_sample_count = joint_samples;
        m_joint_particle_size = 0;
        return 1;
    }

    // Adds a target: every joint sample gets a copy of `initial` as its last
    // sub-particle (tag id | k << 12, target = the new record). The record takes
    // the next id. Null when the buffer cannot hold one more sub-particle per
    // joint sample (the id is used up all the same).
    record* add_subset(const particle& initial) {
        if (!m_global || !m_sample_buf) return nullptr;
        record* r = new record();
        r->global = m_global;
        if (r->id == 0 || r->id == -1) r->id = ++m_global->target_id_counter;
        const int t = m_joint_particle_size;
        const int m = m_joint_sample_count;
        if ((long long)m * (t + 1) > m_max_sample_size) {
            delete r;
            return nullptr;
        }
        for (int k = 0; k < m; ++k) {
            particle* dst = m_work_buf + std::size_t(k) * (t + 1);
            if (t) std::memcpy(dst, m_sample_buf + std::size_t(k) * t, sizeof(particle) * std::size_t(t));
            dst[t] = initial;
            dst[t].tag = (r->id & 0xFFF) | (k << 12);
            dst[t].target = r;
        }
        std::memcpy(m_sample_buf, m_work_buf, sizeof(particle) * std::size_t(m) * (t + 1));
        m_joint_particle_size = t + 1;
        m_target_records.push_back(r);
        relink();
        return r;
    }
    // Same as add_subset(initial).
    record* add_target(const particle& initial) { return add_subset(initial); }

    // Removes the target with this id: every joint sample loses its
    // sub-particle, the freed slots at the end get the default sample, and the
    // record is destroyed. 0 when no target has the id.
    int remove_target(int id) {
        auto it = std::find_if(m_target_records.begin(), m_target_records.end(),
                               [id](const record* r) { return r->id == id; });
        if (it == m_target_records.end()) return 0;
        const int pos = int(it - m_target_records.begin());
        const int t = m_joint_particle_size;
        const int m = m_joint_sample_count;
        for (int k = 0; k < m; ++k) {
            const particle* src = m_sample_buf + std::size_t(k) * t;
            particle* dst = m_work_buf + std::size_t(k) * (t - 1);
            for (int q = 0, o = 0; q < t; ++q)
                if (q != pos) dst[o++] = src[q];
        }
        std::memcpy(m_sample_buf, m_work_buf, sizeof(particle) * std::size_t(m) * (t - 1));
        const particle empty = particle::default_sample();
        for (std::size_t i = std::size_t(m) * (t - 1); i < std::size_t(m) * t; ++i) m_sample_buf[i] = empty;
        m_joint_particle_size = t - 1;
        record* r = *it;
        m_target_records.erase(it);
        if (m_current_record == r) m_current_record = nullptr;
        delete r;
        relink();
        return 1;
    }

    // The joint step over all joint samples (start is not used; count -1
    // means m_joint_sample_count): resample whole joint samples, re-tag,
    // point the index at them, move, weigh, sort.
    int process_samples(int /*start*/, int count = -1) override {
        int n = count == -1 ? m_joint_sample_count : count;
        n = std::max(0, std::min(n, m_joint_sample_count));
        if (!m_sample_buf) return 1;
        if (m_current_start != 0) this->move_current(0, 0);
        m_current_record = nullptr;
        this->resample(n);
        const int J = m_joint_particle_size;
        for (int k = 0; k < m_joint_sample_count; ++k)
            for (int q = 0; q < J; ++q) {
                particle& p = m_sample_buf[std::size_t(k) * J + q];
                p.tag = (p.tag & 0xFFF) | (k << 12);
            }
        this->reset_pointers(n);
        this->on_generate_random_all(n);
        this->on_transition(n);
        this->on_observation(n);
        if (n > 1) this->sort_particles_by_weight(n);
        return 1;
    }

private:
    // No current range; index entry k at joint sample k; sub-particle pointers
    // in buffer order.
    void relink() {
        m_current_start = -1;
        const int J = m_joint_particle_size;
        for (int k = 0; k < m_joint_sample_count; ++k) m_sample_index[k] = m_sample_buf + std::size_t(k) * J;
        const int slots = std::min(m_joint_index_size, J * m_joint_sample_count);
        for (int i = 0; i < slots; ++i) m_joint_index[i] = m_sample_buf + i;
    }
};
