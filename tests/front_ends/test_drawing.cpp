// Drawing on small blank images, checked by pixels: particle styles, display
// modes, neighbour links, candidates, boxes with labels, ground truth and the
// colour-model back-projection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "front_end_test_support.h"
#include "pf_core/target_colour_model.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "scenes/CvImageGenerator.h"
#include "tests/support/scoped_threads.h"

namespace {

using px = cv::Vec3b;

// Pixels that differ from the background in any channel.
int pixels_off(const cv::Mat& img, const cv::Scalar& background) {
    int n = 0;
    // The fourth component of the scalar is dropped. Images must be CV_8UC3, because at<px> reads
    // three bytes per pixel without checking the type in release builds.
    const px bg{uchar(background[0]), uchar(background[1]), uchar(background[2])};
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) n += img.at<px>(y, x) != bg;
    return n;
}

// Scales and velocities keep the defaults of the type; tests that need them set sx, sy, vx or vy
// afterwards.
tracker_particle_geometry geometry(float cx, float cy, float bw, float bh) {
    tracker_particle_geometry g;
    g.cx = cx;
    g.cy = cy;
    g.bw = bw;
    g.bh = bh;
    return g;
}

// The counts follow from a 5 x 5 box: 25 - 9 = 16 pixels of outline, 25 when filled, and a cross
// of size 1 is the centre with its four neighbours. An outline that would leave the picture is
// dropped whole, whereas a rectangle is cut at the edge.
TEST(ParticleStyles, EachStyleDrawsItsShape) {
    const cv::Scalar bg(7, 7, 7);
    const cv::Scalar red(0, 0, 200);
    struct Case {
        const char* what;
        int style;
        float cx, cy;
        int pixels;  // pixels changed; -1: at least one
    } cases[] = {
        {"outline inside", style_outline, 10, 10, 16},
        {"outline across the left edge", style_outline, 1, 10, 0},
        {"outline across the bottom edge", style_outline, 10, 18, 0},
        {"rectangle across the edge is clipped", style_rectangle, 1, 10, -1},
        {"point", style_point, 10.7f, 10.2f, 1},
        {"cross of size 1", style_cross, 10, 10, 5},
        {"filled rectangle", style_filled_rectangle, 10, 10, 25},
        {"unknown style", 9, 10, 10, 0},
        {"negative style", -1, 10, 10, 0},
    };
    for (const Case& c : cases) {
        cv::Mat img(20, 20, CV_8UC3, bg);
        draw_particle_shape(img, c.style, geometry(c.cx, c.cy, 5, 5), red, 1, -1.f);
        const int n = pixels_off(img, bg);
        if (c.pixels < 0)
            EXPECT_GT(n, 0) << c.what;
        else
            EXPECT_EQ(n, c.pixels) << c.what;
    }
    // The outline writes only the channels in which the colour is non-zero;
    // its box is x 8..12 (round(7.5) = 8), the inside stays.
    cv::Mat img(20, 20, CV_8UC3, bg);
    draw_particle_shape(img, style_outline, geometry(10, 10, 5, 5), red, 1, -1.f);
    EXPECT_EQ(img.at<px>(8, 8), px(7, 7, 200));
    EXPECT_EQ(img.at<px>(12, 12), px(7, 7, 200));
    EXPECT_EQ(img.at<px>(10, 10), px(7, 7, 7));
    // The point sits at the truncated centre.
    img.setTo(bg);
    // The centre (10.7, 10.2) shows the truncation: rounding would put the point in column 11.
    draw_particle_shape(img, style_point, geometry(10.7f, 10.2f, 5, 5), red, 1, -1.f);
    // Unlike the outline, the point writes the zero channels too, so blue and green drop from 7 to
    // 0.
    EXPECT_EQ(img.at<px>(10, 10), px(0, 0, 200));
}

