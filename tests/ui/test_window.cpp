// Display window on the fake display: accepted sources and display images,
// text placement, showing, window life cycle and mouse routing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ui/CVWin.h"
#include "ui/display.h"

namespace {

// GoogleTest builds a new fixture for each test, so windows, shown images and queued keys do not
// carry over from one test to the next.
class WindowTest : public ::testing::Test {
protected:
    std::shared_ptr<ui::FakeDisplay> fake = std::make_shared<ui::FakeDisplay>();
    // Must be declared after fake, because members are initialised in order and this one takes a
    // copy of that pointer.
    ui::DisplayOverride use_fake{fake};
};

// Ink of a drawing on a black picture: the bounding box of non-black pixels.
cv::Rect ink(const cv::Mat& image) {
    // boundingRect needs a single channel, so colour pictures are turned to grey first; a picture
    // with no ink gives an empty rectangle.
    cv::Mat grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image;
    return cv::boundingRect(grey);
}

TEST_F(WindowTest, UnsupportedSourcesAreRefusedAndChangeNothing) {
    CVWin w;
    cv::Mat grey(4, 6, CV_8UC1, cv::Scalar(9));
    // An accepted image comes first, so that there is a source, a display image and a mode that a
    // refused one could disturb.
    ASSERT_EQ(w.set_image(grey), 1);
    const uchar* display_before = w.display.data;

    const cv::Mat refused[] = {
        cv::Mat(),                                 // nothing
        cv::Mat(4, 6, CV_16UC1, cv::Scalar(1)),    // 16-bit
        cv::Mat(4, 6, CV_8UC2, cv::Scalar(1, 2)),  // 2 channels
        cv::Mat(4, 6, CV_64FC1, cv::Scalar(1)),    // 64-bit float
    };
    for (const cv::Mat& src : refused) {
        EXPECT_EQ(w.set_image(src), 0) << "type " << src.type();
        // Equal data pointers show that the window still shares the pixels of the first image, and
        // the next check that its display buffer was not replaced.
        EXPECT_EQ(w.source.data, grey.data);
        EXPECT_EQ(w.display.data, display_before);
        EXPECT_EQ(w.display_mode, 2);
    }
}

TEST_F(WindowTest, GreySourceGivesColourDisplayAndKeepsConvertImageMode) {
    CVWin w;
    EXPECT_EQ(w.display_mode, 1);
    cv::Mat grey(3, 5, CV_8UC1, cv::Scalar(60));
    ASSERT_EQ(w.set_image(grey), 1);
    EXPECT_EQ(w.display_mode, 2);
    ASSERT_EQ(w.display.type(), CV_8UC3);
    EXPECT_EQ(w.display.at<cv::Vec3b>(2, 4), cv::Vec3b(60, 60, 60));

    // The display follows later changes of the shared source pixels.
    grey.setTo(cv::Scalar(70));
    // The source shares its pixels with the caller, but the colour display is a converted copy, so
    // a change shows up after this call.
    w.update_display_image();
    EXPECT_EQ(w.display.at<cv::Vec3b>(0, 0), cv::Vec3b(70, 70, 70));

    cv::Mat colour(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    ASSERT_EQ(w.set_image(colour), 1);
    EXPECT_EQ(w.display_mode, 2) << "the mode stays once a grey source was given";
    EXPECT_EQ(w.display.at<cv::Vec3b>(1, 1), cv::Vec3b(1, 2, 3));
}

TEST_F(WindowTest, FloatSourceSaturatesInConvertScaleMode) {
    CVWin w;
    // The values are taken as lying in 0 to 255 and are not scaled up from 0 to 1: -20 clamps to
    // 0, 0.4 rounds to 0, 254.6 rounds to 255 and 1000 clamps to 255.
    cv::Mat f = (cv::Mat_<float>(1, 4) << -20.0f, 0.4f, 254.6f, 1000.0f);
    ASSERT_EQ(w.set_image(f), 1);
    EXPECT_EQ(w.display_mode, 1);
    ASSERT_EQ(w.display.type(), CV_8UC1);
    EXPECT_EQ(w.display.at<uchar>(0, 0), 0);
    EXPECT_EQ(w.display.at<uchar>(0, 1), 0);
    EXPECT_EQ(w.display.at<uchar>(0, 2), 255);
    EXPECT_EQ(w.display.at<uchar>(0, 3), 255);
}

TEST_F(WindowTest, ClonedSourceIsRefreshedOnUpdate) {
    CVWin w;
    // Has to be set before set_image, which makes the clone.
    w.clone_source = 1;
    cv::Mat src(2, 2, CV_8UC3, cv::Scalar(5, 5, 5));
    ASSERT_EQ(w.set_image(src), 1);
    ASSERT_FALSE(w.clone.empty());
    EXPECT_NE(w.clone.data, src.data);
    src.setTo(cv::Scalar(8, 8, 8));
    // Copies the source into the clone again; without this step the clone would still hold the
    // value 5.
    w.update_display_image();
    EXPECT_EQ(w.clone.at<cv::Vec3b>(0, 0), cv::Vec3b(8, 8, 8));
}

TEST_F(WindowTest, TextPlacementInCharacterCells) {
    CVWin w;
    w.set_font(cv::FONT_HERSHEY_PLAIN, 1.5, 1.5, 0.0, 2, 8);  // the driver's font
    ASSERT_GT(w.char_size.height, 0);
    // A text row is cell_h + 4 pixels high, so the baseline of row r lies at (r + 1) x (cell_h +
    // 4).
    const int cell_h = w.char_size.height;

    // Column 0, row 0: the baseline lies at cell height + 4.
    cv::Mat top(120, 200, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(w.print_text(top, 0, 0, "F"), 1);
    cv::Rect a = ink(top);
    // The tolerance covers the stroke, which is 2 pixels thick and spreads around the baseline.
    EXPECT_NEAR(a.y + a.height, cell_h + 4, 2);
    EXPECT_LE(a.x, 2);

    // Column 3, row 2 moves by whole cells.
    cv::Mat moved(120, 200, CV_8UC3, cv::Scalar::all(0));
    w.print_text(moved, 3, 2, "F");
    cv::Rect b = ink(moved);
    // The same letter is drawn both times, so its outline cancels out and the shift can be
    // compared exactly.
    EXPECT_EQ(b.x - a.x, 3 * w.char_size.width);
    EXPECT_EQ(b.y - a.y, 2 * (cell_h + 4));

    // Column -1, row -1: the text ends at the right edge, baseline on the
    // bottom edge; row -2 is one line higher.
    cv::Mat corner(120, 200, CV_8UC3, cv::Scalar::all(0));
    // The return value is the length of the formatted text: "Er=1.5" has 6 characters.
    EXPECT_EQ(w.print_text(corner, -1, -1, "Er=%.2g", 1.5), 6);
    cv::Rect c = ink(corner);
    // Negative positions count from the far edges, so the text width has to be measured to find
    // where it starts.
    EXPECT_NEAR(c.x + c.width, 200, 3);
    EXPECT_NEAR(c.y + c.height, 120, 2);
    cv::Mat above(120, 200, CV_8UC3, cv::Scalar::all(0));
    w.print_text(above, -1, -2, "Er=%.2g", 1.5);
    EXPECT_EQ(ink(above).y, c.y - (cell_h + 4));
}

TEST_F(WindowTest, TextColoursShadowAndLimits) {
    CVWin w;
    cv::Mat plain(40, 100, CV_8UC3, cv::Scalar::all(0));
    w.print_text(plain, 0, 0, "Hi");
    // Holds one entry for each text pixel, so its size later serves as the pixel count for the
    // drawing with a shadow.
    std::vector<cv::Vec3b> colours;
    for (int r = 0; r < plain.rows; ++r)
        for (int c = 0; c < plain.cols; ++c)
            if (plain.at<cv::Vec3b>(r, c) != cv::Vec3b(0, 0, 0)) colours.push_back(plain.at<cv::Vec3b>(r, c));
    ASSERT_FALSE(colours.empty());
    for (const auto& v : colours) EXPECT_EQ(v, cv::Vec3b(0, 255, 255)) << "default text is yellow";

    // With the shadow the text keeps its colour on top of a wider grey pass.
    w.shadow = 1;
    cv::Mat shadowed(40, 100, CV_8UC3, cv::Scalar::all(0));
    w.print_text(shadowed, 0, 0, "Hi");
    int text_px = 0, shadow_px = 0;
    for (int r = 0; r < shadowed.rows; ++r)
        for (int c = 0; c < shadowed.cols; ++c) {
            cv::Vec3b v = shadowed.at<cv::Vec3b>(r, c);
            // The comparison adds 1 or 0. Pixels blended between text and shadow would fall in
            // neither count.
            text_px += v == cv::Vec3b(0, 255, 255);
            shadow_px += v == cv::Vec3b(80, 80, 80);
        }
    // Equal counts show that the shadow is drawn first: drawn last, it would cover the yellow
    // pixels.
    EXPECT_EQ(text_px, static_cast<int>(colours.size()));
    EXPECT_GT(shadow_px, 0);
    // The extra thickness of 2 is what lets the grey stand out around the text.
    EXPECT_EQ(w.shadow_font.thickness, w.font.thickness + 2);

    // Long text is cut to 255 characters; nothing without an image or format.
    std::string long_text(400, 'x');
    cv::Mat wide(20, 50, CV_8UC3, cv::Scalar::all(0));
    // The count is the length after the cut, not what fits in the picture, which is just 50 pixels
    // wide.
    EXPECT_EQ(w.print_text(wide, 0, 0, "%s", long_text.c_str()), 255);
    EXPECT_EQ(w.print_text(cv::Mat(), 0, 0, "x"), 0);
    EXPECT_EQ(w.print_text(wide, 0, 0, nullptr), 0);
}

TEST_F(WindowTest, ShowAndShowImage) {
    CVWin w;
    w.create("win", 0, 0);
    // The window exists, but show needs a display image from set_image and has none to pass on.
    w.show();  // no display image yet: nothing
    EXPECT_TRUE(fake->shown().empty());

    cv::Mat picture(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
    w.show_image(picture);
    // The same data pointer means the window holds the caller's pixels, so later changes to the
    // picture are visible through last_shown.
    EXPECT_EQ(w.last_shown.data, picture.data) << "shown, not copied";
    w.show_image(cv::Mat());  // ignored
    // One entry for two calls: the empty image did not reach the display.
    ASSERT_EQ(fake->shown().size(), 1u);
    EXPECT_EQ(fake->shown()[0].window, "win");

    cv::Mat grey(2, 3, CV_8UC1, cv::Scalar(200));
    // The next show uses the image set here instead of the picture from show_image, and the grey
    // value 200 arrives as three equal channels.
    w.set_image(grey);
    w.show();
    EXPECT_TRUE(w.last_shown.empty()) << "show forgets the image of show_image";
    cv::Mat last = fake->last_image("win");
    ASSERT_EQ(last.type(), CV_8UC3);
    EXPECT_EQ(last.at<cv::Vec3b>(1, 2), cv::Vec3b(200, 200, 200));
}

TEST_F(WindowTest, CreateMoveDestroyAndClosedWindow) {
    {
        CVWin w;
        // create returns 0 here and also for the successful call below, so its result does not
        // tell whether a window was made; window_exists does.
        EXPECT_EQ(w.create(nullptr, 5, 5), 0);
        EXPECT_EQ(w.create("", 5, 5), 0);
        EXPECT_TRUE(fake->created().empty());
        EXPECT_FALSE(w.window_exists());

        EXPECT_EQ(w.create("Multi-Object Tracking", 30, 40), 0);
        EXPECT_EQ(w.name, "Multi-Object Tracking");
        EXPECT_TRUE(w.window_exists());
        EXPECT_EQ(fake->position("Multi-Object Tracking"), cv::Point(30, 40));

        // Closes the window behind the object's back, so window_exists has to ask the display and
        // cannot rely on create having been called.
        fake->close_window("Multi-Object Tracking");  // the user closes it
        EXPECT_FALSE(w.window_exists());
    }
    {
        CVWin w;
        w.create("second", 0, 0);
    }
    // The first window is absent from the list because the user had already closed it, so its
    // destructor had nothing left to destroy. The second was still open when its object went out
    // of scope.
    EXPECT_EQ(fake->destroyed(), std::vector<std::string>{"second"});
    EXPECT_TRUE(fake->windows().empty());
}

// Records each event and then passes it on, so the result is still that of the base class.
class MouseWindow : public CVWin {
public:
    std::vector<cv::Vec4i> events;
    int on_mouse(int event, int x, int y, int flags) override {
        events.emplace_back(event, x, y, flags);
        return CVWin::on_mouse(event, x, y, flags);
    }
};

TEST_F(WindowTest, MouseEventsReachOnMouseOnceTheWindowExists) {
    MouseWindow w;
    // The flag is set although there is no window to attach to, so the call has to be repeated
    // after create.
    w.enable_mouse_callback();  // before create: no effect on the window system
    EXPECT_EQ(w.mouse_enabled, 1);
    // Returns false because no handler is attached to a window of that name.
    EXPECT_FALSE(fake->inject_mouse(w.name, cv::EVENT_LBUTTONDOWN, 1, 1));

    w.create("mouse", 0, 0);
    w.enable_mouse_callback();
    ASSERT_TRUE(fake->inject_mouse("mouse", cv::EVENT_LBUTTONDOWN, 12, 34, cv::EVENT_FLAG_LBUTTON));
    ASSERT_EQ(w.events.size(), 1u);
    EXPECT_EQ(w.events[0], cv::Vec4i(cv::EVENT_LBUTTONDOWN, 12, 34, cv::EVENT_FLAG_LBUTTON));
    // The qualified call goes straight to the base version and skips the recording. Its result
    // tells whether a source is set: 0 now, 1 after set_image.
    EXPECT_EQ(w.CVWin::on_mouse(0, 0, 0, 0), 0) << "no source yet";
    w.set_image(cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(0)));
    EXPECT_EQ(w.CVWin::on_mouse(0, 0, 0, 0), 1);
}

// Global because the callback is a plain function, which cannot capture a local variable, and its
// user pointer is null.
std::vector<cv::Vec4i> g_raw_events;
void raw_callback(int event, int x, int y, int flags, void* user) {
    EXPECT_EQ(user, nullptr);
    g_raw_events.emplace_back(event, x, y, flags);
}

TEST_F(WindowTest, CallerMouseCallbackGetsNullUserData) {
    // The list outlives the test, so entries from an earlier run in the same process would spoil
    // the count below.
    g_raw_events.clear();
    CVWin w;
    w.create("raw", 0, 0);
    // Passing null leaves the mouse switched off; a real callback then turns the flag to 1.
    w.set_mouse_callback(nullptr);
    EXPECT_EQ(w.mouse_enabled, 0);
    w.set_mouse_callback(raw_callback);
    EXPECT_EQ(w.mouse_enabled, 1);
    ASSERT_TRUE(fake->inject_mouse("raw", cv::EVENT_MOUSEMOVE, 3, 4));
    ASSERT_EQ(g_raw_events.size(), 1u);
    // The last value is 0 because no flags were given when the event was injected.
    EXPECT_EQ(g_raw_events[0], cv::Vec4i(cv::EVENT_MOUSEMOVE, 3, 4, 0));
}

TEST_F(WindowTest, KeysComeFromTheWindowsDisplay) {
    CVWin w;
    w.create("keys", 0, 0);
    // Keys are taken in the order they were queued, one for each wait; the third wait finds the
    // queue empty and returns -1.
    fake->push_keys({'a', 27});
    EXPECT_EQ(w.wait_key(1), 'a');
    EXPECT_EQ(w.wait_key(-1), 27);
    EXPECT_EQ(w.wait_key(5), -1);
    // The delays reach the display unchanged, including the negative one.
    EXPECT_EQ(fake->wait_delays(), (std::vector<int>{1, -1, 5}));

    // Once the user closed the window an endless wait ends at once, and the
    // key stays for a wait with a limit.
    fake->push_key('q');
    fake->close_window("keys");
    // Both -1 and 0 mean waiting without end. They give up here although 'q' is queued, since a
    // closed window would otherwise leave the caller waiting forever.
    EXPECT_EQ(w.wait_key(-1), -1);
    EXPECT_EQ(w.wait_key(0), -1);
    EXPECT_EQ(w.wait_key(1), 'q');

    // A window can be given its own display.
    auto other = std::make_shared<ui::FakeDisplay>();
    other->push_key('z');
    // From here on keys come from the other display, whose queue is separate from that of the
    // fixture's fake.
    w.set_display(other);
    EXPECT_EQ(w.wait_key(1), 'z');
}

}  // namespace
