#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QWidget>

#include "platform/console.h"
#include "platform/dialogs.h"

// Runs under a display (Xvfb in the test scripts).
TEST(DialogsGui, MessageBoxShowsTitleAndReturnsWhenClosed) {
    ASSERT_TRUE(platform::has_display());
    ASSERT_TRUE(platform::set_clipboard_text("warm up"));  // creates the application
    QString seen_title, seen_text;
    QTimer::singleShot(100, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        seen_title = box->windowTitle();
        box->close();
    });
    platform::show_message_box("Timer Statistic", "sum(avg) = 0 ms\r\n");
    EXPECT_EQ(seen_title.toStdString(), "Timer Statistic");
}

TEST(DialogsGui, ClipboardRoundTrip) {
    ASSERT_TRUE(platform::set_clipboard_text("--Statistic--\r\n1. 中文 \tavg = 3 ms"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "--Statistic--\r\n1. 中文 \tavg = 3 ms");
}

// When the toolkit's application has quit (OpenCV quits one it made itself
// when its last window goes), a modal box would return at once, unseen: the
// title and text then go to the console instead of being lost.
TEST(DialogsGui, MessageBoxThatCannotBeShownGoesToTheConsole) {
    ASSERT_TRUE(platform::set_clipboard_text("warm up"));  // creates the application
    QCoreApplication::quit();                              // no loop runs: every later loop ends at once
    platform::ConsoleCapture capture;
    platform::show_message_box("Timer Statistic", "sum(avg) = 7 ms\r\n");
    const std::string text = capture.text();
    EXPECT_NE(text.find("Timer Statistic\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sum(avg) = 7 ms\n"), std::string::npos) << text;
    // Running the application's own loop once clears the quit for any later
    // test in this process.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
}