// The values 0 and 90 are angles in degrees; with -1 the angle comes from the velocity, so (0, 1)
// acts like 90 and (1, 0) like 0. As the short axis follows the angle, angle 0 gives an upright
// ellipse.
TEST(ParticleStyles, TheFilledEllipseTurnsByTheValueOrTheMotion) {
    // Base 10 x 4: the first axis (2 pixels, from the height) lies along the angle.
    struct Case {
        float value, vx, vy;
        bool long_axis_vertical;
    } cases[] = {{0.f, 0.f, 0.f, true}, {90.f, 0.f, 0.f, false}, {-1.f, 0.f, 1.f, false}, {-1.f, 1.f, 0.f, true}};
    for (const Case& c : cases) {
        cv::Mat img = cv::Mat::zeros(30, 30, CV_8UC3);
        tracker_particle_geometry g = geometry(15, 15, 10, 4);
        g.vx = c.vx;
        g.vy = c.vy;
        draw_particle_shape(img, style_filled_ellipse, g, cv::Scalar(255, 255, 255), 1, c.value);
        // The probes lie 4 pixels from the centre, inside the long half-axis of 5 and outside the
        // short one of 2. Testing both directions rules out a blob that is wide both ways.
        const bool vertical = img.at<px>(19, 15) != px(0, 0, 0) && img.at<px>(15, 19) == px(0, 0, 0);
        const bool horizontal = img.at<px>(15, 19) != px(0, 0, 0) && img.at<px>(19, 15) == px(0, 0, 0);
        EXPECT_TRUE(c.long_axis_vertical ? vertical : horizontal)
            << "value " << c.value << " v " << c.vx << "," << c.vy;
    }
}

// The level is value x 255 cut to an integer, so 0.5 gives 127. In the last two cases blue also
// depends on the old red: at 9, above the level of 1, blue keeps its old 0; at 0 it takes the
// level.
TEST(ParticleStyles, TheIntensityPixelFollowsItsChannelRules) {
    struct Case {
        const char* what;
        px before;
        cv::Scalar colour;
        float value;
        px after;
    } cases[] = {
        {"value -1 gives level 1", px(5, 5, 5), cv::Scalar(0, 0, 255), -1.f, px(0, 0, 1)},
        {"green and blue follow the colour", px(5, 5, 5), cv::Scalar(9, 9, 255), 0.5f, px(127, 127, 127)},
        {"blue kept on a red pixel at least as bright", px(0, 0, 9), cv::Scalar(255, 0, 255), -1.f, px(0, 0, 1)},
        {"blue set on a darker pixel", px(0, 0, 0), cv::Scalar(255, 0, 255), -1.f, px(1, 0, 1)},
    };
    for (const Case& c : cases) {
        cv::Mat img(5, 5, CV_8UC3, cv::Scalar(c.before[0], c.before[1], c.before[2]));
        draw_particle_shape(img, style_intensity_pixel, geometry(2.5f, 2.5f, 3, 3), c.colour, 1, c.value);
        EXPECT_EQ(img.at<px>(2, 2), c.after) << c.what;
    }
    cv::Mat img = cv::Mat::zeros(5, 5, CV_8UC3);
    // Column 5 does not exist in this picture. An unchecked write there would land at the start of
    // the next row, which is why the whole picture is searched for changes.
    draw_particle_shape(img, style_intensity_pixel, geometry(5.5f, 2, 3, 3), cv::Scalar(0, 0, 255), 1, -1.f);
    EXPECT_EQ(pixels_off(img, cv::Scalar(0, 0, 0)), 0) << "outside the image: nothing";
}

// Two targets A (centre 40, 40) and B (centre 140, 40), 20 x 20, on a grey
// 200 x 120 image; A has a history along y = 90 and a candidate detection.
struct Scene : ::testing::Test {
    quiet_clock clock;
    scripted_tracker tracker;
    cv::Mat index = index_image(200, 120);
    // Must stay above dst, whose initialiser fills the picture with it.
    const cv::Scalar bg{100, 100, 100};
    cv::Mat dst{120, 200, CV_8UC3, bg};
    // The candidates of A hold the address of this object, so it is a member and not a local of
    // SetUp, where it would be gone before the test body runs.
    DetectionPoint detection;
    // Taken from the tracker's list once in SetUp; a pointer must not be used after its target has
    // been deleted.
    tracker_variable_parameter_vexo* a = nullptr;
    tracker_variable_parameter_vexo* b = nullptr;

