// Reference check of the tracker steps: every tracker built on the common
// prototype runs a few steps on a fixed clock and a fixed scene, and a digest
// of everything a step leaves behind (particles, sorted index, per-target
// records and estimates, random streams) must equal the digest recorded from
// the straightforward one-target-at-a-time implementation, at 1, 2 and 4
// threads. Any change in the order of random draws, in a rounding or in a
// summation order shows up here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/console.h"
#include "tests/support/scoped_threads.h"
#include "tracker_test_support.h"

namespace {

using namespace tracker_test;

// FNV-1a over the bytes of the values fed to it (never over padding or
// pointers, which differ between runs).
class Digest {
public:
    // Feeds the object bytes of v, so the width and byte order of T are part of the digest: the
    // same number fed as int (four bytes) and as long long (eight) gives different results. Pass
    // single numbers only; a struct would bring its padding along, and a pointer would differ from
    // run to run.
    template <class T>
    void add(const T& v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        // Xor first, then multiply, wrapping modulo 2^64. Each byte is mixed into the product of
        // all bytes before it, so swapping two values changes the digest just as altering one
        // does.
        for (unsigned char b : bytes) h_ = (h_ ^ b) * 1099511628211ull;
    }
    // The comma operator evaluates left to right, which fixes the feeding order here and below.
    // Reordering these calls would change every recorded digest although the tracker behaves the
    // same.
    void add_rect(const CvRectEx& r) {
        add(r.x), add(r.y), add(r.width), add(r.height), add(r.area), add(r.right), add(r.bottom), add(r.cx), add(r.cy);
    }
    // Goes field by field rather than over the whole struct, which keeps padding out. A field
    // added to particle is not checked until it is fed here, and feeding it means recording all
    // the expected digests again.
    void add_particle(const particle& p) {
        add(p.likelihood), add(p.weight), add(p.interaction_sum), add(p.prior_potential), add(p.display_flag);
        add(p.x), add(p.y), add(p.vx), add(p.vy), add(p.sx), add(p.sy);
        add_rect(p.rect);
        add(p.moved), add(p.box.x), add(p.box.y), add(p.box.width), add(p.box.height);
        add(p.overlap_sum), add(p.independent_count);
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 1469598103934665603ull;
};

// Everything one step of a VEXO-family prototype leaves behind.
void digest_state(Digest& d, tracker_prototype_vexo& f) {
    // Targets are taken in the order of m_target_records, so a step that reorders the records
    // changes the digest even when each target's own values stay the same.
    for (record* r : f.m_target_records) {
        d.add(r->id), d.add(r->start_index), d.add(r->particle_count), d.add(r->particles_in_image);
        const particle* p = f.m_sample_buf + r->start_index;
        for (int i = 0; i < r->particle_count; ++i) {
            d.add_particle(p[i]);
            // The sorted index holds pointers into the sample buffer. Subtracting the start of the
            // buffer turns each one into a position that is equal between runs: an entry pointing
            // at the third particle of the buffer feeds 2.
            d.add(static_cast<long long>(f.m_sample_index[r->start_index + i] - f.m_sample_buf));
        }
        d.add_rect(r->bounding_box);
        d.add_particle(r->estimate_particle);
        d.add(r->has_neighbours), d.add(static_cast<int>(r->m2));
        // The length goes in ahead of the lists, so that an entry moving from one target's list to
        // the next target's cannot leave the same byte sequence.
        d.add(static_cast<int>(r->neighbours.size()));
        // Neighbours are identified by id, since their addresses change with each allocation.
        // Their order in the list counts too.
        for (const record* n : r->neighbours) d.add(n->id);
        for (double s : r->neighbour_sharpness) d.add(s);
        // With no drawn particle, -1 is fed; 0 would be confused with the first particle of the
        // buffer, whose offset is 0.
        d.add(r->drawn_particle ? static_cast<long long>(r->drawn_particle - f.m_sample_buf) : -1ll);
        d.add(r->frames_without_detection), d.add(static_cast<int>(r->candidates.size())), d.add(r->update_count);
        for (int i = 0; i < r->colour_model.m_length; ++i) d.add(r->colour_model.m_bins[i]);
    }
    // The generator states show how far each stream has advanced, so an extra or missing draw is
    // noticed even if no particle value has changed yet.
    for (int s = 0; s < f.m_random.m_stream_count; ++s)
        d.add(f.m_random.m_state[s].value), d.add(f.m_random.m_state[s].carry), d.add(f.m_random.m_type[s]);
    for (int s = 0; s < f.m_target_random.m_stream_count; ++s)
        d.add(f.m_target_random.m_state[s].value), d.add(f.m_target_random.m_state[s].carry);
    // Sharpness is fed after every step and not just taken from the configuration, so a step that
    // alters it is caught as well.
    d.add(f.m_potential.last_overlap), d.add(f.m_potential.sharpness);
}

// A textured 240 x 180 index image of 12 colours with seven two-coloured
// objects: two overlapping pairs, a third object touching one pair, one
// object at the image border and one alone.
cv::Mat reference_scene(std::vector<cv::Rect>& boxes) {
    cv::Mat index(180, 240, CV_8UC1);
    // The integer divisions make flat blocks 6 pixels wide and 5 high with colours 0 to 4. At x =
    // 13, y = 7 the value is (2 * 7 + 1 * 3) % 5 = 2.
    for (int y = 0; y < index.rows; ++y)
        for (int x = 0; x < index.cols; ++x)
            index.at<unsigned char>(y, x) = static_cast<unsigned char>(((x / 6) * 7 + (y / 5) * 3) % 5);
    boxes = {{30, 30, 16, 16},   {40, 36, 16, 16}, {54, 40, 14, 18}, {120, 100, 16, 16},
             {128, 104, 16, 16}, {0, 150, 16, 16}, {190, 20, 18, 14}};
    // Boxes are painted in list order, so where two overlap the later one hides the earlier. The
    // order of the list is therefore part of the scene.
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const cv::Rect& b = boxes[k];
        // Object colours run from 5 to 11 and never match the background's 0 to 4. The halves of
        // one object always differ, being 3 apart modulo 7: object 6 has 5 + 6 = 11 on top and 5 +
        // 9 % 7 = 7 below.
        index(cv::Rect(b.x, b.y, b.width, b.height / 2)).setTo(cv::Scalar(5 + int(k) % 7));
        index(cv::Rect(b.x, b.y + b.height / 2, b.width, b.height - b.height / 2))
            .setTo(cv::Scalar(5 + (int(k) + 3) % 7));
    }
    return index;
}

// One row of the table: how to build a tracker, how to set it up, and the digest its four steps
// must give. Changing any input of a row invalidates its expected value.
struct Case {
    const char* name;
    int halves;  // colour_model_halves
    std::function<std::unique_ptr<tracker_prototype_vexo>()> make;
    int iterations;  // interaction iterations (0: MIPF)
    // Called after the settings common to all cases and before the targets are added, so it can
    // override the former, as the MIPF case does when it sets noise[2] back to 0.
    std::function<void(tracker_prototype_vexo&)> configure;
    uint64_t expected;  // digest of the straightforward implementation
};

class StepReference : public FixedClock {
protected:
    // Owned by the fixture and only pointed to by the trackers; the cases that use it capture this
    // to reach it.
    CvImageFeatureManagerBase<DetectionPoint> detections;

