// Particle-set data for plotting: the grid, the binning with ties to even,
// the shares, refusals, and the guards against non-finite and far particles.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "front_end_test_support.h"
#include "platform/console.h"

namespace {

// Writes one target's particles as a text grid and reads the text back into numbers for checking.
// Each test places the fixture's six particles with set, calls write, and inspects the parsed
// blocks: a block is one x column, and its lines run along y. The six values of a line are x, y,
// the summed weight, and the shares of likelihood, interaction and overlap. The id returned by the
// tracker, or 0 for a refusal, comes back through the result pointer.
struct line_values {
    double v[6];
};

// The text written into a temporary file, split into blocks of lines.
struct grid_file {
    std::string text;
    std::vector<std::vector<line_values>> blocks;
};

// Every test starts with one target of six particles; their values are overwritten in place, so no
// tracking step is needed.
struct ParticleSet : ::testing::Test {
    quiet_clock clock;
    scripted_tracker tracker;
    cv::Mat image = index_image(640, 480);
    static constexpr int kParticles = 6;

    void SetUp() override {
        tracker.particle_per_object = kParticles;
        ASSERT_EQ(tracker.init(image, 10, kParticles), 1);
        ASSERT_EQ(tracker.add_one_target(image, 100, 50, 10, 10, cv::Scalar(1, 1, 1, 0), -1), 1);
    }
    tracker_variable_parameter_vexo& target() { return *tracker.targets()[0]; }
    void set(int i, float x, float y, float weight, float likelihood, float interaction, float overlap) {
        auto& p = tracker.particle_of(target(), i);
        p.x = x;
        p.y = y;
        p.weight = weight;
        p.likelihood = likelihood;
        p.interaction_sum = interaction;
        p.overlap_sum = overlap;
    }
    // Goes through a real stream because write_particle_set takes a FILE pointer. The raw text is
    // kept beside the parsed blocks for tests of the exact output.
    grid_file write(int id, int* result) {
        grid_file out;
        std::FILE* f = std::tmpfile();
        EXPECT_NE(f, nullptr);
        *result = tracker.write_particle_set(f, id);
        // A stream open for both writing and reading must be flushed or repositioned before the
        // direction changes.
        std::fflush(f);
        std::rewind(f);
        // The text is read in chunks and appended by length, so a grid larger than the buffer is
        // still read whole.
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.text.append(buffer, n);
        std::fclose(f);
        std::istringstream lines(out.text);
        std::string line;
        std::vector<line_values> block;
        while (std::getline(lines, line)) {
            // An empty line closes the current block. Lines after the last empty one would stay in
            // block and fail the check at the end.
            if (line.empty()) {
                out.blocks.push_back(block);
                block.clear();
                continue;
            }
            line_values v{};
            // A line with fewer than six numbers sets the fail state, which is reported together
            // with the line.
            std::istringstream in(line);
            for (double& d : v.v) in >> d;
            EXPECT_FALSE(in.fail()) << line;
            block.push_back(v);
        }
        EXPECT_TRUE(block.empty()) << "every block ends with an empty line";
        return out;
    }
};

TEST_F(ParticleSet, TheGridSpansTheParticlesInTwoPixelCells) {
    // x from 100 to 107.4 and y from 50 to 53: x0 100, nx 6, y0 50, ny 3.
    const float xs[kParticles] = {100.f, 107.4f, 103.f, 105.f, 101.f, 104.f};
    const float ys[kParticles] = {50.f, 53.f, 51.f, 52.f, 50.f, 53.f};
    // The likelihoods 1 to 6 total 21 and the weights total 6 x 0.5 = 3. Distinct likelihoods let
    // a share be traced back to its particle.
    for (int i = 0; i < kParticles; ++i) set(i, xs[i], ys[i], 0.5f, float(i + 1), 1.f, 0.25f * float(i));
    int result = 0;
    const grid_file f = write(target().id, &result);
    EXPECT_EQ(result, target().id);
    ASSERT_EQ(f.blocks.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        ASSERT_EQ(f.blocks[i].size(), 3u);
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_EQ(f.blocks[i][j].v[0], 100.0 + 2.0 * double(i));
            EXPECT_EQ(f.blocks[i][j].v[1], 50.0 + 2.0 * double(j));
        }
    }
    // Compares the raw text, since parsing would hide a change of number format such as 100.000.
    EXPECT_EQ(f.text.substr(0, 7), "100 50 ");
    // Columns 4 to 6 each sum to 1, column 3 to the weight total.
    double sums[6] = {};
    for (const auto& block : f.blocks)
        for (const auto& line : block)
            for (int c = 2; c < 6; ++c) sums[c] += line.v[c];
    EXPECT_NEAR(sums[2], 3.0, 1e-6);
    for (int c = 3; c < 6; ++c) EXPECT_NEAR(sums[c], 1.0, 1e-5) << "column " << c + 1;
    // x 103 -> column round(1.5) = 2 and x 105 -> round(2.5) = 2 (ties to even):
    // the particles 2 (y 51 -> row round(0.5) = 0) and 3 (y 52 -> row 1).
    EXPECT_NEAR(f.blocks[2][0].v[3], 3.0 / 21.0, 1e-6);
    // Particle 5 at x 104 is also in column 2, but its y of 53 gives round(1.5) = row 2, so it
    // adds nothing to these two cells.
    EXPECT_NEAR(f.blocks[2][1].v[3], 4.0 / 21.0, 1e-6);
    // Particle 4 at x 101 gives round(0.5) = 0 and lands in column 0. Rounding halves upwards
    // would put it here.
    EXPECT_EQ(f.blocks[1][0].v[2], 0.0) << "column 1 holds no particle";
}