    void SetUp() override {
        tracker.particle_per_object = 3;
        ASSERT_EQ(tracker.init(index, 10, 3), 1);
        ASSERT_EQ(tracker.add_one_target(index, 30, 30, 20, 20, cv::Scalar(0, 200, 255, 0), -1), 1);
        ASSERT_EQ(tracker.add_one_target(index, 130, 30, 20, 20, cv::Scalar(255, 0, 0, 0), -1), 1);
        a = tracker.targets()[0];
        b = tracker.targets()[1];
        // No tracking step runs here, so the history is filled by hand. Its two points make a
        // segment from x 60 to x 30 along y 90, which passes the probe column 45.
        for (float x : {60.f, 30.f}) {
            tracker_particle_vexo e = a->estimate;
            e.x = x;
            e.y = 90.f;
            a->estimate_history.entries.push_back(e);
        }
        a->neighbours.push_back(b);
        b->neighbours.push_back(a);
        detection.x = 80;
        detection.y = 65;
        detection.width = 20;
        detection.height = 10;
        // The box is held twice, as separate fields and as rect; both are filled so that they
        // agree.
        detection.rect.set(80, 65, 20, 10);
        detection_candidate c;
        c.detection = &detection;
        c.assigned = 1;
        a->candidates.push_back(c);
        c.assigned = 0;  // not shown
        // This copy covers the same pixels and keeps the default mark, which is drawn grey. If it
        // were drawn after the first, the test of the marks would find grey in place of black and
        // red.
        a->candidates.push_back(c);
    }
    // Takes x first, while cv::Mat::at takes the row first.
    px at(int x, int y) const { return dst.at<px>(y, x); }
    px background() const { return px(100, 100, 100); }
};

// One probe pixel stands for each element, at a spot that the other elements leave alone. Modes 2
// and 4 leave out the links, mode 3 leaves out the particles, and mode 4 alone shows candidates.
TEST_F(Scene, DisplayModesChooseWhatIsDrawn) {
    struct Case {
        int mode;
        bool particles;
        int history;  // 0 none, else its thickness
        bool dimmed;
        bool links;
        bool candidates;
    } cases[] = {
        {0, true, 0, false, true, false},  {1, true, 2, false, true, false}, {2, true, 0, false, false, false},
        {3, false, 0, false, true, false}, {4, true, 0, false, false, true}, {5, true, 1, false, true, false},
        {6, true, 2, true, true, false},   {7, true, 0, false, true, false},
    };
    for (const Case& c : cases) {
        dst.setTo(bg);
        tracker.display_mode = c.mode;
        tracker.draw_particles_to_dst(dst);
        const std::string m = "mode " + std::to_string(c.mode);
        // Outlines skip the channels in which the colour is zero, so A's (0, 200, 255) on grey 100
        // reads (100, 200, 255). B's (255, 0, 0) likewise reads (255, 100, 100).
        EXPECT_EQ(at(30, 30), c.particles ? px(100, 200, 255) : background()) << m << ": A's outline";
        EXPECT_EQ(at(130, 49), c.particles ? px(255, 100, 100) : background()) << m << ": B's outline";
        // History lines write all three channels, so blue becomes 0 here and does not keep the 100
        // of the background. Dimming lowers red from 255 to 80.
        const px history = c.dimmed ? px(0, 200, 80) : px(0, 200, 255);
        EXPECT_EQ(at(45, 90), c.history ? history : background()) << m << ": history";
        int rows = 0;
        // Counting the coloured rows across the line tells thickness 2 from thickness 1 without
        // fixing on which side the extra row falls.
        for (int y = 85; y <= 95; ++y) rows += at(45, y) != background();
        EXPECT_EQ(rows > 1, c.history == 2) << m << ": history thickness";
        // Column 90 is halfway between the centres at x 40 and 140.
        EXPECT_EQ(at(90, 40), c.links ? px(0, 0, 0) : background()) << m << ": neighbour link";
        EXPECT_EQ(at(100, 70), c.candidates ? px(200, 200, 200) : background()) << m << ": candidate box";
    }
}

TEST_F(Scene, LinksAreRedWhereTheSharpnessIsAtTheLowerValue) {
    // B's link back to A runs over the same pixels and would be black for lack of sharpness
    // values, so it could cover the colour of A's link.
    b->neighbours.clear();
    struct Case {
        std::vector<double> sharpness;
        px colour;
    } cases[] = {{{}, px(0, 0, 0)}, {{0.9}, px(0, 0, 0)}, {{0.8}, px(0, 0, 255)}, {{0.5}, px(0, 0, 255)}};
    for (const Case& c : cases) {
        dst.setTo(bg);
        // The single entry belongs to A's single neighbour. With an empty list the link must still
        // be drawn, in black, and no entry may be read.
        a->neighbour_sharpness = c.sharpness;
        tracker.draw_particles_to_dst(dst);
        EXPECT_EQ(at(90, 40), c.colour) << (c.sharpness.empty() ? -1.0 : c.sharpness[0]);
    }
}

