// The stand-in video clips: objects on the set-up's boxes, arrivals at the
// scripted frames, colours the colour filter keeps, files the project's
// readers take without complaint, and a deterministic tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/CvHueSatQuantizer.h"
#include "platform/console.h"
#include "platform/process.h"
#include "scenes/CvDetection.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "scenes/my_detection.h"
#include "tests/support/small_file_system.h"
#include "tests/support/test_support.h"
#include "tools/clip_maker.h"

namespace fs = std::filesystem;
using media::clip_plan;
using media::ClipPlan;
using testing_support::read_file;

namespace {

fs::path tool_path() { return testing_support::binary_dir() / "tools" / "make_media"; }

// Runs the tool with the arguments (no shell) and returns its exit code, -1
// when it did not exit normally; its console text goes to output when given,
// else into the test's output.
int run_tool(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<std::string> argv{tool_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (output) {
        int rc = -1;
        *output = testing_support::program_output(argv, &rc);
        return rc;
    }
    const platform::ProcessResult r = platform::run_process(argv);
    return r.status == platform::ProcessResult::Status::Exited ? r.exit_code : -1;
}

// Bounding rectangle of the pixels of image that differ from background
// inside region.
cv::Rect changed_region(const cv::Mat& image, const cv::Mat& background, const cv::Rect& region) {
    const cv::Rect r = region & cv::Rect(0, 0, image.cols, image.rows);
    cv::Mat diff;
    cv::absdiff(image(r), background(r), diff);
    cv::Mat grey;
    cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point> points;
    cv::findNonZero(grey, points);
    if (points.empty()) return {};
    cv::Rect b = cv::boundingRect(points);
    b.x += r.x;
    b.y += r.y;
    return b;
}

cv::Rect grown(const cv::Rect& r, int by) { return cv::Rect(r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by); }

// The initial targets of the video set-up, in table order.
const std::map<std::string, std::vector<cv::Rect>>& setup_boxes() {
    static const std::map<std::string, std::vector<cv::Rect>> boxes{
        {"clip01.avi",
         {{54, 173, 8, 18},
          {65, 80, 6, 11},
          {118, 133, 7, 12},
          {75, 255, 12, 23},
          {32, 72, 5, 12},
          {174, 64, 6, 12},
          {82, 88, 6, 12},
          {145, 99, 6, 14},
          {117, 166, 7, 15},
          {143, 223, 9, 18}}},
        {"clip02.avi", {{345, 326, 19, 19}, {257, 210, 38, 151}}},
        {"clip03.avi",
         {{19, 162, 6, 11},
          {154, 101, 5, 12},
          {106, 105, 5, 10},
          {104, 151, 5, 10},
          {201, 167, 6, 15},
          {117, 176, 6, 16},
          {230, 205, 6, 16},
          {69, 104, 6, 8},
          {58, 120, 6, 8},
          {134, 133, 6, 10},
          {88, 137, 6, 10},
          {269, 180, 6, 12},
          {132, 202, 7, 15},
          {305, 147, 5, 8}}},
    };
    return boxes;
}

struct Arrival {
    const char* clip;
    int frame;
    cv::Rect box;
};
// Late targets of the experiment scripts.
const Arrival kArrivals[] = {
    {"clip01.avi", 52, {80, 260, 11, 23}},
    {"clip01.avi", 122, {15, 203, 11, 19}},
    {"clip01.avi", 496, {5, 138, 6, 12}},
    {"clip03.avi", 188, {9, 141, 5, 11}},
};

const char* const kSyntheticClips[] = {"clip01.avi", "clip02.avi", "clip03.avi",
                                       "hocky.avi",  "clip06.avi", "clip07.avi"};

}  // namespace

TEST(ClipTracks, FirstFrameObjectsStandExactlyOnTheSetUpBoxes) {
    for (const auto& [name, boxes] : setup_boxes()) {
        SCOPED_TRACE(name);
        const ClipPlan& plan = clip_plan(name);
        const cv::Mat background = media::clip_background(plan);
        const cv::Mat frame = media::render_clip_frame(plan, background, 1);
        ASSERT_GE(plan.objects.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(plan.objects[i].object_id, static_cast<int>(i + 1));
            EXPECT_EQ(plan.objects[i].box_at(1), boxes[i]);
            // The drawn object fills its box and nothing else is drawn close by.
            EXPECT_EQ(changed_region(frame, background, grown(boxes[i], 3)), boxes[i]);
        }
        // No other object is in the picture at frame 1.
        for (size_t i = boxes.size(); i < plan.objects.size(); ++i) {
            const cv::Rect b = plan.objects[i].box_at(1);
            EXPECT_TRUE(b.empty() || (b & cv::Rect(cv::Point(0, 0), plan.frame_size)).empty()) << i + 1;
        }
    }
}

TEST(ClipTracks, ArrivalsWalkInAndStandOnTheirBoxesAtTheScriptedFrames) {
    for (const Arrival& a : kArrivals) {
        SCOPED_TRACE(std::string(a.clip) + " frame " + std::to_string(a.frame));
        const ClipPlan& plan = clip_plan(a.clip);
        ASSERT_GE(plan.frame_count, a.frame);
        const media::ClipObject* arrival = nullptr;
        for (const media::ClipObject& o : plan.objects)
            if (o.box_at(a.frame) == a.box) arrival = &o;
        ASSERT_NE(arrival, nullptr) << "no object stands on the box";
        const cv::Rect picture(cv::Point(0, 0), plan.frame_size);
        // Out of the picture until shortly before, so the trackers cannot have
        // picked it up earlier.
        for (int k = 1; k <= a.frame - 30; ++k)
            ASSERT_TRUE((arrival->box_at(k) & picture).empty()) << "visible at frame " << k;
        // Alone on its box, so the trackers accept it.
        for (const media::ClipObject& o : plan.objects)
            if (&o != arrival) {
                EXPECT_TRUE((o.box_at(a.frame) & grown(a.box, 2)).empty()) << "object " << o.object_id;
            }
        const cv::Mat background = media::clip_background(plan);
        const cv::Mat frame = media::render_clip_frame(plan, background, a.frame);
        EXPECT_EQ(changed_region(frame, background, grown(a.box, 3)), a.box);
    }
}

TEST(ClipTracks, ScriptedEventsHappenWhereTheScriptsLook) {
    // Every rectangle the set-up and the scripts use lies inside its clip,
    // and every scripted frame exists.
    struct Case {
        const char* clip;
        int last_frame;
        cv::Rect region;
    } cases[] = {
        {"clip01.avi", 496, {80, 260, 11, 23}},  {"clip02.avi", 1, {257, 210, 38, 151}},
        {"clip03.avi", 430, {102, 97, 60, 60}},  {"clip03.avi", 430, {55, 85, 60, 60}},
        {"clip06.avi", 374, {33, 103, 183, 96}}, {"clip06.avi", 374, {443, 100, 110, 214}},
        {"clip07.avi", 1, {161, 1, 222, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const ClipPlan& plan = clip_plan(c.clip);
        EXPECT_GE(plan.frame_count, c.last_frame);
        EXPECT_EQ(c.region & cv::Rect(cv::Point(0, 0), plan.frame_size), c.region);
    }
    // Football: four or more players crowd the first magnified region at frame
    // 140, three collide near frame 251.
    const ClipPlan& football = clip_plan("clip03.avi");
    auto crowd = [&](int frame, const cv::Rect& region) {
        int n = 0;
        for (const media::ClipObject& o : football.objects) n += (o.box_at(frame) & region).area() > 0;
        return n;
    };
    EXPECT_GE(crowd(140, {112, 107, 40, 40}), 4);
    int tangled = 0;
    for (const media::ClipObject& a : football.objects) {
        int touching = 0;
        for (const media::ClipObject& b : football.objects)
            touching += &a != &b && (a.box_at(251) & b.box_at(251)).area() > 0;
        tangled += touching >= 2;
    }
    EXPECT_GE(tangled, 3);
}

TEST(ClipColours, ObjectsPassTheClipThresholdsInAHueOfTheirOwn) {
    // Colour levels, value and saturation thresholds and index layout the
    // video set-up gives the colour filter for each clip (clip06's value
    // threshold comes from the configuration, 0 by default).
    struct Case {
        const char* clip;
        int hue_levels, saturation_levels, value_threshold, saturation_threshold;
    } cases[] = {
        {"clip01.avi", 90, 1, 140, 60}, {"clip02.avi", 90, 1, 100, 30}, {"clip03.avi", 90, 1, 110, 50},
        {"hocky.avi", 18, 10, 10, 20},  {"clip06.avi", 15, 15, 0, 0},   {"clip07.avi", 180, 1, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const ClipPlan& plan = clip_plan(c.clip);
        CvHueSatQuantizer q;
        q.set_bins(c.hue_levels, c.saturation_levels);
        q.value_threshold = c.value_threshold;
        q.saturation_threshold = c.saturation_threshold;
        const cv::Mat background = media::clip_background(plan);
        cv::Mat back_index(background.size(), CV_8UC1);
        ASSERT_EQ(q.quantize(&background, nullptr, &back_index), 1);
        for (const media::ClipObject& o : plan.objects) {
            SCOPED_TRACE(o.object_id);
            const cv::Mat pixel(1, 1, CV_8UC3, o.colour);
            cv::Mat index(1, 1, CV_8UC1);
            q.quantize(&pixel, nullptr, &index);
            const int bin = index.at<uchar>(0, 0);
            EXPECT_LT(bin, q.color_bins) << "dark or grey under the clip's thresholds";
            // Hardly any background pixel falls in the object's colour bin.
            const double shared = cv::countNonZero(back_index == bin) / static_cast<double>(background.total());
            EXPECT_LT(shared, 0.01);
        }
    }
}

TEST(ClipFiles, GroundTruthLoadsCleanlyAndMarksTheBoxCentres) {
    testing_support::TempWorkDir work("clips");
    const ClipPlan& plan = clip_plan("clip03.avi");
    ASSERT_TRUE(media::write_text_file("clip03.dat", media::clip_ground_truth_text(plan)));
    CvGroundTrueDataSet truth;
    truth.m_file_name = ".\\clip03.dat";
    platform::ConsoleCapture console;
    EXPECT_EQ(truth.load(), 1);
    EXPECT_EQ(console.text(), "");
    truth.sort_by_frame();
    ASSERT_GT(truth.count(), 14 * plan.frame_count - 200);

    // Frame 1: the fourteen players at the centres of their set-up boxes, in
    // the order the trackers number them.
    const std::vector<cv::Rect>& boxes = setup_boxes().at("clip03.avi");
    std::vector<GroundTruePoint> first;
    std::vector<int> frames_seen(static_cast<size_t>(plan.frame_count) + 1, 0);
    for (const GroundTruePoint& p : truth.m_points) {
        ASSERT_GE(p.frame_index, 1);
        ASSERT_LE(p.frame_index, plan.frame_count);
        frames_seen[static_cast<size_t>(p.frame_index)] = 1;
        if (p.frame_index == 1) first.push_back(p);
    }
    EXPECT_EQ(std::count(frames_seen.begin() + 1, frames_seen.end(), 1), plan.frame_count);
    ASSERT_EQ(first.size(), boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(first[i].object_id, static_cast<int>(i + 1));
        EXPECT_NEAR(first[i].x, boxes[i].x + (boxes[i].width - 1) / 2.0, 0.5);
        EXPECT_NEAR(first[i].y, boxes[i].y + (boxes[i].height - 1) / 2.0, 0.5);
    }
    // The substitute is marked from the frame it is added on, as object 15.
    bool substitute = false;
    for (const GroundTruePoint& p : truth.m_points)
        if (p.frame_index == 188 && p.object_id == 15) substitute = p.x == 11 && p.y == 146;
    EXPECT_TRUE(substitute);
}

namespace {

// Share of records whose box overlaps an object box of its frame by at
// least half of the smaller of the two.
double share_on_objects(const ClipPlan& plan, const std::vector<DetectionPoint>& records) {
    int on = 0;
    for (const DetectionPoint& d : records) {
        const cv::Rect r(d.x, d.y, d.width, d.height);
        for (const media::ClipObject& o : plan.objects) {
            const cv::Rect b = o.box_at(d.frame_index);
            if ((r & b).area() * 2 >= std::min(r.area(), b.area()) && !b.empty()) {
                ++on;
                break;
            }
        }
    }
    return records.empty() ? 0.0 : on / static_cast<double>(records.size());
}

}  // namespace

TEST(ClipFiles, DetectionFilesLoadCleanlyAndFollowTheObjects) {
    testing_support::TempWorkDir work("clips");
    struct Case {
        const char* clip;
        bool records;
        float fx, fy;  // the divisors the set-up gives the detection list
    } cases[] = {
        {"hocky.avi", false, 4.0f, 10.0f}, {"clip06.avi", true, 3.0f, 6.0f}, {"clip07.avi", true, 4.0f, 10.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        const ClipPlan& plan = clip_plan(c.clip);
        ASSERT_TRUE(media::write_text_file(plan.detection_file, media::clip_detection_text(plan)));
        my_detection list;
        list.m_fx = c.fx;
        list.m_fy = c.fy;
        platform::ConsoleCapture console;
        if (c.records)
            EXPECT_EQ(list.load_detection_text(plan.detection_file), 1);
        else
            EXPECT_GT(list.load_qelvo(plan.detection_file), 0);
        EXPECT_EQ(console.text(), "") << "a malformed line";
        const std::vector<DetectionPoint>& all = list.m_features;
        ASSERT_GT(all.size(), static_cast<size_t>(plan.frame_count));
        for (const DetectionPoint& d : all) {
            ASSERT_GE(d.frame_index, 1);
            ASSERT_LE(d.frame_index, plan.frame_count);
        }
        // After the shrink the boxes sit on the objects, apart from the few
        // stray hits.
        EXPECT_GT(share_on_objects(plan, all), 0.9);

        if (!c.records) continue;
        // The first twenty frames already hold every kind of record the
        // detection module tells apart: usable by score, usable by score and
        // count, too few hits, too weak, and score 0.
        int by_score = 0, by_count = 0, few_hits = 0, weak = 0, zero = 0;
        for (const DetectionPoint& d : all) {
            if (d.frame_index > 20) continue;
            if (d.score >= 1.0f)
                ++by_score;
            else if (d.score >= 0.5f && d.count >= 2)
                ++by_count;
            else if (d.score >= 0.5f)
                ++few_hits;
            else if (d.score > 0.0f)
                ++weak;
            else
                ++zero;
        }
        EXPECT_GT(by_score, 0);
        EXPECT_GT(by_count, 0);
        EXPECT_GT(few_hits, 0);
        EXPECT_GT(weak, 0);
        EXPECT_GT(zero, 0);
    }
}

TEST(PedestrianHits, GroupingKeepsCountsAndBestScoresWhateverTheOrder) {
    const std::vector<media::PersonHit> hits{
        {{100, 50, 64, 128}, 0.4},  {{104, 54, 64, 128}, 1.3},  {{98, 52, 66, 130}, 0.8},  // one walker
        {{400, 60, 64, 128}, 0.2},                                                         // a lone hit
        {{250, 200, 80, 160}, 2.0}, {{256, 204, 80, 160}, 1.0},                            // another walker
    };
    std::vector<media::PersonHit> reversed(hits.rbegin(), hits.rend());
    const auto grouped = media::group_hits(hits);
    ASSERT_EQ(grouped.size(), 3u);
    EXPECT_EQ(grouped[0].box, cv::Rect(101, 52, 65, 129));
    EXPECT_EQ(grouped[0].count, 3);
    EXPECT_DOUBLE_EQ(grouped[0].score, 1.3);
    EXPECT_EQ(grouped[1].box, cv::Rect(400, 60, 64, 128));
    EXPECT_EQ(grouped[1].count, 1);
    EXPECT_EQ(grouped[2].box, cv::Rect(253, 202, 80, 160));
    EXPECT_EQ(grouped[2].count, 2);
    EXPECT_DOUBLE_EQ(grouped[2].score, 2.0);
    const auto again = media::group_hits(reversed);
    ASSERT_EQ(again.size(), grouped.size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].box, grouped[i].box);
        EXPECT_EQ(again[i].count, grouped[i].count);
        EXPECT_EQ(again[i].score, grouped[i].score);
    }
    EXPECT_TRUE(media::group_hits({}).empty());
}

// One run of the tool shared by the tests below (it takes a few seconds).
class MadeMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = std::make_unique<testing_support::TempWorkDir>("clips");
        rc_ = run_tool({(work_->path() / "a").string()});
    }
    static void TearDownTestSuite() { work_.reset(); }
    static fs::path dir() { return work_->path() / "a"; }
    static std::unique_ptr<testing_support::TempWorkDir> work_;
    static int rc_;
};
std::unique_ptr<testing_support::TempWorkDir> MadeMedia::work_;
int MadeMedia::rc_ = -1;

TEST_F(MadeMedia, ASecondRunWritesTheSameBytes) {
    ASSERT_EQ(rc_, 0) << "make_media failed (its output is above)";
    ASSERT_EQ(run_tool({(work_->path() / "b").string()}), 0);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir())) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++files;
        const std::string a = read_file(entry.path());
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == read_file(work_->path() / "b" / name));
    }
    EXPECT_EQ(files, 17);  // five pictures, seven clips, their five data files
}

