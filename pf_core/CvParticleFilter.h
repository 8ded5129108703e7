#pragma once
// Particle-filter core and the per-target particle filter.
//
// CvParticleFilterCore adds the per-target records, deterministic resampling
// and the move-and-weigh step of one range; CvParticleFilter steps every
// target in list order, optionally moving all targets before one
// on_pre_observation call and weighing them afterwards.
//
// A tracker prototype derives from CvParticleFilter<particle,
// tracker_global_parameter, record> (or from CvPseudoJointParticleFilter) and
// overrides on_generate_random_all(n), on_transition(n) and on_observation(n):
// each works on the n particles at m_current_sample (random values at
// random_float(i)), with m_current_record the target's record. The front end
// calls init(p * 36), adds targets with add_subset, and calls
// process_samples(0, -1) once per frame while a target exists.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pf_core/CvSampleSet.h"
#include "pf_core/tracker_records.h"

template <class particle, class global, class record>
class CvParticleFilterCore : public CvSampleSet<particle, global, record> {
    using base = CvSampleSet<particle, global, record>;

public:
    using base::m_current_index;
    using base::m_current_record;
    using base::m_current_sample;
    using base::m_current_work;
    using base::m_joint_particle_size;
    using base::m_max_sample_size;

    int m_resampling_type = 0;
    std::vector<record*> m_target_records;  // sorted by start_index
    CvRandomGenerator m_core_random;        // 2 streams; nothing draws from it
    double m_parameters[16] = {};

    CvParticleFilterCore() { m_core_random.init(2); }
    ~CvParticleFilterCore() override { m_core_random.release(); }

    // --- hooks (slots 3 and 4)
    virtual void on_transition(int /*n*/) {}
    virtual void on_observation(int /*n*/) {}

    // Resample, move, weigh and sort the n samples from `start` (-1: to the end).
    int process_samples(int start, int count = -1) override {
        const int n = count == -1 ? m_max_sample_size - start : count;
        this->select_subset(start, nullptr);
        resample(n);
        reset_pointers(n);
        this->on_generate_random_all(n);
        on_transition(n);
        on_observation(n);
        if (n > 1) sort_particles_by_weight(n);
        return 1;
    }

    // Deterministic resampling of the n index entries of the current range:
    // entry i (heaviest first) is copied round(n * w_i / sum) times, halves to
    // even, until n copies exist; the shortfall is filled from entries 0, 1, 2,
    // ...; the copies then replace the range. A copy is m_joint_particle_size
    // consecutive particles. A weight sum that is 0 (or not finite) makes no
    // weighted copy, so the range receives its entries in index order.
    void resample(int n) {
        if (n < 1 || !m_current_index) return;
        resample_range(m_current_index, m_current_work, m_current_sample, n, std::size_t(m_joint_particle_size));
    }

    // The resampling of n index entries into `work`, copied back to `sample`
    // (a copy is J consecutive particles). Touches nothing else, so the ranges
    // of different targets may be resampled at the same time.
    static void resample_range(particle* const* index, particle* work, particle* sample, int n, std::size_t J) {
        if (n < 1 || !index) return;
        const std::size_t bytes = J * sizeof(particle);
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += index[i]->weight;
        int made = 0;
        if (sum > 0.0 && std::isfinite(sum)) {
            for (int i = 0; i < n && made < n; ++i) {
                const double q = std::nearbyint(double(float(n) * index[i]->weight) / sum);
                if (!(q >= 1.0)) continue;
                const int copies = q >= double(n - made) ? n - made : int(q);
                for (int c = 0; c < copies; ++c, ++made)
                    if (bytes) std::memcpy(work + made * J, index[i], bytes);
            }
        }
        for (int i = 0; made < n; ++i, ++made)
            if (bytes) std::memcpy(work + made * J, index[i], bytes);
        if (bytes) std::memcpy(sample, work, bytes * std::size_t(n));
    }

    // Index entry i of the current range points at its i-th sample.
    void reset_pointers(int n) {
        for (int i = 0; i < n; ++i) m_current_index[i] = m_current_sample + std::size_t(i) * m_joint_particle_size;
    }

    // Sorts the n index entries of the current range by descending weight
    // (iterative quicksort; insertion sort below 8 entries; equal weights in
    // no particular order). Particles do not move.
    void sort_particles_by_weight(int n) {
        if (n > 1 && m_current_index) sort_by_weight(m_current_index, n);
    }

