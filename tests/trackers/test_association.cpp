// Detection association: candidate kinds, validity flags, selection and
// re-seeding, the detection counter and the colour-model refresh.
#include <gtest/gtest.h>

#include <algorithm>

#include "tracker_test_support.h"

namespace {

using namespace tracker_test;

// Scene shared by the association tests: a 640 x 480 index image, and a detection list that the
// prototypes reach by pointer. Both are fixture members and so outlive the prototypes, which are
// locals of the test bodies.
class AssociationTest : public FixedClock {
protected:
    CvImageFeatureManagerBase<DetectionPoint> list;
    cv::Mat image;

    void SetUp() override {
        FixedClock::SetUp();
        // This is a global that one test below sets to 1, so each test starts again from the
        // undivided model.
        colour_model_halves = 0;
        // Background 1 with patches of 5, the colour of a target created at (100, 100). The patch
        // at x = 400 is 21 wide so that a detection filling it still matches in colour and can
        // fail on distance alone.
        image = index_image(640, 480, 1,
                            {{{100, 100, 20, 20}, 5},
                             {{300, 100, 20, 20}, 5},
                             {{350, 100, 20, 20}, 5},
                             {{400, 100, 21, 20}, 5},
                             {{200, 300, 20, 20}, 5}});
    }
    // Prepares a prototype for 10 colours and p particles. It stores the address of the list, so
    // detections added and frames chosen afterwards are seen without another call.
    void init(tracker_prototype_vexo& proto, int p = 40) {
        init_prototype(proto, image, 10, p, 0);
        proto.m_use_pre_observation = 1;
        proto.m_global->detections = &list;
    }
    // Appends a detection with its box stored both as plain numbers and in rect. valid starts at
    // 1, so a 0 read later was written by the association. The returned reference lasts only until
    // the next add, which may reallocate the vector.
    DetectionPoint& add(cv::Rect box, float score = 1.f, int frame = 0) {
        DetectionPoint d;
        d.frame_index = frame;
        d.x = box.x, d.y = box.y, d.width = box.width, d.height = box.height;
        d.rect.set(box);
        d.score = score;
        d.count = 1;
        d.valid = 1;
        list.m_features.push_back(d);
        return list.m_features.back();
    }
    void next_frame(int frame) { list.m_frame_index = frame; }
    std::vector<DetectionPoint>& frame_detections() { return *list.get_frame_features(); }
    // Every particle's box and rect set to box.
    static void place_particles(tracker_prototype_vexo& proto, record* r, cv::Rect box) {
        for (int i = 0; i < r->particle_count; ++i) {
            particles(proto, r)[i].box = box;
            particles(proto, r)[i].rect.set(box);
        }
    }
    // Moves the centre of the estimate and leaves its other fields and the particles alone.
    static void place_estimate(record* r, float x, float y) {
        r->estimate.x = x;
        r->estimate.y = y;
    }
};

// The kinds are tried in order. Kind 1 needs more than 40% of the detection on the estimate box,
// kind 2 an overlap with a particle box, and kind 3 a centre at most 300 pixels away plus a
// matching colour. Only kinds 1 and 2 raise candidate_count. valid drops to 0 for kind 1, and for
// kind 2 when a particle covers over 90% of the detection.
TEST_F(AssociationTest, CandidateKindsAndValidity) {
    // Worked overlaps: the detection at (114, 113) shares 6 x 7 = 42 of its 100 pixels with the
    // estimate, the one at (116, 100) exactly 4 x 10 = 40. The 30 x 30 box has just 400 of 900
    // pixels on the particle but covers that particle fully. Centres lie at x + (w - 1) / 2, so
    // widths 20 and 21 at x = 400 give 409.5 and 410, which are 300 and 300.5 from the target's
    // 109.5.
    struct Case {
        const char* what;
        cv::Rect detection;
        float score;
        bool estimate_away;  // the estimate box moved far off, particles stay
        cv::Rect particle_box;
        int kind;  // 0: no candidate
        int valid;
        int candidate_count;
    } cases[] = {
        {"inside the estimate", {105, 100, 10, 10}, 1.f, false, {100, 100, 20, 20}, 1, 0, 1},
        {"42% of its area on the estimate", {114, 113, 10, 10}, 1.f, false, {100, 100, 20, 20}, 1, 0, 1},
        {"exactly 40% goes on to the particles", {116, 100, 10, 10}, 1.f, false, {500, 400, 20, 20}, 3, 1, 0},
        {"covered over 90% by a particle", {102, 102, 10, 10}, 1.f, true, {100, 100, 20, 20}, 2, 0, 1},
        {"covered 80% by a particle", {112, 100, 10, 10}, 1.f, true, {100, 100, 20, 20}, 2, 1, 1},
        {"covers more than half of a particle", {95, 95, 30, 30}, 1.f, true, {100, 100, 20, 20}, 2, 1, 1},
        {"near and of the same colour", {350, 100, 20, 20}, 1.f, false, {100, 100, 20, 20}, 3, 1, 0},
        {"300 pixels away", {400, 100, 20, 20}, 1.f, false, {100, 100, 20, 20}, 3, 1, 0},
        {"300.5 pixels away", {400, 100, 21, 20}, 1.f, false, {100, 100, 20, 20}, 0, 1, 0},
        {"near but of another colour", {200, 200, 20, 20}, 1.f, false, {100, 100, 20, 20}, 0, 1, 0},
        {"score below 0.2", {105, 100, 10, 10}, 0.19f, false, {100, 100, 20, 20}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        tracker_prototype_vexo proto;
        init(proto);
        // The list outlives the case and the frame number stays 0, so both the detections and the
        // remembered frame selection are cleared before this case adds its own.
        list.m_features.clear();
        list.m_selected_frame = -1;
        record* r = add_target(proto, {100, 100, 20, 20});
        place_particles(proto, r, c.particle_box);
        if (c.estimate_away) place_estimate(r, 300.f, 300.f);
        add(c.detection, c.score);
        proto.associate_detections();
        const DetectionPoint& d = frame_detections()[0];
        EXPECT_EQ(d.valid, c.valid) << c.what;
        EXPECT_EQ(d.candidate_count, c.candidate_count) << c.what;
        if (c.kind == 0) {
            EXPECT_TRUE(r->candidates.empty()) << c.what;
            EXPECT_EQ(r->frames_without_detection, 1) << c.what;
            continue;
        }
        ASSERT_EQ(r->candidates.size(), 1u) << c.what;
        const detection_candidate& k = r->candidates[0];
        EXPECT_EQ(k.kind, c.kind) << c.what;
        // The candidate points at the detection in the list's own storage, so the address is
        // compared, not the content.
        EXPECT_EQ(k.detection, &d) << c.what;
        EXPECT_EQ(r->overlap_candidates, c.kind < 3 ? 1 : 0) << c.what;
        EXPECT_EQ(r->frames_without_detection, 0) << c.what;
        EXPECT_EQ(r->best_candidate, &k) << c.what;
        EXPECT_GT(k.weight, 0.f) << c.what;
        if (c.kind < 3) {
            EXPECT_EQ(d.owner, static_cast<void*>(r)) << c.what;
            EXPECT_EQ(d.best_weight, double(k.likelihood)) << c.what;
        }
    }
}

// Target a has its estimate on d1 and its particles on d3, b sits apart at (300, 100), and c
// shares only the particles' place with a. A kind 2 candidate is selected only when a single
// target claims the detection, a kind 3 candidate only when no target claims it by overlap.
TEST_F(AssociationTest, SelectionFollowsTheClaimsOfAllTargets) {
    tracker_prototype_vexo proto;
    init(proto);
    record* a = add_target(proto, {100, 100, 20, 20});
    record* b = add_target(proto, {300, 100, 20, 20});
    record* c = add_target(proto, {100, 100, 20, 20});
    place_particles(proto, a, {100, 300, 20, 20});
    place_particles(proto, b, {300, 100, 20, 20});
    place_particles(proto, c, {100, 300, 20, 20});
    place_estimate(c, 500.f, 420.f);
    add({100, 100, 20, 20});  // d1: on a's estimate (kind 1 for a)
    add({200, 300, 20, 20});  // d2: nobody's box (kind 3 for everyone near)
    add({100, 300, 20, 20});  // d3: under the particles of a and c (kind 2 twice)
    proto.associate_detections();
    auto& d = frame_detections();
    // Returns the target's candidate for a detection, or null when it has none; the pointer leads
    // into the candidates vector, and callers assert it before use.
    auto find = [](record* r, const DetectionPoint& det) -> const detection_candidate* {
        for (const auto& k : r->candidates)
            if (k.detection == &det) return &k;
        return nullptr;
    };
    EXPECT_EQ(d[0].candidate_count, 1);
    EXPECT_EQ(d[1].candidate_count, 0);
    EXPECT_EQ(d[2].candidate_count, 2);
    EXPECT_EQ(d[2].valid, 0);

    const detection_candidate* a1 = find(a, d[0]);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->kind, 1);
    EXPECT_EQ(a1->selected, 1);
    const detection_candidate* a3 = find(a, d[2]);
    ASSERT_NE(a3, nullptr);
    EXPECT_EQ(a3->kind, 2);
    EXPECT_EQ(a3->selected, 0);  // claimed twice
    // A candidate that is not selected receives no particles.
    EXPECT_EQ(a3->assigned, 0);

    const detection_candidate* b1 = find(b, d[0]);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->kind, 3);
    EXPECT_EQ(b1->selected, 0);  // another target claimed it by overlap
    const detection_candidate* b2 = find(b, d[1]);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b2->kind, 3);
    EXPECT_EQ(b2->selected, 1);
    EXPECT_EQ(b2->mark, 2);

    // The two pointers still name the heaviest and the nearest entries after
    // the list was sorted by weight.
    for (record* r : {a, b, c}) {
        ASSERT_FALSE(r->candidates.empty());
        EXPECT_TRUE(std::is_sorted(r->candidates.begin(), r->candidates.end(), compare_candidate_weight));
        EXPECT_EQ(r->best_candidate, &r->candidates[0]);
        float nearest = 1e9f;
        for (const auto& k : r->candidates) nearest = std::min(nearest, k.distance);
        ASSERT_NE(r->reference_candidate, nullptr);
        // Distances are compared rather than addresses, so any entry that ties for nearest is
        // accepted.
        EXPECT_EQ(r->reference_candidate->distance, nearest);
    }
}