TEST_F(Scene, CandidatesAreColouredByTheirMark) {
    // Candidates are drawn in this mode alone.
    tracker.display_mode = 4;
    const px expected[] = {px(200, 200, 200), px(0, 0, 0), px(0, 0, 255)};
    for (int mark = 0; mark <= 2; ++mark) {
        dst.setTo(bg);
        a->candidates[0].mark = mark;
        tracker.draw_particles_to_dst(dst);
        // The rectangle reaches x + width: one column beyond the box.
        EXPECT_EQ(at(100, 70), expected[mark]) << "mark " << mark;
        EXPECT_EQ(at(80, 70), expected[mark]) << "mark " << mark;
    }
}

TEST_F(Scene, BoxesAndLabelsNeedTwoTargetsAndStayInsideTheRegion) {
    const cv::Scalar white(255, 255, 255);
    // The label size comes from the tracker's text size, so the expected positions are worked out
    // from it and do not depend on one font's measures.
    const int cw = tracker.global()->text_size.width, ch = tracker.global()->text_size.height;
    const int tw = cw + 1;  // one-digit ids
    // A at the top-right corner: box x 180..199, y 0..19.
    a->estimate.x = 190.f;
    a->estimate.y = 10.f;
    dst.setTo(white);
    tracker.draw_target_boxes(dst, -1);
    auto box_width_at_row_10 = [&]() {
        int n = 0;
        // Stops at column 189, so that the box's right side at 199 is not counted and the result
        // is the thickness of the left side.
        for (int x = 170; x < 190; ++x) n += at(x, 10) == px(0, 0, 0);
        return n;
    };
    EXPECT_EQ(at(180, 10), px(0, 0, 0)) << "box";
    EXPECT_GT(box_width_at_row_10(), 1) << "thickness 2";
    // The label's right end is pushed to the image width and its top to row 0.
    const int l = 200 - tw - 2;
    // The frame's left side is tw + 2 columns left of its right side, which has been moved to 200.
    // By B's rule it would have been at 199 + tw + 5, outside the picture.
    EXPECT_EQ(at(l, 0), px(10, 10, 10)) << "label frame";
    EXPECT_EQ(at(l, ch / 2), px(10, 10, 10));
    // The right side of the frame falls on column 200, just outside, so the last visible column
    // still shows paper.
    EXPECT_EQ(at(199, ch / 2 + 1), px(255, 255, 255)) << "label paper at the last column";
    // B's label is not pushed: r = 149 + tw + 5.
    const int rb = 149 + tw + 5;
    // From the right side at 149 + tw + 5, the left side follows as 152, three columns beyond B's
    // box.
    EXPECT_EQ(at(rb, 25), px(10, 10, 10)) << "B's label frame, right side";
    EXPECT_EQ(at(rb + 1, 25), px(255, 255, 255));

    // Only the chosen target; an unknown id or another negative id draws nothing.
    struct Case {
        int id;
        bool a_drawn, b_drawn;
    } cases[] = {{-1, true, true}, {b->id, false, true}, {99, false, false}, {-2, false, false}};
    for (const Case& c : cases) {
        dst.setTo(white);
        tracker.draw_target_boxes(dst, c.id);
        EXPECT_EQ(at(180, 10) == px(0, 0, 0), c.a_drawn) << "id " << c.id;
        EXPECT_EQ(at(130, 40) == px(0, 0, 0), c.b_drawn) << "id " << c.id;
    }
    // Modes 4 and 5 draw thin boxes.
    tracker.display_mode = 5;
    dst.setTo(white);
    tracker.draw_target_boxes(dst, -1);
    EXPECT_EQ(at(180, 10), px(0, 0, 0));
    EXPECT_EQ(box_width_at_row_10(), 1);
    // One target alone has no box.
    tracker.delete_target(1);
    dst.setTo(white);
    tracker.draw_target_boxes(dst, -1);
    EXPECT_EQ(pixels_off(dst, white), 0);
}

