/*
 * Plays whole scenes: a helper sets the scene number and count and calls set_up, then the tests
 * step frame by frame while the scene's script reacts to the objects' events. Progress is read
 * from the console notes, from script_stage and from the objects themselves. The console capture
 * starts after set_up, so it holds just what the script prints. Some tests step in the middle of
 * the sequence, by splitting a step into render_next_frame and run_script or by pushing an event
 * by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/console.h"
#include "scenes/scene_synthetic.h"
#include "tests/scenes/scene_test_fixture.h"

namespace {

// The fields must be set before set_up, which builds the scene from them. A failed ASSERT leaves
// just this helper, so the calling test carries on after it.
void build(CvSyntheticScene& s, int scene, int count = 3, double user = -1.0) {
    s.scene_number = scene;
    s.syn_object_count = count;
    s.user_parameter = user;
    ASSERT_TRUE(s.set_up().ok());
}

// Steps until the console text contains `what`; returns the frame index then,
// or -1 after `limit` frames.
int step_until(CvSyntheticScene& s, platform::ConsoleCapture& cap, const std::string& what, int limit = 400) {
    // The search covers all text captured so far, so a note that was printed earlier is found
    // again after a single step. Callers therefore wait for a text that has not appeared yet.
    for (int i = 0; i < limit; ++i) {
        s.step();
        if (cap.text().find(what) != std::string::npos) return s.frame_index();
    }
    return -1;
}

}  // namespace

using SceneScript = SceneTest;

TEST_F(SceneScript, Scene1ArrivesWaitsAndLeavesForGood) {
    CvSyntheticScene s;
    s.print_events = 1;
    build(s, 1);
    platform::ConsoleCapture cap;
    auto* actor = s.generator.get_object(s.main_actor_id);
    ASSERT_NE(actor, nullptr);

    const int stop = step_until(s, cap, "\nStop 1\n");
    EXPECT_EQ(stop, 53);  // 52 steps from x 365 to 260 (frame 0 does not move)
    EXPECT_EQ(actor->state.x, 260.0);
    EXPECT_EQ(actor->state.y, 160.0);
    EXPECT_EQ(actor->state.mode, motion_stopped);

    const int go = step_until(s, cap, "\nGo 1\n");
    // Timed out at arrival + 100: the time-out falls due in the render of
    // that frame, whose index is one more.
    EXPECT_EQ(go - stop, 101);
    EXPECT_EQ(actor->state.x, 260.0) << "waits on its spot";

    // The second leg, 260 to 155, is as long as the first, 365 to 260. 200 steps are enough to
    // finish it and to show that no further note follows.
    for (int i = 0; i < 200; ++i) s.step();
    EXPECT_EQ(actor->state.x, 155.0);
    EXPECT_EQ(actor->state.y, 160.0);
    EXPECT_EQ(actor->state.mode, motion_stopped);
    EXPECT_EQ(cap.text(), "\nStop 1\n\nGo 1\n");
}

TEST_F(SceneScript, NotesStayQuietWithoutPrintEvents) {
    CvSyntheticScene s;
    build(s, 1);
    platform::ConsoleCapture cap;
    for (int i = 0; i < 200; ++i) s.step();
    EXPECT_EQ(cap.text(), "");
    // The stage proves that the script ran and was merely silent: the departure comes about 154
    // frames in, within the 200 steps.
    EXPECT_EQ(s.script_stage, 2);
}

TEST_F(SceneScript, ScriptFollowsTheIdsOfItsOwnSetUp) {
    // A second set-up hands out ids 3 and 4; the script must follow those.
    CvSyntheticScene s;
    s.print_events = 1;
    build(s, 27);
    build(s, 1);
    // Checked first, because with ids starting at 1 again the rest of the test would prove
    // nothing.
    ASSERT_EQ(s.main_actor_id, 3);
    platform::ConsoleCapture cap;
    EXPECT_EQ(step_until(s, cap, "\nStop 1\n"), 53);
    EXPECT_GT(step_until(s, cap, "\nGo 1\n"), 0);
}

TEST_F(SceneScript, Scene24KeysSteerTheDeparture) {
    // The destinations lie 130 pixels from the waiting spot (260, 160): up, down, left or right,
    // and for q both right and down.
    struct Case {
        int key;
        cv::Point to;
        int script_a;
    } cases[] = {
        {0, {390, 160}, 4},  // no key: to the right
        {'q', {390, 290}, -1}, {'Q', {390, 290}, -1}, {'u', {260, 30}, 1},  {'U', {260, 30}, 1},
        {'d', {260, 290}, 2},  {'l', {130, 160}, 3},  {'R', {390, 160}, 4}, {'x', {390, 160}, 4},  // not a steering key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        CvSyntheticScene s;
        s.print_events = 1;
        build(s, 24);
        if (c.key) s.on_key_down(c.key);
        // The key is stored at once but used at the departure. Without a key, or with one that
        // does not steer, script_a keeps its initial 4, which is also the value for right.
        EXPECT_EQ(s.script_a, c.script_a);
        platform::ConsoleCapture cap;
        // The search text stops at the bracket, so a wrong number fails in the next check instead
        // of running into the frame limit.
        ASSERT_GT(step_until(s, cap, "\nGo 1 ("), 0);
        EXPECT_NE(cap.text().find("\nGo 1 (" + std::to_string(c.script_a) + ")\n"), std::string::npos);
        auto* actor = s.generator.get_object(s.main_actor_id);
        EXPECT_EQ(actor->state.mode, motion_go_to);
        EXPECT_EQ(actor->pending.destination, c.to);
    }
}

TEST_F(SceneScript, SteeringKeysOnlyActInScene24) {
    CvSyntheticScene s;
    build(s, 21);
    s.on_key_down('q');
    EXPECT_EQ(s.script_a, 4);
}

TEST_F(SceneScript, Scene30SpawnsUpToTheCountFiftyFramesApart) {
    CvSyntheticScene s;
    build(s, 30, 3);
    std::vector<int> spawn_frames;
    std::vector<cv::Point2d> spawn_at;
    for (int i = 0; i < 300; ++i) {
        const auto* actor = s.generator.get_object(s.main_actor_id);
        const size_t before = s.generator.targets.size();
        s.render_next_frame();
        // Read between rendering and the script, because the new walker starts where the main one
        // stands at that moment.
        const cv::Point2d main_now(actor->state.x, actor->state.y);
        s.run_script();
        if (s.generator.targets.size() > before) {
            spawn_frames.push_back(s.frame_index());
            // The next spawn is timed for 50 frames later (or none after the last).
            if (s.generator.targets.size() < 3u) {
                EXPECT_EQ(actor->pending.time, s.frame_index() + 50);
            }
            spawn_at.push_back(main_now);
            const auto& born = s.generator.targets.back();
            // The start position is cut to whole pixels, not rounded.
            EXPECT_EQ(born->state.x, static_cast<int>(main_now.x));
            EXPECT_EQ(born->state.y, static_cast<int>(main_now.y));
            EXPECT_EQ(born->scene_rect.x_min, 155);
            EXPECT_EQ(born->scene_rect.y_max, 265);
        }
    }
    // The scene starts with one walker, so a count of 3 leaves two spawns.
    ASSERT_EQ(spawn_frames.size(), 2u);
    // A time-out due at frame t falls due in the render of frame t, whose
    // index (the counter after rendering) is t + 1.
    EXPECT_EQ(spawn_frames[1] - spawn_frames[0], 51);
    EXPECT_EQ(s.generator.targets.size(), 3u);
    for (const auto& t : s.generator.targets) {
        EXPECT_LE(std::fabs(t->state.vx), 2.0);
        EXPECT_LE(std::fabs(t->state.vy), 2.0);
    }
}

TEST_F(SceneScript, GridBounceOnTheCentreLineHasNoSidewaysComponent) {
    CvSyntheticScene s;
    build(s, 6, 4);
    auto& o = *s.generator.targets[0];
    o.state.x = 320;  // exactly on the vertical centre line
    o.state.y = 700;
    // Removes events left from set_up, so the script handles just the one pushed below.
    s.generator.events.clear();
    CvImageGenerator_MotionEvent e;
    e.code = event_reach_border;
    e.object_id = o.id;
    s.generator.push_event(e);
    s.run_script();
    EXPECT_EQ(o.state.vx, 0.0);
    // y grows downwards, so a negative speed sends the object back up into its area.
    EXPECT_DOUBLE_EQ(o.state.vy, -0.8800000000000001);
    EXPECT_EQ(o.state.y, o.scene_rect.y_max);
}

TEST_F(SceneScript, GridObjectsStayNearTheirArea) {
    CvSyntheticScene s;
    build(s, 6, 36);
    for (int i = 0; i < 400; ++i) s.step();
    for (const auto& t : s.generator.targets) {
        EXPECT_TRUE(std::isfinite(t->state.x) && std::isfinite(t->state.y));
        EXPECT_LE(std::hypot(t->state.vx, t->state.vy), 2.2 + 1e-9);
        // Motion alone does not clamp at a border, so these bounds hold only because the script
        // puts objects back after they move.
        EXPECT_GE(t->state.x, t->scene_rect.x_min);
        EXPECT_LE(t->state.x, t->scene_rect.x_max);
        EXPECT_GE(t->state.y, t->scene_rect.y_min);
        EXPECT_LE(t->state.y, t->scene_rect.y_max);
    }
}

TEST_F(SceneScript, LanesOfScene36) {
    CvSyntheticScene s;
    build(s, 36);
    for (int i = 0; i < 400; ++i) s.step();
    // After the whole choreography both objects crossed back to x 176.
    for (const auto& t : s.generator.targets) {
        EXPECT_EQ(t->state.x, 176.0);
        // Either lane is accepted for either object.
        EXPECT_TRUE(t->state.y == 130.0 || t->state.y == 190.0) << t->state.y;
    }
    EXPECT_EQ(s.script_stage, 6);
}

TEST_F(SceneScript, RendersAreIdenticalFrameForFrameWithAFixedClock) {
    for (int scene : {6, 18, 20, 30, 37}) {
        SCOPED_TRACE(scene);
        CvSyntheticScene a, b;
        build(a, scene, 9);
        build(b, scene, 9);
        // The two scenes are stepped in turn, so any state they shared would make their pictures
        // drift apart.
        for (int i = 0; i < 150; ++i) {
            a.step();
            b.step();
            ASSERT_EQ(cv::countNonZero(cv::Mat(a.generator.frame != b.generator.frame).reshape(1)), 0) << "frame " << i;
        }
    }
}
