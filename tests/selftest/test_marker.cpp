// The ground-truth marking tool driven by scripted keys and mouse events on
// the fake display.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/paths.h"
#include "selftest/MyMarker.h"
#include "tests/selftest/selftest_test_support.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/test_support.h"
#include "ui/display.h"

using namespace selftest_testing;
using testing_support::TempWorkDir;

namespace {

// A clip of `frames` 160 x 120 frames, each with its number drawn in.
void write_clip(const std::filesystem::path& file, int frames) {
    cv::VideoWriter w(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(160, 120), true);
    ASSERT_TRUE(w.isOpened());
    for (int i = 0; i < frames; ++i) {
        cv::Mat f(120, 160, CV_8UC3, cv::Scalar(40, 90, 140));
        cv::putText(f, std::to_string(i + 1), cv::Point(60, 80), cv::FONT_HERSHEY_PLAIN, 3, cv::Scalar(255, 255, 255),
                    2);
        w.write(f);
    }
}

// Runs the tool; at the n-th key wait (from 1) the step of that pass acts
// (mouse events, keys). Esc is sent once the steps are used up.
class MarkerRun {
public:
    using Step = std::function<void(MyMarker&, ui::FakeDisplay&)>;

    explicit MarkerRun(std::map<int, Step> steps) : steps_(std::move(steps)) {}

    std::string run() {
        auto screen = std::make_shared<ui::FakeDisplay>();
        ui::DisplayOverride use(screen);
        display = screen;
        MyMarker marker;
        int pass = 0;
        const int last = steps_.empty() ? 0 : steps_.rbegin()->first;
        screen->set_wait_hook([&](int) {
            ++pass;
            auto it = steps_.find(pass);
            if (it != steps_.end()) it->second(marker, *screen);
            if (pass > last) screen->push_key(27);
        });
        std::string text = capture([&] { marker.main_loop(); });
        frames_seen = marker.m_frame_number;
        marks = marker.m_ground_true.m_points;
        return text;
    }

    std::shared_ptr<ui::FakeDisplay> display;
    int frames_seen = 0;
    std::vector<GroundTruePoint> marks;

private:
    std::map<int, Step> steps_;
};

// Corner of the cell with that id in the composite.
cv::Point corner(MyMarker& m, int id) {
    for (const CvIoI_Cell& c : m.m_grid.m_cells)
        if (c.id == id) return {c.x, c.y};
    return {-1000, -1000};
}

void click_view(MyMarker& m, ui::FakeDisplay& d, int x, int y) {
    const cv::Point c = corner(m, m.m_view_cell);
    d.inject_mouse(m.name, cv::EVENT_LBUTTONDOWN, c.x + x, c.y + y);
}

void click_panel(MyMarker& m, ui::FakeDisplay& d, int x, int y) {
    const cv::Point c = corner(m, m.m_panel_cell);
    d.inject_mouse(m.name, cv::EVENT_LBUTTONDOWN, c.x + x, c.y + y);
}

MarkerRun::Step key(int k) {
    return [k](MyMarker&, ui::FakeDisplay& d) { d.push_key(k); };
}

}  // namespace

TEST(MarkerTool, MarksThreeFramesMovesARepeatedClickAndSaves) {
    TempWorkDir dir("selftest");
    write_clip(dir.path() / "clip03.avi", 6);
    MarkerRun run({
        {1, [](MyMarker& m, ui::FakeDisplay& d) { click_view(m, d, 50, 40); }},
        {2, [](MyMarker& m, ui::FakeDisplay& d) { click_view(m, d, 52, 41); }},
        {3,
         [](MyMarker& m, ui::FakeDisplay& d) {
             click_view(m, d, 54, 42);
             click_view(m, d, 60, 44);  // the same object again: moved, not added
         }},
        {4, key('s')},
    });
    const std::string text = run.run();
    EXPECT_NE(text.find("4:保存\n"), std::string::npos) << text;
    EXPECT_EQ(testing_support::read_file(dir.path() / "clip03.dat"), "1 1 50 40 1\n2 2 52 41 1\n3 3 60 44 1\n");
    // Auto-play stopped on frame 4, which has no mark.
    EXPECT_EQ(run.frames_seen, 4);
    const cv::Mat shown = run.display->last_image(MyMarker::kWindowTitle);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.cols, 3 + 160 + 3 + 160 + 3);
    EXPECT_EQ(shown.rows, 3 + MyMarker::kPanelHeight + 3 + 120 + 3);
}