TEST_F(Scene, GroundTruthLabelsSitAboveTheirPoints) {
    const cv::Scalar white(255, 255, 255);
    CvGroundTrueDataSet truth;
    GroundTruePoint p;
    p.frame_index = 4;
    p.x = 50;
    p.y = 80;
    p.object_id = 7;
    truth.m_points.push_back(p);
    // The record and the data set are put on the same frame, so the record belongs to the current
    // one.
    truth.m_frame_index = 4;
    CvImageGenerator scene;
    const int id = scene.add_object(10, 10, 1);
    // The fractions are there to be dropped: the strip expected further down is built around 150
    // and 100.
    scene.get_object(id)->state.x = 150.7;
    scene.get_object(id)->state.y = 100.2;
    const int cw = tracker.global()->text_size.width, ch = tracker.global()->text_size.height;
    const int hw = (cw + 1) / 2;

    dst.setTo(white);
    tracker.draw_ground_truth(dst, &scene, &truth);
    auto count = [&](cv::Rect r, px colour) {
        int n = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) n += at(x, y) == colour;
        return n;
    };
    // The strip is centred on the point's column and ends at row 79 - ch, which leaves ch free
    // rows between the label and the point.
    const cv::Rect record_strip(50 - hw, 80 - 2 * ch - 2, 2 * hw + 1, ch + 2);
    EXPECT_GT(count(record_strip, px(200, 200, 200)), 0);
    EXPECT_GT(count(record_strip, px(0, 0, 0)), 0) << "record text is black";
    EXPECT_EQ(at(50, 80), px(255, 255, 255)) << "no mark at the point itself";
    const cv::Rect scene_strip(150 - hw, 100 - 2 * ch - 2, 2 * hw + 1, ch + 2);
    EXPECT_GT(count(scene_strip, px(50, 50, 50)), 0) << "scene text is dark grey";
    // The sum holds only if the changed pixels all lie in the strips and have one of the named
    // colours. Text with smoothed edges would bring in other shades and fail here too.
    EXPECT_EQ(pixels_off(dst, white), count(record_strip, px(200, 200, 200)) + count(record_strip, px(0, 0, 0)) +
                                          count(scene_strip, px(200, 200, 200)) + count(scene_strip, px(50, 50, 50)))
        << "nothing outside the two strips";

    tracker.delete_target(1);
    dst.setTo(white);
    tracker.draw_ground_truth(dst, &scene, &truth);
    EXPECT_EQ(pixels_off(dst, white), 0) << "one target: no ground truth";
}

TEST_F(Scene, EmptyTrackersDrawNothing) {
    scripted_tracker empty;
    ASSERT_EQ(empty.init(index, 10, 3), 1);
    // With no targets, both calls must return before they touch the picture, leaving even the
    // background as it was.
    empty.draw_particles_to_dst(dst);
    empty.draw_target_boxes(dst, -1);
    EXPECT_EQ(pixels_off(dst, bg), 0);
}

TEST(JointDrawing, JointTrackersDrawEverySubParticleOnceTheyHoldTwoTargets) {
    quiet_clock clock;
    scripted_joint_tracker t;
    const cv::Mat index = index_image(100, 60);
    ASSERT_EQ(t.init(index, 10, 4), 1);
    ASSERT_EQ(t.add_one_target(index, 10, 10, 10, 10, cv::Scalar(0, 255, 0, 0), -1), 1);
    cv::Mat dst = cv::Mat::zeros(60, 100, CV_8UC3);
    t.draw_particles_to_dst(dst);
    EXPECT_EQ(pixels_off(dst, cv::Scalar(0, 0, 0)), 0) << "one joint target: nothing";
    ASSERT_EQ(t.add_one_target(index, 60, 10, 10, 10, cv::Scalar(0, 0, 255, 0), -1), 1);
    t.draw_particles_to_dst(dst);
    // Row 10 holds the top sides of both boxes, and columns 10 and 60 are their left corners. On
    // black, the channels that an outline skips read 0, so the pure colours appear.
    EXPECT_EQ(dst.at<px>(10, 10), px(0, 255, 0));
    EXPECT_EQ(dst.at<px>(10, 60), px(0, 0, 255));
    // One target picked out of the joint samples.
    dst.setTo(cv::Scalar(0, 0, 0));
    // draw_target_particles reads from the currently selected subset, so the selection is first
    // set to the start of the joint samples.
    t.m_prototype.select_subset(0, nullptr);
    // The count of 4 is that of joint samples, not of sub-particles; the id then picks one
    // target's sub-particle from them. An id of -1 would draw them all.
    t.draw_target_particles(dst, 4, t.targets()[1]->id);
    EXPECT_EQ(dst.at<px>(10, 10), px(0, 0, 0));
    EXPECT_EQ(dst.at<px>(10, 60), px(0, 0, 255));
}

