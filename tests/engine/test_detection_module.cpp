// Detection module: records from the background filter's mask, which
// records are offered to the trackers and how each is drawn and labelled,
// and loaded records surviving frames without a mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/mip_backgound_filter.h"
#include "engine/mip_color_filter.h"
#include "engine/mip_detection.h"
#include "tests/engine/test_chain_fakes.h"

using chain_test::FakeApp;
using chain_test::FakeTrackerModule;

namespace {

const cv::Scalar kBackground(40, 80, 120);

// Chain: background filter (on a plain-colour scene), detection module.
struct Rig {
    // The app is declared before the modules, so it is built first and destroyed after them. The
    // modules join its chain and hand it their events while a test runs.
    FakeApp app;
    CvImageGenerator scene;
    mip_color_filter colour;
    mip_backgound_filter background;
    mip_detection detection;
    // The frame is 120 rows by 160 columns in the same colour as the scene. A difference from the
    // background therefore exists only where a test paints one.
    cv::Mat frame = cv::Mat(120, 160, CV_8UC3, kBackground);

    // The scene number decides whether the background filter yields a mask: the default 1 gives
    // one, 103 gives none. Without the background filter there is no mask at all, and records
    // pushed by hand survive the processing step.
    explicit Rig(bool with_background = true, int sn = 1) {
        app.use_plain_scene(scene, frame.size(), kBackground, sn);
        app.m_color_filter = &colour;
        app.m_detection = &detection;
        // Modules are visited in the order they join. The background filter has to come before the
        // detection module, which reads the mask of the same frame.
        colour.add_to_mip_list(&app);
        if (with_background) {
            app.m_background_filter = &background;
            background.add_to_mip_list(&app);
        }
        detection.add_to_mip_list(&app);
        app.set_src_image(frame);
        app.do_src_change();
    }
    // The index is set before the frame runs, because new records are stamped with it and the
    // drawing pass selects records by it.
    void frame_step(int index) {
        app.set_frame_index(index);
        app.run_frame();
    }
};

// Builds a record as if loaded from a file. The fields and the derived rect must describe the same
// box, so both are filled from it; the id is left for the drawing pass to assign.
DetectionPoint record(int frame, cv::Rect box, float score, int count, int valid = 1) {
    DetectionPoint d;
    d.frame_index = frame;
    d.x = box.x;
    d.y = box.y;
    d.width = box.width;
    d.height = box.height;
    d.score = score;
    d.count = count;
    d.valid = valid;
    d.rect.set(box);
    return d;
}

}  // namespace

TEST(DetectionModule, ModuleDefaultsAndLabelFont) {
    mip_detection detection;
    EXPECT_EQ(detection.m_name, "ObjectDetection");
    EXPECT_EQ(detection.m_show_mode, 0);
    EXPECT_EQ(detection.m_is_tracker, 0);
    EXPECT_EQ(detection.m_draw_detections, 0);
    // Called directly, without an engine or a source. The character size is measured here, and the
    // label tests below compute their pixel positions from it.
    detection.on_src_change();
    int baseline = 0;
    EXPECT_EQ(detection.m_char_size, cv::getTextSize("1", cv::FONT_HERSHEY_PLAIN, 0.7, 1, &baseline));
    detection.set_frame_index(12);
    EXPECT_EQ(detection.m_detector.m_frame_index, 12);
}

TEST(DetectionModule, BlobOfMoreThanAHundredPixelsAfterErosionBecomesARecord) {
    // The filter erodes two pixels off every side, so a 14 x 14 difference
    // leaves a 10 x 10 blob (100 pixels: none) and 14 x 15 a 10 x 11 blob.
    struct Case {
        cv::Size difference;
        bool found;
    };
    for (const Case& c : {Case{{14, 14}, false}, Case{{14, 15}, true}}) {
        SCOPED_TRACE(c.difference);
        Rig rig;
        FakeTrackerModule tracker("VEXO");
        rig.app.offer_trackers = {&tracker};
        rig.frame(cv::Rect(cv::Point(30, 20), c.difference)).setTo(cv::Scalar(0, 0, 255));
        rig.frame_step(6);
        // An assertion and not an expectation, because the checks below index the first record.
        ASSERT_EQ(rig.detection.m_detector.m_features.size(), c.found ? 1u : 0u);
        if (!c.found) {
            EXPECT_TRUE(tracker.offers.empty());
            continue;
        }
        const DetectionPoint& d = rig.detection.m_detector.m_features[0];
        EXPECT_EQ(d.frame_index, 6);
        EXPECT_EQ(cv::Rect(d.x, d.y, d.width, d.height), cv::Rect(32, 22, 10, 11));
        EXPECT_EQ(d.scale, 1.0f);
        EXPECT_EQ(d.count, 1);
        EXPECT_EQ(d.score, 1.0f);
        EXPECT_EQ(d.valid, 1);
        EXPECT_EQ(d.box_before_shrink, cv::Rect());
        EXPECT_EQ(d.rect.area, 110);
        // Right and bottom are inclusive: 32 + 10 - 1 = 41 and 22 + 11 - 1 = 32. The centre is the
        // mean of the inclusive edges, (32 + 41) / 2 = 36.5 and (22 + 32) / 2 = 27.
        EXPECT_EQ(d.rect.right, 41);
        EXPECT_EQ(d.rect.bottom, 32);
        EXPECT_EQ(d.rect.cx, 36.5f);
        EXPECT_EQ(d.rect.cy, 27.0f);
        // Numbered by the drawing pass's selection, and offered (score 1).
        EXPECT_EQ(d.id, 1);
        ASSERT_EQ(tracker.offers.size(), 1u);
        EXPECT_EQ(tracker.offers[0].box, cv::Rect(32, 22, 10, 11));
        // The offer carries the address of the colour filter's index image, reached through the
        // app's role pointer, so the tracker sees that very image.
        EXPECT_EQ(tracker.offers[0].hue, &rig.colour.m_hue_image);
        EXPECT_EQ(tracker.offers[0].colour, cv::Scalar(-1, 255, -1, 0));
        // The record's own number, 1, is not passed on; the offer goes out with -1.
        EXPECT_EQ(tracker.offers[0].id, -1);
    }
}