TEST_F(MadeMedia, ClipsDecodeAsMotionJpegWithTheRenderedFrames) {
    ASSERT_EQ(rc_, 0) << "make_media failed (its output is above)";
    for (const char* name : kSyntheticClips) {
        SCOPED_TRACE(name);
        const ClipPlan& plan = clip_plan(name);
        cv::VideoCapture capture((dir() / name).string());
        ASSERT_TRUE(capture.isOpened());
        EXPECT_EQ(static_cast<int>(capture.get(cv::CAP_PROP_FOURCC)), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
        EXPECT_EQ(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_COUNT)), plan.frame_count);
        const cv::Mat background = media::clip_background(plan);
        cv::Mat frame;
        int k = 0;
        while (capture.read(frame)) {
            ++k;
            ASSERT_EQ(frame.size(), plan.frame_size);
            // The k-th frame read is frame number k, as the player counts.
            if (k == 1 || k == plan.frame_count / 2 || k == plan.frame_count) {
                cv::Mat diff;
                cv::absdiff(frame, media::render_clip_frame(plan, background, k), diff);
                const cv::Scalar mean = cv::mean(diff);
                EXPECT_LT(mean[0] + mean[1] + mean[2], 12.0) << "frame " << k;
            }
        }
        EXPECT_EQ(k, plan.frame_count);
    }
}