struct ColourModel : ::testing::Test {
    // Read when the fixture is built, before a test changes the switch. TearDown puts it back even
    // when an assertion ends the test early.
    int halves = colour_model_halves;
    // Declared in the order in which draw_colour_model_parts takes them: whole, bottom, top.
    CvColourHistogram whole, bottom, top;
    cv::Mat dst{10, 10, CV_8UC3, cv::Scalar(30, 30, 30)};
    void TearDown() override { colour_model_halves = halves; }
    // Returns void because a failing ASSERT leaves the function with a plain return. The bins can
    // be written only after init0 has made room for them.
    static void fill(CvColourHistogram& h, std::initializer_list<float> bins) {
        ASSERT_EQ(h.init0(int(bins.size())), 1);
        int k = 0;
        for (float v : bins) h.m_bins[k++] = v;
    }
    int grey_rows(int column) const {
        int n = 0;
        for (int y = 0; y < dst.rows; ++y) n += dst.at<px>(y, column) != px(30, 30, 30);
        return n;
    }
};

TEST_F(ColourModel, HalvesShowTheUpperAndLowerModels) {
    colour_model_halves = 1;
    fill(top, {0.f, 0.5f, 0.25f});
    fill(bottom, {0.f, 0.f, 0.f});  // all zero: the lower part stays
    // Uniform on purpose: if the whole model were used by mistake, bins 1 and 2 would both come
    // out white and the grey of 128 would be missing.
    fill(whole, {1.f, 1.f, 1.f});
    cv::Mat index(10, 10, CV_8UC1, cv::Scalar(1));
    index.at<uchar>(2, 3) = 2;
    index.at<uchar>(2, 4) = 200;  // beyond the bins: black
    struct Case {
        // The upper part gets half of the height, with halves rounded to the even number: 5 gives
        // 2.5 and so 2 rows, 7 gives 3.5 and so 4 rows.
        int height, upper_rows;
    } cases[] = {{5, 2}, {7, 4}, {4, 2}};
    for (const Case& c : cases) {
        dst.setTo(cv::Scalar(30, 30, 30));
        draw_colour_model_parts(dst, index, cv::Rect(2, 2, 6, c.height), whole, bottom, top);
        // Column 2 holds index 1 throughout, so its changed rows are exactly those of the upper
        // part.
        EXPECT_EQ(grey_rows(2), c.upper_rows) << "height " << c.height;
        EXPECT_EQ(dst.at<px>(2, 2), px(255, 255, 255));
        EXPECT_EQ(dst.at<px>(2, 3), px(128, 128, 128)) << "0.25 * 255 / 0.5, rounded";
        EXPECT_EQ(dst.at<px>(2, 4), px(0, 0, 0));
        EXPECT_EQ(dst.at<px>(2, 8), px(30, 30, 30)) << "columns end at x + w - 1";
    }
}

TEST_F(ColourModel, OnePartWithoutHalvesAndTwoChannelIndices) {
    colour_model_halves = 0;
    // The largest bin is shown as 255, so bin 1 gives 255 and bin 2 gives 128. A pixel with the
    // index pair (1, 2) shows their mean, 383 / 2 = 191.
    fill(whole, {0.f, 1.f, 0.5f});
    cv::Mat index(10, 10, CV_8UC2, cv::Scalar(1, 2));
    // The left side moves from -3 to 0 but the width stays 5, so columns 0 to 4 are drawn. A plain
    // intersection with the picture would leave just columns 0 and 1.
    draw_colour_model_parts(dst, index, cv::Rect(-3, 8, 5, 5), whole, bottom, top);
    EXPECT_EQ(grey_rows(0), 2) << "rows 8 and 9: the box is cut at the image";
    EXPECT_EQ(dst.at<px>(9, 1), px(191, 191, 191)) << "(255 + 128) / 2";
    EXPECT_EQ(dst.at<px>(9, 4), px(191, 191, 191)) << "columns from max(x, 0) for w pixels";
    EXPECT_EQ(dst.at<px>(9, 5), px(30, 30, 30));

    cv::Mat grey_dst(10, 10, CV_8UC1, cv::Scalar(30));
    draw_colour_model_parts(grey_dst, index, cv::Rect(0, 0, 5, 5), whole, bottom, top);
    EXPECT_EQ(cv::countNonZero(grey_dst != 30), 0) << "only 8-bit three-channel destinations";
}

