// Background filter module: exact per-byte comparison with the scene's
// background, the two 3 x 3 erosions, the detection-list hand-off, and no
// mask outside a synthetic scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/mip_backgound_filter.h"
#include "engine/mip_detection.h"
#include "platform/console.h"
#include "tests/engine/test_chain_fakes.h"

using chain_test::FakeApp;
using chain_test::FakeTrackerModule;

namespace {

const cv::Scalar kBackground(40, 80, 120);

// A 40 x 40 scene without a picture: the background is its colour.
struct Rig {
    FakeApp app;
    CvImageGenerator scene;
    mip_backgound_filter filter;
    cv::Mat frame;

    explicit Rig(int sn = 1) {
        app.use_plain_scene(scene, cv::Size(40, 40), kBackground, sn);
        frame = cv::Mat(40, 40, CV_8UC3, kBackground);
        app.m_background_filter = &filter;
        filter.add_to_mip_list(&app);
        app.set_src_image(frame);
        app.do_src_change();
    }
    cv::Mat process() {
        app.do_image_processing();
        const cv::Mat* mask = filter.foreground_mask();
        return mask ? mask->clone() : cv::Mat();
    }
};

cv::Rect foreground_box(const cv::Mat& mask) {
    std::vector<cv::Point> points;
    cv::findNonZero(mask, points);
    return points.empty() ? cv::Rect() : cv::boundingRect(points);
}

}  // namespace

TEST(BackgroundFilter, ModuleDefaults) {
    mip_backgound_filter filter;
    EXPECT_EQ(filter.m_name, "BackgroundFilter");
    EXPECT_EQ(filter.m_show_mode, 0);
    EXPECT_EQ(filter.m_is_tracker, 0);
    EXPECT_EQ(filter.m_timed, 1);
    EXPECT_EQ(filter.on_mouse(1, 0, 0, 0), -1);
    EXPECT_EQ(filter.foreground_mask(), nullptr);
}

TEST(BackgroundFilter, OneChangedByteInAnyChannelMakesThePixelForeground) {
    // A 5 x 5 square survives the erosion only at its centre, and only when
    // all 25 pixels were marked: each differs from the background in one byte.
    for (int channel = 0; channel < 3; ++channel) {
        for (int delta : {1, -1}) {
            SCOPED_TRACE(::testing::Message() << "channel " << channel << " delta " << delta);
            Rig rig;
            for (int y = 10; y < 15; ++y)
                for (int x = 20; x < 25; ++x) rig.frame.at<cv::Vec3b>(y, x)[channel] += delta;
            const cv::Mat mask = rig.process();
            ASSERT_FALSE(mask.empty());
            EXPECT_EQ(cv::countNonZero(mask), 1);
            EXPECT_EQ(mask.at<uchar>(12, 22), 255);
        }
    }
    // The same square with its corner pixel equal to the background loses
    // its centre: the pixel was background before the erosion.
    Rig rig;
    rig.frame(cv::Rect(20, 10, 5, 5)).setTo(cv::Scalar(41, 80, 120));
    rig.frame.at<cv::Vec3b>(10, 20) = cv::Vec3b(40, 80, 120);
    EXPECT_EQ(cv::countNonZero(rig.process()), 0);
}

TEST(BackgroundFilter, TwoErosionsKeepOnlyPixelsWhoseFiveByFiveSquareIsForeground) {
    struct Case {
        int size;
        cv::Rect kept;
    };
    for (const Case& c : {Case{4, cv::Rect()}, Case{5, cv::Rect(22, 12, 1, 1)}, Case{10, cv::Rect(22, 12, 6, 6)}}) {
        SCOPED_TRACE(c.size);
        Rig rig;
        rig.frame(cv::Rect(20, 10, c.size, c.size)).setTo(cv::Scalar(0, 0, 255));
        const cv::Mat mask = rig.process();
        EXPECT_EQ(cv::countNonZero(mask), c.kept.area());
        EXPECT_EQ(foreground_box(mask), c.kept);
        // Only the values 0 and 255.
        EXPECT_EQ(cv::countNonZero(mask == 255), c.kept.area());
    }
}