TEST(MarkerTool, ContinuesTheIdsOfTheLoadedFileAndReloadsWithL) {
    TempWorkDir dir("selftest");
    write_clip(dir.path() / "clip03.avi", 4);
    testing_support::write_file(dir.path() / "clip03.dat", "7 1 10 10 1\n3 1 20 20 2\n");
    MarkerRun run({
        // The clip pauses on its first frame; Space plays on to frame 2,
        // where object 1 has no mark and the clip pauses again.
        {1, key(' ')},
        {2, [](MyMarker& m, ui::FakeDisplay& d) { click_view(m, d, 30, 30); }},
        {3, key('l')},  // the unsaved mark of frame 2 is dropped
    });
    const std::string text = run.run();
    EXPECT_NE(text.find(":载入\n"), std::string::npos) << text;
    ASSERT_EQ(run.marks.size(), 2u);
    EXPECT_EQ(run.marks[0].id, 7);

    MarkerRun keep(
        {{1, key(' ')}, {2, [](MyMarker& m, ui::FakeDisplay& d) { click_view(m, d, 30, 30); }}, {3, key('s')}});
    keep.run();
    EXPECT_EQ(testing_support::read_file(dir.path() / "clip03.dat"), "7 1 10 10 1\n3 1 20 20 2\n8 2 30 30 1\n");
}