    // The sort works on 8-byte keys (the weight's bits beside the entry's
    // position) instead of following every pointer, and the index is rebuilt
    // from the positions at the end. The comparisons and exchanges are those
    // of the quicksort described below, so the order (also among equal
    // weights, and with NaN weights, which compare neither heavier nor
    // lighter than anything) is always the same.
    static void sort_by_weight(particle** a, int n) {
        if (n < 2) return;
        thread_local sort_scratch s;
        const std::size_t size = std::size_t(n);
        if (s.keys.size() < size) {
            s.keys.resize(size);
            s.entries.resize(size);
            s.classes.resize(size / 32 + 4);
        }
        std::uint64_t* k = s.keys.data();
        particle** e = s.entries.data();
        for (int i = 0; i < n; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &a[i]->weight, sizeof bits);
            e[i] = a[i];
            k[i] = bits | std::uint64_t(std::uint32_t(i)) << 32;
        }
        sort_keys(k, n, s.classes.data());
        for (int i = 0; i < n; ++i) a[i] = e[k[i] >> 32];
    }

private:
    struct sort_scratch {
        std::vector<std::uint64_t> keys;     // weight bits | position << 32
        std::vector<particle*> entries;      // the index before the sort
        std::vector<std::uint64_t> classes;  // partition classes, 2 bits per key
    };

    static float key_weight(std::uint64_t key) {
        const std::uint32_t bits = std::uint32_t(key);
        float w;
        std::memcpy(&w, &bits, sizeof w);
        return w;
    }

    // Iterative quicksort by descending weight: the pivot is the median of
    // three weights (of nine above 40 keys), a three-way partition gathers
    // heavier | equal | lighter keys, the smaller side is sorted next and the
    // larger stacked, and ranges below 8 keys are finished as insertion sort
    // leaves them.
    static void sort_keys(std::uint64_t* a, int n, std::uint64_t* classes) {
        struct Range {
            int lo, hi;
        };  // inclusive
        Range stack[64];
        int top = 0;
        stack[top++] = {0, n - 1};
        while (top > 0) {
            Range r = stack[--top];
            while (r.hi - r.lo + 1 >= 8) {
                const float pivot = median_weight(a, r.lo, r.hi);
                int lt, gt;
                partition_keys(a, r.lo, r.hi, pivot, classes, lt, gt);
                // Loop on the smaller side, stack the larger: depth stays logarithmic.
                Range left{r.lo, lt - 1}, right{gt + 1, r.hi};
                if (left.hi - left.lo < right.hi - right.lo) std::swap(left, right);
                if (left.hi > left.lo) stack[top++] = left;
                r = right;
                if (r.hi <= r.lo) break;
            }
            finish_small_range(a, r.lo, r.hi);
        }
    }

    // A range of at most 7 keys is finished the way insertion sort leaves it
    // (each key moved past strictly lighter keys only). Without NaN weights
    // that is the stable order by descending weight, so each key goes
    // straight to its place: after the heavier keys and the equal keys before
    // it. A NaN weight compares neither way and stops the insertion, so a
    // range holding one takes the insertion itself.
    static void finish_small_range(std::uint64_t* a, int lo, int hi) {
        const int m = hi - lo + 1;
        if (m < 2) return;
        std::uint64_t k[8];
        float w[8];
        bool nan = false;
        for (int j = 0; j < 8; ++j) w[j] = -std::numeric_limits<float>::infinity();  // counts for no key
        for (int j = 0; j < m; ++j) {
            k[j] = a[lo + j];
            w[j] = key_weight(k[j]);
            nan |= w[j] != w[j];
        }
        if (nan) {
            for (int i = lo + 1; i <= hi; ++i) {
                const std::uint64_t v = a[i];
                const float wi = key_weight(v);
                int j = i - 1;
                while (j >= lo && key_weight(a[j]) < wi) {
                    a[j + 1] = a[j];
                    --j;
                }
                a[j + 1] = v;
            }
            return;
        }
        for (int j = 0; j < m; ++j) {
            int place = 0;
            for (int q = 0; q < 8; ++q) place += int(w[q] > w[j]) + (int(q < j) & int(w[q] == w[j]));
            a[lo + place] = k[j];
        }
    }

    // The three-way partition of a[lo..hi] around `pivot`, exactly as the
    // scan
    //     lt = i = lo, gt = hi
    //     while i <= gt:
    //         w heavier than pivot: swap a[lt++], a[i++]
    //         w lighter:            swap a[i], a[gt--]
    //         otherwise:            ++i
    // leaves it ([lo, lt) heavier, [lt, gt] equal, (gt, hi] lighter), but
    // without a branch on the weights: every key is classified first (0
    // equal, 1 heavier, 2 lighter; 2 bits per key in `classes`), and each
    // step of the scan makes its exchange with computed positions. The key
    // the scan looks at next is the original key at i + 1 after a heavier or
    // equal key and the original key at gt after a lighter one (positions
    // i + 1 .. gt are untouched so far), so its class is read from two
    // windows of 32 classes, one moving up from i + 1 and one down from gt;
    // each step consumes at most one class of each, so the windows are
    // reloaded every 32 steps. The scan takes exactly hi - lo + 1 steps.
    static void partition_keys(std::uint64_t* a, int lo, int hi, float pivot, std::uint64_t* classes, int& lt_out,
                               int& gt_out) {
        const long m = long(hi) - lo + 1;
        classes[0] = 0;  // classes of positions before lo read as 0
        classify_keys(a + lo, m, pivot, classes + 1);
        if (4 * class_changes(classes + 1, m) < m) {
            // Long runs of one class: the branches of the plain scan are
            // predictable and it is the faster form.
            int i = lo;
            lt_out = lo;
            gt_out = hi;
            while (i <= gt_out) {
                const std::uint64_t x = a[i];
                const float w = key_weight(x);
                if (w > pivot)
                    std::swap(a[lt_out++], a[i++]);
                else if (w < pivot)
                    std::swap(a[i], a[gt_out--]);
                else
                    ++i;
            }
            return;
        }
        // The 32 classes from position lo + s up (s >= -32), lowest first.
        const auto window = [classes](long s) {
            const long k = (s + 32) >> 5;
            const int b = int(2 * ((s + 32) & 31));
            return (classes[k] >> b) | ((classes[k + 1] << 1) << (63 - b));
        };
        long i = lo, lt = lo, gt = hi;
        std::uint64_t c = classes[1] & 3;  // class of the key at i
        for (long left = m; left > 0;) {
            const long steps = left < 32 ? left : 32;
            left -= steps;
            std::uint64_t up = window(i + 1 - lo);      // bits 0-1: key at i + 1
            std::uint64_t down = window(gt - lo - 31);  // bits 62-63: key at gt
            for (long step = 0; step < steps; ++step) {
                const std::uint64_t lighter = c >> 1, heavier = c & 1;
                const std::uint64_t ml = 0 - lighter, mh = 0 - heavier;
                // Exchange partner: lt (heavier), gt (lighter) or i itself.
                const long t = i ^ ((i ^ lt) & long(mh)) ^ ((i ^ gt) & long(ml));
                const std::uint64_t x = a[i], y = a[t];
                a[i] = y;
                a[t] = x;
                lt += long(heavier);
                gt -= long(lighter);
                i += 1 - long(lighter);
                c = ((down >> 62) & ml) | (up & 3 & ~ml);
                up = (up & ml) | ((up >> 2) & ~ml);
                down = (down & ~ml) | ((down << 2) & ml);
            }
        }
        lt_out = int(lt);
        gt_out = int(gt);
    }

    // How often the class changes from one key to the next in `words` (the
    // classes of m keys, zero words after them).
    static long class_changes(const std::uint64_t* words, long m) {
        long changes = 0;
        for (long k = 0; k <= m / 32; ++k) {
            const std::uint64_t d = words[k] ^ (words[k] >> 2 | words[k + 1] << 62);
            // One bit per changed class (even bits), counted in bytes.
            std::uint64_t x = (d | d >> 1) & 0x5555555555555555ull;
            x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
            x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
            changes += long((x * 0x0101010101010101ull) >> 56);
        }
        return changes;
    }

    // 2-bit classes of the m keys at k against `pivot` (bit 0: heavier,
    // bit 1: lighter; NaN is neither) into words of 32 classes, followed by
    // zero words up to word m / 32 + 1.
    static void classify_keys(const std::uint64_t* k, long m, float pivot, std::uint64_t* out) {
        const long words = m / 32 + 2;
#if defined(__SSE2__)
        // Four keys at a time; each 4-bit comparison mask is spread to every
        // other bit (bit j to bit 2j) and written as one byte of the words.
        static const std::uint8_t spread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                                0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};
        unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
        const __m128 p = _mm_set1_ps(pivot);
        const float* f = reinterpret_cast<const float*>(k);
        const long quads = m / 4;
        for (long q = 0; q < quads; ++q) {
            const __m128 k01 = _mm_loadu_ps(f + 8 * q), k23 = _mm_loadu_ps(f + 8 * q + 4);
            const __m128 w = _mm_shuffle_ps(k01, k23, _MM_SHUFFLE(2, 0, 2, 0));  // the four weights
            const int heavier = _mm_movemask_ps(_mm_cmpgt_ps(w, p));
            const int lighter = _mm_movemask_ps(_mm_cmplt_ps(w, p));
            bytes[q] = std::uint8_t(spread[heavier] | spread[lighter] << 1);
        }
        unsigned tail = 0;
        for (long j = quads * 4; j < m; ++j) {
            const float w = key_weight(k[j]);
            tail |= (unsigned(w > pivot) | unsigned(w < pivot) << 1) << (2 * (j & 3));
        }
        bytes[quads] = std::uint8_t(tail);
        std::memset(bytes + quads + 1, 0, std::size_t(words * 8 - quads - 1));