TEST(DetectionModule, UsabilityColourAndLabelOfEachRecord) {
    struct Case {
        float score;
        int count;
        int valid;
        bool offered;
        cv::Vec3b colour;
        bool label;
    };
    const cv::Vec3b red(0, 0, 255), green(0, 255, 0), blue(255, 0, 0);
    const Case cases[] = {
        {0.6f, 1, 1, false, blue, true},   {0.6f, 2, 1, true, red, true}, {0.5f, 2, 1, true, red, true},
        {0.49f, 9, 1, false, blue, true},  {1.0f, 1, 1, true, red, true}, {1.0f, 1, 0, false, blue, true},
        {0.0f, 5, 1, false, green, false}, {2.5f, 0, 1, true, red, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "score " << c.score << " count " << c.count << " valid " << c.valid);
        // No background filter, so the processing step leaves the record pushed below in place.
        Rig rig(false);
        FakeTrackerModule first("VEXO"), second("VEX-PF");
        rig.app.offer_trackers = {&first, &second};
        rig.detection.m_draw_detections = 1;
        const cv::Rect box(60, 50, 30, 40);
        // The record's frame must equal the index stepped to below, or it would be neither offered
        // nor drawn.
        rig.detection.m_detector.m_features.push_back(record(3, box, c.score, c.count, c.valid));
        rig.frame_step(3);

        EXPECT_EQ(first.offers.size(), c.offered ? 1u : 0u);
        EXPECT_EQ(second.offers.size(), c.offered ? 1u : 0u);
        // The box, two pixels wide, in the frame itself.
        EXPECT_EQ(rig.frame.at<cv::Vec3b>(box.y + 20, box.x), c.colour);
        // The right and bottom edges are probed at x + width = 90 and y + height = 90, one pixel
        // beyond the last column and row of the box itself.
        EXPECT_EQ(rig.frame.at<cv::Vec3b>(box.y + 20, box.x + box.width), c.colour);
        EXPECT_EQ(rig.frame.at<cv::Vec3b>(box.y + box.height, box.x + 15), c.colour);
        // The label's white ground reaches upwards from the top-left corner.
        const cv::Size ch = rig.detection.m_char_size;
        cv::Mat band;
        // The band ends at row 48, two rows above the box top at 50, so it stays clear of the edge
        // line. Neither the background nor a box colour is white, so a white pixel here can only
        // come from a label.
        cv::inRange(rig.frame(cv::Rect(box.x, box.y - ch.height, 3 * ch.width, ch.height - 1)),
                    cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), band);
        EXPECT_EQ(cv::countNonZero(band) > 0, c.label);
        // Inside the box the frame is untouched.
        EXPECT_EQ(rig.frame.at<cv::Vec3b>(box.y + 20, box.x + 15), cv::Vec3b(40, 80, 120));
    }
}

TEST(DetectionModule, LabelTextSitsOnTheTopEdgeAndFillsTheMeasuredWidth) {
    Rig rig(false);
    rig.detection.m_draw_detections = 1;
    const cv::Rect box(40, 60, 50, 30);
    rig.detection.m_detector.m_features.push_back(record(1, box, 0.75f, 3));
    rig.frame_step(1);
    // "0.75 3": six characters; the ground runs to x + 6 x width("1") - 5.
    const cv::Size ch = rig.detection.m_char_size;
    const int right = box.x + 6 * ch.width - 5;
    // Half a character above the top edge, so that the row crosses the digits as well as the
    // ground around them.
    const int row = box.y - ch.height / 2;
    int white = 0, dark = 0;
    for (int x = box.x; x <= right; ++x) {
        const cv::Vec3b p = rig.frame.at<cv::Vec3b>(row, x);
        // Only exact colours are counted; a blended pixel at the rim of a digit counts as neither.
        if (p == cv::Vec3b(255, 255, 255)) ++white;
        if (p == cv::Vec3b(10, 10, 10)) ++dark;
    }
    EXPECT_GT(white, 0);
    EXPECT_GT(dark, 0);  // text drawn over the ground
    // The first pixel past the computed end must not be white, which pins the width of the ground
    // and not just its presence.
    EXPECT_NE(rig.frame.at<cv::Vec3b>(row, right + 1), cv::Vec3b(255, 255, 255));
    // No text below the baseline's row band inside the box.
    EXPECT_EQ(rig.frame.at<cv::Vec3b>(box.y + 5, box.x + 5), cv::Vec3b(40, 80, 120));
}

