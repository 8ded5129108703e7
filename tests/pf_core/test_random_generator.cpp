#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "pf_core/CvAlloc.h"
#include "pf_core/CvRandomGenerator.h"
#include "platform/clock.h"

namespace {

// Generator seeded from a fixed tick; sleeps are recorded, not slept.
class RandomGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override { install_ticks({1000}); }
    void TearDown() override {
        platform::reset_clock();
        pf_memory::reset_allocation_failures();
    }
    void install_ticks(std::vector<int64_t> ticks) {
        sleeps.clear();
        auto pos = std::make_shared<size_t>(0);
        platform::ClockHooks h;
        h.ticks = [ticks, pos]() {
            int64_t v = ticks[std::min(*pos, ticks.size() - 1)];
            ++*pos;
            return v;
        };
        h.sleep = [this](int ms) { sleeps.push_back(ms); };
        platform::install_clock(h);
    }
    // Sets stream 0 to a known state.
    static void set_state(CvRandomGenerator& g, uint32_t value, uint32_t carry) {
        g.m_state[0].value = value;
        g.m_state[0].carry = carry;
    }
    std::vector<int> sleeps;
};

TEST_F(RandomGeneratorTest, RawWordsFromKnownState) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    set_state(g, 1, 0);
    uint32_t out[3] = {};
    ASSERT_EQ(g.rand_integer(out, 0, 3), 1);
    EXPECT_EQ(out[0], 1554115554u);
    EXPECT_EQ(out[1], 4221350788u);
    EXPECT_EQ(out[2], 1890152060u);
    EXPECT_EQ(g.m_type[0], CvRandomGenerator::TYPE_INTEGER);
    // The stored state continues the sequence: one call of 3 equals 2 + 1.
    set_state(g, 1, 0);
    uint32_t a[2], b[1];
    g.rand_integer(a, 0, 2);
    g.rand_integer(b, 0, 1);
    EXPECT_EQ(b[0], out[2]);
}

TEST_F(RandomGeneratorTest, SeedingUsesTickPlusStreamAndSleeps) {
    install_ticks({0x100000005LL, 0x100000005LL, 7});
    CvRandomGenerator g;
    ASSERT_EQ(g.init(3), 1);
    EXPECT_EQ(g.m_state[0].value, 5u);
    EXPECT_EQ(g.m_state[0].carry, 1u);
    EXPECT_EQ(g.m_state[1].value, 6u);
    EXPECT_EQ(g.m_state[1].carry, 1u);
    EXPECT_EQ(g.m_state[2].value, 9u);
    EXPECT_EQ(g.m_state[2].carry, 0u);
    EXPECT_EQ(sleeps, (std::vector<int>{5, 5, 7}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.m_type[i], CvRandomGenerator::TYPE_INIT);
}

TEST_F(RandomGeneratorTest, ZeroSeedBecomesAllOnes) {
    install_ticks({0, -1});  // stream 0: 0 + 0; stream 1: -1 + 1
    CvRandomGenerator g;
    ASSERT_EQ(g.init(2), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g.m_state[i].value, 0xFFFFFFFFu);
        EXPECT_EQ(g.m_state[i].carry, 0xFFFFFFFFu);
    }
}

TEST_F(RandomGeneratorTest, InitRefusals) {
    CvRandomGenerator g;
    EXPECT_EQ(g.init(0), 0);
    EXPECT_EQ(g.m_state, nullptr);
    pf_memory::fail_allocations(0);
    EXPECT_EQ(g.init(4), 0);
    EXPECT_EQ(g.m_state, nullptr);
    ASSERT_EQ(g.init(4), 1);
    EXPECT_EQ(g.init(4), 0);  // already initialised
    EXPECT_EQ(g.m_stream_count, 4);
    // Draws on an uninitialised generator are refused.
    CvRandomGenerator empty;
    float f;
    EXPECT_EQ(empty.rand_float(&f, 0, 1), 0);
}