#else
        for (long wi = 0; wi < words; ++wi) {
            std::uint64_t word = 0;
            for (long j = 32 * wi; j < m && j < 32 * wi + 32; ++j) {
                const float w = key_weight(k[j]);
                word |= (std::uint64_t(w > pivot) | std::uint64_t(w < pivot) << 1) << (2 * (j & 31));
            }
            out[wi] = word;
        }
#endif
    }

    // x < y ? (y < z ? y : (x < z ? z : x)) : (x < z ? x : (y < z ? z : y)),
    // chosen with masks instead of branches.
    static float median3(float x, float y, float z) {
        std::uint32_t bx, by, bz;
        std::memcpy(&bx, &x, sizeof bx);
        std::memcpy(&by, &y, sizeof by);
        std::memcpy(&bz, &z, sizeof bz);
        const std::uint32_t xy = 0u - std::uint32_t(x < y), yz = 0u - std::uint32_t(y < z);
        const std::uint32_t xz = 0u - std::uint32_t(x < z);
        const auto pick = [](std::uint32_t mask, std::uint32_t p, std::uint32_t q) { return (p & mask) | (q & ~mask); };
        const std::uint32_t m = pick(xy, pick(yz, by, pick(xz, bz, bx)), pick(xz, bx, pick(yz, bz, by)));
        float out;
        std::memcpy(&out, &m, sizeof out);
        return out;
    }
    static float median_weight(const std::uint64_t* a, int lo, int hi) {
        const int n = hi - lo + 1;
        const int mid = lo + n / 2;
        const auto w = [a](int i) { return key_weight(a[i]); };
        if (n <= 40) return median3(w(lo), w(mid), w(hi));
        const int s = n / 8;
        return median3(median3(w(lo), w(lo + s), w(lo + 2 * s)), median3(w(mid - s), w(mid), w(mid + s)),
                       median3(w(hi - 2 * s), w(hi - s), w(hi)));
    }
};

