// Experiment tables (clips, initial targets, noise), the scripted events of
// the frame loop, and the magnified inset.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "app/experiments.h"
#include "app/peep.h"

namespace {

// Pins what the experiment lookups return and what the magnified inset draws. The first two tests
// call lookup functions by experiment number, and for scripts also by frame number, and compare
// the results with fixed values. The inset tests build small images, call draw_peep on them and
// read back its return value, the stored placement and the pixels. draw_peep keeps that placement
// in the settings object passed to it, so a second call on the same object depends on the first.
TEST(ExperimentScript, EventsFireAtTheirFrameNumbersOnly) {
    struct Case {
        int sn, K;
        script_action::kind what;
        cv::Rect rect;
    };
    // Rows of one experiment must not use neighbouring frames, because the loop expects an empty
    // list at K - 1 and K + 1.
    const Case cases[] = {
        {10, 2, script_action::exclusion_region, {0, 0, 640, 480}},
        {33, 35, script_action::peep_on, {100, 60, 40, 40}},
        {33, 65, script_action::peep_off, {}},
        {101, 52, script_action::add_target, {80, 260, 11, 23}},
        {101, 122, script_action::add_target, {15, 203, 11, 19}},
        {101, 496, script_action::add_target, {5, 138, 6, 12}},
        {103, 140, script_action::peep_on, {102, 97, 60, 60}},
        {103, 188, script_action::add_target, {9, 141, 5, 11}},
        {103, 345, script_action::peep_on, {55, 85, 60, 60}},
        {103, 430, script_action::peep_off, {}},
        {105, 3, script_action::exclusion_region, {277, 135, 278, 204}},
        {106, 374, script_action::exclusion_region, {33, 103, 183, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "experiment " << c.sn << " K " << c.K);
        const auto actions = experiment_script(c.sn, c.K);
        // Fatal, since actions[0] is read next and an empty list has no such element.
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].what, c.what);
        // The peep_off rows leave their rectangle empty, and the one in the action is not
        // compared.
        if (c.what != script_action::peep_off) {
            EXPECT_EQ(actions[0].rect, c.rect);
        }
        // A frame earlier or later, or another experiment: nothing.
        EXPECT_TRUE(experiment_script(c.sn, c.K - 1).empty());
        EXPECT_TRUE(experiment_script(c.sn, c.K + 1).empty());
        // Experiment 6 is the "other" one for these rows; 7 takes over if a row for 6 is added.
        EXPECT_TRUE(experiment_script(c.sn == 6 ? 7 : 6, c.K).empty());
    }
    EXPECT_EQ(experiment_script(101, 496)[0].colour, experiment_colour::B);
    EXPECT_EQ(experiment_script(103, 188)[0].colour, experiment_colour::R);
    EXPECT_TRUE(experiment_draws_frame_inset(33));
    EXPECT_TRUE(experiment_draws_frame_inset(103));
    EXPECT_FALSE(experiment_draws_frame_inset(6));
}

TEST(ExperimentTables, ClipsTargetsAndNoise) {
    // 101 to 107 all have a clip; the checks after the loop take the numbers just outside that
    // range.
    for (int sn = 101; sn <= 107; ++sn) {
        const clip_setup* c = find_clip(sn);
        ASSERT_NE(c, nullptr) << sn;
        EXPECT_EQ(c->sn, sn);
    }
    EXPECT_EQ(find_clip(100), nullptr);
    EXPECT_EQ(find_clip(108), nullptr);
    EXPECT_EQ(find_clip(6), nullptr);

    EXPECT_EQ(clip_initial_targets(101).size(), 10u);
    EXPECT_EQ(clip_initial_targets(102).size(), 2u);
    const auto t103 = clip_initial_targets(103);
    // Fatal, because front() and back() are undefined on an empty list.
    ASSERT_EQ(t103.size(), 14u);
    EXPECT_EQ(t103.front().box, cv::Rect(19, 162, 6, 11));
    EXPECT_EQ(t103.back().box, cv::Rect(305, 147, 5, 8));
    EXPECT_TRUE(clip_initial_targets(105).empty());

    // Clip 106 takes its value threshold from TEMP_value; 103 its own flags.
    EXPECT_EQ(find_clip(103)->hue_sat_flag, 0);
    EXPECT_STREQ(find_clip(103)->ground_truth_file, ".\\clip03.dat");
    EXPECT_EQ(find_clip(104)->reader, detection_reader::qelvo);
    EXPECT_EQ(find_clip(105)->divisor_x, 3.0);
    EXPECT_EQ(find_clip(107)->vex_pf_only_region, 1);

    const auto n104 = experiment_transition_noise(104);
    ASSERT_EQ(n104.size(), 2u);
    EXPECT_EQ(n104[0].index, 2);
    // 0.02 has no exact binary form, so this equality needs the value held in double precision; a
    // float widened to double would differ.
    EXPECT_EQ(n104[0].value, 0.02);
    EXPECT_EQ(experiment_transition_noise(35).size(), 2u);
    EXPECT_TRUE(experiment_transition_noise(107).empty());
    EXPECT_TRUE(experiment_transition_noise(6).empty());
}