TEST_F(ParticleSet, RefusalsLeaveTheFileEmpty) {
    // Starts at -1 so that the 0 expected below can only come from the call.
    int result = -1;
    EXPECT_EQ(write(999, &result).text, "");
    EXPECT_EQ(result, 0);

    // The id passed here belongs to an existing target, so the refusal comes from the kind of
    // tracker and not from the lookup.
    scripted_joint_tracker joint;
    ASSERT_EQ(joint.init(image, 10, 4), 1);
    ASSERT_EQ(joint.add_one_target(image, 10, 10, 10, 10, cv::Scalar(1, 1, 1, 0), -1), 1);
    ASSERT_EQ(joint.add_one_target(image, 100, 10, 10, 10, cv::Scalar(1, 1, 1, 0), -1), 1);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(joint.write_particle_set(f, joint.targets()[0]->id), 0) << "joint samples";
    // A position of 0 shows that nothing was written before the refusal.
    EXPECT_EQ(std::ftell(f), 0L);
    std::fclose(f);
}

TEST_F(ParticleSet, NonFiniteParticlesAreLeftOutAndZeroTotalsWriteZero) {
    // Particle 4 then gets a bad position and particle 5 a good position with an infinite
    // likelihood. Either is enough to drop the whole particle. The interaction and overlap totals
    // stay 0.
    for (int i = 0; i < kParticles; ++i) set(i, 100.f + float(i), 50.f, 1.f, 1.f, 0.f, 0.f);
    set(4, NAN, 50.f, 1.f, 1.f, 0.f, 0.f);
    set(5, 102.f, 50.f, 1.f, INFINITY, 0.f, 0.f);
    int result = 0;
    const grid_file f = write(target().id, &result);
    ASSERT_EQ(result, target().id);
    // Bounds from the four usable particles: x 100..103 -> nx = trunc(1.5 + 2) = 3.
    ASSERT_EQ(f.blocks.size(), 3u);
    double likelihood = 0.0, interaction = 0.0;
    for (const auto& block : f.blocks)
        for (const auto& line : block) {
            // Dividing by a total of 0 would give NaN here, and an infinite likelihood would spoil
            // every share of its column.
            for (double v : line.v) EXPECT_TRUE(std::isfinite(v));
            likelihood += line.v[3];
            interaction += line.v[4];
        }
    EXPECT_NEAR(likelihood, 1.0, 1e-6);
    EXPECT_EQ(interaction, 0.0) << "a total of 0 writes shares of 0";
}

// At 2 pixels a cell, the far particle would ask for about 15 million columns and a billion rows.
// Both directions must stop at kParticleGridMaxCells, and the call must still succeed.
TEST_F(ParticleSet, AFarParticleCannotMakeAHugeGrid) {
    for (int i = 0; i < kParticles; ++i) set(i, 100.f, 50.f, 1.f, 1.f, 1.f, 1.f);
    set(0, 3.0e7f, -2.0e9f, 1.f, 1.f, 1.f, 1.f);
    int result = 0;
    platform::ConsoleCapture capture;
    const grid_file f = write(target().id, &result);
    ASSERT_EQ(result, target().id);
    EXPECT_EQ(f.blocks.size(), std::size_t(kParticleGridMaxCells));
    EXPECT_EQ(f.blocks[0].size(), std::size_t(kParticleGridMaxCells));
    EXPECT_EQ(capture.text(), "") << "the grid is consistent: no check messages";
}

}  // namespace
