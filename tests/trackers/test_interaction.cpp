// Potentials, the VEXO and VEX-PF interaction steps and the weight update.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/console.h"
#include "tracker_test_support.h"

namespace {

using namespace tracker_test;

// The potential is exp(-(alpha * overlap)^2), with the overlap as a fraction of a box area. For
// type 3 that is the first box: 100 shared pixels of 400 give 0.25, and (2 * 0.25)^2 = 0.25, while
// with the small box first the fraction is 1 and the exponent 4. Swapping the arguments therefore
// changes the result.
TEST(TrackerPotential, OverlapMeasuresAndLastOverlap) {
    struct Case {
        const char* what;
        int type;
        double alpha;
        cv::Rect a, b;
        double phi;
        // Counted in shared pixels, not as a fraction.
        int last_overlap;  // -1: unchanged
    } cases[] = {
        {"type 3 identical boxes", 3, 2.0, {0, 0, 10, 10}, {0, 0, 10, 10}, std::exp(-4.0), 100},
        {"type 3 divides by the first box", 3, 2.0, {0, 0, 20, 20}, {0, 0, 10, 10}, std::exp(-0.25), 100},
        {"type 3 small box first", 3, 2.0, {0, 0, 10, 10}, {0, 0, 20, 20}, std::exp(-4.0), 100},
        {"one corner pixel", 2, 2.0, {0, 0, 10, 10}, {9, 9, 10, 10}, std::exp(-0.0004), 1},
        {"side by side", 1, 2.0, {0, 0, 10, 10}, {10, 0, 10, 10}, 1.0, 0},
        {"alpha 0 still records the overlap", 1, 0.0, {0, 0, 10, 10}, {0, 0, 10, 10}, 1.0, 100},
        {"type 0 records nothing", 0, 2.0, {0, 0, 10, 10}, {0, 0, 10, 10}, 1.0, -1},
        {"type 4 records nothing", 4, 2.0, {0, 0, 10, 10}, {0, 0, 10, 10}, 1.0, -1},
    };
    for (const Case& c : cases) {
        tracker_potential pot;
        pot.type = c.type;
        pot.sharpness = c.alpha;
        // The marker 77 matches no overlap in the table, so types that record nothing can be told
        // from those that record 0.
        pot.last_overlap = 77;
        tracker_particle_vexo a, b;
        a.rect.set(c.a);
        b.rect.set(c.b);
        EXPECT_NEAR(pot.calc(a, &b), c.phi, 1e-12) << c.what;
        EXPECT_EQ(pot.last_overlap, c.last_overlap < 0 ? 77 : c.last_overlap) << c.what;
    }
}

// The masks are one less than a power of two. Both trackers go to 2047 above 200 particles, but
// then part: VEXO steps up at 600 and 1000 inclusive, VEX-PF only above 400 and above 600. The
// rows sit on either side of each limit.
TEST(TrackerQuantileMask, BoundsOfTheTwoTrackers) {
    struct Case {
        int p, vexo, vex_pf;
    } cases[] = {{1, 1023, 1023},   {200, 1023, 1023}, {201, 2047, 2047}, {400, 2047, 2047}, {401, 2047, 4095},
                 {599, 2047, 4095}, {600, 4095, 4095}, {601, 4095, 8191}, {999, 4095, 8191}, {1000, 8191, 8191}};
    for (const Case& c : cases) {
        EXPECT_EQ(tracker_prototype_vexo::quantile_mask_for(c.p), c.vexo) << c.p;
        EXPECT_EQ(tracker_prototype_vex_jpf::quantile_mask_for(c.p), c.vex_pf) << c.p;
    }
}

// Targets whose particles are placed by hand; the step's parts are called
// one by one, as the pseudo-joint step calls them.
class InteractionTest : public FixedClock {
protected:
    cv::Mat image = index_image(200, 150, 1);