TEST_F(MadeMedia, PedestrianClipIsTheRealVideoWithCleanDetections) {
    ASSERT_EQ(rc_, 0) << "make_media failed (its output is above)";
    cv::VideoCapture capture((dir() / "clip05.avi").string());
    ASSERT_TRUE(capture.isOpened());
    EXPECT_EQ(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH)), 768);
    EXPECT_EQ(static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT)), 576);
    EXPECT_GT(capture.get(cv::CAP_PROP_FRAME_COUNT), media::kPedestrianDetectionFrames);

    testing_support::TempWorkDir here("clips");
    fs::copy_file(dir() / "clip05.det", "clip05.det");
    my_detection list;
    list.m_fx = 3.0f;
    list.m_fy = 6.0f;
    platform::ConsoleCapture console;
    EXPECT_EQ(list.load_detection_text("clip05.det"), 1);
    EXPECT_EQ(console.text(), "");
    // Walkers are found in most of the scanned frames, none after them.
    std::vector<int> per_frame(media::kPedestrianDetectionFrames + 1, 0);
    int usable = 0;
    for (const DetectionPoint& d : list.m_features) {
        ASSERT_GE(d.frame_index, 1);
        ASSERT_LE(d.frame_index, media::kPedestrianDetectionFrames);
        ++per_frame[static_cast<size_t>(d.frame_index)];
        EXPECT_GE(d.count, 1);
        EXPECT_GT(d.score, 0.0f);
        usable += d.score >= 1.0f || (d.score >= 0.5f && d.count >= 2);
        // The grouped window of a walker, shrunk to its body.
        EXPECT_GT(d.box_before_shrink.height, 60);
        EXPECT_GT(d.box_before_shrink.height, d.box_before_shrink.width);
    }
    EXPECT_GT(std::count_if(per_frame.begin() + 1, per_frame.end(), [](int n) { return n > 0; }),
              media::kPedestrianDetectionFrames * 3 / 4);
    EXPECT_GT(usable, media::kPedestrianDetectionFrames);
}