TEST_F(RandomGeneratorTest, IntegerRangeMaskAndModuloPaths) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    struct Case {
        int start, end;
        bool mask;
    } cases[] = {
        {0, 1, true}, {0, 2, false}, {1, 32, true}, {1, 9, false}, {-5, 10, true}, {0, 512, false},
    };
    for (const auto& c : cases) {
        set_state(g, 12345, 678);
        uint32_t raw[64];
        g.rand_integer(raw, 0, 64);
        set_state(g, 12345, 678);
        int out[64];
        ASSERT_EQ(g.rand_integer_range(out, 0, 64, c.start, c.end), 1);
        const uint32_t r = uint32_t(c.end - c.start);
        for (int i = 0; i < 64; ++i) {
            const int expect = c.mask ? c.start + int(raw[i] & r) : c.start + int(raw[i] % (r + 1));
            ASSERT_EQ(out[i], expect) << c.start << ".." << c.end;
            ASSERT_GE(out[i], c.start);
            ASSERT_LE(out[i], c.end);
        }
        EXPECT_EQ(g.m_type[0], CvRandomGenerator::TYPE_INTEGER_RANGE);
    }
}

TEST_F(RandomGeneratorTest, RefusedDrawsWriteNothingAndKeepTheStream) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    set_state(g, 99, 1);
    int iout[2] = {-7, -7};
    float fout[2] = {-7.f, -7.f};
    EXPECT_EQ(g.rand_integer_range(iout, 0, 2, 3, 3), 0);
    EXPECT_EQ(g.rand_integer_range(iout, 0, 2, 4, 3), 0);
    EXPECT_EQ(g.rand_integer_range(nullptr, 0, 2, 0, 3), 0);
    EXPECT_EQ(g.rand_float(fout, 0, 2, 2.f, 2.f), 0);
    EXPECT_EQ(g.rand_float(nullptr, 0, 2), 0);
    EXPECT_EQ(g.randn_float(nullptr, 0, 2), 0);
    EXPECT_EQ(iout[0], -7);
    EXPECT_EQ(fout[0], -7.f);
    EXPECT_EQ(g.m_state[0].value, 99u);
    EXPECT_EQ(g.m_state[0].carry, 1u);
    EXPECT_EQ(g.m_type[0], CvRandomGenerator::TYPE_INIT);
}

TEST_F(RandomGeneratorTest, UniformFloats) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    // Known values: the top 23 bits of the value become the mantissa.
    set_state(g, 0, 0);  // first value 0 -> 0.0
    float f;
    g.rand_float(&f, 0, 1);
    EXPECT_EQ(f, 0.f);
    set_state(g, 1, 0);  // first value 1554115554
    g.rand_float(&f, 0, 1);
    EXPECT_FLOAT_EQ(f, float(1554115554u >> 9) / 8388608.f);
    std::vector<float> v(5000);
    ASSERT_EQ(g.rand_float(v.data(), 0, 5000, -1.f, 1.f), 1);
    for (float x : v) {
        ASSERT_GE(x, -1.f);
        ASSERT_LT(x, 1.f);
    }
    EXPECT_EQ(g.m_type[0], CvRandomGenerator::TYPE_FLOAT_RANGE);
}

TEST_F(RandomGeneratorTest, NormalDrawsContinueAcrossCalls) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    const int k = 4000;  // enough draws to pass through every branch, tail included
    set_state(g, 42, 7);
    std::vector<float> whole(2 * k), halves(2 * k);
    ASSERT_EQ(g.randn_float(whole.data(), 0, 2 * k), 1);
    set_state(g, 42, 7);
    g.randn_float(halves.data(), 0, k);
    g.randn_float(halves.data() + k, 0, k);
    EXPECT_EQ(whole, halves);
    double mean = 0, sq = 0;
    for (float x : whole) {
        ASSERT_TRUE(std::isfinite(x));
        mean += x;
        sq += double(x) * x;
    }
    mean /= whole.size();
    const double sd = std::sqrt(sq / whole.size() - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(sd, 1.0, 0.05);
    EXPECT_EQ(g.m_type[0], CvRandomGenerator::TYPE_NORMAL);
}

TEST_F(RandomGeneratorTest, NormalFirstValueFromCurrentState) {
    // A state whose value reads as a small signed x returns x itself, and
    // the draw costs exactly two steps.
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    set_state(g, 100000000u, 3);
    float x;
    g.randn_float(&x, 0, 1);
    EXPECT_FLOAT_EQ(x, float(100000000.0 * 1.167239e-9));
    CvRandomGenerator::Stream s{100000000u, 3};
    CvRandomGenerator::step(s);
    CvRandomGenerator::step(s);
    EXPECT_EQ(g.m_state[0].value, s.value);
    EXPECT_EQ(g.m_state[0].carry, s.carry);
}

