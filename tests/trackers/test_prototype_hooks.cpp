// Classes derived from the prototypes of the VEXO family (VEXO, MIPF, VEX-PF,
// MFMC, DMOT) that replace one of the per-target hooks: the step calls the
// replacement once per target and its values reach the particles, whatever
// prototype lies beneath.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tracker_test_support.h"

namespace {

using namespace tracker_test;

enum class hook { noise, transition, observation };

const char* hook_name(hook h) {
    return h == hook::noise ? "on_generate_random_all" : h == hook::transition ? "on_transition" : "on_observation";
}

// Values the replacements write: noise deviates (x, y; none for the scale),
// the place every particle of target j is put, and the likelihood of
// particle i of n (the n values sum to 1, so that the normalisation of MFMC
// keeps them).
constexpr float kNoiseX = 7.f, kNoiseY = -3.f;
constexpr float kPlacedX = 61.5f, kPlacedY = 47.25f;
float replaced_likelihood(int i, int n) { return static_cast<float>(2.0 * (i + 1) / (double(n) * (n + 1))); }

template <class Proto>
struct replaces_noise : Proto {
    int calls = 0;
    int on_generate_random_all(int n) override {
        ++calls;
        for (int k = 0; k < 4; ++k)
            if (float* b = this->random_float(k))
                for (int i = 0; i < n; ++i) b[i] = k == 0 ? kNoiseX : k == 1 ? kNoiseY : 0.f;
        return 1;
    }
};

template <class Proto>
struct replaces_transition : Proto {
    int calls = 0;
    void on_transition(int n) override {
        ++calls;
        record* r = this->m_current_record;
        if (!r) return;
        const float offset = 10.f * static_cast<float>(r->id);
        for (int i = 0; i < n; ++i) {
            particle& p = this->m_current_sample[i];
            p.x = kPlacedX + offset;
            p.y = kPlacedY;
            p.vx = p.vy = 0.f;
            this->particle_box(p, r->base_width, r->base_height, 0, 0, 240, 180);
        }
        r->particles_in_image = n;
    }
};

template <class Proto>
struct replaces_observation : Proto {
    int calls = 0;
    void on_observation(int n) override {
        ++calls;
        for (int i = 0; i < n; ++i)
            this->m_current_sample[i].likelihood = this->m_current_sample[i].weight = replaced_likelihood(i, n);
    }
};

// One replacing class of a prototype, behind the prototype's common base,
// with its call count.
struct replacing {
    std::unique_ptr<tracker_prototype_vexo> proto;
    int* calls;
};

template <class Proto>
replacing make_replacing(hook h) {
    switch (h) {
        case hook::noise: {
            auto* p = new replaces_noise<Proto>();
            return {std::unique_ptr<tracker_prototype_vexo>(p), &p->calls};
        }
        case hook::transition: {
            auto* p = new replaces_transition<Proto>();
            return {std::unique_ptr<tracker_prototype_vexo>(p), &p->calls};
        }
        default: {
            auto* p = new replaces_observation<Proto>();
            return {std::unique_ptr<tracker_prototype_vexo>(p), &p->calls};
        }
    }
}

struct prototype_case {
    const char* name;
    std::function<replacing(hook)> make;
    int iterations;  // interaction iterations (0: none)
};

const prototype_case kPrototypes[] = {
    {"VEXO", make_replacing<tracker_prototype_vexo>, 200},      {"MIPF", make_replacing<tracker_prototype_vexo>, 0},
    {"VEX-PF", make_replacing<tracker_prototype_vex_jpf>, 200}, {"MFMC", make_replacing<tracker_prototype_mfmc>, 0},
    {"DMOT", make_replacing<tracker_prototype_dmot>, 0},
};

constexpr int kParticles = 16;

// Three targets on a 240 x 180 scene of two colours, two of them overlapping
// so that MFMC and DMOT correct their weights; afterwards every particle of
// target j sits, still, at (40 + 50 j, 60) with weight 1.
void set_up(tracker_prototype_vexo& f, int iterations) {
    const cv::Mat index = index_image(240, 180, 0, {{cv::Rect(30, 50, 20, 20), 3}, {cv::Rect(150, 50, 20, 20), 4}});
    init_prototype(f, index, 6, kParticles, iterations);
    f.m_global->noise[2] = 0.02f;  // scale noise as well
    const cv::Rect boxes[] = {{30, 50, 20, 20}, {40, 50, 20, 20}, {150, 50, 20, 20}};
    for (const cv::Rect& b : boxes) ASSERT_NE(add_target(f, b), nullptr);
    for (std::size_t j = 0; j < f.m_target_records.size(); ++j) {
        record* r = f.m_target_records[j];
        for (int i = 0; i < r->particle_count; ++i) {
            particle& p = f.m_sample_buf[r->start_index + i];
            p.x = 40.f + 50.f * static_cast<float>(j);
            p.y = 60.f;
            p.vx = p.vy = 0.f;
            p.sx = p.sy = 1.f;
            p.weight = 1.f;
        }
    }
}

// The once-per-run parameter lines of MFMC and DMOT stay off.
class PrototypeHooks : public FixedClock {
protected:
    void SetUp() override {
        FixedClock::SetUp();
        mfmc_parameters_pending = dmot_parameters_pending = 0;
    }
    void TearDown() override {
        mfmc_parameters_pending = dmot_parameters_pending = 1;
        FixedClock::TearDown();
    }
};

TEST_F(PrototypeHooks, EveryReplacedHookReachesTheStepsResults) {
    for (const prototype_case& c : kPrototypes) {
        for (hook h : {hook::noise, hook::transition, hook::observation}) {
            const std::string what = std::string(c.name) + ", " + hook_name(h);
            replacing made = c.make(h);
            tracker_prototype_vexo& f = *made.proto;
            set_up(f, c.iterations);
            *made.calls = 0;
            ASSERT_EQ(f.process_samples(0, -1), 1) << what;
            const int targets = static_cast<int>(f.m_target_records.size());
            EXPECT_EQ(*made.calls, targets) << what << ": one call per target";
            for (int j = 0; j < targets; ++j) {
                const record* r = f.m_target_records[static_cast<std::size_t>(j)];
                const particle* p = f.m_sample_buf + r->start_index;
                int wrong = 0;
                for (int i = 0; i < r->particle_count; ++i) {
                    switch (h) {
                        case hook::noise:
                            // Constant velocity from rest: moved by the deviates alone.
                            wrong += p[i].x != 40.f + 50.f * static_cast<float>(j) + kNoiseX ||
                                     p[i].y != 60.f + kNoiseY || p[i].sx != 1.f || p[i].sy != 1.f;
                            break;
                        case hook::transition:
                            wrong += p[i].x != kPlacedX + 10.f * static_cast<float>(r->id) || p[i].y != kPlacedY;
                            break;
                        case hook::observation:
                            wrong += std::abs(p[i].likelihood - replaced_likelihood(i, r->particle_count)) > 1e-6f;
                            break;
                    }
                }
                EXPECT_EQ(wrong, 0) << what << ": target " << j << " has particles without the hook's values";
            }
        }
    }
}

// A class derived from a prototype that replaces nothing.
template <class Proto>
struct plain_derived : Proto {};

template <class Proto>
std::unique_ptr<tracker_prototype_vexo> make() {
    return std::unique_ptr<tracker_prototype_vexo>(new Proto());
}

// The prototypes themselves take the batched passes; a class derived from
// one, replacing nothing, has its step call the hooks one target at a time,
// and leaves exactly the same particles, index and random streams.
TEST_F(PrototypeHooks, ADerivedClassStepsThroughTheHooksToTheSameResults) {
    struct Case {
        const char* name;
        std::unique_ptr<tracker_prototype_vexo> (*prototype)();
        std::unique_ptr<tracker_prototype_vexo> (*derived)();
        int iterations;
    } cases[] = {
        {"VEXO", make<tracker_prototype_vexo>, make<plain_derived<tracker_prototype_vexo>>, 200},
        {"MIPF", make<tracker_prototype_vexo>, make<plain_derived<tracker_prototype_vexo>>, 0},
        {"VEX-PF", make<tracker_prototype_vex_jpf>, make<plain_derived<tracker_prototype_vex_jpf>>, 200},
        {"MFMC", make<tracker_prototype_mfmc>, make<plain_derived<tracker_prototype_mfmc>>, 0},
        {"DMOT", make<tracker_prototype_dmot>, make<plain_derived<tracker_prototype_dmot>>, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<tracker_prototype_vexo> a = c.prototype(), b = c.derived();
        set_up(*a, c.iterations);
        set_up(*b, c.iterations);
        EXPECT_TRUE(a->batches_step()) << c.name;
        EXPECT_FALSE(b->batches_step()) << c.name;
        for (int step = 0; step < 3; ++step) {
            ASSERT_EQ(a->process_samples(0, -1), 1);
            ASSERT_EQ(b->process_samples(0, -1), 1);
        }
        const int total = a->m_target_records.back()->start_index + a->m_target_records.back()->particle_count;
        int differing = 0;
        for (int i = 0; i < total; ++i) {
            const particle &p = a->m_sample_buf[i], &q = b->m_sample_buf[i];
            differing += p.x != q.x || p.y != q.y || p.vx != q.vx || p.vy != q.vy || p.sx != q.sx || p.sy != q.sy ||
                         p.likelihood != q.likelihood || p.weight != q.weight ||
                         p.interaction_sum != q.interaction_sum || p.box != q.box ||
                         a->m_sample_index[i] - a->m_sample_buf != b->m_sample_index[i] - b->m_sample_buf;
        }
        EXPECT_EQ(differing, 0) << c.name << ": particles differ after three steps";
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(a->m_random.m_state[k].value, b->m_random.m_state[k].value) << c.name << ", stream " << k;
    }
}

}  // namespace