TEST(MakeMediaTool, RefusesWhatItCannotMakeAndNamesIt) {
    testing_support::TempWorkDir work("clips");
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* says;
    } cases[] = {
        {{"out", "--video", "/nowhere/walkers.avi", "clip05.avi"}, 1, "/nowhere/walkers.avi"},
        {{"out", "--video", "/nowhere/walkers.avi", "clip05.det"}, 1, "/nowhere/walkers.avi"},
        {{"out", "clip99.avi"}, 2, "no media named \"clip99.avi\""},
        {{"--help"}, 2, "usage: make_media DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::string said;
        EXPECT_EQ(run_tool(c.args, &said), c.rc);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(work.path() / "out" / "clip05.avi"));
    }
    // Named files alone are written.
    EXPECT_EQ(run_tool({"out", "clip03.dat", "S1.bmp"}), 0);
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(work.path() / "out")) written.push_back(e.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"S1.bmp", "clip03.dat"}));
}

// Every kind of file the tool writes (picture, JPEG, text, clip, copied video)
// replaces a link planted at its name: the file a link points to keeps its
// bytes, a dangling link's target is not created, and the files hold the
// bytes a run into an empty folder gives.
TEST(MakeMediaTool, LinksPlantedAtItsFilesAreReplacedNotFollowed) {
    testing_support::TempWorkDir work("clips");
    const std::vector<std::string> names = {"S1.bmp", "MOT_BACK.JPG", "hocky.det", "hocky.avi", "clip05.avi"};
    std::vector<std::string> args = {"ref"};
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(run_tool(args), 0);
    fs::create_directories(work.path() / "elsewhere");
    fs::create_directories(work.path() / "out");
    for (size_t i = 0; i < names.size(); ++i) {
        const bool dangling = i % 2 == 1;
        const fs::path target = work.path() / "elsewhere" / ((dangling ? "absent_" : "victim_") + names[i]);
        if (!dangling) testing_support::write_file(target, "precious");
        fs::create_symlink(target, work.path() / "out" / names[i]);
    }
    args[0] = "out";
    ASSERT_EQ(run_tool(args), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const fs::path file = work.path() / "out" / names[i];
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_TRUE(read_file(file) == read_file(work.path() / "ref" / names[i]));
        if (i % 2 == 1)
            EXPECT_FALSE(fs::exists(work.path() / "elsewhere" / ("absent_" + names[i])));
        else
            EXPECT_TRUE(read_file(work.path() / "elsewhere" / ("victim_" + names[i])) == "precious")
                << "the file a link points to was written";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path() / "out"), fs::directory_iterator()),
              static_cast<long>(names.size()))
        << "no temporary file is left";
}

// On a full file system (a 1 MiB tmpfs, mounted where the test may mount one)
// the clips cannot be written: the tool names each of them with the reason,
// ends with a non-zero code, and the files already there stay as they were
// (no half clip replaces them); no temporary file is left behind.
TEST(MakeMediaTool, AFullDiskIsReportedAndKeepsTheOldFiles) {
    testing_support::TempWorkDir work("clips");
    SmallFileSystem small("full");
    if (!small.mounted()) GTEST_SKIP() << small.error();
    const fs::path full = work.path() / "full";
    for (const char* name : {"hocky.avi", "clip05.avi"}) testing_support::write_file(full / name, "old");
    std::string said;
    EXPECT_EQ(run_tool({full.string(), "S1.bmp", "hocky.avi", "clip05.avi"}, &said), 1);
    for (const char* name : {"hocky.avi", "clip05.avi"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(full / name) == "old") << "a half-written file replaced the old one";
        const std::string note = "cannot write " + (full / name).string() + ": ";
        EXPECT_NE(said.find(note), std::string::npos) << said;
    }
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    for (const auto& e : fs::directory_iterator(full))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}