// The left edge comes from the untruncated width. In the second case 33 x 1.5 = 49.5 gives width
// 49, but x is 100 - 49.5 = 50.5 cut to 50, not 100 - 49 = 51, so the inset ends one column short
// of the right edge.
TEST(PeepInset, TopRightPlacement) {
    // A 60 x 60 region doubled in a 320-wide view.
    EXPECT_EQ(peep_top_right(cv::Rect(102, 97, 60, 60), 2.0f, 320), cv::Rect(200, 0, 120, 120));
    // Products in single precision, truncated.
    EXPECT_EQ(peep_top_right(cv::Rect(0, 0, 33, 21), 1.5f, 100), cv::Rect(50, 0, 49, 31));
}

TEST(PeepInset, DrawsFramedMagnifiedCopyPlacedOnce) {
    cv::Mat view(100, 320, CV_8UC3, cv::Scalar(10, 20, 30));
    // patch shares its pixels with view, so setTo paints the view itself.
    cv::Mat patch = view(cv::Rect(40, 30, 20, 20));
    patch.setTo(cv::Scalar(200, 200, 200));
    peep_settings peep;
    peep.src = cv::Rect(40, 30, 20, 20);
    ASSERT_EQ(draw_peep(peep, view), 1);
    EXPECT_EQ(peep.dst, cv::Rect(280, 0, 40, 40));
    // Frames of one pixel on both rectangles, red; the inside magnified.
    EXPECT_EQ(view.at<cv::Vec3b>(30, 40), cv::Vec3b(0, 0, 255));
    // at() takes row, then column: the last pixel of the source region is row 30 + 20 - 1 = 49,
    // column 40 + 20 - 1 = 59.
    EXPECT_EQ(view.at<cv::Vec3b>(49, 59), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(view.at<cv::Vec3b>(0, 280), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(view.at<cv::Vec3b>(39, 319), cv::Vec3b(0, 0, 255));
    // The inset's centre, 20 pixels in at double size, shows the source 10 pixels in, which is
    // inside the grey patch.
    EXPECT_EQ(view.at<cv::Vec3b>(20, 300), cv::Vec3b(200, 200, 200));
    EXPECT_EQ(view.at<cv::Vec3b>(60, 300), cv::Vec3b(10, 20, 30)) << "below the inset untouched";

    // The placement is kept for later images, whatever their width.
    cv::Mat wider(100, 400, CV_8UC3, cv::Scalar::all(0));
    // A placement worked out afresh would start at 400 - 40 = 360 instead of 280.
    ASSERT_EQ(draw_peep(peep, wider), 1);
    EXPECT_EQ(peep.dst, cv::Rect(280, 0, 40, 40));
}

TEST(PeepInset, SwitchesAndRegionsOutsideTheImageDrawNothing) {
    const cv::Mat blank(100, 320, CV_8UC3, cv::Scalar::all(7));
    struct Case {
        const char* what;
        peep_settings peep;
    };
    peep_settings on;
    on.src = cv::Rect(10, 10, 20, 20);
    // The lines below change the entries by index, so the order here matters. Each entry after the
    // first departs from a drawable region in one setting.
    Case cases[] = {{"no region", {}}, {"disabled", on}, {"vetoed", on}, {"outside", on}, {"no room", on}};
    cases[1].peep.enabled = 0;
    cases[2].peep.disabled = 1;
    // Only partly outside: 310 + 20 = 330 passes the width of 320 and 90 + 20 = 110 the height of
    // 100.
    cases[3].peep.src = cv::Rect(310, 90, 20, 20);
    cases[4].peep.zoom = 20.0f;  // a 400-pixel inset in a 320-pixel view
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat view = blank.clone();
        EXPECT_EQ(draw_peep(c.peep, view), 0);
        // NORM_INF is the largest difference of any channel, so 0 means that no byte changed.
        EXPECT_EQ(cv::norm(view, blank, cv::NORM_INF), 0.0);
    }
}

// At zoom 1 the inset keeps the region's 10 x 10 size and starts at 100 - 10 = 90, clear of the
// source columns 10 to 19.
TEST(PeepInset, SameSizeIsCopiedAndBorderZeroDrawsNoFrame) {
    cv::Mat view(50, 100, CV_8UC3, cv::Scalar::all(0));
    view(cv::Rect(10, 10, 10, 10)).setTo(cv::Scalar(1, 2, 3));
    peep_settings peep;
    peep.zoom = 1.0f;
    peep.border = 0;
    peep.src = cv::Rect(10, 10, 10, 10);
    ASSERT_EQ(draw_peep(peep, view), 1);
    EXPECT_EQ(peep.dst, cv::Rect(90, 0, 10, 10));
    EXPECT_EQ(cv::norm(view(cv::Rect(90, 0, 10, 10)), view(cv::Rect(10, 10, 10, 10)), cv::NORM_INF), 0.0);
}

}  // namespace
