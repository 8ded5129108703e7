// The team size of the tracker steps follows how promptly the team's threads
// start: late starts in two of the last four regions halve the allowance, a
// single late start is forgiven, calm time raises the allowance again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pf_core/team_pacer.h"

namespace {

// One region of `team` threads; thread `late` (if any) starts 3 ms after the
// region opened, as on a busy machine.
void region(int team, int late = -1) {
    team_pacer::begin(team);
    for (int t = 0; t < team; ++t) {
        if (t == late) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        team_pacer::arrive(t);
    }
    team_pacer::end();
}

TEST(TeamPacer, RepeatedLateStartsHalveTheTeamAndPromptOnesKeepIt) {
    team_pacer::reset();
    EXPECT_EQ(team_pacer::size(8), 8) << "no limit before any late start";

    // Every thread starts at once: nothing changes.
    region(8);
    EXPECT_EQ(team_pacer::allowance(), 0);
    EXPECT_EQ(team_pacer::size(8), 8);

    // One late start is a hiccup; four prompt regions later it is forgotten.
    region(8, 5);
    EXPECT_EQ(team_pacer::allowance(), 0);
    for (int i = 0; i < 4; ++i) region(8);
    region(8, 3);
    EXPECT_EQ(team_pacer::allowance(), 0) << "the earlier late start has left the window";

    // A second late start within four regions: the team halves.
    region(8);
    region(8, 5);
    EXPECT_EQ(team_pacer::allowance(), 4);
    EXPECT_EQ(team_pacer::size(8), 4);
    EXPECT_EQ(team_pacer::size(2), 2) << "never more than asked";

    // A one-thread team is never judged: the master is thread 0.
    region(1);
    EXPECT_EQ(team_pacer::allowance(), 4);

    team_pacer::reset();
    EXPECT_EQ(team_pacer::size(8), 8);
}

// Switched off, the pacer gives every team the size asked for and judges
// nothing; switched on again it starts judging afresh.
TEST(TeamPacer, SwitchedOffItNeitherLimitsNorJudges) {
    team_pacer::reset();
    region(8, 1);
    region(8, 2);
    ASSERT_EQ(team_pacer::size(8), 4);
    team_pacer::set_enabled(false);
    EXPECT_EQ(team_pacer::size(8), 8);
    team_pacer::reset();
    region(8, 1);
    region(8, 2);
    EXPECT_EQ(team_pacer::allowance(), 0);
    team_pacer::set_enabled(true);
    EXPECT_EQ(team_pacer::size(8), 8);
    team_pacer::reset();
}

}  // namespace