// The expected share is 4% of the particles but at least one: 50 gives 2, 30 gives 1.2 and so 1,
// and 12 gives 0.48 and still 1. The replaced ones are the last in storage order.
TEST_F(AssociationTest, ReseedingMovesTheLastShareOfParticles) {
    struct Case {
        int n, keep;
    } cases[] = {{100, 4}, {30, 1}, {50, 2}, {12, 1}, {1, 1}};
    for (const Case& c : cases) {
        tracker_prototype_vexo proto;
        init(proto, c.n);
        list.m_features.clear();
        list.m_selected_frame = -1;
        record* r = add_target(proto, {100, 100, 20, 20});
        // Lies inside the estimate, so it is a kind 1 candidate. Its centre is 104 + 9 / 2 = 108.5
        // and 102 + 15 / 2 = 109.5, the position expected of the moved particles.
        add({104, 102, 10, 16});
        // A copy by value, because particles() points into the storage that the association
        // rewrites.
        std::vector<particle> before(particles(proto, r), particles(proto, r) + c.n);
        proto.associate_detections();
        ASSERT_EQ(r->candidates.size(), 1u);
        EXPECT_EQ(r->candidates[0].assigned, c.keep) << c.n;
        const particle* ps = particles(proto, r);
        for (int i = 0; i < c.n; ++i) {
            if (i < c.n - c.keep) {
                EXPECT_EQ(ps[i].x, before[i].x) << c.n << " particle " << i;
                continue;
            }
            EXPECT_EQ(ps[i].x, 108.5f) << c.n << " particle " << i;
            EXPECT_EQ(ps[i].y, 109.5f);
            EXPECT_EQ(ps[i].vx, 0.f);
            EXPECT_EQ(ps[i].sx, 0.5f);  // detection width / base width
            // The width ratio 10 / 20 serves both axes; the height ratio would be 16 / 20 = 0.8.
            EXPECT_EQ(ps[i].sy, 0.5f);
            EXPECT_EQ(ps[i].box, before[i].box);  // boxes change at the next transition
        }
    }
}