    // The box is stored twice, as separate coordinates and as rect, and both must describe the
    // same place.
    void add_detection(cv::Rect box, float score) {
        DetectionPoint d;
        d.frame_index = 0;
        d.x = box.x, d.y = box.y, d.width = box.width, d.height = box.height;
        d.rect.set(box);
        d.score = score;
        d.count = 1;
        d.valid = 1;
        detections.m_features.push_back(d);
    }

    // The frame's detections, fresh for every run (the association marks them).
    void reset_detections() {
        // Besides the list itself, the per-frame selection and the frame position are reset, so
        // that nothing derived from the previous run's detections is carried over.
        detections.m_features.clear();
        detections.m_frame_features.clear();
        detections.m_selected_frame = -1;
        detections.m_frame_index = 0;
        // These lie on or within a few pixels of objects 0, 3 and 6; the other objects get no
        // detection of their own.
        for (const cv::Rect& b : {cv::Rect(31, 31, 16, 16), cv::Rect(121, 101, 16, 16), cv::Rect(186, 20, 18, 14)})
            add_detection(b, 0.95f);
        // A lower-scored detection on plain background, touching none of the seven objects.
        add_detection({80, 120, 16, 16}, 0.5f);
    }

    // Runs one case from scratch and returns its digest. Detections, clock and colour_model_halves
    // outlive a single run, so they are set again before the tracker is built; otherwise the
    // result would depend on which case ran before.
    uint64_t run(const Case& c, int threads) {
        reset_detections();
        platform::install_fixed_ticks({424242});
        colour_model_halves = c.halves;
        // The passes get the threads asked for even on a busy machine, so
        // that every thread count runs its parallel passes.
        const testing_support::scoped_threads in_force(threads);
        std::vector<cv::Rect> boxes;
        const cv::Mat index = reference_scene(boxes);
        std::unique_ptr<tracker_prototype_vexo> f = c.make();
        init_prototype(*f, index, 12, 60, c.iterations);
        f->m_global->noise[0] = 1.5f;
        f->m_global->noise[1] = 1.2f;
        f->m_global->noise[2] = 0.02f;
        f->m_parameters[0] = 0.5;
        c.configure(*f);
        // Added in scene order once the configuration is complete, so that the targets are created
        // under the settings of the case.
        for (const cv::Rect& b : boxes) add_target(*f, b);
        Digest d;
        platform::ConsoleCapture quiet;
        for (int step = 0; step < 4; ++step) {
            f->process_samples(0, -1);
            // The digest accumulates over all four steps, so a deviation in an early step still
            // shows even if later steps end in the same state.
            digest_state(d, *f);
        }
        f->m_global->detections = nullptr;
        return d.value();
    }
};

// Returns a factory rather than an object, because each case is run once per thread count and each
// run needs a tracker with no history.
template <class P>
std::function<std::unique_ptr<tracker_prototype_vexo>()> make() {
    return [] { return std::unique_ptr<tracker_prototype_vexo>(new P()); };
}

TEST_F(StepReference, EveryTrackerOnTheCommonPrototypeMatchesItsRecordedSteps) {
    auto none = [](tracker_prototype_vexo&) {};
    const Case cases[] = {
        {"VEX-PF mixture", 0, make<tracker_prototype_vex_jpf>(), 400,
         [](tracker_prototype_vexo& f) {
             f.set_algorithm_type(1);
             f.m_potential.type = 1;
             f.m_potential.sharpness = 4.0;
             f.m_adaptive_sharpness = 0;
         },
         0xd5532a2c4400591dull},
        {"VEX-PF with association and both halves", 1, make<tracker_prototype_vex_jpf>(), 300,
         [this](tracker_prototype_vexo& f) {
             f.set_algorithm_type(5);
             f.m_potential.type = 1;
             f.m_potential.sharpness = 16.0;
             f.m_global->detections = &detections;
         },
         0x7dba25303fc02e81ull},
        {"VEX-PF detection likelihood", 0, make<tracker_prototype_vex_jpf>(), 200,
         [this](tracker_prototype_vexo& f) {
             f.set_algorithm_type(1);
             f.likelihood_type = 1;
             f.m_global->detections = &detections;
         },
         0x6a39406ac8ec6261ull},
        {"VEX-PF overlap term, covered share", 1, make<tracker_prototype_vex_jpf>(), 300,
         [](tracker_prototype_vexo& f) {
             f.set_algorithm_type(2);
             f.m_potential.type = 2;
             f.m_potential.sharpness = 8.0;
             f.m_adaptive_sharpness = 0;
         },
         0xbebee28250022c65ull},
        {"VEX-PF credit alone, mean share", 0, make<tracker_prototype_vex_jpf>(), 250,
         [](tracker_prototype_vexo& f) {
             f.set_algorithm_type(0);
             f.m_potential.type = 99;
             f.m_potential.sharpness = 12.0;
             f.m_adaptive_sharpness = 0;
         },
         0xe886faad83ccc11eull},
        {"VEX-PF product", 0, make<tracker_prototype_vex_jpf>(), 350,
         [](tracker_prototype_vexo& f) { f.set_algorithm_type(3); }, 0xab27011911e7ae3bull},
        {"VEXO product", 0, make<tracker_prototype_vexo>(), 300,
         [](tracker_prototype_vexo& f) { f.set_algorithm_type(3); }, 0xc9a0e7380a1d0c52ull},
        {"VEXO adaptive type 2", 1, make<tracker_prototype_vexo>(), 300,
         [](tracker_prototype_vexo& f) { f.set_algorithm_type(2); }, 0xd11038e5d4febc53ull},
        {"VEXO one-sided neighbour lists, type 2", 0, make<tracker_prototype_vexo>(), 300,
         [](tracker_prototype_vexo& f) {
             f.set_algorithm_type(2);
             // This row and the next switch m_symmetric_neighbours to 0 and 1 explicitly, so both
             // settings are exercised.
             f.m_symmetric_neighbours = 0;
             f.m_potential.type = 1;
             f.m_potential.sharpness = 6.0;
         },
         0x557455e2611ccab9ull},
        {"VEX-PF two-sided neighbour lists", 1, make<tracker_prototype_vex_jpf>(), 300,
         [](tracker_prototype_vexo& f) {
             f.set_algorithm_type(1);
             f.m_symmetric_neighbours = 1;
         },
         0x899dafc54f563aa3ull},
        {"VEXO mixture random walk", 0, make<tracker_prototype_vexo>(), 300,
         [](tracker_prototype_vexo& f) {
             f.set_algorithm_type(1);
             f.random_walk = 1;
         },
         0x402baa53ec130763ull},
        {"MIPF", 1, make<tracker_prototype_vexo>(), 0, none, 0x8c0fc8d07135fb49ull},
        {"MIPF without scale noise", 0, make<tracker_prototype_vexo>(), 0,
         [](tracker_prototype_vexo& f) { f.m_global->noise[2] = 0.f; }, 0x1b2ab66c55165204ull},
        {"MFMC", 0, make<tracker_prototype_mfmc>(), 0,
         [](tracker_prototype_vexo& f) { static_cast<tracker_prototype_mfmc&>(f).mean_field_iterations = 3; },
         0xdc2e2ba0b41ce5ccull},
        {"MFMC adaptive with association", 1, make<tracker_prototype_mfmc>(), 0,
         [this](tracker_prototype_vexo& f) {
             // The cast relies on this row's factory building a tracker_prototype_mfmc; change the
             // two together.
             static_cast<tracker_prototype_mfmc&>(f).mfmc_adaptive_alpha = 1;
             f.m_use_pre_observation = 1;
             f.m_global->detections = &detections;
         },
         0xedf93f99588f06eaull},
        {"DMOT", 0, make<tracker_prototype_dmot>(), 0,
         [](tracker_prototype_vexo& f) { static_cast<tracker_prototype_dmot&>(f).dmot_iterations = 4; },
         0x3c3c72c217311db9ull},
    };
    for (const Case& c : cases) {
        // The same expected value serves all three thread counts, so splitting the work
        // differently must not change even the last bit of a result.
        for (int threads : {1, 2, 4}) {
            const uint64_t got = run(c, threads);
            // A mismatch does not stop the loop, so one run reports all the deviating cases. The
            // obtained digest is printed in hexadecimal, the form used in the table.
            EXPECT_EQ(got, c.expected) << c.name << " at " << threads << " threads: 0x" << std::hex << got;
        }
    }
}

}  // namespace
