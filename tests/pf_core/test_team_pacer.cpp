// The team size of the tracker steps follows how promptly the team's threads
// start: a late start halves the allowance, calm time raises it again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pf_core/team_pacer.h"

namespace {

TEST(TeamPacer, ALateThreadHalvesTheTeamAndPromptOnesKeepIt) {
    team_pacer::reset();
    EXPECT_EQ(team_pacer::size(8), 8) << "no limit before any late start";

    // Every thread starts at once: nothing changes.
    team_pacer::begin(8);
    for (int t = 0; t < 8; ++t) team_pacer::arrive(t);
    team_pacer::end();
    EXPECT_EQ(team_pacer::allowance(), 0);
    EXPECT_EQ(team_pacer::size(8), 8);

    // Thread 5 starts 3 ms after the region opened (a busy machine).
    team_pacer::begin(8);
    for (int t = 0; t < 8; ++t) {
        if (t == 5) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        team_pacer::arrive(t);
    }
    team_pacer::end();
    EXPECT_EQ(team_pacer::allowance(), 4);
    EXPECT_EQ(team_pacer::size(8), 4);
    EXPECT_EQ(team_pacer::size(2), 2) << "never more than asked";

    // A one-thread team is never judged: the master is thread 0.
    team_pacer::begin(1);
    team_pacer::arrive(0);
    team_pacer::end();
    EXPECT_EQ(team_pacer::allowance(), 4);

    team_pacer::reset();
    EXPECT_EQ(team_pacer::size(8), 8);
}

}  // namespace