    template <class Proto>
    void init(Proto& proto, int p = 8) {
        init_prototype(proto, image, 10, p, 100);
    }
    // Gives all particles of a target the same box, so every draw of a pair has the same overlap
    // and the results can be predicted whatever the random numbers. A list of likelihoods must
    // hold at least n values; an empty one means 1 for each.
    template <class Proto>
    record* target(Proto& proto, cv::Rect box, int n, std::vector<float> likelihoods = {}) {
        record* r = add_target(proto, box, n);
        for (int i = 0; i < n; ++i) {
            particle& p = particles(proto, r)[i];
            p.box = box;
            p.rect.set(box);
            p.likelihood = p.weight = likelihoods.empty() ? 1.f : likelihoods[std::size_t(i)];
        }
        return r;
    }
    // prepare_interaction, quantile tables, interaction_step(iterations).
    template <class Proto>
    void interact(Proto& proto, int iterations) {
        std::vector<std::vector<float>> keep;
        for (record* r : proto.m_target_records) {  // the preparation resets nothing but accumulators
            std::vector<float> w;
            for (int i = 0; i < r->particle_count; ++i) w.push_back(particles(proto, r)[i].weight);
            keep.push_back(w);
        }
        // The order matters: the quantile tables are built from the observation weights, and the
        // step then replaces those weights with its own sums.
        proto.prepare_interaction();
        for (record* r : proto.m_target_records) proto.build_quantile_table(r);
        proto.interaction_step(iterations);
    }
    // Adds in double and rounds to float after each draw, like an accumulator kept as float.
    // Multiplying by the number of draws would round once and could miss the exact comparisons
    // below.
    static float accumulate(float start, double add, int times) {
        float v = start;
        for (int i = 0; i < times; ++i) v = float(double(v) + add);
        return v;
    }
};

// Without a neighbour each draw is credited 1.0, so a particle's weight is the floor plus how
// often it was drawn. The credits of all particles together must be exactly the 1000 iterations.
TEST_F(InteractionTest, LoneTargetCountsItsDraws) {
    tracker_prototype_vexo proto;
    init(proto);
    record* r = target(proto, {10, 10, 20, 20}, 8, {1, 2, 3, 4, 0, 0, 5, 1});
    interact(proto, 1000);
    double sum = 0.0;
    int independent = 0;
    for (int i = 0; i < 8; ++i) {
        const particle& p = particles(proto, r)[i];
        EXPECT_EQ(p.weight, p.interaction_sum);
        // The accumulator starts at the floor, which is taken off before the number of draws is
        // read.
        const double draws = double(p.weight) - kWeightFloor;
        EXPECT_NEAR(draws, std::round(draws), 1e-3);  // whole draws of 1.0 each
        EXPECT_EQ(p.independent_count, int(std::round(draws)));
        sum += std::round(draws);
        independent += p.independent_count;
    }
    EXPECT_EQ(sum, 1000.0);
    EXPECT_EQ(independent, 1000);
    EXPECT_EQ(particles(proto, r)[4].weight, kWeightFloor);  // weight 0: never drawn
    EXPECT_EQ(particles(proto, r)[5].weight, kWeightFloor);
}

// With one particle per target every iteration draws the same pair and adds the same potential.
// Boxes shifted by 10 of 20 pixels overlap by one half, so alpha 2 gives exp(-1) and alpha 1 gives
// exp(-0.25).
TEST_F(InteractionTest, OverlappingDrawsAreCreditedTheirPotential) {
    struct Case {
        int type;
        double alpha;
        cv::Rect b;
        double phi;
        int independent;
    } cases[] = {
        {1, 2.0, {10, 10, 20, 20}, std::exp(-4.0), 0},
        {2, 2.0, {20, 10, 20, 20}, std::exp(-1.0), 0},
        {99, 1.0, {20, 10, 20, 20}, std::exp(-0.25), 0},
        {0, 2.0, {10, 10, 20, 20}, 1.0, 50},  // no measure: the pair never counts as overlapping
    };
    for (const Case& c : cases) {
        tracker_prototype_vexo proto;
        init(proto);
        proto.m_potential.type = c.type;
        proto.m_potential.sharpness = c.alpha;
        record* a = target(proto, {10, 10, 20, 20}, 1);
        record* b = target(proto, c.b, 1);
        interact(proto, 50);
        // The lists are filled even with potential type 0, so there it is the missing measure, not
        // a missing neighbour, that makes all 50 draws independent.
        ASSERT_EQ(a->neighbours.size(), 1u);
        ASSERT_EQ(b->neighbours.size(), 1u);  // both directions
        const particle& pa = particles(proto, a)[0];
        EXPECT_FLOAT_EQ(pa.weight, accumulate(kWeightFloor, c.phi, 50)) << c.type;
        EXPECT_EQ(pa.independent_count, c.independent) << c.type;
        EXPECT_EQ(a->drawn_particle, &pa);
        EXPECT_EQ(a->uniform_particle, &pa);  // one particle: every uniform draw
    }
}

// Type 1 is a weighted sum of the two normalised terms, type 3 their product and type 2 their
// plain mean while m2 is clear. Types 0, 4 and -1 fall back to the interaction sum.
TEST_F(InteractionTest, WeightUpdateByAlgorithmType) {
    for (int type : {0, 1, 2, 3, 4, -1}) {
        tracker_prototype_vexo proto;
        init(proto);
        proto.set_algorithm_type(type);
        // The share of the likelihood in types 1 and 3; the interaction term gets the remaining
        // 0.7.
        proto.m_parameters[0] = 0.3;
        record* a = target(proto, {10, 10, 20, 20}, 8, {1, 2, 3, 4, 1, 1, 5, 1});
        target(proto, {15, 10, 20, 20}, 8, {4, 4, 4, 4, 1, 1, 1, 1});
        platform::ConsoleCapture capture;  // type 2 reports the free draws of target 1
        interact(proto, 400);
        double sum_w = 0.0, sum_l = 0.0, sum_i = 0.0;
        const particle* ps = particles(proto, a);
        for (int i = 0; i < 8; ++i) {
            sum_w += ps[i].weight;
            sum_l += ps[i].likelihood;
            sum_i += ps[i].interaction_sum;
        }
        for (int i = 0; i < 8; ++i) {
            const double l = ps[i].likelihood / sum_l, s = ps[i].interaction_sum / sum_i;
            float expected;
            switch (type) {
                // The comparison below is exact, so the order of the multiplications and divisions
                // is part of the expected value.
                case 1: expected = float(0.3 * ps[i].likelihood / sum_l + 0.7 * ps[i].interaction_sum / sum_i); break;
                case 3:
                    expected = float((0.3 * ps[i].likelihood / sum_l) * (0.7 * ps[i].interaction_sum / sum_i));
                    break;
                case 2: expected = float(0.5 * (l + s)); break;  // m2 stays clear: the likelihoods are good
                default: expected = ps[i].interaction_sum; break;
            }
            EXPECT_EQ(ps[i].weight, expected) << "type " << type << " particle " << i;
        }
        // Types 1 and 2 mix terms that each sum to 1, so their weights do too. The product of type
        // 3 is not normalised again, so nothing is asked of its sum.
        if (type == 1 || type == 2) {
            EXPECT_NEAR(sum_w, 1.0, 1e-6) << type;
        } else if (type != 3) {
            EXPECT_NEAR(sum_w, sum_i, 1e-3) << type;
        }
    }
}

TEST_F(InteractionTest, OverlapTermOfTypeTwo) {
    tracker_prototype_vexo proto;
    init(proto);
    proto.set_algorithm_type(2);
    record* a = target(proto, {10, 10, 20, 20}, 1);
    target(proto, {20, 10, 20, 20}, 1);  // covers half of a's box
    record* lone = target(proto, {150, 100, 20, 20}, 1);
    platform::ConsoleCapture capture;
    interact(proto, 10);
    // The overlap term is largest at an overlap of 0.4 and falls off on both sides. At 0.5 it is
    // exp(-0.01 * 12.25), about 0.885 for each draw.
    const double half = std::exp(-((0.5 - 0.4) * (0.5 - 0.4)) * (3.5 * 3.5));
    EXPECT_FLOAT_EQ(particles(proto, a)[0].overlap_sum, accumulate(kWeightFloor, half, 10));
    // Without any overlap a draw is credited just the floor, so the sum stays tiny but above zero.
    EXPECT_EQ(particles(proto, lone)[0].overlap_sum, accumulate(kWeightFloor, kWeightFloor, 10));
    EXPECT_EQ(particles(proto, lone)[0].independent_count, 10);
    EXPECT_EQ(capture.text(), "independent_count=0\n");  // target 1 only
}

// Setting m2 takes only a poor likelihood and prints nothing. Clearing it takes a good likelihood
// and more than 20 free draws, and prints one line. With a poor likelihood even 50 free draws do
// not clear it.
TEST_F(InteractionTest, SwitchToTheOverlapTermAndBack) {
    struct Case {
        const char* what;
        bool m2_before;
        float likelihood;  // of every particle
        int independent;   // summed over the particles
        bool m2_after;
        const char* printed;
    } cases[] = {
        {"poor likelihood sets m2 at once", false, 0.0009f, 0, true, ""},
        {"good likelihood keeps m2 clear", false, 0.5f, 0, false, ""},
        {"good and 21 free draws clear m2", true, 0.5f, 21, false, "m2=true ------> m2=false\n"},
        {"20 free draws are not enough", true, 0.5f, 20, true, ""},
        {"poor likelihood keeps m2", true, 0.0005f, 50, true, ""},
    };
    for (const Case& c : cases) {
        tracker_prototype_vexo proto;
        init(proto);
        proto.set_algorithm_type(2);
        // Added first so that it takes id 1 and the target under test prints no count of its own.
        target(proto, {150, 100, 20, 20}, 1);  // id 1 prints its count
        record* r = target(proto, {10, 10, 20, 20}, 4);
        r->m2 = c.m2_before;
        particle* ps = particles(proto, r);
        for (int i = 0; i < 4; ++i) {
            ps[i].likelihood = c.likelihood;
            ps[i].interaction_sum = 1.f;
            ps[i].overlap_sum = float(i + 1);
            // All free draws sit on one particle, since the rule looks at the sum over the target.
            ps[i].independent_count = i == 0 ? c.independent : 0;
        }
        platform::ConsoleCapture capture;
        // Called directly on hand-made sums, without any drawing before it.
        proto.combine_weights();
        EXPECT_EQ(r->m2, c.m2_after) << c.what;
        const std::string text = capture.text();
        // Skips the first line, the count of target 1, and leaves just what the switch printed.
        EXPECT_EQ(text.substr(text.find('\n') + 1), c.printed) << c.what;
        // With m2 set the weight is the normalised overlap sum, 4 / (1 + 2 + 3 + 4) = 0.4. With m2
        // clear, both the likelihood and the interaction share are 1/4, and their mean is 0.25.
        EXPECT_EQ(ps[3].weight, c.m2_after ? 0.4f : float(0.5 * (0.25 + 0.25))) << c.what;
    }
}

// Type 5 is not stored: it becomes type 1 and also turns on the pre-observation. Choosing type 1
// afterwards does not turn that off again, so a caller cannot rely on it for a reset.
TEST_F(InteractionTest, AlgorithmTypeFiveSwitchesTheAssociationOn) {
    tracker_prototype_vexo proto;
    proto.set_algorithm_type(5);
    EXPECT_EQ(proto.algorithm_type, 1);
    EXPECT_EQ(proto.m_use_pre_observation, 1);
    proto.set_algorithm_type(1);
    EXPECT_EQ(proto.m_use_pre_observation, 1);
    proto.set_algorithm_type(3);
    EXPECT_EQ(proto.algorithm_type, 3);
}

// Zero iterations must skip the weight update. Otherwise the observation weights would be replaced
// by sums that no draw has added to.
TEST_F(InteractionTest, NoIterationsKeepTheObservationWeights) {
    tracker_prototype_vexo mipf;
    init_prototype(mipf, index_image(200, 150, 1, {{{50, 50, 20, 20}, 5}}), 10, 50, 0);
    record* r = add_target(mipf, {50, 50, 20, 20});
    mipf.process_samples(0, -1);
    for (int i = 0; i < r->particle_count; ++i) {
        EXPECT_EQ(particles(mipf, r)[i].weight, particles(mipf, r)[i].likelihood);
        EXPECT_GE(particles(mipf, r)[i].likelihood, kWeightFloor);
    }
}

// A neighbour list holds only targets added later, so each overlapping pair enters the joint
// product once. Lists in both directions would square every potential.
TEST_F(InteractionTest, JointNeighbourListsAreOneSided) {
    tracker_prototype_vex_jpf proto;
    init(proto);
    EXPECT_EQ(proto.m_symmetric_neighbours, 0);
    record* a = target(proto, {0, 0, 20, 20}, 1);
    record* b = target(proto, {10, 0, 20, 20}, 1);
    record* c = target(proto, {5, 10, 20, 20}, 1);
    record* d = target(proto, {150, 100, 20, 20}, 1);  // overlaps nobody
    proto.m_potential.type = 1;
    proto.m_potential.sharpness = 2.0;
    interact(proto, 30);
    ASSERT_EQ(a->neighbours, (std::vector<record*>{b, c}));
    ASSERT_EQ(b->neighbours, (std::vector<record*>{c}));
    EXPECT_TRUE(c->neighbours.empty());
    EXPECT_TRUE(d->neighbours.empty());
    // A copy, because calc() writes the last overlap into the object it is called on.
    tracker_potential pot = proto.m_potential;
    const particle &pa = particles(proto, a)[0], &pb = particles(proto, b)[0], &pc = particles(proto, c)[0];
    const double P = pot.calc(pa, &pb) * pot.calc(pa, &pc) * pot.calc(pb, &pc);
    // Makes sure the product is well away from 1, or a step that ignored the overlaps could pass
    // too.
    EXPECT_LT(P, 0.99);
    for (record* r : {a, b, c, d})  // the lone target receives the joint value too
        EXPECT_EQ(particles(proto, r)[0].weight, accumulate(kWeightFloor, P, 30));
}

// Without overlapping pairs the joint product is empty and each draw adds 1.0. The weights less
// their floors therefore sum to the 200 iterations.
TEST_F(InteractionTest, JointValueWithoutOverlapIsOne) {
    tracker_prototype_vex_jpf proto;
    init(proto);
    record* a = target(proto, {0, 0, 20, 20}, 4, {1, 1, 1, 1});
    target(proto, {100, 100, 20, 20}, 4);
    interact(proto, 200);
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += particles(proto, a)[i].weight - kWeightFloor;
    EXPECT_NEAR(sum, 200.0, 1e-3);
}

// Free draws are judged per target even though the value is joint. Both particles of a target
// share a box, so a and b overlap in all 40 draws and the lone target in none.
TEST_F(InteractionTest, JointStepWithTheOverlapTermCountsFreeDraws) {
    tracker_prototype_vex_jpf proto;
    init(proto);
    proto.set_algorithm_type(2);
    record* a = target(proto, {0, 0, 20, 20}, 2);
    record* b = target(proto, {10, 0, 20, 20}, 2);
    record* lone = target(proto, {150, 100, 20, 20}, 2);
    platform::ConsoleCapture capture;
    interact(proto, 40);
    auto independent = [&](record* r) {
        return particles(proto, r)[0].independent_count + particles(proto, r)[1].independent_count;
    };
    EXPECT_EQ(independent(a), 0);
    EXPECT_EQ(independent(b), 0);
    EXPECT_EQ(independent(lone), 40);
    for (record* r : {a, b, lone})
        for (int i = 0; i < 2; ++i) {
            // The weights are normalised by sums that may be very small, so the test asks that no
            // division gives infinity or NaN and that no weight drops to zero.
            EXPECT_TRUE(std::isfinite(particles(proto, r)[i].weight));
            EXPECT_GT(particles(proto, r)[i].weight, 0.f);
        }
}

}  // namespace