// Digests of long normal runs recorded from the straightforward one-draw-at-a-
// time generator: FNV-1a over the bytes of every float (low byte first) and
// the stream state after the run. A single changed deviate, a deviate drawn
// from a shifted position or a lost step shows up. Each run of 30000 draws
// from a live seed passes through every branch several hundred times (the
// log tests, the tail loop, tails of two and more rounds); the all-zero state
// is stuck at 0 and returns 0 forever.
struct NormalRun {
    uint32_t value, carry;
    uint64_t digest;
    uint32_t end_value, end_carry;
};
constexpr int kNormalRunLength = 30000;
const NormalRun kNormalRuns[] = {
    {0x0000002au, 0x00000007u, 0x7805790d38e1aa33ull, 0x828fd67bu, 0x31e03187u},
    {0x00000001u, 0x00000000u, 0x264a30eaf8775af5ull, 0xe84ba491u, 0x251d7636u},
    {0xffffffffu, 0xffffffffu, 0xb9f9c124521655d6ull, 0x17019cc5u, 0x5a80a46bu},
    {0x00000000u, 0x00000000u, 0x07db320f86dd3c83ull, 0x00000000u, 0x00000000u},
    {0x075bcd15u, 0x3ade68b1u, 0xfe66d32c9bcbbbf6ull, 0x9659037cu, 0x4dc480a5u},
    {0x80000000u, 0x00000001u, 0x58e7882673887f1dull, 0xccb4469bu, 0x3c707235u},
    {0x7fffffffu, 0x5ca1ebe1u, 0xdc28811e1d240aadull, 0x7ac9eddfu, 0x2b941d89u},
};

uint64_t digest_floats(const float* v, int n, uint64_t h = 1469598103934665603ull) {
    for (int i = 0; i < n; ++i) {
        uint32_t b;
        std::memcpy(&b, &v[i], sizeof b);
        for (int k = 0; k < 4; ++k) h = (h ^ ((b >> (8 * k)) & 255u)) * 1099511628211ull;
    }
    return h;
}

TEST_F(RandomGeneratorTest, NormalRunsMatchRecordedDigests) {
    for (const NormalRun& r : kNormalRuns) {
        // One draw at a time on a local state, as the particle loops do.
        CvRandomGenerator::Stream s{r.value, r.carry};
        std::vector<float> one(kNormalRunLength);
        for (float& x : one) x = CvRandomGenerator::normal(s);
        EXPECT_EQ(digest_floats(one.data(), kNormalRunLength), r.digest) << std::hex << r.value;
        EXPECT_EQ(s.value, r.end_value) << std::hex << r.value;
        EXPECT_EQ(s.carry, r.end_carry) << std::hex << r.value;
        if (r.value != 0 || r.carry != 0) {
            // Draws beyond 2.506628 come only from the tail loop.
            const int tails =
                int(std::count_if(one.begin(), one.end(), [](float x) { return std::fabs(x) > 2.5067f; }));
            EXPECT_GT(tails, 100) << std::hex << r.value;
        }

        // The fill method in pieces of uneven lengths (0, 1, odd, long)
        // continues the same sequence.
        CvRandomGenerator g;
        ASSERT_EQ(g.init(1), 1);
        set_state(g, r.value, r.carry);
        std::vector<float> pieces(kNormalRunLength, -99.f);
        const int lengths[] = {0, 1, 2, 3, 17, 300, 1, 0, 4097, 255, 8193};
        int done = 0;
        for (int k = 0; done < kNormalRunLength; ++k) {
            const int n = std::min(lengths[k % 11], kNormalRunLength - done);
            ASSERT_EQ(g.randn_float(pieces.data() + done, 0, n), 1);
            done += n;
        }
        EXPECT_EQ(pieces, one) << std::hex << r.value;
        EXPECT_EQ(g.m_state[0].value, r.end_value);
        EXPECT_EQ(g.m_state[0].carry, r.end_carry);
    }
}