// Inks with zero channels (kept from the picture below) and full ones.
const cv::Scalar kInks[] = {cv::Scalar(0, 0, 255),  cv::Scalar(255, 0, 0),   cv::Scalar(0, 200, 90),
                            cv::Scalar(30, 60, 90), cv::Scalar(255, 255, 0), cv::Scalar(-5, 300, 7)};

// Groups of outlines, each followed by lines, crossing each other and the
// picture's edges, drawn in bands of rows on several threads: the picture is
// the one drawn one outline and line after the other, whatever the thread
// count, and the drawing can be used again for the next picture.
TEST(ParticleDrawing, BandsOnAnyThreadCountDrawWhatOneAfterAnotherDraws) {
    struct line {
        cv::Point from, to;
        cv::Scalar ink;
        int thickness;
    };
    // Order matters within a group as well as between groups: its outlines come first, then its
    // lines over them.
    struct group {
        std::vector<std::pair<tracker_particle_geometry, cv::Scalar>> outlines;
        std::vector<line> lines;
    };
    // A fixed seed gives the same shapes in every run, so a difference can be reproduced.
    cv::RNG rng(7);
    // One object serves both pictures and all thread counts, so anything that begin failed to
    // clear would show up in a later comparison.
    particle_drawing drawing;
    for (int picture = 0; picture < 2; ++picture) {
        std::vector<group> groups(30);
        for (int n = 0; n < 30; ++n) {
            for (int i = 0; i < 100; ++i) {
                // The range reaches 20 pixels beyond the 320 x 240 picture, so that some boxes
                // cross its edges.
                tracker_particle_geometry g = geometry(rng.uniform(-20.f, 340.f), rng.uniform(-20.f, 260.f),
                                                       rng.uniform(1.f, 30.f), rng.uniform(1.f, 30.f));
                g.sx = rng.uniform(0.2f, 1.8f);
                g.sy = rng.uniform(0.2f, 1.8f);
                // A NaN centre has no pixel position; one in each group checks that both ways of
                // drawing treat it alike.
                if (i == 17) g.cx = std::nanf("");
                groups[n].outlines.emplace_back(g, kInks[(n + i) % 6]);
            }
            cv::Point from(rng.uniform(-30, 350), rng.uniform(-30, 270));
            // Six lines per group in the first picture and three in the second: lines left over
            // from the first would be seen in the second.
            for (int k = 0; k < 6 - picture * 3; ++k) {
                // The first line starts and ends at the same point, which covers the case of zero
                // length.
                const cv::Point to = k == 0 ? from : cv::Point(rng.uniform(-30, 350), rng.uniform(-30, 270));
                groups[n].lines.push_back({from, to, kInks[(n + k + 2) % 6], 1 + (n + picture) % 2});
                from = to;
            }
        }
        cv::Mat reference(240, 320, CV_8UC3, cv::Scalar(9, 99, 199));
        for (const group& g : groups) {
            // Drawn one by one, this fixes the expected overlap. The inks (0, 0, 255) and then (0,
            // 200, 90) leave red at 90, the reverse order leaves 255, so bands that changed the
            // order would be noticed.
            for (const auto& o : g.outlines) draw_particle_shape(reference, style_outline, o.first, o.second, 1, -1.f);
            for (const line& l : g.lines) cv::line(reference, l.from, l.to, l.ink, l.thickness, cv::LINE_8, 0);
        }
        for (int threads : {1, 3, 8}) {
            // Holds the thread count until the end of this pass, so it must be declared before the
            // drawing starts.
            const testing_support::scoped_threads in_force(threads);
            cv::Mat banded(240, 320, CV_8UC3, cv::Scalar(9, 99, 199));
            // Comes before the groups are filled, since it sets up the drawing for this picture
            // and this number of groups.
            drawing.begin(banded, int(groups.size()));
            std::size_t outlines = 0;
            for (std::size_t n = 0; n < groups.size(); ++n) {
                for (const auto& o : groups[n].outlines) {
                    particle_outline outline;
                    // A false result means that there is no outline to draw, as for a NaN centre.
                    // It must not be pushed, because the fields of outline would then not describe
                    // a shape.
                    if (particle_outline_of(banded, o.first, o.second, outline)) drawing.groups[n].push_back(outline);
                }
                outlines += drawing.groups[n].size();
                for (const line& l : groups[n].lines)
                    ASSERT_TRUE(drawing.add_line(int(n), l.from, l.to, l.ink, l.thickness));
            }
            // Guards the comparison: out of 3000 outlines more than 2000 must be drawable,
            // otherwise two nearly empty pictures could agree and prove little.
            ASSERT_GT(outlines, 2000u);
            draw_particles(banded, drawing);
            // The infinity norm is the largest difference of any channel, so 0 means that the
            // pictures are equal byte for byte.
            EXPECT_EQ(cv::norm(banded, reference, cv::NORM_INF), 0.0)
                << "picture " << picture << ", " << threads << " threads";
            EXPECT_EQ(cv::countNonZero(drawing.stamp), 0) << "the stamp is left clear for the next picture";
        }
    }
    cv::Mat grey(240, 320, CV_8UC1, cv::Scalar(5));
    particle_outline o;
    EXPECT_FALSE(particle_outline_of(grey, geometry(50, 50, 5, 5), kInks[0], o)) << "three-channel pictures only";
}

