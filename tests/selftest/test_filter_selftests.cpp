// The particle-filter, joint-filter, sample-set and motion-object self-tests
// print what their Parts promise.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

#include "selftest/selftest.h"
#include "selftest/selftest_tests.h"
#include "tests/selftest/selftest_test_support.h"

using namespace selftest_testing;

namespace {

// "[i] y=.., last_y=.., index=k, id=m weight=w" of one dump, as (k, m).
struct Dump {
    // Each pair is (index, id) as printed. The slot number in brackets is matched but not kept: a
    // sample's place in the vector stands for it, so one dropped line shifts all that follow.
    std::vector<std::pair<unsigned, unsigned>> samples;
    std::vector<std::pair<unsigned, unsigned>> ptrs;
    std::vector<int> targets;
};

// The patterns fix y, last_y and weight at -1, -1 and 1, and regex_match needs the whole line to
// fit. A sample printed with any other value is dropped here and reaches the caller as a wrong
// count.
std::vector<Dump> parse_dumps(const std::vector<std::string>& lines) {
    std::vector<Dump> dumps;
    const std::regex sample(R"(^\[(\d+)\] y=-1, last_y=-1, index=(\d+), id=(\d+) weight=1$)");
    const std::regex ptr(R"(^\tptrs\[(\d+)\] y=-1, last_y=-1, index=(\d+), id=(\d+), weight=1$)");
    const std::regex target(R"(^id=(\d+)$)");
    std::smatch m;
    for (const std::string& l : lines) {
        if (l == std::string(51, '-')) {
            dumps.emplace_back();
            continue;
        }
        // back() needs a dump to exist, so the text before the first separator, such as the two
        // tag lines, is passed over.
        if (dumps.empty()) continue;
        if (std::regex_match(l, m, sample))
            dumps.back().samples.emplace_back(std::stoul(m[2]), std::stoul(m[3]));
        else if (std::regex_match(l, m, ptr))
            dumps.back().ptrs.emplace_back(std::stoul(m[2]), std::stoul(m[3]));
        else if (std::regex_match(l, m, target))
            dumps.back().targets.push_back(std::stoi(m[1]));
    }
    return dumps;
}

// The index an empty slot prints, together with id 0.
constexpr unsigned kEmpty = 1048575;

}  // namespace

