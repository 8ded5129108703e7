// End to end: a rendered synthetic scene, its colour-index image from the
// quantiser, and the VEX-PF and VEXO prototypes following every object.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "analysis/CvHueSatQuantizer.h"
#include "scenes/CvImageGenerator.h"
#include "tests/support/scoped_threads.h"
#include "tracker_test_support.h"

namespace {

using namespace tracker_test;

struct SceneObject {
    cv::Point2d start, velocity;
    cv::Scalar quadrants[4];  // top-left, top-right, bottom-left, bottom-right (BGR)
};

// Four 15 x 15 objects of two colours each drifting over a grey background;
// two of them pass close to each other.
class SceneTracking : public FixedClock {
protected:
    CvImageGenerator generator;
    std::vector<cv::Mat> sprites;
    CvHueSatQuantizer quantiser;
    cv::Mat index;
    testing_support::scoped_threads threads_{2};  // the machines running the tests are shared

    void SetUp() override {
        FixedClock::SetUp();
        colour_model_halves = 0;
        ASSERT_EQ(generator.init_background(640, 480, ""), 1);
        generator.background_colour = cv::Scalar(128, 128, 128);
        const SceneObject objects[] = {
            {{100, 100}, {1.5, 0.5}, {{0, 0, 255}, {0, 255, 255}, {0, 255, 255}, {0, 0, 255}}},
            {{400, 300}, {-1.0, 0.8}, {{255, 0, 0}, {0, 255, 0}, {0, 255, 0}, {255, 0, 0}}},
            {{200, 250}, {1.2, 0.0}, {{255, 0, 255}, {0, 128, 255}, {0, 128, 255}, {255, 0, 255}}},
            {{350, 262}, {-0.8, 0.0}, {{255, 255, 0}, {0, 0, 160}, {0, 0, 160}, {255, 255, 0}}},
        };
        sprites.reserve(4);
        for (const SceneObject& o : objects) {
            cv::Mat sprite(15, 15, CV_8UC3);
            sprite(cv::Rect(0, 0, 8, 8)).setTo(o.quadrants[0]);
            sprite(cv::Rect(8, 0, 7, 8)).setTo(o.quadrants[1]);
            sprite(cv::Rect(0, 8, 8, 7)).setTo(o.quadrants[2]);
            sprite(cv::Rect(8, 8, 7, 7)).setTo(o.quadrants[3]);
            sprites.push_back(sprite);
            const int id = generator.add_object(15, 15, shape_filled_rectangle);
            CvImageGenerator_MotionObject* m = generator.get_object(id);
            m->set_sprite(&sprites.back());
            m->state.mode = motion_drift;
            m->state.x = o.start.x;
            m->state.y = o.start.y;
            m->state.vx = o.velocity.x;
            m->state.vy = o.velocity.y;
            m->step = 0.3f;
        }
        quantiser.set_bins(45, 1);
        render();
    }
    void render() {
        generator.next_frame();
        if (index.empty()) index.create(generator.frame.size(), CV_8UC1);
        ASSERT_EQ(quantiser.quantize(generator.frame, nullptr, index), 1);
    }

    // Sets the prototype up as the driver does for a synthetic scene: one
    // target per object, its box shrunk by 2 pixels on each side.
    void start(tracker_prototype_vexo& proto, int p, int iterations) {
        init_prototype(proto, index, quantiser.bin_count(), p, iterations);
        proto.m_global->noise[0] = proto.m_global->noise[1] = 2.f;
        proto.m_potential.type = 1;
        proto.m_potential.sharpness = 4.0;
        proto.m_parameters[0] = 0.5;
        proto.set_algorithm_type(1);
        for (const auto& o : generator.targets) {
            cv::Rect box = o->get_rect();
            box = cv::Rect(box.x + 2, box.y + 2, box.width - 4, box.height - 4);
            ASSERT_NE(add_target(proto, box), nullptr);
        }
    }

    // Largest distance, over 100 frames and all objects, between an object's
    // centre and its target's weighted mean particle centre.
    double track(tracker_prototype_vexo& proto) {
        double worst = 0.0;
        for (int frame = 0; frame < 100; ++frame) {
            render();
            proto.m_global->image = index;
            proto.process_samples(0, -1);
            for (std::size_t k = 0; k < generator.targets.size(); ++k) {
                record* r = proto.m_target_records[k];
                double sw = 0, x = 0, y = 0;
                for (int i = 0; i < r->particle_count; ++i) {
                    const particle& p = particles(proto, r)[i];
                    sw += p.weight;
                    x += p.weight * p.x;
                    y += p.weight * p.y;
                }
                const auto& s = generator.targets[k]->state;
                worst = std::max(worst, std::hypot(x / sw - s.x, y / sw - s.y));
            }
        }
        return worst;
    }
};

TEST_F(SceneTracking, VexPfKeepsEveryTarget) {
    tracker_prototype_vex_jpf proto;
    start(proto, 150, 1000);
    EXPECT_LT(track(proto), 3.0);
}

TEST_F(SceneTracking, VexoKeepsEveryTarget) {
    tracker_prototype_vexo proto;
    start(proto, 150, 500);
    EXPECT_LT(track(proto), 3.0);
}

}  // namespace