template <class particle, class global, class record>
class CvParticleFilter : public CvParticleFilterCore<particle, global, record> {
    using core = CvParticleFilterCore<particle, global, record>;

public:
    using core::m_current_record;
    using core::m_current_sample;
    using core::m_global;
    using core::m_max_sample_size;
    using core::m_sample_buf;
    using core::m_target_records;

    std::vector<record*> m_spare_records;  // owned; reused by add_subset
    int m_subset_length = 64;              // particles of a new target (count -1)
    int m_use_pre_observation = 0;         // move all, on_pre_observation once, weigh all

    CvParticleFilter() = default;
    ~CvParticleFilter() override {
        for (record* r : m_target_records) delete r;
        for (record* r : m_spare_records) delete r;
        m_target_records.clear();
        m_spare_records.clear();
    }

    // --- hooks (slots 5 to 7)
    virtual void on_pre_observation() {}
    virtual double on_pair_score(record* /*rec*/, const particle& /*p*/) { return 0.0; }

    // Likelihood statistics of every record: max, min, sum, mean, standard
    // deviation. A record without particles gets all five 0.
    virtual void compute_weight_statistics() {
        for (record* r : m_target_records) {
            this->select_subset(r->start_index, nullptr);
            const int n = r->particle_count;
            if (n < 1) {
                for (double& s : r->weight_statistics) s = 0.0;
                continue;
            }
            double mx = 2.220446049250313e-16, mn = std::numeric_limits<double>::max(), sum = 0.0, sq = 0.0;
            for (int i = 0; i < n; ++i) {
                const double l = m_current_sample[i].likelihood;
                if (l >= mx) mx = l;
                if (l <= mn) mn = l;
                sum += l;
                sq += l * l;
            }
            const double mean = sum * (1.0 / n);
            double var = sq / n - mean * mean;
            if (!(var > 0.0)) var = 0.0;
            r->weight_statistics[0] = mx;
            r->weight_statistics[1] = mn;
            r->weight_statistics[2] = sum;
            r->weight_statistics[3] = mean;
            r->weight_statistics[4] = std::sqrt(var);
        }
    }