// A tracker's particles and histories in every display mode: the same
// picture as each target's particles and then its history drawn in turn,
// on any thread count, also when one target draws another style.
TEST(ParticleDrawing, TrackerDrawsItsTargetsInTurn) {
    quiet_clock clock;
    scripted_tracker tracker;
    const cv::Mat index = index_image(320, 240);
    ASSERT_EQ(tracker.init(index, 10, 40), 1);
    cv::RNG rng(3);
    for (int k = 0; k < 30; ++k)
        ASSERT_EQ(tracker.add_one_target(index, 20 + (k % 6) * 45, 15 + (k / 6) * 40, 16 + k % 5, 12 + k % 7,
                                         kInks[k % 6] + cv::Scalar(0, 0, 0, 0), -1),
                  1);
    // The scripted filter moves nothing, so particles and histories are scattered by hand. Offsets
    // of up to 40 push some outlines over the picture's edge, where they are dropped.
    for (auto* r : tracker.targets()) {
        for (int i = 0; i < r->particle_count; ++i) {
            tracker_particle_vexo& p = tracker.particle_of(*r, i);
            p.x += rng.uniform(-40.f, 40.f);
            p.y += rng.uniform(-40.f, 40.f);
            p.sx = p.sy = rng.uniform(0.5f, 1.5f);
        }
        for (int e = 0; e < 8; ++e) {
            tracker_particle_vexo entry = r->estimate;
            entry.x += rng.uniform(-60.f, 60.f);
            entry.y += rng.uniform(-60.f, 60.f);
            r->estimate_history.entries.push_back(entry);
        }
    }
    // Builds the expected picture from the single drawing calls. No neighbours or candidates are
    // added in this test, so links and candidate boxes need no counterpart here.
    auto in_turn = [&](cv::Mat& dst, int mode) {
        for (auto* r : tracker.targets()) {
            // Must come before the particles are drawn: draw_target_particles takes a count and
            // reads from the selected range, not from a given target.
            tracker.m_prototype.select_subset(r->start_index, nullptr);
            if (mode == display_links_only) continue;
            tracker.draw_target_particles(dst, r->particle_count, -1);
            if (mode == display_history || mode == display_dimmed_history)
                tracker.draw_history(r->estimate_history, dst, 2, mode == display_dimmed_history);
            if (mode == display_thin_history) tracker.draw_history(r->estimate_history, dst, 1, 0);
        }
    };
    // The first pass, -1, leaves the styles alone. The second gives one target in the middle of
    // the list filled circles, which must still be drawn after the targets before it and under
    // those that follow.
    for (int other_style : {-1, int(style_filled_circle)}) {
        if (other_style >= 0) tracker.targets()[4]->particle_style = other_style;
        for (int mode = 0; mode <= 7; ++mode) {
            cv::Mat reference(240, 320, CV_8UC3, cv::Scalar(100, 100, 100));
            // The expected picture is made once per mode, outside the thread loop, so that both
            // thread counts are held against the same one.
            in_turn(reference, mode);
            for (int threads : {1, 4}) {
                const testing_support::scoped_threads in_force(threads);
                tracker.display_mode = mode;
                cv::Mat dst(240, 320, CV_8UC3, cv::Scalar(100, 100, 100));
                tracker.draw_particles_to_dst(dst);
                EXPECT_EQ(cv::norm(dst, reference, cv::NORM_INF), 0.0)
                    << "mode " << mode << ", " << threads << " threads, other style " << other_style;
            }
        }
    }
}

}  // namespace