TEST(DetectionModule, NothingIsDrawnWhenDrawingIsOffButUsableRecordsAreStillOffered) {
    Rig rig(false);
    FakeTrackerModule tracker("VEXO");
    rig.app.offer_trackers = {&tracker};
    rig.detection.m_detector.m_features.push_back(record(2, cv::Rect(10, 10, 20, 20), 1.0f, 1));
    // A deep copy is needed, because the module draws into the frame's own pixels and a plain Mat
    // copy would change along with it.
    const cv::Mat before = rig.frame.clone();
    rig.frame_step(2);
    EXPECT_EQ(tracker.offers.size(), 1u);
    EXPECT_EQ(cv::norm(rig.frame, before, cv::NORM_INF), 0.0);
}

TEST(DetectionModule, OffersGoToEveryTrackerInTurnForEachRecordOfTheCurrentFrameOnly) {
    Rig rig(false);
    std::vector<std::string> log;
    FakeTrackerModule a("A", &log), b("B", &log);
    rig.app.offer_trackers = {&a, &b};
    auto& features = rig.detection.m_detector.m_features;
    features.push_back(record(4, cv::Rect(10, 10, 20, 20), 1.0f, 1));
    features.push_back(record(5, cv::Rect(50, 10, 20, 20), 1.0f, 1));
    features.push_back(record(4, cv::Rect(90, 10, 20, 20), 1.0f, 1));
    rig.frame_step(4);
    // Records form the outer loop and trackers the inner one: each record goes to A and then B
    // before the next record. The record of frame 5 is skipped.
    EXPECT_EQ(log, (std::vector<std::string>{"offer A", "offer B", "offer A", "offer B"}));
    ASSERT_EQ(a.offers.size(), 2u);
    EXPECT_EQ(a.offers[0].box.x, 10);
    EXPECT_EQ(a.offers[1].box.x, 90);

    // The same frame again uses the list selected before: a record added to
    // frame 4 meanwhile is not offered until the frame changes.
    features.push_back(record(4, cv::Rect(120, 60, 20, 20), 1.0f, 1));
    // Drawing alone offers the two selected records again, giving 4. Had the list been selected
    // anew, the added record would have made it 5.
    rig.app.do_draw_to_dst_img();
    EXPECT_EQ(a.offers.size(), 4u);
    rig.frame_step(5);
    // Frame 5 has a single record, so the total goes from 4 to 5.
    EXPECT_EQ(a.offers.size(), 5u);
    EXPECT_EQ(a.offers.back().box.x, 50);
}

TEST(DetectionModule, FramesWithoutAMaskKeepTheLoadedRecords) {
    // No background filter in the chain, and a background filter in a video
    // experiment (which gives no mask): records loaded from a file survive
    // the processing step and are offered in their frame.
    for (bool with_background : {false, true}) {
        SCOPED_TRACE(with_background ? "background filter in a video experiment" : "no background filter");
        Rig rig(with_background, 103);
        FakeTrackerModule tracker("VEXO");
        rig.app.offer_trackers = {&tracker};
        rig.detection.m_detector.m_features.push_back(record(1, cv::Rect(10, 10, 20, 20), 0.9f, 2));
        rig.detection.m_detector.m_features.push_back(record(2, cv::Rect(60, 10, 20, 20), 0.9f, 2));
        // With a mask this 40 x 40 patch would leave a 36 x 36 blob and so a record. The count of
        // 2 below thus shows that nothing was added as well as nothing lost.
        rig.frame(cv::Rect(80, 60, 40, 40)).setTo(cv::Scalar(0, 0, 255));
        rig.frame_step(1);
        rig.frame_step(2);
        EXPECT_EQ(rig.detection.m_detector.m_features.size(), 2u);
        ASSERT_EQ(tracker.offers.size(), 2u);
        EXPECT_EQ(tracker.offers[1].box.x, 60);
    }
}

// The frame matches the scene, so the mask is present but holds no blob. An empty mask still
// clears the loaded record, unlike a missing mask in the test above.
TEST(DetectionModule, AMaskReplacesTheRecordsOfEveryFrame) {
    Rig rig;
    rig.detection.m_detector.m_features.push_back(record(1, cv::Rect(10, 10, 20, 20), 0.9f, 2));
    rig.frame_step(1);
    EXPECT_TRUE(rig.detection.m_detector.m_features.empty());
}
