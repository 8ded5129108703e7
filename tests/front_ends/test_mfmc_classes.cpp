// The MFMC and DMOT tracker classes: names, sizing and refusals, targets
// without quantile tables, and tracking of drawn blocks (two of which pass
// close enough to interact), the same with one and with two threads.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "front_end_test_support.h"
#include "front_ends/dmot_tracker.h"
#include "front_ends/mfmc_tracker.h"
#include "tests/support/scoped_threads.h"

namespace {

// Both trackers go through the same generic checks, so a difference in behaviour shows up as a
// failure naming the tracker. The tracking tests draw a synthetic picture per frame from a table
// of moving blocks and feed it to a tracker. They collect its estimates, neighbour counts and
// final particle weights in a run_result. expect_tracking then compares two such runs that differ
// only in the thread count. Targets are added in table order, because each estimate is scored
// against the table entry with the same index.
const cv::Scalar kColour(0, 0, 255, 0);

// Holds both global flags at 0 for its lifetime. The destructor sets them to 1 whatever they were
// before, so nesting two of these would raise the flags when the inner one ends.
struct print_flags_off {
    print_flags_off() { mfmc_parameters_pending = dmot_parameters_pending = 0; }
    ~print_flags_off() { mfmc_parameters_pending = dmot_parameters_pending = 1; }
};

TEST(MfmcDmotClasses, NamesSizingAndRefusals) {
    quiet_clock clock;
    const cv::Mat image = index_image(64, 48);
    mfmc_tracker mfmc;
    dmot_tracker dmot;
    EXPECT_STREQ(mfmc.name(), "MFMC");
    EXPECT_STREQ(dmot.name(), "DMOT");
    // Generic lambda, since the two trackers have different types. Both failed init calls must
    // leave the tracker uninitialised, so that adding a target is refused as well.
    auto check = [&](auto& t) {
        EXPECT_EQ(t.init(cv::Mat(), 10, 50), 0) << t.name();
        EXPECT_EQ(t.init(image, 10, 0), 0) << t.name() << ": no particles";
        EXPECT_EQ(t.initialised, 0) << t.name();
        EXPECT_EQ(t.add_one_target(image, 5, 5, 10, 10, kColour, -1), 0) << t.name() << ": before init";
    };
    check(mfmc);
    check(dmot);

    mfmc_tracker m;
    dmot_tracker d;
    ASSERT_EQ(m.init(image, 10, 50), 1);
    ASSERT_EQ(d.init(image, 10, 50), 1);
    // The refused call passes other values, 12 and 60, so the checks below also show that the
    // first settings of 10 and 50 survive.
    EXPECT_EQ(m.init(image, 12, 60), 0) << "second init";
    EXPECT_EQ(m.global()->color_count, 10);
    for (auto* proto :
         {static_cast<tracker_prototype_vexo*>(&m.m_prototype), static_cast<tracker_prototype_vexo*>(&d.m_prototype)}) {
        // The sample buffer is sized for the full capacity of 36 targets at init: 50 x 36 = 1800
        // particles, before a target exists.
        EXPECT_EQ(proto->m_max_sample_size, 50 * 36);
        EXPECT_EQ(proto->m_subset_length, 50);
        EXPECT_EQ(proto->m_quantile_mask, 0);
        EXPECT_EQ(proto->m_target_random.m_stream_count, 0);
    }
    ASSERT_EQ(m.add_one_target(image, 5, 5, 10, 10, kColour, -1), 1);
    ASSERT_EQ(d.add_one_target(image, 5, 5, 10, 10, kColour, -1), 1);
    for (auto* r : {m.targets()[0], d.targets()[0]}) {
        EXPECT_EQ(r->quantile_table, nullptr);
        EXPECT_EQ(r->particle_count, 50);
    }
}

// Four two-coloured 12 x 12 blocks; blocks 0 and 1 drive towards each other
// on rows 14 pixels apart and pass side by side.
struct block {
    cv::Point2f start, velocity;
    int colour_a, colour_b;
};
// Blocks 0 and 1 start 110 pixels apart and close by 6 per frame, so at frame 18 they stand at x
// 84 and 86. Their rows, 40 to 51 and 54 to 65, leave a gap of 2 pixels. All four blocks stay
// inside the 200 x 160 picture for the 30 frames used.
const block kBlocks[] = {
    {{30, 40}, {3.f, 0.f}, 1, 2},
    {{140, 54}, {-3.f, 0.f}, 3, 4},
    {{40, 110}, {1.f, -0.5f}, 5, 6},
    {{150, 120}, {0.f, -1.f}, 7, 8},
};

cv::Point2f block_corner(const block& b, int frame) { return b.start + b.velocity * float(frame); }

cv::Mat blocks_frame(int frame) {
    cv::Mat img = index_image(200, 160);
    for (const block& b : kBlocks) {
        const cv::Point2f c = block_corner(b, frame);
        // Drawing needs whole pixels, while the scoring uses the unrounded corner. Block 2 at
        // frame 1 has y 109.5 and is drawn at 110, so half a pixel of error can come from the
        // drawing alone.
        const int x = cvRound(c.x), y = cvRound(c.y);
        img(cv::Rect(x, y, 12, 6)).setTo(b.colour_a);
        img(cv::Rect(x, y + 6, 12, 6)).setTo(b.colour_b);
    }
    return img;
}

struct run_result {
    std::vector<float> estimates;  // x, y of every target after every frame
    std::vector<float> weights;    // every particle after the last frame
    std::size_t most_neighbours = 0;
    double worst_error = 0.0;
};

template <class Tracker>
run_result track_blocks(int threads, int frames) {
    // Declared before the tracker, so the thread count stays in force until the tracker has been
    // destroyed.
    const testing_support::scoped_threads in_force(threads);
    run_result out;
    Tracker t;
    t.particle_per_object = 60;
    EXPECT_EQ(t.init(blocks_frame(0), 10, 60), 1);
    t.global()->noise[0] = t.global()->noise[1] = 2.f;
    t.m_prototype.m_potential.type = 1;
    t.m_prototype.m_potential.sharpness = 4.0;
    for (const block& b : kBlocks) {
        const cv::Point2f c = block_corner(b, 0);
        EXPECT_EQ(t.add_one_target(blocks_frame(0), cvRound(c.x), cvRound(c.y), 12, 12, kColour, -1), 1);
    }
    for (int k = 1; k <= frames; ++k) {
        t.do_tracking(blocks_frame(k));
        t.estimate_targets();
        EXPECT_EQ(t.target_count(), 4) << t.name() << " frame " << k;
        for (int i = 0; i < t.target_count(); ++i) {
            const auto& r = *t.targets()[std::size_t(i)];
            out.estimates.push_back(r.estimate.x);
            out.estimates.push_back(r.estimate.y);
            out.most_neighbours = std::max(out.most_neighbours, r.neighbours.size());
            // Estimates are box centres, so half the block size, 6 pixels, is added to the corner.
            const cv::Point2f c = block_corner(kBlocks[i], k) + cv::Point2f(6.f, 6.f);
            out.worst_error =
                std::max(out.worst_error, std::hypot(double(r.estimate.x - c.x), double(r.estimate.y - c.y)));
        }
    }
    // All targets share one sample buffer; each target's particles are the particle_count entries
    // from start_index on.
    const auto& proto = t.m_prototype;
    for (const auto* r : t.targets())
        for (int i = 0; i < r->particle_count; ++i)
            out.weights.push_back(proto.m_sample_buf[r->start_index + i].weight);
    return out;
}

template <class Tracker>
void expect_tracking(const char* name) {
    quiet_clock clock;
    print_flags_off flags;
    const run_result one = track_blocks<Tracker>(1, 30);
    const run_result two = track_blocks<Tracker>(2, 30);
    // The error and neighbour limits are tested on the first run only. The estimates of the second
    // must be equal to the last bit, as the vectors are compared without a tolerance.
    EXPECT_LT(one.worst_error, 3.0) << name;
    EXPECT_GE(one.most_neighbours, 1u) << name << ": the passing blocks never interacted";
    EXPECT_EQ(one.estimates, two.estimates) << name << ": thread count changed the estimates";
    EXPECT_EQ(one.weights, two.weights) << name << ": thread count changed the weights";
}

TEST(MfmcDmotClasses, MfmcFollowsPassingBlocksAlikeOnOneAndTwoThreads) { expect_tracking<mfmc_tracker>("MFMC"); }

TEST(MfmcDmotClasses, DmotFollowsPassingBlocksAlikeOnOneAndTwoThreads) { expect_tracking<dmot_tracker>("DMOT"); }

}  // namespace