    // The step over all targets; with no target, the core step over
    // [start, start + count).
    int process_samples(int start, int count = -1) override {
        if (m_target_records.empty()) {
            core::process_samples(start, count);
            return 1;
        }
        if (m_use_pre_observation || moves_all_before_weighing()) {
            // Moving one target touches only its own range, its random buffers
            // and the noise streams (drawn in list order either way), and
            // weighing it reads only its own range: for hooks that keep to
            // that, moving every target before weighing any gives what
            // weighing each right after its move gives.
            move_all_targets();
            if (m_use_pre_observation) on_pre_observation();
            observe_all_targets(true);
        } else {
            for (record* r : m_target_records) {
                move_target(r);
                this->on_observation(r->particle_count);
                if (r->particle_count > 1) this->sort_particles_by_weight(r->particle_count);
            }
        }
        return 1;
    }

    // Adds a target that owns `count` particles (-1: m_subset_length).
    // A spare record with room is reused first (without an initial particle
    // the first one; with one, the best positive on_pair_score). Otherwise the
    // range goes after the last target's; when that would pass the end of the
    // buffer, into the first free gap between targets that is large enough.
    // Null when no room is left (nothing changed). The new record has
    // particle_count = capacity = count, end_index = start + count and, when
    // its id is 0 or -1, the next id of the shared counter.
    record* add_subset(int count = -1, const particle* initial = nullptr) {
        const int n = count == -1 ? m_subset_length : count;
        if (n < 0 || !m_global) return nullptr;

        if (!m_spare_records.empty()) {
            record* reuse = nullptr;
            if (!initial) {
                for (record* r : m_spare_records)
                    if (r->particle_count >= n) {
                        reuse = r;
                        break;
                    }
                if (reuse) reuse->id = ++m_global->target_id_counter;
            } else {
                double best = 0.0;
                for (record* r : m_spare_records) {
                    if (r->particle_count < n) continue;
                    const double score = on_pair_score(r, *initial);
                    if (score > best) {
                        best = score;
                        reuse = r;
                    }
                }
            }
            if (reuse) {
                reuse->particle_count = reuse->capacity = n;
                reuse->end_index = reuse->start_index + n;
                m_target_records.push_back(reuse);
                m_spare_records.erase(std::find(m_spare_records.begin(), m_spare_records.end(), reuse));
                sort_records(m_target_records);
                sort_records(m_spare_records);
                if (initial) {
                    this->select_subset(reuse->start_index, nullptr);
                    for (int i = 0; i < n; ++i) m_current_sample[i] = *initial;
                }
                return reuse;
            }
        }

        int first = 0;
        if (!find_room(n, first)) return nullptr;

        record* r = new record();
        r->start_index = first;
        r->particle_count = r->capacity = n;
        r->end_index = first + n;
        r->global = m_global;
        if (r->id == 0 || r->id == -1) r->id = ++m_global->target_id_counter;
        m_target_records.push_back(r);
        sort_records(m_target_records);
        if (!::check_target_list(m_target_records)) {
            m_target_records.erase(std::find(m_target_records.begin(), m_target_records.end(), r));
            delete r;
            return nullptr;
        }
        for (auto it = m_spare_records.begin(); it != m_spare_records.end();) {
            if ((*it)->start_index >= first && (*it)->start_index < first + n) {
                destroy_record(*it);
                it = m_spare_records.erase(it);
            } else {
                ++it;
            }
        }
        return r;
    }

