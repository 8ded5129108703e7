// MRF-PF and MCMC modules: names and particle notes, the single-precision
// box of a mouse pick, the MCMC estimate over the recorded chain count, and
// their places in the tracker orders of the roles.
#include <gtest/gtest.h>

#include <string>

#include "engine/mip_color_filter.h"
#include "engine/mip_jpf_tracker.h"
#include "engine/mip_mcmc_tracker.h"
#include "engine/mip_mipf_tracker.h"
#include "engine/mip_vexo_tracker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/engine/test_chain_fakes.h"
#include "tests/engine/tracker_module_rig.h"

using chain_test::FakeApp;

namespace {

class JointModules : public ::testing::Test {
protected:
    void SetUp() override {
        platform::install_fixed_ticks({5000});
        mcmc_first_call = 0;
    }
    void TearDown() override { platform::reset_clock(); }
};

// Engine with a colour filter and one joint tracker module on the two-box
// frame.
template <class Module>
struct Rig : chain_test::TrackerRig<Module> {
    explicit Rig(int particles) : chain_test::TrackerRig<Module>(chain_test::two_box_frame(), particles) {}
};

TEST_F(JointModules, NamesAndOneParticleNotePerModule) {
    auto check = [](auto& rig, const std::string& name, const std::string& note) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rig.module.m_name, name);
        EXPECT_EQ(rig.module.m_show_mode, 1);
        EXPECT_EQ(rig.module.m_is_tracker, 1);
        platform::ConsoleCapture console;
        rig.app.do_src_change();
        rig.app.do_src_change();
        EXPECT_EQ(console.text(), note);
        EXPECT_EQ(rig.module.m_tracker.initialised, 1);
        EXPECT_EQ(rig.module.m_tracker.m_prototype.m_joint_sample_count, 30);
        EXPECT_EQ(rig.module.object_count(), 0);
    };
    Rig<mip_jpf_tracker> mrf(30);
    check(mrf, "MRF-PF", "number of paricle in JPF tracker is 30\n");
    Rig<mip_mcmc_tracker> mcmc(30);
    check(mcmc, "MCMC", "number of paricle in MCMC tracker is 30\n");
    EXPECT_EQ(mcmc.module.m_tracker.global()->noise[4], 0.5f);
}

TEST_F(JointModules, PickComputesTheBoxInSinglePrecision) {
    // Estimate centre 19.75, base width 15, scale 1.1f: in single precision
    // the left edge is 19.75 - 8.25 = 11.5, which rounds to 12; in double
    // precision 11.4999998 rounds to 11. Width 16.5 (single) rounds to 16.
    auto check = [](auto& rig) {
        rig.start();
        ASSERT_EQ(rig.add(cv::Rect(30, 30, 20, 20)), 1);
        auto* r = rig.module.m_tracker.targets()[0];
        r->estimate.x = 19.75f;
        r->estimate.y = 50.f;
        r->estimate.sx = r->estimate.sy = 1.1f;
        r->base_width = 15.f;
        r->base_height = 10.f;
        cv::Mat image(120, 160, CV_8UC3, cv::Scalar(1, 2, 3));
        EXPECT_EQ(rig.module.pick_object(&image, 11, 50), -1);
        EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
        EXPECT_EQ(rig.module.pick_object(&image, 12, 50), r->id);
        EXPECT_EQ(rig.module.pick_object(&image, 28, 50), r->id);  // 12 + 16, right edge included
        EXPECT_EQ(rig.module.pick_object(&image, 29, 50), -1);
        EXPECT_EQ(rig.module.pick_object(&image, 20, 50), r->id);
        EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(100, 100, 100));
    };
    Rig<mip_jpf_tracker> mrf(20);
    check(mrf);
    Rig<mip_mcmc_tracker> mcmc(20);
    check(mcmc);
}

TEST_F(JointModules, McmcEstimatesOverTheRecordedChainCount) {
    Rig<mip_mcmc_tracker> rig(40);
    rig.start();
    ASSERT_EQ(rig.add(cv::Rect(30, 30, 20, 20)), 1);
    ASSERT_EQ(rig.add(cv::Rect(100, 60, 20, 20)), 1);
    auto& proto = rig.module.m_tracker.m_prototype;
    rig.module.m_tracker.global()->noise[0] = rig.module.m_tracker.global()->noise[1] = 2.f;
    rig.step();
    ASSERT_EQ(proto.m_recorded_sample_count, 10);
    EXPECT_EQ(proto.m_joint_sample_count, 40);  // put back after the estimation
    for (int t = 0; t < 2; ++t) {
        double x = 0;
        for (int d = 0; d < 10; ++d) x += proto.m_sample_index[d][t].x;
        const auto& r = *rig.module.m_tracker.targets()[std::size_t(t)];
        EXPECT_EQ(r.estimate_weight_sum, 10.0);
        EXPECT_NEAR(r.estimate.x, x / 10, 1e-4);
    }
    // The drawing pass called the engine's hook for this module.
    ASSERT_FALSE(rig.app.events.empty());
    EXPECT_EQ(rig.app.events.back().module, &rig.module);
}

TEST_F(JointModules, RolesListTheJointModulesInTheirPlaces) {
    FakeApp app;
    app.use_fake_trackers = false;
    mip_vexo_tracker vexo;
    mip_mipf_tracker mipf;
    mip_jpf_tracker mrf;
    mip_mcmc_tracker mcmc;
    app.m_vexo = &vexo;
    app.m_mipf = &mipf;
    app.m_mrf_pf = &mrf;
    app.m_mcmc = &mcmc;
    auto names = [&](mip_roles::tracker_order order) {
        std::string out;
        for (mip_tracker_module* m : app.mip_roles::tracker_modules(order)) out += m->m_name + " ";
        return out;
    };
    EXPECT_EQ(names(mip_roles::tracker_order::offer), "VEXO MIPF MRF-PF MCMC ");
    EXPECT_EQ(names(mip_roles::tracker_order::handoff), "VEXO MRF-PF MIPF MCMC ");
}

}  // namespace
