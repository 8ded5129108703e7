// Self-test of the particle filter with per-target sample ranges.
#include <cmath>
#include <cstdint>

#include "pf_core/CvParticleFilter.h"
#include "selftest/selftest.h"
#include "selftest/selftest_out.h"
#include "selftest/selftest_records.h"

namespace {

// Three floats: likelihood (never written), weight, value.
struct test_particle {
    // Random buffers 0 and 1: integers in 1..9; buffer 2: standard normals.
    static constexpr int random_types[4] = {CvRandomGenerator::TYPE_INTEGER_RANGE,
                                            CvRandomGenerator::TYPE_INTEGER_RANGE, CvRandomGenerator::TYPE_NORMAL,
                                            CvRandomGenerator::TYPE_NONE};
    float likelihood = 0.f;
    float weight = 1.f;
    // The transition only produces products from 1 to 81, so -1 in the printout shows a sample it
    // has not touched.
    float value = -1.f;
    static test_particle default_sample() { return test_particle(); }
};

using test_particle_filter_base =
    CvParticleFilter<test_particle, CvParticleGlobalParameters, CvParticleVariableParameters>;

class test_particle_filter : public test_particle_filter_base {
public:
    // The buffer number is passed twice, to fetch the buffer and to the generator, and both must
    // agree. The draw used for a buffer also has to suit its entry in random_types. A null buffer
    // is skipped.
    int on_generate_random_all(int n) override {
        if (random_int(0)) m_random.rand_integer_range(random_int(0), 0, n, 1, 9);
        if (random_int(1)) m_random.rand_integer_range(random_int(1), 1, n, 1, 9);
        if (random_float(2)) m_random.randn_float(random_float(2), 2, n);
        return 1;
    }

    // Value and weight come from the random numbers alone, not from the sample's earlier state:
    // draws 3 and 4 with a normal of -0.5 give value 12 and weight 0.5. The three buffers are read
    // without a null test, so they must exist and hold n values.
    void on_transition(int n) override {
        const int* a = random_int(0);
        const int* b = random_int(1);
        const float* g = random_float(2);
        for (int i = 0; i < n; ++i) {
            m_current_sample[i].value = float(a[i]) * float(b[i]);
            // Normals are negative about half the time; the absolute value keeps the weight from
            // going below zero.
            m_current_sample[i].weight = std::fabs(g[i]);
        }
    }

    // Samples 0 .. n-1 (n = -1: all), then the active and the free ranges.
    void print(int n) {
        selftest_out out;
        // Larger counts are cut to the buffer size, so the loop stays inside the sample buffer.
        if (n == -1 || n > m_max_sample_size) n = m_max_sample_size;
        const int* a = static_cast<const int*>(m_random_base[0]);
        const int* b = static_cast<const int*>(m_random_base[1]);
        for (int i = 0; i < n; ++i) {
            // The left column shows buffer slot i, the right one the sample that index entry i
            // points to. They differ wherever the index refers to another slot.
            const test_particle& s = m_sample_buf[i];
            const test_particle& p = *m_sample_index[i];
            out << i << ") " << a[i] << "*" << b[i] << "=" << s.value << ", weight=" << s.weight << "\t| " << p.value
                << ", weight=" << p.weight << selftest_out::endl;
        }
        print_ranges(out, m_target_records, "id=");
        print_ranges(out, m_spare_records, "*id=");
    }

    // Releases every range record, active and free.
    void drop_all_ranges() {
        // The current record may be one of those deleted below, so the pointer is cleared first.
        m_current_record = nullptr;
        for (CvParticleVariableParameters* r : m_target_records) delete r;
        // Deleting leaves dangling pointers in the list, so it is emptied before anything can walk
        // it again.
        m_target_records.clear();
        for (CvParticleVariableParameters* r : m_spare_records) delete r;
        m_spare_records.clear();
    }

private:
    // The printed end is the last sample inside the range: start 3 and length 4 print 6, whereas
    // the record's end_index is defined as start plus capacity, 7.
    static void print_ranges(selftest_out& out, const std::vector<CvParticleVariableParameters*>& list,
                             const char* lead) {
        for (const CvParticleVariableParameters* r : list)
            out << lead << r->id << ",start=" << r->start_index << ",end=" << r->start_index + r->capacity - 1
                << ", length=" << r->capacity << selftest_out::endl;
    }
};

// The samples are reset first, so each stage starts from the same state whatever the stage before
// left behind; only the ranges carry over.
void reset_process_print(test_particle_filter& f) {
    f.reset_samples();
    f.process_samples(0, -1);
    f.print(15);
}

}  // namespace

void test_cv_particle_filter() {
    selftest_out out;
    out << "测试CvParticleFilter\n" << selftest_out::endl;
    test_particle p;
    test_particle_filter f;
    if (!f.init(100)) {
        out << "the particle filter could not be initialised (out of memory)" << selftest_out::endl;
        return;
    }

    out << "1. 基本的处理" << selftest_out::endl;
    f.process_samples(0, 1);
    f.print(5);
    out << selftest_out::endl;
    f.process_samples(2, 3);
    f.print(10);
    out << selftest_out::endl;

    out << "2. 添加3个子集" << selftest_out::endl;
    // add_subset takes a length and delete_subset an id. Ids count up from 1, so these ranges of
    // 2, 3 and 4 samples get ids 1, 2 and 3.
    f.add_subset(2);
    f.add_subset(3);
    f.add_subset(4);
    reset_process_print(f);
    out << selftest_out::endl;

    out << "3. 删除2个子集" << selftest_out::endl;
    // These are ids, so the ranges of 3 and 4 samples go and the one of 2 stays.
    f.delete_subset(2);
    f.delete_subset(3);
    reset_process_print(f);
    out << selftest_out::endl;

    out << "4. 新增1个子集" << selftest_out::endl;
    f.add_subset(5);
    reset_process_print(f);
    out << selftest_out::endl;

    out << "5. 删除1个，再新增1个子集" << selftest_out::endl;
    f.delete_subset(1);
    f.delete_subset(4);
    // The 4 here is a length, while the 4 in the line above is the id of the range added in stage
    // 4. The new range gets id 5.
    f.add_subset(4);
    reset_process_print(f);
    out << selftest_out::endl;

    out << "6. 清零后增加3个子集（固定长度）" << selftest_out::endl;
    f.drop_all_ranges();
    // The fixed length has to be set before the adds below, which pass -1 instead of a length of
    // their own.
    f.m_subset_length = 4;
    // Dropping the ranges does not reset the id counter, so these four get ids 6 to 9.
    for (int i = 0; i < 4; ++i) f.add_subset(-1);
    reset_process_print(f);
    out << selftest_out::endl;

    out << "7. 删除2个子集" << selftest_out::endl;
    // Ids 7 and 8 are the two middle ranges, so the gap lies between ranges that stay.
    f.delete_subset(7);
    f.delete_subset(8);
    reset_process_print(f);
    out << selftest_out::endl;

    out << "8. 增加1个子集（固定长度）" << selftest_out::endl;
    f.add_subset(-1);
    reset_process_print(f);
    out << selftest_out::endl;

    out << "8. 增加1个子集（固定长度）" << selftest_out::endl;
    // 1000 lies outside the products 1 to 81, so the samples of range 6 stand out in the printout.
    // No processing step follows, because the transition would overwrite the value.
    p.value = 1000.f;
    f.set_subset_particles(6, p);
    f.print(15);
    out << selftest_out::endl;
}
