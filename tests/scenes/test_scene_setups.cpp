/*
 * Builds scenes and inspects them right after set_up, mostly without stepping: where objects
 * stand, where they are heading, the first frame and the returned status. Sprites and background
 * come from picture files in the fixture's directory, so tests change a scene's input by writing,
 * renaming or removing a file before set_up runs. Failures are checked through both the status and
 * the console text, and the capture must therefore exist before the scene is built.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "platform/console.h"
#include "scenes/scene_synthetic.h"
#include "tests/scenes/scene_test_fixture.h"

namespace {

struct Placed {
    cv::Point at;
    cv::Point to;  // pending go-to destination, (-1, -1) when none
};

std::vector<Placed> placed(const CvSyntheticScene& s) {
    std::vector<Placed> out;
    for (const auto& o : s.generator.targets) {
        // Only a pending go-to has a meaningful destination; other pending actions are reported as
        // (-1, -1).
        const cv::Point to = o->pending.code == action_go_to ? o->pending.destination : cv::Point(-1, -1);
        out.push_back({cv::Point(static_cast<int>(o->state.x), static_cast<int>(o->state.y)), to});
    }
    return out;
}

// Returns the result instead of asserting success, since several tests expect a failure.
SceneSetupResult build(CvSyntheticScene& s, int scene, int count = 3, double user = -1.0) {
    s.scene_number = scene;
    s.syn_object_count = count;
    s.user_parameter = user;
    return s.set_up();
}

}  // namespace

using SceneSetup = SceneTest;

TEST_F(SceneSetup, CircleOfThreeCrossesToTheOppositePoints) {
    CvSyntheticScene s;
    ASSERT_TRUE(build(s, 35, 3).ok());
    const auto p = placed(s);
    ASSERT_EQ(p.size(), 3u);
    // The points fit a circle of radius 105 around (260, 160). At 120 degrees the offsets are 90.9
    // and -52.5, cut towards zero to 90 and -52, which gives (350, 108) and the opposite point
    // (170, 212).
    const cv::Point at[] = {{260, 265}, {350, 108}, {170, 108}};
    const cv::Point to[] = {{260, 55}, {170, 212}, {350, 212}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].at, at[i]) << i;
        EXPECT_EQ(p[i].to, to[i]) << i;
    }
    // set_up has already rendered the first frame, so the counter does not start at 0.
    EXPECT_EQ(s.generator.frame_counter, 1);
    EXPECT_EQ(s.script_stage, 0);
}

TEST_F(SceneSetup, GridIsCappedAtThirtySixAndCentredForOne) {
    CvSyntheticScene s;
    ASSERT_TRUE(build(s, 6, 50).ok());
    EXPECT_EQ(s.generator.targets.size(), 36u);
    // The capped count is written back, so later code reading this field agrees with the number of
    // objects.
    EXPECT_EQ(s.syn_object_count, 36);
    for (const auto& o : s.generator.targets) {
        EXPECT_EQ(o->state.mode, motion_random_walk);
        EXPECT_FLOAT_EQ(o->step, 0.4f);
        EXPECT_EQ(o->width, 15.f);  // the sprite's size
    }
    // Column by column: object 2 is below object 1 (S1 is 15 wide, cell 33).
    EXPECT_EQ(s.generator.targets[1]->state.x, s.generator.targets[0]->state.x);
    // The cell is the sprite's size plus a gap: 15 + 18 = 33.
    EXPECT_EQ(s.generator.targets[1]->state.y, s.generator.targets[0]->state.y + 33);

    CvSyntheticScene one;
    ASSERT_TRUE(build(one, 6, 1).ok());
    ASSERT_EQ(one.generator.targets.size(), 1u);
    // A single object sits in the middle of the 640 x 480 frame.
    EXPECT_EQ(one.generator.targets[0]->state.x, 320.0);
    EXPECT_EQ(one.generator.targets[0]->state.y, 240.0);
}

// Every scene that takes a count places at most 36 objects, and none for a
// negative count: a count of 99999999999 in the ini file reads as
// 1215752191, which uncapped would give a circle of a billion objects.
TEST_F(SceneSetup, EveryCountingSceneCapsTheCountAtThirtySix) {
    // 1215752191 is 99999999999 reduced modulo 2^32. Counts of 36 and 37 test both sides of the
    // cap, and INT_MIN tests a value whose negation does not fit an int.
    struct Case {
        int scene;
        int count;
        size_t placed;
    };
    const Case cases[] = {
        {35, 1215752191, 36}, {38, 1215752191, 36}, {35, 37, 36}, {38, 36, 36}, {35, -5, 0},
        {38, INT_MIN, 0},     {6, 1215752191, 36},  {10, 50, 36}, {12, 37, 36}, {32, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene << ", count " << c.count);
        CvSyntheticScene s;
        ASSERT_TRUE(build(s, c.scene, c.count).ok());
        EXPECT_EQ(s.generator.targets.size(), c.placed);
        EXPECT_EQ(s.syn_object_count, static_cast<int>(c.placed)) << "the count the run goes on with";
    }
    // Scene 30 adds walkers at its time-outs until the count is reached.
    CvSyntheticScene s;
    // Scene 30 is kept out of the table because its objects appear over time; right after set_up
    // only the capped count can be checked.
    ASSERT_TRUE(build(s, 30, 1215752191).ok());
    EXPECT_EQ(s.syn_object_count, 36);
}

TEST_F(SceneSetup, MeetingOrCrossingByUserParameter) {
    // A parameter of zero or more is the distance each object stops from x = 260: 10 gives 270 and
    // 250. The negative value makes them cross to the diagonally opposite corners instead.
    struct Case {
        double user;
        cv::Point to1, to2;
    } cases[] = {
        {10.0, {270, 160}, {250, 160}},
        {-1.0, {166, 254}, {354, 254}},
        {0.0, {260, 160}, {260, 160}},
        {2.5, {262, 160}, {258, 160}},  // halves round to even
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        CvSyntheticScene s;
        ASSERT_TRUE(build(s, 34, 3, c.user).ok());
        const auto p = placed(s);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].at, cv::Point(354, 66));
        EXPECT_EQ(p[1].at, cv::Point(166, 66));
        EXPECT_EQ(p[0].to, c.to1);
        EXPECT_EQ(p[1].to, c.to2);
        // 94 is the offset of the start points from (260, 160): 260 + 94 = 354, 260 - 94 = 166 and
        // 160 - 94 = 66.
        EXPECT_EQ(s.script_a, 94);
    }
}

TEST_F(SceneSetup, UnknownSceneNumbersFailWithAMessage) {
    // 26 is a gap inside the range 1 to 40, and 0 and 41 lie just outside it.
    for (int n : {0, 26, -3, 41, 1000}) {
        SCOPED_TRACE(n);
        platform::ConsoleCapture cap;
        CvSyntheticScene s;
        const SceneSetupResult r = build(s, n);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.status, SceneSetupStatus::unknown_scene);
        EXPECT_NE(cap.text().find(std::to_string(n)), std::string::npos) << cap.text();
        EXPECT_TRUE(s.generator.targets.empty());
    }
}

TEST_F(SceneSetup, EveryListedSceneBuildsInsideTheFrame) {
    for (int n = 1; n <= 40; ++n) {
        if (n == 26) continue;
        SCOPED_TRACE(n);
        CvSyntheticScene s;
        const SceneSetupResult r = build(s, n, 3);
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(s.generator.targets.empty());
        const cv::Rect frame(0, 0, 640, 480);
        // A rectangle equals its intersection with the frame only if it lies within it. An empty
        // one could pass this too, hence the separate check below.
        EXPECT_EQ(r.region & frame, r.region);
        EXPECT_FALSE(r.region.empty());
    }
}

TEST_F(SceneSetup, RegionIsClippedToTheFrame) {
    // A 30 x 30 walker makes the grid's region reach above the frame.
    cv::imwrite("S1.bmp", cv::Mat(30, 30, CV_8UC3, cv::Scalar(0, 0, 200)));
    CvSyntheticScene s;
    const SceneSetupResult r = build(s, 6, 36);
    ASSERT_TRUE(r.ok());
    const cv::Rect frame(0, 0, 640, 480);
    // Confirms that the requested region really sticks out; otherwise the clipping check below
    // would pass without any clipping.
    EXPECT_LT(r.requested_region.y, 0);
    EXPECT_EQ(r.region, r.requested_region & frame);
}

// A grid of 36 objects fits the frame with the stand-in walker (15 pixels)
// and up to a walker of 36 pixels (scene 12, with its wider cells: 39).
TEST_F(SceneSetup, GridTooTallForTheFrameFails) {
    struct Case {
        int scene;
        int walker;  // pixels
        bool fits;
    };
    // Each scene is tried at its largest fitting walker and at one pixel more, which pins the
    // limit from both sides.
    for (const Case c : {Case{6, 36, true}, Case{6, 37, false}, Case{12, 39, true}, Case{12, 40, false}}) {
        SCOPED_TRACE(testing::Message() << "scene " << c.scene << ", walker " << c.walker);
        cv::imwrite("S1.bmp", cv::Mat(c.walker, c.walker, CV_8UC3, cv::Scalar(0, 0, 200)));
        platform::ConsoleCapture cap;
        CvSyntheticScene s;
        const SceneSetupResult r = build(s, c.scene, 36);
        EXPECT_EQ(r.status, c.fits ? SceneSetupStatus::ok : SceneSetupStatus::grid_too_large);
        // The message must appear exactly when the grid does not fit, so a needless warning fails
        // as well.
        EXPECT_EQ(cap.text().find("Objects can not show all! set smaller numbers of objects.") != std::string::npos,
                  !c.fits);
    }
}

TEST_F(SceneSetup, MissingPicturesAreNamed) {
    for (const char* name : {"S1.bmp", "S2.bmp", "B1.bmp"}) {
        SCOPED_TRACE(name);
        const auto kept = dir() / "kept.bmp";
        // Renamed and not deleted, so the picture can be put back and the next pass misses one
        // file only.
        std::filesystem::rename(dir() / name, kept);
        platform::ConsoleCapture cap;
        CvSyntheticScene s;
        const SceneSetupResult r = build(s, 1);
        EXPECT_TRUE(r.ok());  // the scene draws plain shapes in the picture's place
        EXPECT_NE(cap.text().find(name), std::string::npos) << cap.text();
        std::filesystem::rename(kept, dir() / name);
    }
    // The grid cannot be laid out without S1.
    std::filesystem::remove(dir() / "S1.bmp");
    platform::ConsoleCapture cap;
    CvSyntheticScene s;
    // Unlike scene 1, the grid takes its cell size from the sprite, so a missing S1 is an error
    // here.
    EXPECT_EQ(build(s, 6, 4).status, SceneSetupStatus::missing_sprite);
    EXPECT_NE(cap.text().find("S1.bmp"), std::string::npos);
}

TEST_F(SceneSetup, MissingBackgroundGivesBlackFrame) {
    std::filesystem::remove(dir() / "MOT_BACK.JPG");
    CvSyntheticScene s;
    ASSERT_TRUE(build(s, 40).ok());
    EXPECT_EQ(s.generator.frame.size(), cv::Size(640, 480));
    EXPECT_EQ(s.generator.frame.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(s.generator.has_picture, 0);
}

TEST_F(SceneSetup, BackgroundPictureIsUsed) {
    CvSyntheticScene s;
    ASSERT_TRUE(build(s, 40).ok());
    EXPECT_EQ(s.generator.has_picture, 1);
    // JPEG is lossy, so the expected pixel is decoded from the same file instead of being written
    // as a constant.
    const cv::Mat back = cv::imread("MOT_BACK.JPG", cv::IMREAD_COLOR);
    EXPECT_EQ(s.generator.frame.at<cv::Vec3b>(5, 5), back.at<cv::Vec3b>(5, 5));
    // Scene 40's disc is a background object: also in the background frame.
    EXPECT_EQ(s.generator.background_objects.size(), 1u);
    // at takes row then column, so this is the point x = 260, y = 160.
    EXPECT_EQ(s.generator.background_frame.at<cv::Vec3b>(160, 260), cv::Vec3b(200, 200, 200));
}

TEST_F(SceneSetup, SecondSetUpKeepsRaisingIdsAndRecordsThem) {
    CvSyntheticScene s;
    ASSERT_TRUE(build(s, 1).ok());
    EXPECT_EQ(s.main_actor_id, 1);
    ASSERT_TRUE(build(s, 15).ok());
    // The first set-up used ids 1 and 2. The list holds just the ids of the latest set-up, while
    // numbering continues.
    EXPECT_EQ(s.object_ids, (std::vector<int>{3, 4}));
    EXPECT_EQ(s.main_actor_id, 4);  // object 2 of scene 15
}

TEST_F(SceneSetup, SecondActorOfScene25IsObjectTwoOrThree) {
    for (int64_t tick : {1, 2, 3, 4, 5, 6}) {
        // The clock is fixed before set_up, so each pass makes its choice under a different tick.
        // Either object is accepted; the test does not require both to turn up.
        platform::install_fixed_ticks({tick * 7919});
        CvSyntheticScene s;
        ASSERT_TRUE(build(s, 25).ok());
        EXPECT_TRUE(s.second_actor_id == s.id_of(2) || s.second_actor_id == s.id_of(3));
    }
}