// normal_run at one block width of its cheap pass against normal as the
// oracle: the same bits for every deviate (times the scale) and the same
// final state, with nothing written past count.
void expect_run_matches_oracle(int lanes, CvRandomGenerator::Stream start, int count, float scale) {
    CvRandomGenerator::Stream oracle = start;
    std::vector<float> expect(count);
    for (float& x : expect) {
        x = CvRandomGenerator::normal(oracle);
        x *= scale;
    }
    std::vector<float> got(count + 4, -99.f);
    CvRandomGenerator::Stream s = start;
    CvRandomGenerator::normal_run_lanes(lanes, s, got.data(), count, scale);
    const std::string where = "lanes " + std::to_string(lanes) + " count " + std::to_string(count) + " seed " +
                              std::to_string(start.value) + "/" + std::to_string(start.carry);
    if (count > 0) {
        ASSERT_EQ(std::memcmp(got.data(), expect.data(), sizeof(float) * std::size_t(count)), 0) << where;
    }
    for (int k = count; k < count + 4; ++k) ASSERT_EQ(got[k], -99.f) << "written past the end, " << where;
    ASSERT_EQ(s.value, oracle.value) << where;
    ASSERT_EQ(s.carry, oracle.carry) << where;
}

// The same at every width (the processor may run fewer lanes than asked).
void expect_run_matches_oracle(CvRandomGenerator::Stream start, int count, float scale) {
    for (int lanes : {1, 2, 4, 8}) expect_run_matches_oracle(lanes, start, count, scale);
}

std::vector<CvRandomGenerator::Stream> oracle_seeds() {
    std::vector<CvRandomGenerator::Stream> seeds;
    for (const NormalRun& r : kNormalRuns) seeds.push_back({r.value, r.carry});
    uint64_t z = 0x9e3779b97f4a7c15ull;
    for (int k = 0; k < 40; ++k) {
        z += 0x9e3779b97f4a7c15ull;
        uint64_t m = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        m = (m ^ (m >> 27)) * 0x94d049bb133111ebull;
        m ^= m >> 31;
        seeds.push_back({uint32_t(m), uint32_t(m >> 32) % CvRandomGenerator::kMultiplier});
    }
    return seeds;
}

TEST(NormalRun, SameDeviatesAndStateAsOneDrawAtATime) {
    // Lengths around the internal run of 256 pairs and the blocks of cheap
    // outcomes; scales as the trackers use them (1 leaves the deviate).
    const int lengths[] = {0, 1, 2, 3, 4, 5, 7, 31, 255, 256, 257, 511, 512, 513, 1001, 10800};
    const float scales[] = {1.f, 1.5f, 0.02f, -3.f};
    int k = 0;
    for (const CvRandomGenerator::Stream& seed : oracle_seeds())
        for (int n : lengths) expect_run_matches_oracle(seed, n, scales[k++ % 4]);
}

TEST(NormalRun, StreamsSideBySideMatchEachStreamAlone) {
    // One to four streams with different seeds (so that their tails fall in
    // different places and the streams run apart) and different scales.
    const std::vector<CvRandomGenerator::Stream> seeds = oracle_seeds();
    const float scales[4] = {1.5f, 1.2f, 0.02f, 1.f};
    for (int count : {0, 1, 3, 255, 256, 257, 300, 1001, 4000}) {
        for (int n = 1; n <= 4; ++n) {
            for (std::size_t first = 0; first + 4 <= seeds.size(); first += 9) {
                CvRandomGenerator::Stream s[4], oracle[4];
                std::vector<float> got[4], expect[4];
                CvRandomGenerator::Stream* sp[4];
                float* op[4];
                for (int j = 0; j < n; ++j) {
                    s[j] = oracle[j] = seeds[first + std::size_t(j)];
                    got[j].assign(std::size_t(count) + 4, -99.f);
                    for (int k = 0; k < count; ++k)
                        expect[j].push_back(CvRandomGenerator::normal(oracle[j]) * scales[j]);
                    sp[j] = &s[j];
                    op[j] = got[j].data();
                }
                CvRandomGenerator::normal_runs(n, sp, op, count, scales);
                for (int j = 0; j < n; ++j) {
                    const std::string where = "stream " + std::to_string(j) + " of " + std::to_string(n) + ", count " +
                                              std::to_string(count) + ", seed " + std::to_string(first + j);
                    if (count > 0) {
                        ASSERT_EQ(std::memcmp(got[j].data(), expect[j].data(), sizeof(float) * std::size_t(count)), 0)
                            << where;
                    }
                    for (int k = count; k < count + 4; ++k) ASSERT_EQ(got[j][std::size_t(k)], -99.f) << where;
                    ASSERT_EQ(s[j].value, oracle[j].value) << where;
                    ASSERT_EQ(s[j].carry, oracle[j].carry) << where;
                }
            }
        }
    }
}

