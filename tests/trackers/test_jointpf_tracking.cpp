// MRF-PF and MCMC following drawn objects: three four-coloured boxes moving
// over a textured colour-index image, two of them passing close to each
// other without touching; the estimates stay within a few pixels, and a run gives the same
// samples whatever the thread count.
#include <gtest/gtest.h>

#include <cmath>

#include "joint_test_support.h"
#include "tests/support/scoped_threads.h"
#include "tracker_test_support.h"

namespace {

using namespace joint_test;

// Top-left corner at frame 0 and a constant step: at frame f the box sits at (x + vx * f, y + vy *
// f), rounded to whole pixels. colour is the lowest of four indices, colour to colour + 6 in steps
// of 2.
struct Mover {
    double x, y, vx, vy;  // top-left corner, pixels per frame
    int colour;
};

class JointTracking : public tracker_test::FixedClock {
protected:
    // The second and third boxes share columns around frame 37 or 38, both near x 130, but cover
    // rows 120..133 and 137..150, so three rows stay free between them. Their colours run 20..26,
    // 28..34 and 36..42: no index is shared, and all stay below the 45 colours given to
    // init_joint.
    Mover movers[3] = {{40, 40, 1.0, 0.5, 20}, {100, 120, 0.8, 0.0, 28}, {160, 137, -0.8, 0.0, 36}};
    static constexpr int kSize = 14;
    testing_support::scoped_threads threads_{2};

    void SetUp() override {
        FixedClock::SetUp();
        colour_model_halves = 0;
    }

    cv::Mat draw(int frame) const {
        cv::Mat index(180, 240, CV_8UC1);
        // A fixed seed gives each frame the same texture, so only the boxes move. The upper bound
        // of uniform is exclusive: the background uses 0..19, just under the lowest box colour.
        cv::RNG rng(99);
        for (int y = 0; y < index.rows; y += 6)
            for (int x = 0; x < index.cols; x += 6)
                index(cv::Rect(x, y, 6, 6) & cv::Rect(0, 0, 240, 180)).setTo(cv::Scalar(rng.uniform(0, 20)));
        for (const Mover& m : movers) {
            const int x = int(std::lrint(m.x + m.vx * frame)), y = int(std::lrint(m.y + m.vy * frame));
            index(cv::Rect(x, y, 7, 7)).setTo(cv::Scalar(m.colour));
            index(cv::Rect(x + 7, y, 7, 7)).setTo(cv::Scalar(m.colour + 2));
            index(cv::Rect(x, y + 7, 7, 7)).setTo(cv::Scalar(m.colour + 4));
            index(cv::Rect(x + 7, y + 7, 7, 7)).setTo(cv::Scalar(m.colour + 6));
        }
        return index;
    }
    // Rounds exactly as draw does, so the error is measured against the drawn pixels: the first
    // box at frame 1 has y 40.5, drawn at 40, centre 47.
    cv::Point2d centre(int k, int frame) const {
        const Mover& m = movers[k];
        return {std::lrint(m.x + m.vx * frame) + kSize / 2.0, std::lrint(m.y + m.vy * frame) + kSize / 2.0};
    }

    template <class Proto>
    void start(Proto& proto, int p, float sigma = 1.f) {
        const cv::Mat first = draw(0);
        init_joint(proto, first, 45, p);
        proto.m_global->noise[0] = proto.m_global->noise[1] = sigma;
        proto.m_global->noise[4] = proto.m_global->noise[5] = 0.5f;
        proto.m_potential.type = 1;
        proto.m_potential.sharpness = 4.0;
        for (int k = 0; k < 3; ++k) {
            const cv::Point2d c = centre(k, 0);
            ASSERT_NE(add_joint_target(proto, cv::Rect(int(c.x) - 7, int(c.y) - 7, kSize, kSize)), nullptr);
        }
    }

    // Largest distance over the frames between an object's centre and its
    // target's mean over the first `used` joint samples (weighted or plain).
    template <class Proto>
    double track(Proto& proto, int frames, int used, bool weighted) {
        double worst = 0.0;
        for (int f = 1; f <= frames; ++f) {
            // The new frame must be in place before the step, since the estimate is compared with
            // the centre of this same frame.
            proto.m_global->image = draw(f);
            proto.process_samples(0, -1);
            for (int k = 0; k < 3; ++k) {
                double sw = 0, x = 0, y = 0;
                for (int d = 0; d < used; ++d) {
                    // An index entry points at the first sub-particle of a joint sample; target k
                    // lies k places further.
                    const auto& s = proto.m_sample_index[d][k];
                    const double w = weighted ? s.weight : 1.0;
                    sw += w;
                    x += w * s.x;
                    y += w * s.y;
                }
                const cv::Point2d c = centre(k, f);
                worst = std::max(worst, std::hypot(x / sw - c.x, y / sw - c.y));
            }
        }
        return worst;
    }
};

TEST_F(JointTracking, MrfPfFollowsEveryObject) {
    tracker_prototype_jpf proto;
    start(proto, 150);
    EXPECT_LT(track(proto, 60, 150, true), 4.5);
}

TEST_F(JointTracking, McmcFollowsEveryObject) {
    tracker_prototype_mcmc proto;
    start(proto, 150);
    // Plain mean: chain states already gather where the posterior is high, so weighting them would
    // count it twice.
    EXPECT_LT(track(proto, 60, 10, false), 4.5);
}

TEST_F(JointTracking, SamplesDoNotDependOnTheThreadCount) {
    // The thread count is set before start, so setup runs under it too. The returned distance is
    // dropped; track only advances ten frames.
    auto run = [&](auto& proto, int threads) {
        const testing_support::scoped_threads in_force(threads);
        start(proto, 60);
        track(proto, 10, 1, true);
    };
    auto same = [](auto& a, auto& b) {
        // 60 joint samples of 3 targets. Equality is exact because a changed order of draws or
        // sums may show only in the last bits.
        for (int i = 0; i < 180; ++i) {
            const auto &p = a.m_sample_buf[i], &q = b.m_sample_buf[i];
            ASSERT_EQ(p.x, q.x);
            ASSERT_EQ(p.y, q.y);
            ASSERT_EQ(p.sx, q.sx);
            ASSERT_EQ(p.likelihood, q.likelihood);
            ASSERT_EQ(p.weight, q.weight);
            ASSERT_EQ(p.tag, q.tag);
        }
    };
    tracker_prototype_jpf mrf_1, mrf_n;
    run(mrf_1, 1);
    run(mrf_n, 3);
    same(mrf_1, mrf_n);
    tracker_prototype_mcmc mcmc_1, mcmc_n;
    run(mcmc_1, 1);
    run(mcmc_n, 3);
    same(mcmc_1, mcmc_n);
}

}  // namespace