TEST(BackgroundFilter, BackgroundIsThePictureWhenOneIsLoadedElseTheColourWithTheBackgroundObjects) {
    {
        // The colour plus a stopped background object: the object itself is
        // background; a region of the object's colour elsewhere is not.
        Rig rig;
        const int id = rig.scene.add_background_object(12, 12, shape_filled_rectangle);
        CvImageGenerator_MotionObject* o = rig.scene.find_object(id);
        o->state.x = 10;
        o->state.y = 10;
        o->state.mode = motion_stopped;
        o->colour = cv::Scalar(200, 200, 200, 0);
        o->draw(rig.frame);
        rig.frame(cv::Rect(25, 25, 10, 10)).setTo(cv::Scalar(200, 200, 200));
        const cv::Mat mask = rig.process();
        EXPECT_EQ(foreground_box(mask), cv::Rect(27, 27, 6, 6));
    }
    {
        Rig rig;
        rig.scene.picture = cv::Mat(40, 40, CV_8UC3, cv::Scalar(1, 2, 3));
        rig.scene.has_picture = 1;
        rig.frame.setTo(cv::Scalar(1, 2, 3));
        rig.frame(cv::Rect(0, 0, 20, 40)).setTo(kBackground);  // the colour is not the background now
        const cv::Mat mask = rig.process();
        EXPECT_EQ(foreground_box(mask), cv::Rect(0, 0, 18, 40));  // the image border does not erode
    }
}

TEST(BackgroundFilter, HandsTheDetectionListToTheTrackersOnlyOnceItHoldsRecords) {
    Rig rig;
    std::vector<std::string> log;
    FakeTrackerModule vexo("VEXO", &log), waiting("MIPF", &log), vex_pf("VEX-PF", &log);
    waiting.initialised = false;
    rig.app.handoff_trackers = {&vexo, &waiting, &vex_pf};
    mip_detection detection;
    rig.app.m_detection = &detection;

    rig.process();
    EXPECT_TRUE(log.empty());  // empty list: nothing touched

    DetectionPoint d;
    d.frame_index = 77;  // a record of any frame counts
    detection.m_detector.m_features.push_back(d);
    rig.process();
    EXPECT_EQ(log, (std::vector<std::string>{"connect VEXO", "connect MIPF", "connect VEX-PF"}));
    EXPECT_EQ(vexo.connected, &detection.m_detector);
    EXPECT_EQ(vex_pf.connected, &detection.m_detector);
    EXPECT_EQ(waiting.connected, nullptr);  // not initialised: skipped

    // Once a video frame was read the hand-off stops.
    log.clear();
    rig.app.video_position = 5;
    rig.process();
    EXPECT_TRUE(log.empty());
}

TEST(BackgroundFilter, NoDetectionModuleMeansNoHandOff) {
    Rig rig;
    std::vector<std::string> log;
    FakeTrackerModule vexo("VEXO", &log);
    rig.app.handoff_trackers = {&vexo};
    rig.process();
    EXPECT_TRUE(log.empty());
}

TEST(BackgroundFilter, GivesNoMaskWithoutASyntheticScene) {
    struct Case {
        const char* what;
        int sn;
        bool scene;
    };
    for (const Case& c :
         {Case{"video experiment", 101, true}, Case{"experiment 100", 100, true}, Case{"no scene", 1, false}}) {
        SCOPED_TRACE(c.what);
        Rig rig(c.sn);
        if (!c.scene) rig.app.scene = nullptr;
        rig.frame(cv::Rect(5, 5, 20, 20)).setTo(cv::Scalar(0, 0, 0));
        EXPECT_TRUE(rig.process().empty());
        EXPECT_EQ(rig.filter.foreground_mask(), nullptr);
    }
    // A scene whose background does not match the source gives no mask either.
    Rig rig;
    rig.scene.background_frame = cv::Mat(20, 20, CV_8UC3, kBackground);
    rig.scene.picture = cv::Mat(20, 20, CV_8UC3, kBackground);
    rig.scene.has_picture = 1;
    platform::ConsoleCapture console;
    EXPECT_TRUE(rig.process().empty());
    EXPECT_TRUE(rig.process().empty());
    // Said once, naming the module.
    EXPECT_EQ(console.text(),
              "BackgroundFilter: the source (40x40) and the scene background (20x20) do not match; no mask\n");
}

TEST(BackgroundFilter, MaskIsMadeOnceAtTheSourceSize) {
    Rig rig;
    ASSERT_EQ(rig.filter.m_mask.size(), cv::Size(40, 40));
    EXPECT_EQ(rig.filter.m_mask.type(), CV_8UC1);
    const uchar* data = rig.filter.m_mask.data;
    rig.app.do_src_change();
    EXPECT_EQ(rig.filter.m_mask.data, data);
}