TEST(NormalRun, TailRoundsAtTheEndOfARun) {
    // The last deviate asked for goes through the tail loop: its rounds read
    // pairs beyond the last one drawn in advance, so the stream steps itself.
    // Also the same deviate with one, two and 300 more after it.
    int found = 0;
    for (const CvRandomGenerator::Stream& seed : oracle_seeds()) {
        if (seed.value == 0 && seed.carry == 0) continue;
        CvRandomGenerator::Stream s = seed;
        for (int j = 0; j < 2000; ++j) {
            CvRandomGenerator::Stream two = s;
            CvRandomGenerator::step(two);
            CvRandomGenerator::step(two);
            CvRandomGenerator::normal(s);
            if (s.value == two.value && s.carry == two.carry) continue;
            ++found;
            for (int extra : {0, 1, 2, 300}) expect_run_matches_oracle(seed, j + 1 + extra, 1.f);
        }
    }
    EXPECT_GT(found, 500);
}

TEST_F(RandomGeneratorTest, CumulativeTable) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    const float p[3] = {1, 1, 2};
    ASSERT_EQ(g.init_inv_CDF(0, p, 3), 1);
    ASSERT_EQ(g.m_cdf_size[0], 3);
    EXPECT_EQ(g.m_cdf[0][0], 0.25f);
    EXPECT_EQ(g.m_cdf[0][1], 0.5f);
    EXPECT_EQ(g.m_cdf[0][2], 1.0f);
    EXPECT_EQ(g.m_type[0], CvRandomGenerator::TYPE_INV_CDF);
    // Draws: index of the first entry above u; compare with the raw values.
    set_state(g, 5, 5);
    uint32_t raw[200];
    g.rand_integer(raw, 0, 200);
    set_state(g, 5, 5);
    g.m_type[0] = CvRandomGenerator::TYPE_INV_CDF;
    int idx[200];
    ASSERT_EQ(g.rand_inv_CDF(idx, 0, 200), 1);
    for (int i = 0; i < 200; ++i) {
        const float u = CvRandomGenerator::one_to_two(raw[i]) - 1.f;
        ASSERT_EQ(idx[i], u < 0.25f ? 0 : u < 0.5f ? 1 : 2);
    }
    EXPECT_EQ(g.m_type[0], CvRandomGenerator::TYPE_INV_CDF);  // unchanged by draws
}

TEST_F(RandomGeneratorTest, CumulativeDrawAboveLastEntryGivesLastPositiveIndex) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    const float p[4] = {1, 3, 0, 0};
    ASSERT_EQ(g.init_inv_CDF(0, p, 4), 1);
    // Pretend rounding left the table short of 1: every draw above 0.5 finds
    // no greater entry.
    g.m_cdf[0][1] = g.m_cdf[0][2] = g.m_cdf[0][3] = 0.5f;
    set_state(g, 0xFFFFFFFFu, 0);  // next value is large: u close to 1
    int out[8];
    for (int& o : out) o = -99;
    ASSERT_EQ(g.rand_inv_CDF(out, 0, 8), 1);
    uint32_t raw[8];
    set_state(g, 0xFFFFFFFFu, 0);
    g.rand_integer(raw, 0, 8);
    for (int i = 0; i < 8; ++i) {
        const float u = CvRandomGenerator::one_to_two(raw[i]) - 1.f;
        EXPECT_EQ(out[i], u < 0.25f ? 0 : 1) << u;
    }
}