// Expected pairs are worked out from the slot number alone: with n targets, slot i belongs to
// particle i / n and to the target at place i % n. Adding or removing a target therefore moves
// almost every slot.
TEST(JointParticleFilterSelfTest, DumpsShowTheJointLayoutAfterEveryStep) {
    const std::vector<std::string> lines = lines_of(capture(test_joint_particle_filter));
    ASSERT_GE(lines.size(), 2u);
    // Both printed numbers fit index * 4096 + id: 1 * 4096 + 1 is 4097, and 1048575 * 4096 + 0 is
    // 4294963200, the pair of an empty slot.
    EXPECT_EQ(lines[0], "id=1,index=1, tag=4097, tag2=1");
    EXPECT_EQ(lines[1], "clear_tag=4294963200");

    const std::vector<Dump> d = parse_dumps(lines);
    ASSERT_EQ(d.size(), 6u);
    for (const Dump& dump : d) {
        // Fatal checks, because the loops below index 13 samples and 4 ptrs without looking at the
        // sizes again.
        ASSERT_EQ(dump.samples.size(), 13u);
        ASSERT_EQ(dump.ptrs.size(), 4u);
    }
    // D1: one target.
    for (unsigned i = 0; i < 13; ++i)
        EXPECT_EQ(d[0].samples[i], (i < 4 ? std::make_pair(i, 1u) : std::make_pair(kEmpty, 0u))) << i;
    EXPECT_EQ(d[0].targets, std::vector<int>({1}));
    // D2 to D4: three targets; resampling with equal weights changes nothing.
    for (int k = 1; k <= 3; ++k) {
        // Slot 7 gives 7 / 3 = 2 and 7 % 3 + 1 = 2, so it must show particle 2 of target 2.
        for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(d[k].samples[i], std::make_pair(i / 3, i % 3 + 1)) << k << ":" << i;
        EXPECT_EQ(d[k].samples[12], std::make_pair(kEmpty, 0u));
        // Each ptrs entry shows the first target of its particle's group: id 1 here, id 3 in D6
        // once targets 1 and 2 are gone.
        for (unsigned j = 0; j < 4; ++j) EXPECT_EQ(d[k].ptrs[j], std::make_pair(j, 1u));
        EXPECT_EQ(d[k].targets, std::vector<int>({1, 2, 3}));
    }
    // D5: target 2 removed, its slots emptied behind the used ones.
    for (unsigned i = 0; i < 13; ++i) {
        // Two targets for four particles fill slots 0 to 7. Slot 5 gives 5 / 2 = 2 and is odd, so
        // it must be (2, 3): target 3 has moved up into the place target 2 held.
        const auto want = i < 8 ? std::make_pair(i / 2, i % 2 ? 3u : 1u) : std::make_pair(kEmpty, 0u);
        EXPECT_EQ(d[4].samples[i], want) << i;
    }
    EXPECT_EQ(d[4].targets, std::vector<int>({1, 3}));
    // D6: ids are never reused: 3, 4, 5.
    for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(d[5].samples[i], std::make_pair(i / 3, i % 3 + 3)) << i;
    for (unsigned j = 0; j < 4; ++j) EXPECT_EQ(d[5].ptrs[j], std::make_pair(j, 3u));
    EXPECT_EQ(d[5].targets, std::vector<int>({3, 4, 5}));

    // The messages are searched for in the unsplit text, since the last one spans several lines
    // and the line breaks are part of what is checked.
    const std::string text = capture(test_joint_particle_filter);
    for (const char* line :
         {"新建目标:2\n", "新建目标:3\n", "删除目标: 2\n", "删除目标: 1\n", "新建目标:4\n", "新建目标:5\n",
          "\n滤波......\n(1) last_y追踪了粒子如何被重采样。\n(2) ptrs的id必须全部是1\n\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

namespace {

// One printed row: i, a, b, value and weight stand left of the bar, pvalue and pweight right of
// it. The two sides need not describe the same particle, as the right one may be in another order.
struct PfRow {
    int i, a, b;
    float value, weight, pvalue, pweight;
};

// prints and ranges grow together, so ranges[n] holds the range lines that came with prints[n],
// and is empty if there were none.
struct PfBlock {
    std::string title;
    std::vector<std::vector<PfRow>> prints;
    std::vector<std::vector<std::string>> ranges;
};

std::vector<PfBlock> parse_pf(const std::vector<std::string>& lines) {
    std::vector<PfBlock> blocks;
    bool new_print = true;
    for (const std::string& l : lines) {
        // A title is one digit from 1 to 9, a dot and a space. A tenth block would not be
        // recognised, and its rows would be added to the ninth.
        if (l.size() > 2 && l[0] >= '1' && l[0] <= '9' && l[1] == '.' && l[2] == ' ') {
            blocks.push_back({l, {}, {}});
            new_print = true;
            continue;
        }
        if (blocks.empty()) continue;
        PfRow r;
        // Seven conversions are required, so a row cut short is not taken. The tab in the format
        // matches any run of white space, even an empty one.
        if (std::sscanf(l.c_str(), "%d) %d*%d=%f, weight=%f\t| %f, weight=%f", &r.i, &r.a, &r.b, &r.value, &r.weight,
                        &r.pvalue, &r.pweight) == 7) {
            // A print is opened at its first row, not at the blank line before it, so several
            // blank lines in a row leave no empty print behind.
            if (new_print) {
                blocks.back().prints.emplace_back();
                blocks.back().ranges.emplace_back();
                new_print = false;
            }
            blocks.back().prints.back().push_back(r);
        } else if (starts_with(l, "id=") || starts_with(l, "*id=")) {
            // Range lines join the print opened last, so they have to come after at least one row
            // of their block.
            blocks.back().ranges.back().push_back(l);
        } else if (l.empty()) {
            new_print = true;
        }
    }
    return blocks;
}

// A drawn row: both factors lie in 1..9 and the value is their product. Exact comparison holds
// because products up to 81 have no rounding in a float.
bool fresh(const PfRow& r) {
    return r.a >= 1 && r.a <= 9 && r.b >= 1 && r.b <= 9 && r.value == float(r.a * r.b) && r.weight >= 0;
}
// Leaves a and b out on purpose: a row can go back to value -1 and weight 1 while it still shows
// the integers drawn earlier.
bool reset(const PfRow& r) { return r.value == -1.f && r.weight == 1.f; }

}  // namespace

TEST(ParticleFilterSelfTest, RangeLinesAndFreshRowsFollowEachBlock) {
    const std::vector<std::string> lines = lines_of(capture(test_cv_particle_filter));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "测试CvParticleFilter");
    const std::vector<PfBlock> blocks = parse_pf(lines);
    ASSERT_EQ(blocks.size(), 9u);

    // Entry b - 1 belongs to blocks[b]. Ends are inclusive, so start=2,end=4 has length 3. Rows of
    // a starred range show reset particles, and a later range may take them over: in block 4, id=4
    // covers rows 2 to 6 out of the starred 2 to 8.
    const std::vector<std::vector<std::string>> ranges = {
        {"id=1,start=0,end=1, length=2", "id=2,start=2,end=4, length=3", "id=3,start=5,end=8, length=4"},
        {"id=1,start=0,end=1, length=2", "*id=2,start=2,end=4, length=3", "*id=3,start=5,end=8, length=4"},
        {"id=1,start=0,end=1, length=2", "id=4,start=2,end=6, length=5"},
        {"id=5,start=0,end=3, length=4"},
        {"id=6,start=0,end=3, length=4", "id=7,start=4,end=7, length=4", "id=8,start=8,end=11, length=4",
         "id=9,start=12,end=15, length=4"},
        {"id=6,start=0,end=3, length=4", "id=9,start=12,end=15, length=4", "*id=7,start=4,end=7, length=4",
         "*id=8,start=8,end=11, length=4"},
        {"id=6,start=0,end=3, length=4", "id=10,start=4,end=7, length=4", "id=9,start=12,end=15, length=4",
         "*id=8,start=8,end=11, length=4"},
        {"id=6,start=0,end=3, length=4", "id=10,start=4,end=7, length=4", "id=9,start=12,end=15, length=4",
         "*id=8,start=8,end=11, length=4"},
    };
    // Block 1: two prints, no ranges.
    ASSERT_EQ(blocks[0].prints.size(), 2u);
    ASSERT_EQ(blocks[0].prints[0].size(), 5u);
    EXPECT_TRUE(fresh(blocks[0].prints[0][0]));
    // Rows 1 to 4 were not drawn yet, so even their integers are 0, and both sides of the bar show
    // the reset particle.
    for (int i = 1; i < 5; ++i) {
        const PfRow& r = blocks[0].prints[0][i];
        EXPECT_TRUE(r.a == 0 && r.b == 0 && reset(r) && r.pvalue == -1.f && r.pweight == 1.f) << i;
    }
    for (int i : {2, 3, 4}) EXPECT_TRUE(fresh(blocks[0].prints[1][i])) << i;

    // Blocks 2 to 9: fresh rows by block, the rest reset.
    const std::vector<std::vector<int>> fresh_rows = {{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                                      {0, 1},
                                                      {0, 1, 2, 3, 4, 5, 6},
                                                      {0, 1, 2, 3},
                                                      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                                                      {0, 1, 2, 3, 12, 13, 14},
                                                      {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14}};
    for (std::size_t b = 1; b < 9; ++b) {
        ASSERT_EQ(blocks[b].prints.size(), 1u) << blocks[b].title;
        const std::vector<PfRow>& rows = blocks[b].prints[0];
        ASSERT_EQ(rows.size(), 15u);
        EXPECT_EQ(blocks[b].ranges[0], ranges[b - 1]) << blocks[b].title;
        // Block 9 has no entry in fresh_rows, and its overwritten rows are neither fresh nor
        // reset; it is compared with block 8 further down.
        if (b == 8) continue;
        // Rows not listed must be reset, so a draw that runs past its range fails as surely as one
        // that stops short.
        std::vector<bool> is_fresh(15, false);
        for (int i : fresh_rows[b - 1]) is_fresh[std::size_t(i)] = true;
        for (int i = 0; i < 15; ++i) {
            if (is_fresh[std::size_t(i)])
                EXPECT_TRUE(fresh(rows[std::size_t(i)])) << blocks[b].title << " row " << i;
            else
                EXPECT_TRUE(reset(rows[std::size_t(i)])) << blocks[b].title << " row " << i;
        }
    }
    // Blocks 2 to 5: rows 9 and later were never drawn.
    for (std::size_t b = 1; b <= 4; ++b)
        for (int i = 9; i < 15; ++i) EXPECT_EQ(blocks[b].prints[0][std::size_t(i)].a, 0) << b << ":" << i;
    // Block 3: rows 2..8 keep their integers but show the reset particle.
    for (int i = 2; i <= 8; ++i) EXPECT_GE(blocks[2].prints[0][std::size_t(i)].a, 1);

    // Within a processed range, the right column lists the range's pairs by
    // descending weight (block 7: ranges 0..3 and 12..15; row 15 unprinted).
    const std::vector<PfRow>& b7 = blocks[6].prints[0];
    for (int i = 0; i < 3; ++i) EXPECT_GE(b7[std::size_t(i)].pweight, b7[std::size_t(i + 1)].pweight);
    // Multisets ignore order but count duplicates. Equal sets show that sorting only rearranged
    // the value and weight pairs, without losing one or repeating another.
    std::multiset<std::pair<float, float>> left, right;
    for (int i = 0; i < 4; ++i) {
        left.insert({b7[std::size_t(i)].value, b7[std::size_t(i)].weight});
        right.insert({b7[std::size_t(i)].pvalue, b7[std::size_t(i)].pweight});
    }
    EXPECT_EQ(left, right);

    // Block 9 overwrites subset 6 only: rows 0..3 show 1000 and weight 1 on
    // both sides with block 8's integers; the other rows are unchanged.
    const std::vector<PfRow>& b8 = blocks[7].prints[0];
    const std::vector<PfRow>& b9 = blocks[8].prints[0];
    for (int i = 0; i < 4; ++i) {
        const PfRow& r = b9[std::size_t(i)];
        EXPECT_TRUE(r.value == 1000.f && r.weight == 1.f && r.pvalue == 1000.f && r.pweight == 1.f) << i;
        // The integers still come from the earlier draw although the value is now 1000, so only
        // the particle was overwritten.
        EXPECT_EQ(r.a, b8[std::size_t(i)].a);
    }
    for (int i = 4; i < 15; ++i) {
        EXPECT_EQ(b9[std::size_t(i)].value, b8[std::size_t(i)].value) << i;
        EXPECT_EQ(b9[std::size_t(i)].weight, b8[std::size_t(i)].weight) << i;
    }
}

namespace {

// ch and n are the two parts of the work code printed in the brackets; ch is kept as a number so
// that a zero byte can be compared.
struct SsRow {
    int a, b;
    float value;
    int ch, n;
};

// The five steps' prints (16 lines each) of the sample-set routine.
std::vector<std::vector<SsRow>> parse_sample_set(const std::string& text, std::vector<std::string>* raw = nullptr) {
    std::vector<std::vector<SsRow>> steps;
    // A step is an unbroken run of rows; any other line closes it, and the next row opens a new
    // one.
    bool open = false;
    for (const std::string& l : lines_of(text)) {
        SsRow r{};
        const std::size_t bracket = l.find(" \t[");
        if (bracket != std::string::npos && std::sscanf(l.c_str(), "%d*%d=%f", &r.a, &r.b, &r.value) == 3) {
            // The character after the bracket may be a zero byte, which would end a C string. It
            // is read by position instead, and the number is parsed from two places further on,
            // beyond that byte.
            r.ch = static_cast<unsigned char>(l[bracket + 3]);
            r.n = std::atoi(l.c_str() + bracket + 5);
            if (!open) steps.emplace_back();
            open = true;
            steps.back().push_back(r);
            if (raw) raw->push_back(l);
        } else {
            open = false;
        }
    }
    return steps;
}

}  // namespace

TEST(SampleSetSelfTest, RangesDrawOnlyTheirSamplesAndNumberTheirWorkBuffersFromTheStart) {
    const std::string text = capture(test_sample_set_and_random_generator);
    EXPECT_TRUE(starts_with(text, "测试CvParticleFilter\n\n"));
    const auto steps = parse_sample_set(text);
    ASSERT_EQ(steps.size(), 5u);
    for (const auto& s : steps) ASSERT_EQ(s.size(), 16u);

    // (step, first sample, count) of each range step.
    struct Range {
        // {3, 6, 4} means that step 3 draws samples 6 to 9. Their work codes count from the start
        // of the range, so sample 8 shows 'c' and 3, not a code made from its own number.
        int step, first, count;
    } const ranges[] = {{0, 0, 1}, {1, 2, 2}, {2, 2, 3}, {3, 6, 4}, {4, 0, 16}};
    for (const Range& r : ranges) {
        for (int k = 0; k < r.count; ++k) {
            const SsRow& row = steps[std::size_t(r.step)][std::size_t(r.first + k)];
            EXPECT_TRUE(row.a >= 1 && row.a <= 9 && row.b >= 1 && row.b <= 9) << r.step << ":" << k;
            EXPECT_EQ(row.value, float(row.a * row.b));
            EXPECT_EQ(row.ch, 'a' + k);
            EXPECT_EQ(row.n, k + 1);
        }
    }
    // Samples never inside a range: integers 0, value -1, work code 0 and 0.
    for (int i : {1, 10, 11, 15}) {
        const SsRow& row = steps[3][std::size_t(i)];
        EXPECT_TRUE(row.a == 0 && row.b == 0 && row.value == -1.f && row.ch == 0 && row.n == 0) << i;
    }
    // A later range leaves samples outside it as they were.
    EXPECT_EQ(steps[1][0].value, steps[0][0].value);
    EXPECT_EQ(steps[3][4].value, steps[2][4].value);
    // Sample 2 was the first of its range in step 2 and keeps that code while step 3 fills samples
    // 6 to 9.
    EXPECT_EQ(steps[3][2].ch, 'a');
}

TEST(SampleSetSelfTest, LargeSetsPrintNothingAndRefusedSetsSaySo) {
    // Only lines shaped like sample rows count here, so other output would not fail this check.
    const auto big = parse_sample_set(capture([] { run_sample_set_steps("32"); }));
    EXPECT_TRUE(big.empty());
    const std::string refused = capture([] { run_sample_set_steps("0"); });
    EXPECT_NE(refused.find("could not be initialised"), std::string::npos);
}

TEST(MotionObjectSelfTest, RectanglesRoundHalvesToEvenAndOverlapsCountInclusiveCorners) {
    // In the second pair the rectangles share only row 2 at width 3, so a=3. In the third they
    // share column 8 and rows 8 to 10, again 3. The first pair does not touch and gives 0.
    EXPECT_EQ(capture(test_motion_object_2d),
              "Motion Object 2D\n\n"
              "x=0,y=0,w=1,h=1\n"
              "x=0,y=0,w=1,h=1\nx=2,y=2,w=1,h=1\na=0\n"
              "x=0,y=0,w=3,h=3\nx=0,y=2,w=3,h=3\na=3\n"
              "x=8,y=8,w=4,h=4\nx=5,y=7,w=4,h=4\na=3\n");
}
