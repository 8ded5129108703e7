// The MFMC and DMOT tracker modules: name and particle note, one
// initialisation per module, a few timed frames that keep both targets, the
// drawing pass without an overlay, picking, and no particle-plot data.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/mip_color_filter.h"
#include "engine/mip_dmot_tracker.h"
#include "engine/mip_mfmc_tracker.h"
#include "engine/mip_vex_jpf_tracker.h"
#include "engine/mip_vexo_tracker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/engine/test_chain_fakes.h"
#include "tests/engine/tracker_module_rig.h"

using chain_test::FakeApp;

namespace {

class MfmcDmotModules : public ::testing::Test {
protected:
    void SetUp() override {
        platform::install_fixed_ticks({777});
        // These two flags live outside the fixture, so TearDown sets them back to 1 for whatever
        // test runs next in the same process.
        mfmc_parameters_pending = dmot_parameters_pending = 0;
    }
    void TearDown() override {
        mfmc_parameters_pending = dmot_parameters_pending = 1;
        platform::reset_clock();
    }
};

// Takes one tracker module from its first source change to picking, on a rig of its own. A failed
// ASSERT returns from this function only, so the caller still goes on to the next module.
template <class Module>
void check_module(const std::string& name) {
    SCOPED_TRACE(name);
    chain_test::TrackerRig<Module> rig(chain_test::two_box_frame(), 30);
    FakeApp& app = rig.app;
    Module& module = rig.module;

    EXPECT_EQ(module.m_name, name);
    EXPECT_EQ(module.m_is_tracker, 1);
    EXPECT_EQ(module.m_timed, 1);
    {
        platform::ConsoleCapture console;
        app.do_src_change();
        app.do_src_change();
        // Two source changes but one note: the second must not print again.
        EXPECT_EQ(console.text(), "number of paricle in " + name + " tracker is 30\n");
    }
    EXPECT_EQ(module.m_tracker.initialised, 1);
    EXPECT_EQ(module.m_tracker.m_prototype.m_max_sample_size, 30 * 36);
    EXPECT_EQ(module.object_count(), 0);

    rig.colour.image_processing();
    ASSERT_EQ(rig.add(cv::Rect(30, 30, 20, 20)), 1);
    ASSERT_EQ(rig.add(cv::Rect(100, 60, 20, 20)), 1);
    for (int k = 0; k < 5; ++k) rig.step();
    EXPECT_EQ(module.object_count(), 2);
    ASSERT_NE(module.m_dst, nullptr);
    const int second = module.m_tracker.targets()[1]->id;
    // The second target started on columns 100 to 119 and rows 60 to 79, so (110, 70) is its
    // centre and leaves about ten pixels for drift over the five steps.
    EXPECT_EQ(module.pick_object(module.m_dst, 110, 70), second);
    EXPECT_EQ(module.pick_object(module.m_dst, 5, 110), -1);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The id belongs to a target the tracker holds, so an empty file means the module writes no
    // plot data, not that the target was missing.
    module.write_particle_plot_data(file, second);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

TEST_F(MfmcDmotModules, NoteInitialisationStepsPickingAndNoPlotData) {
    check_module<mip_mfmc_tracker>("MFMC");
    check_module<mip_dmot_tracker>("DMOT");
}

TEST_F(MfmcDmotModules, RolesListMfmcThenDmotBetweenMcmcAndVexPf) {
    FakeApp app;
    app.use_fake_trackers = false;
    mip_vexo_tracker vexo;
    mip_mfmc_tracker mfmc;
    mip_dmot_tracker dmot;
    mip_vex_jpf_tracker vex_pf;
    app.m_vexo = &vexo;
    app.m_mfmc = &mfmc;
    app.m_dmot = &dmot;
    app.m_vex_pf = &vex_pf;
    // Just the four roles set above may appear, in the same order for both uses; a role left unset
    // adds no entry.
    const std::vector<mip_tracker_module*> expected = {&vexo, &mfmc, &dmot, &vex_pf};
    EXPECT_EQ(app.tracker_modules(mip_roles::tracker_order::offer), expected);
    EXPECT_EQ(app.tracker_modules(mip_roles::tracker_order::handoff), expected);
}

}  // namespace