    // Retires the target with this id: it leaves the target list and joins
    // the spare list with its range (its samples untouched). When no target
    // is left, it and every spare record are destroyed instead. 0 when no
    // target has the id.
    int delete_subset(int id) {
        auto it = std::find_if(m_target_records.begin(), m_target_records.end(),
                               [id](const record* r) { return r->id == id; });
        if (it == m_target_records.end()) return 0;
        record* r = *it;
        m_target_records.erase(it);
        if (m_target_records.empty()) {
            // Take the spare list out first: destroying a record purges the
            // neighbour lists of every listed record, and records this loop
            // has already freed must no longer be listed.
            std::vector<record*> spares;
            spares.swap(m_spare_records);
            destroy_record(r);
            for (record* s : spares) destroy_record(s);
        } else {
            forget_record(r);
            m_spare_records.push_back(r);
            sort_records(m_spare_records);
        }
        return 1;
    }

    // Removes and destroys the target at list position `position`; its range
    // becomes free. No other record keeps a pointer to it. 0 for a position
    // outside the list.
    int destroy_subset_at(int position) {
        if (position < 0 || position >= int(m_target_records.size())) return 0;
        record* r = m_target_records[std::size_t(position)];
        m_target_records.erase(m_target_records.begin() + position);
        destroy_record(r);
        return 1;
    }

    // Every particle of the target with this id becomes a copy of p. 0 when
    // no target has the id.
    int set_subset_particles(int id, const particle& p) {
        for (record* r : m_target_records) {
            if (r->id != id) continue;
            this->select_subset(r->start_index, nullptr);
            for (int i = 0; i < r->particle_count; ++i) m_current_sample[i] = p;
            return 1;
        }
        return 0;
    }

    int check_target_list() const { return ::check_target_list(m_target_records); }

protected:
    // True when the hooks of this filter weigh a target from its own range
    // only, so that the step may move every target before weighing any.
    virtual bool moves_all_before_weighing() const { return false; }

    // Resample, noise and transition of every target in list order; the
    // last target's range is left current.
    virtual void move_all_targets() {
        for (record* r : m_target_records) move_target(r);
    }
    // Observation of every target in list order, each followed by the sort of
    // its index entries when `sort` is set; the last range is left current.
    virtual void observe_all_targets(bool sort) {
        for (record* r : m_target_records) {
            this->select_subset(r->start_index, r);
            this->on_observation(r->particle_count);
            if (sort && r->particle_count > 1) this->sort_particles_by_weight(r->particle_count);
        }
    }

    void move_target(record* r) {
        const int n = r->particle_count;
        this->select_subset(r->start_index, r);
        this->resample(n);
        this->reset_pointers(n);
        this->on_generate_random_all(n);
        this->on_transition(n);
    }

    static void sort_records(std::vector<record*>& list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const record* a, const record* b) { return a->start_index < b->start_index; });
    }

    // Start of a free range of n samples: after the last target, or (when
    // that passes the end) the first gap between targets that holds n.
    // A range of 0 samples still needs its first slot inside the buffer.
    bool find_room(int count, int& first) const {
        const long long capacity = m_max_sample_size;
        const int n = std::max(count, 1);
        if (m_target_records.empty()) {
            first = 0;
            return n <= capacity;
        }
        const long long after_last = m_target_records.back()->end_index;
        if (after_last + n <= capacity) {
            first = int(after_last);
            return true;
        }
        long long gap_start = 0;
        for (const record* r : m_target_records) {
            if (r->start_index - gap_start >= n) {
                first = int(gap_start);
                return true;
            }
            gap_start = std::max<long long>(gap_start, r->end_index);
        }
        return false;
    }

    // Drops every other record's reference to r (neighbour lists), then r.
    void forget_record(record* r) {
        auto purge = [r](record* other) {
            for (std::size_t k = 0; k < other->neighbours.size();) {
                if (other->neighbours[k] == r) {
                    other->neighbours.erase(other->neighbours.begin() + std::ptrdiff_t(k));
                    if (k < other->neighbour_sharpness.size())
                        other->neighbour_sharpness.erase(other->neighbour_sharpness.begin() + std::ptrdiff_t(k));
                } else {
                    ++k;
                }
            }
        };
        for (record* o : m_target_records) purge(o);
        for (record* o : m_spare_records) purge(o);
        if (m_current_record == r) m_current_record = nullptr;
    }
    void destroy_record(record* r) {
        forget_record(r);
        delete r;
    }
};