TEST_F(RandomGeneratorTest, TablesThatCannotBeDrawnFromAreRefused) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    const float zeros[3] = {0, 0, 0};
    const float p[3] = {1, 1, 2};
    int out[2] = {-3, -3};
    EXPECT_EQ(g.init_inv_CDF(0, p, 0), 0);
    EXPECT_EQ(g.init_inv_CDF(0, zeros, 3), 0);
    EXPECT_EQ(g.init_roulette(0, zeros, 3, 4), 0);
    EXPECT_EQ(g.init_roulette(0, p, 3, 0), 0);
    EXPECT_EQ(g.init_roulette(0, p, 0, 4), 0);
    EXPECT_EQ(g.m_type[0], CvRandomGenerator::TYPE_INIT);
    // No table was ever built: draws are refused and write nothing.
    EXPECT_EQ(g.rand_inv_CDF(out, 0, 2), 0);
    EXPECT_EQ(g.rand_roulette(out, 0, 2), 0);
    EXPECT_EQ(out[0], -3);
    // A refused rebuild keeps the previous table.
    ASSERT_EQ(g.init_inv_CDF(0, p, 3), 1);
    EXPECT_EQ(g.init_inv_CDF(0, zeros, 3), 0);
    EXPECT_EQ(g.m_cdf[0][0], 0.25f);
    CvRandomGenerator empty;
    EXPECT_EQ(empty.init_inv_CDF(0, p, 3), 0);
    EXPECT_EQ(empty.init_roulette(0, p, 3, 4), 0);
}

TEST_F(RandomGeneratorTest, RouletteTables) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(1), 1);
    struct Case {
        std::vector<float> p;
        int size;
        std::vector<int> table;
    } cases[] = {
        {{1, 1, 2}, 4, {0, 1, 2, 2}},
        {{0, 1, 1}, 4, {1, 1, 2, 2}},
        {{2, 1, 1}, 2, {0, 1}},
        {{1, 1, 2}, 8, {0, 0, 1, 1, 2, 2, 2, 2}},
        {{1, 1, 2}, 3, {0, 1, 2}},
        {{1, 2, 0, 0}, 6, {0, 0, 1, 1, 1, 1}},
        {{0.1f, 0.1f, 0.1f, 0, 0}, 5, {0, 0, 1, 1, 2}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(g.init_roulette(0, c.p.data(), int(c.p.size()), c.size), 1);
        ASSERT_EQ(g.m_lut_size[0], c.size);
        std::vector<int> table(g.m_lut[0], g.m_lut[0] + c.size);
        EXPECT_EQ(table, c.table);
    }
    // Draw: table[value & (n - 1)] for a power-of-two size, else value mod n.
    const float p[3] = {1, 1, 2};
    for (int size : {4, 3}) {
        ASSERT_EQ(g.init_roulette(0, p, 3, size), 1);
        set_state(g, 77, 1);
        uint32_t raw[50];
        g.rand_integer(raw, 0, 50);
        set_state(g, 77, 1);
        int out[50];
        ASSERT_EQ(g.rand_roulette(out, 0, 50), 1);
        for (int i = 0; i < 50; ++i) ASSERT_EQ(out[i], g.m_lut[0][raw[i] % uint32_t(size)]);
    }
}

TEST_F(RandomGeneratorTest, CheckRoulette) {
    struct Case {
        std::vector<float> p;
        int size;
        int result;
    } cases[] = {
        {{0, 1, 1}, 4, 0},                         // the minimum starts at the first probability, 0
        {{1, 1, 2}, 4, 0},                         // 1 > 4/4 is false
        {{1, 1, 2}, 8, 1}, {{2, 1e-8f, 2}, 4, 1},  // below the floor: ignored as a minimum
        {{1, 1, 2}, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CvRandomGenerator::check_roulette(c.p.data(), int(c.p.size()), c.size), c.result);
}

TEST_F(RandomGeneratorTest, ReleaseFreesTablesAndAllowsInit) {
    CvRandomGenerator g;
    ASSERT_EQ(g.init(2), 1);
    const float p[3] = {1, 1, 2};
    ASSERT_EQ(g.init_inv_CDF(1, p, 3), 1);
    ASSERT_EQ(g.init_roulette(1, p, 3, 4), 1);
    g.release();
    EXPECT_EQ(g.m_state, nullptr);
    EXPECT_EQ(g.init(3), 1);
    EXPECT_EQ(g.m_cdf[1], nullptr);
    EXPECT_EQ(g.m_lut[1], nullptr);
    EXPECT_EQ(CvRandomGenerator::get_size_by_type(1), 0);
    EXPECT_EQ(CvRandomGenerator::get_size_by_type(2), 4);
    EXPECT_EQ(CvRandomGenerator::get_size_by_type(9), 4);
    EXPECT_EQ(CvRandomGenerator::get_size_by_type(10), 0);
}

}  // namespace
