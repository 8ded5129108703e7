// Real windows under X (run with xvfb-run): a window is created, shows an
// image, receives a mouse click and keys typed with xdotool, saves the
// screenshot on the grave-accent key, and is destroyed.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "platform/dialogs.h"
#include "platform/process.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_windows.h"
#include "ui/CVWinEx.h"
#include "ui/display.h"

namespace fs = std::filesystem;

namespace {

class ClickWindow : public CVWinEx {
public:
    std::vector<cv::Vec3i> clicks;  // (event, x, y)
    int on_mouse(int event, int x, int y, int flags) override {
        if (event == cv::EVENT_LBUTTONDOWN) clicks.emplace_back(event, x, y);
        return CVWinEx::on_mouse(event, x, y, flags);
    }
};

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

TEST(GuiWindow, RealWindowShowsAnImageTakesKeysAndMouseAndIsDestroyed) {
    if (!have_display()) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    if (platform::find_program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    testing_support::TempWorkDir dir("ui_gui");
    ui::reset_display();  // the real window system
    const std::string title = "vexo ui gui test";

    cv::Mat picture(120, 160, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    {
        ClickWindow w;
        w.create(title.c_str(), 10, 10);
        ASSERT_TRUE(w.window_exists());
        // Qt takes the user's locale at start; numbers must keep their points.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        char number[16];
        std::snprintf(number, sizeof number, "%.1f", 1.5);
        EXPECT_STREQ(number, "1.5");

        w.show_image(picture);
        w.set_image(picture);  // a source, so the mouse position is taken
        w.enable_mouse_callback();
        for (int i = 0; i < 5; ++i) w.wait_key(20);

        // The keys come from another thread while this one waits for keys.
        platform::ProcessResult typed;
        std::thread typist([&] {
            platform::ProcessOptions options;
            options.time_limit = std::chrono::milliseconds(15000);
            typed = platform::run_process({"xdotool", "search",      "--sync", "--onlyvisible", "--name",
                                           title,     "windowfocus", "--sync", "mousemove",     "--window",
                                           "%1",      "40",          "30",     "click",         "1",
                                           "sleep",   "0.5",         "key",    "--delay",       "100",
                                           "grave",   "sleep",       "0.2",    "key",           "x"},
                                          options);
        });
        std::vector<int> keys;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            int k = w.wait_key(20);
            if (k != -1) keys.push_back(k);
            if (k == 'x') break;
        }
        typist.join();
        ASSERT_TRUE(typed.ok()) << typed.error;
        EXPECT_EQ(keys, (std::vector<int>{'`', 'x'}));

        ASSERT_FALSE(w.clicks.empty()) << "the click reaches on_mouse";
        EXPECT_NEAR(w.clicks.back()[1], 40, 2);
        EXPECT_NEAR(w.clicks.back()[2], 30, 2);
        EXPECT_EQ(w.mouse_x, w.clicks.back()[1]);

        cv::Mat saved = cv::imread((dir.path() / "~抓图.bmp").string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(saved.size(), picture.size());
        EXPECT_EQ(cv::norm(saved, picture, cv::NORM_INF), 0.0);
    }
    // The window is gone once its object is.
    bool exists = false;
    try {
        cv::waitKey(10);
        exists = cv::getWindowProperty(title, cv::WND_PROP_AUTOSIZE) >= 0;
    } catch (const cv::Exception&) {
        exists = false;  // no window left at all
    }
    EXPECT_FALSE(exists);
}

// Shows a picture in the window and lets the toolkit map it.
void show_until_mapped(CVWin& w, const std::string& title) {
    w.show_image(cv::Mat(90, 120, CV_8UC3, cv::Scalar(30, 160, 60)));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!testing_support::x11_window_shown(title) && std::chrono::steady_clock::now() < end) w.wait_key(20);
    ASSERT_TRUE(testing_support::x11_window_shown(title)) << title;
}

// The user closes the window through the window manager's close request;
// the toolkit handles it while the window waits for keys.
void close_as_user(CVWin& w, const std::string& title) {
    ASSERT_TRUE(testing_support::x11_request_close(title));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (w.window_exists() && std::chrono::steady_clock::now() < end) w.wait_key(20);
}

// Another X client destroys the window outright (xdotool windowclose calls
// XDestroyWindow), as a window manager that dies takes its frames along; the
// toolkit learns of it while the window waits for keys.
void destroy_from_outside(CVWin& w, const std::string& title) {
    platform::ProcessOptions options;
    options.time_limit = std::chrono::milliseconds(15000);
    const platform::ProcessResult destroyed =
        platform::run_process({"xdotool", "search", "--onlyvisible", "--name", title, "windowclose", "%1"}, options);
    ASSERT_TRUE(destroyed.ok()) << destroyed.error;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (w.window_exists() && std::chrono::steady_clock::now() < end) w.wait_key(20);
}

// A safety net for a wait that does not end by itself: after some seconds
// Esc is delivered to the (hidden) window, so the test fails instead of
// hanging.
void esc_later(const std::string& title) {
    QTimer::singleShot(8000, [title] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowTitle().toStdString() == title)
                QCoreApplication::postEvent(widget,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"));
    });
}

// Key waits without a time limit end (with -1) once the user closed the
// window, or once another client destroyed its X window: a window's own wait
// and the display's wait for any window.
TEST(GuiWindow, AClosedOrDestroyedWindowIsGoneAndEndsEveryEndlessKeyWait) {
    if (!have_display()) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    const bool have_xdotool = !platform::find_program("xdotool").empty();
    ui::reset_display();
    struct Case {
        const char* title;
        bool destroyed;  // else closed by the user
        std::function<int(CVWin&)> wait;
    };
    const Case cases[] = {
        {"vexo closed window, own wait", false, [](CVWin& w) { return w.wait_key(-1); }},
        {"vexo closed window, zero wait", false, [](CVWin& w) { return w.wait_key(0); }},
        {"vexo closed window, display wait", false, [](CVWin& w) { return w.screen().wait_key(0); }},
        {"vexo destroyed window, own wait", true, [](CVWin& w) { return w.wait_key(-1); }},
        {"vexo destroyed window, display wait", true, [](CVWin& w) { return w.screen().wait_key(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.destroyed && !have_xdotool) {
            ADD_FAILURE() << "xdotool is not installed (scripts/setup installs it)";
            continue;
        }
        CVWin w;
        w.create(c.title, 0, 0);
        show_until_mapped(w, c.title);
        ASSERT_TRUE(w.window_exists());
        if (c.destroyed)
            destroy_from_outside(w, c.title);
        else
            close_as_user(w, c.title);
        EXPECT_FALSE(w.window_exists()) << "a closed or destroyed window no longer counts";
        EXPECT_FALSE(testing_support::x11_window_shown(c.title));
        esc_later(c.title);
        EXPECT_EQ(c.wait(w), -1) << "the wait ends with the window, not with the late Esc";
    }
}

// The "Timer Statistic" box after OpenCV's last window went (destroyed by
// the program or closed by the user) is shown and waits for the user.
TEST(GuiWindow, MessageBoxAfterTheLastWindowWentIsShownAndWaits) {
    if (!have_display()) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    for (const bool by_user : {false, true}) {
        SCOPED_TRACE(by_user ? "closed by the user" : "destroyed");
        ui::reset_display();
        const std::string title = by_user ? "vexo last window closed" : "vexo last window destroyed";
        {
            CVWin w;
            w.create(title.c_str(), 0, 0);
            show_until_mapped(w, title);
            if (by_user) close_as_user(w, title);
        }
        bool seen = false;
        QTimer::singleShot(300, [&seen] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            seen = box->windowTitle() == "Timer Statistic" && box->isVisible();
            box->close();
        });
        platform::show_message_box("Timer Statistic", "sum(avg) = 0 ms\r\n");
        EXPECT_TRUE(seen) << "the box was shown until closed";
    }
}

// A message box whose X window another client destroys returns, as when
// the user closes it.
TEST(GuiWindow, MessageBoxDestroyedFromOutsideReturns) {
    if (!have_display()) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    if (platform::find_program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    platform::keep_gui_application();
    platform::ProcessResult destroyed;
    std::thread destroyer([&] {
        platform::ProcessOptions options;
        options.time_limit = std::chrono::milliseconds(15000);
        destroyed = platform::run_process(
            {"xdotool", "search", "--sync", "--onlyvisible", "--name", "Timer Statistic", "windowclose", "%1"},
            options);
    });
    // A safety net, so that a box that stays fails the test instead of hanging it.
    bool rescued = false;
    QTimer::singleShot(20000, [&rescued] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            rescued = true;
            box->close();
        }
    });
    platform::show_message_box("Timer Statistic", "sum(avg) = 0 ms\r\n");
    destroyer.join();
    ASSERT_TRUE(destroyed.ok()) << destroyed.error;
    EXPECT_FALSE(rescued) << "the box returned when its window was destroyed";
}

}  // namespace