TEST(MarkerTool, NoButtonSelectedShowsAllMarksAndPlacesNothing) {
    TempWorkDir dir("selftest");
    write_clip(dir.path() / "clip03.avi", 3);
    testing_support::write_file(dir.path() / "clip03.dat", "1 1 10 20 2\n2 1 40 50 3\n");
    cv::Mat view;
    int selected = 0;
    MarkerRun run({
        {1,
         [&](MyMarker& m, ui::FakeDisplay& d) {
             click_panel(m, d, 5, MyMarker::kPanelHeight - 5);  // below every button
             selected = m.m_selected_object;
             click_view(m, d, 70, 70);
             view = m.m_view.clone();
         }},
    });
    run.run();
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(run.marks.size(), 2u);
    ASSERT_FALSE(view.empty());
    EXPECT_EQ(view.at<cv::Vec3b>(20, 10), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(view.at<cv::Vec3b>(50, 40), cv::Vec3b(0, 0, 255));
}

TEST(MarkerTool, ButtonsSelectObjectsAndKeyboardModeMarksOnlyOnTheView) {
    TempWorkDir dir("selftest");
    write_clip(dir.path() / "clip03.avi", 3);
    std::vector<int> states;
    MarkerRun run({
        {1,
         [&](MyMarker& m, ui::FakeDisplay& d) {
             ASSERT_EQ(m.m_buttons.size(), 15u);
             const MyMarkerButton& b = m.m_buttons[2];
             click_panel(m, d, b.x + 5, b.y + 5);
             for (const MyMarkerButton& x : m.m_buttons) states.push_back(x.state);
             d.push_key('k');
         }},
        // Cursor over the panel: '+' places nothing.
        {2,
         [](MyMarker& m, ui::FakeDisplay& d) {
             m.m_cursor_x = corner(m, m.m_panel_cell).x + 20;
             m.m_cursor_y = corner(m, m.m_panel_cell).y + 20;
             d.push_key('+');
         }},
        // Cursor moved with the keys onto the view, then '+'.
        {3,
         [](MyMarker& m, ui::FakeDisplay& d) {
             const cv::Point c = corner(m, m.m_view_cell);
             m.m_cursor_x = c.x + 40;
             m.m_cursor_y = c.y + 30;
             d.push_key('6');
         }},
        {4, key('2')},
        {5, key('+')},
        {6, key('k')},
    });
    const std::string text = run.run();
    std::vector<int> want(15, 0);
    want[2] = 1;
    EXPECT_EQ(states, want);
    EXPECT_NE(text.find("1:键盘标定=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(":键盘标定=0\n"), std::string::npos) << text;
    ASSERT_EQ(run.marks.size(), 1u);
    EXPECT_EQ(run.marks[0].object_id, 3);
    EXPECT_EQ(run.marks[0].x, 41);
    EXPECT_EQ(run.marks[0].y, 31);
}

TEST(MarkerTool, CursorCrossAndMagnifierStayInsideTheMargin) {
    TempWorkDir dir("selftest");
    write_clip(dir.path() / "clip03.avi", 2);
    cv::Mat inside, outside;
    cv::Rect magnifier;
    MarkerRun run({
        {1,
         [&](MyMarker& m, ui::FakeDisplay& d) {
             const cv::Point c = corner(m, m.m_view_cell);
             d.inject_mouse(m.name, cv::EVENT_MOUSEMOVE, c.x + 50, c.y + 50);
             inside = m.m_grid.m_composite.clone();
             magnifier = m.m_peep_dst;
             d.inject_mouse(m.name, cv::EVENT_MOUSEMOVE, 5, 5);
             outside = m.m_grid.m_composite.clone();
         }},
    });
    run.run();
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(magnifier, cv::Rect(run.display ? 323 - 93 : 0, 0, 93, 93));
    // The cross is drawn at the cursor, and gone near the border.
    const cv::Point at(3 + 160 + 3 + 50, 3 + 93 + 3 + 50);
    EXPECT_EQ(inside.at<cv::Vec3b>(at), cv::Vec3b(0, 0, 255));
    EXPECT_NE(outside.at<cv::Vec3b>(at), cv::Vec3b(0, 0, 255));
    // The magnifier (top right of the panel) is left as it was.
    const cv::Rect in_composite(3 + magnifier.x, 3, 93, 93);
    EXPECT_EQ(cv::norm(inside(in_composite), outside(in_composite), cv::NORM_INF), 0.0);
}

TEST(MarkerTool, AMissingClipIsNamedAndKeysStillWork) {
    TempWorkDir dir("selftest");
    testing_support::write_file(dir.path() / "clip03.dat", "1 4 5 6 1\n");
    MarkerRun run({{1, key('s')}});
    const std::string text = run.run();
    EXPECT_NE(text.find("clip03.avi"), std::string::npos) << text;
    EXPECT_NE(text.find("0:保存\n"), std::string::npos);
    EXPECT_EQ(testing_support::read_file(dir.path() / "clip03.dat"), "1 4 5 6 1\n");
}

// A label file that is a FIFO (or any other non-regular file) is taken as a
// missing file with a message naming it: the tool neither waits for a writer
// nor starts with marks.
TEST(MarkerTool, ALabelFileThatIsAFifoIsTakenAsMissing) {
    TempWorkDir dir("selftest");
    write_clip(dir.path() / "clip03.avi", 2);
    testing_support::FifoGuard fifo(dir.path() / "clip03.dat");
    ASSERT_TRUE(fifo.made());
    MarkerRun run({});
    const std::string text = run.run();
    EXPECT_FALSE(fifo.unblocked()) << "the tool waited for a writer";
    const std::size_t at = text.find("cannot open ground-truth file ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("clip03.dat", at), std::string::npos) << text;
    EXPECT_TRUE(run.marks.empty());
}