// With 100 particles the share is 4, divided between two candidates in proportion to their
// weights.
TEST_F(AssociationTest, ReseedingSplitsTheShareByWeight) {
    tracker_prototype_vexo proto;
    init(proto, 100);
    record* r = add_target(proto, {100, 100, 20, 20});
    add({100, 100, 20, 20});  // kind 1, likelihood 1
    add({350, 100, 20, 20});  // kind 3, likelihood 1, farther away
    proto.associate_detections();
    ASSERT_EQ(r->candidates.size(), 2u);
    const detection_candidate& heavy = r->candidates[0];
    const detection_candidate& light = r->candidates[1];
    // Scales the weights to add up to 4. Weights 0.9 and 0.6, for example, give s = 2.67 and
    // products 2.4 and 1.6, which round to 2 and 2.
    const double s = 4.0 / (double(heavy.weight) + double(light.weight));
    const int m = int(std::lrint(heavy.weight * s));
    EXPECT_EQ(heavy.assigned, m);
    // The later candidate gets at most what the heavier one left over, so rounding both up cannot
    // exceed the share.
    EXPECT_EQ(light.assigned, std::min(4 - m, int(std::lrint(light.weight * s))));
    EXPECT_EQ(heavy.assigned + light.assigned, 4);
}

// The counter rises when the frame has detections but none becomes a candidate of the target,
// stays as it is in a frame without detections, and returns to 0 on a match. All detections are
// added beforehand, and next_frame picks which ones count.
TEST_F(AssociationTest, FramesWithoutDetectionCountOnlyFramesWithDetections) {
    tracker_prototype_vexo proto;
    init(proto);
    record* r = add_target(proto, {100, 100, 20, 20});
    for (int f = 1; f <= 5; ++f) add({600, 440, 20, 20}, 1.f, f);  // far and of another colour
    add({100, 100, 20, 20}, 1.f, 7);
    for (int f = 1; f <= 5; ++f) {
        next_frame(f);
        proto.associate_detections();
    }
    EXPECT_EQ(r->frames_without_detection, 5);
    next_frame(6);  // no detection at all in this frame
    proto.associate_detections();
    EXPECT_EQ(r->frames_without_detection, 5);
    next_frame(7);
    proto.associate_detections();
    EXPECT_EQ(r->frames_without_detection, 0);

    // Without a list nothing changes.
    r->frames_without_detection = 3;
    // Starting from 3, both a reset to 0 and a step to 4 would show.
    proto.m_global->detections = nullptr;
    proto.associate_detections();
    EXPECT_EQ(r->frames_without_detection, 3);
}

