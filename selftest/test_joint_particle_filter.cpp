// Self-test of the joint particle filter: every joint sample holds one
// sub-particle per target, ordered by target id.
#include <cstdint>

#include "pf_core/CvJointParticleFilter.h"
#include "selftest/selftest.h"
#include "selftest/selftest_out.h"
#include "selftest/selftest_records.h"

namespace {

// tag = joint-sample index << 12 | target id; the empty tag (index 1048575,
// id 0) marks a free slot and sorts after every used one.
struct test_j_particle {
    static constexpr int random_types[4] = {CvRandomGenerator::TYPE_INTEGER, CvRandomGenerator::TYPE_NONE,
                                            CvRandomGenerator::TYPE_NONE, CvRandomGenerator::TYPE_NONE};
    float likelihood = 0.f;  // leading value, not read here
    float weight = 1.f;
    uint32_t tag = 0xFFFFF000u;
    float y = -1.f;
    float last_y = -1.f;
    CvParticleVariableParametersCore* target = nullptr;
    static test_j_particle default_sample() { return test_j_particle(); }
};

using test_j_particle_filter_base =
    CvJointParticleFilter<test_j_particle, CvParticleGlobalParameters, CvParticleVariableParametersCore>;

class test_j_particle_filter : public test_j_particle_filter_base {
public:
    int on_generate_random_all(int) override { return 0; }

    // The first n sub-particles (n = -1: the whole buffer), the joint-sample
    // pointers and the target list.
    void print(int n) {
        selftest_out out;
        if (n == -1 || n > m_max_sample_size) n = m_max_sample_size;
        out << "---------------------------------------------------" << selftest_out::endl;
        for (int i = 0; i < n; ++i) {
            const test_j_particle& p = m_sample_buf[i];
            out << "[" << i << "] y=" << p.y << ", last_y=" << p.last_y << ", index=" << (p.tag >> 12)
                << ", id=" << (p.tag & 0xFFFu) << " weight=" << p.weight << selftest_out::endl;
        }
        for (int j = 0; j < m_joint_sample_count; ++j) {
            const test_j_particle& p = *m_sample_index[j];
            out << "\tptrs[" << j << "] y=" << p.y << ", last_y=" << p.last_y << ", index=" << (p.tag >> 12)
                << ", id=" << (p.tag & 0xFFFu) << ", weight=" << p.weight << selftest_out::endl;
        }
        for (const CvParticleVariableParametersCore* r : m_target_records) out << "id=" << r->id << selftest_out::endl;
    }
};

void announce_new(selftest_out& out, const CvParticleVariableParametersCore* r) {
    // A refused target (buffer full) has no record to show.
    if (r)
        out << "新建目标:" << r->id << selftest_out::endl;
    else
        out << "新建目标: refused, the sample buffer is full" << selftest_out::endl;
}

}  // namespace

void test_joint_particle_filter() {
    selftest_out out;
    test_j_particle p;
    p.tag = 4097;
    out << "id=" << (p.tag & 0xFFFu) << ",index=" << (p.tag >> 12) << ", tag=" << p.tag << ", tag2=" << 1
        << selftest_out::endl;
    p.tag = 0xFFFFF000u;
    out << "clear_tag=" << p.tag << selftest_out::endl;

    test_j_particle_filter f;
    if (!f.init(4, 2000)) {
        out << "the joint particle filter could not be initialised (out of memory)" << selftest_out::endl;
        return;
    }
    f.add_target(p);
    f.print(13);

    announce_new(out, f.add_target(p));
    announce_new(out, f.add_target(p));
    f.print(13);

    out << "处理......" << selftest_out::endl;
    f.process_samples(0, 4);
    f.print(13);

    out << "\n滤波......\n(1) last_y追踪了粒子如何被重采样。\n(2) ptrs的id必须全部是1\n" << selftest_out::endl;
    f.process_samples(0, 4);
    f.print(13);

    f.remove_target(2);
    out << "删除目标: 2" << selftest_out::endl;
    f.print(13);

    f.remove_target(1);
    out << "删除目标: 1" << selftest_out::endl;
    announce_new(out, f.add_target(p));
    announce_new(out, f.add_target(p));

    f.process_samples(0, 4);
    f.print(13);
}
