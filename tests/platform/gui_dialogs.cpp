#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QWidget>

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