// Size is measured as w * w + h * h against the reference 40 * 40 + 100 * 100 = 11600. 30 x 70
// gives 5800, exactly half, and passes, while 25 x 65 at 0.42 fails; 50 x 128 at 1.63 passes,
// while 52 x 131 at 1.71 fails. The likelihood counts only after three updates: then 0.0004 is
// refused and 0.0005 accepted, but after two even 0 passes.
TEST_F(AssociationTest, ColourModelRefreshAcceptsBoxesNearTheReferenceSize) {
    tracker_prototype_vexo proto;
    init(proto);
    record* r = add_target(proto, {100, 100, 20, 20});
    struct Case {
        int w, h, updates_before;
        float likelihood;
        int accepted;
    } cases[] = {
        {30, 70, 0, 1.f, 1},      {50, 128, 0, 1.f, 1},     {25, 65, 0, 1.f, 0},  {52, 131, 0, 1.f, 0},
        {40, 100, 3, 0.0004f, 0}, {40, 100, 3, 0.0005f, 1}, {40, 100, 2, 0.f, 1},
    };
    for (const Case& c : cases) {
        // All cases share one target and an accepted box replaces the reference, so both inputs
        // are set anew each time.
        r->reference_size = 11600.0;  // 40 x 100
        r->update_count = c.updates_before;
        EXPECT_EQ(tracker_prototype_vexo::update_colour_model(*r, 0, 0, c.w, c.h, *proto.m_global, 1.f, c.likelihood),
                  c.accepted)
            << c.w << "x" << c.h;
        EXPECT_EQ(r->update_count, c.updates_before + c.accepted);
        // The reference follows the last accepted box; a refused one leaves it alone.
        EXPECT_EQ(r->reference_size, c.accepted ? double(c.w * c.w + c.h * c.h) : 11600.0);
        if (c.accepted) {
            EXPECT_EQ(r->last_update_box, cv::Rect(0, 0, c.w, c.h));
        }
    }
}

TEST_F(AssociationTest, ColourModelRefreshWeighsLaterUpdatesLess) {
    // The model of the target holds colour 5 alone; the refresh box holds 7.
    image(cv::Rect(0, 0, 20, 20)).setTo(cv::Scalar(7));
    // A new target for each pass, since a refresh would leave colour 7 in the model for the next.
    for (int updates : {0, 3}) {
        tracker_prototype_vexo proto;
        init(proto);
        record* r = add_target(proto, {100, 100, 20, 20});
        r->update_count = updates;
        ASSERT_EQ(tracker_prototype_vexo::update_colour_model(*r, 0, 0, 20, 20, *proto.m_global, 1.f, 1.f), 1);
        const float* bins = r->colour_model.m_bins;
        // The new histogram is added with this factor and the sum is normalised again. The first
        // three updates weigh as much as the old model, giving 0.5 each; later ones give 0.05 /
        // 1.05 = 0.048 for colour 7 and 0.952 for colour 5.
        const double share = updates < 3 ? 1.0 : 0.05;
        EXPECT_NEAR(bins[7], share / (1.0 + share), 1e-6) << updates;
        EXPECT_NEAR(bins[5], 1.0 / (1.0 + share), 1e-6) << updates;
        EXPECT_EQ(r->colour_model.m_normalized, 1);
    }
}

// With halves on, the model has 10 bins for the upper half followed by 10 for the lower. The
// refresh box holds 7 above and 8 below, so its colours land in bins 7 and 18.
TEST_F(AssociationTest, ColourModelRefreshDampsTheLowerHalf) {
    colour_model_halves = 1;
    image(cv::Rect(0, 0, 20, 10)).setTo(cv::Scalar(7));
    image(cv::Rect(0, 10, 20, 10)).setTo(cv::Scalar(8));
    tracker_prototype_vexo proto;
    init(proto);
    record* r = add_target(proto, {100, 100, 20, 20});
    ASSERT_EQ(tracker_prototype_vexo::update_colour_model(*r, 0, 0, 20, 20, *proto.m_global, 1.f, 1.f), 1);
    const float* bins = r->colour_model.m_bins;
    // The lower half enters with a hundredth of the upper half's weight; normalising scales both
    // bins alike and leaves their ratio unchanged.
    EXPECT_NEAR(bins[10 + 8] / bins[7], 0.01, 1e-6);
    // Only the refresh is damped: the creation box put equal amounts of colour 5 into both halves.
    EXPECT_NEAR(bins[5], bins[10 + 5], 1e-7);
}

// A refresh needs a score of at least 0.9 and a detection claimed by one target alone. Where it
// happens the candidate's mark is 1 and update_count rises by one, so one expected value serves
// both checks.
TEST_F(AssociationTest, ModelRefreshOnlyForTheUnambiguousBestMatch) {
    struct Case {
        const char* what;
        float score;
        bool second_target;  // another target claims the detection too
        int mark;
    } cases[] = {
        {"lone confident match", 1.f, false, 1},
        {"score below 0.9", 0.8f, false, 0},
        {"claimed by two targets", 1.f, true, 0},
    };
    for (const Case& c : cases) {
        tracker_prototype_vexo proto;
        init(proto);
        list.m_features.clear();
        list.m_selected_frame = -1;
        record* r = add_target(proto, {100, 100, 20, 20});
        // Created on the same box, so the detection is a kind 1 candidate of both targets and
        // neither model may be refreshed.
        record* other = c.second_target ? add_target(proto, {100, 100, 20, 20}) : nullptr;
        add({100, 100, 20, 20}, c.score);
        proto.associate_detections();
        ASSERT_EQ(r->candidates.size(), 1u) << c.what;
        EXPECT_EQ(r->candidates[0].mark, c.mark) << c.what;
        EXPECT_EQ(r->update_count, c.mark) << c.what;
        EXPECT_EQ(r->candidates[0].selected, 1) << c.what;  // kind 1 is always selected
        if (other) {
            EXPECT_EQ(other->update_count, 0);
        }
    }
}

}  // namespace
