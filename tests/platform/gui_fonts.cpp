// The program's own texts are Chinese (console, window titles, the timer
// report's message box). Without a font that holds their glyphs Qt draws
// every one of them as the same empty box; scripts/setup installs one.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include "platform/dialogs.h"

// Runs under a display (Xvfb in the test scripts).
TEST(FontsGui, ChineseTextsDrawAsDistinctGlyphsNotBoxes) {
    ASSERT_TRUE(platform::has_display());
    ASSERT_TRUE(platform::set_clipboard_text("warm up"));  // creates the application
    const QFont font = QApplication::font("QMessageBox");
    auto draw = [&](const QString& text) {
        QImage image(48, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        painter.end();
        return QByteArray(reinterpret_cast<const char*>(image.constBits()), static_cast<int>(image.sizeInBytes()));
    };
    const QByteArray blank = draw(QString());
    // Characters of the menu, the error report and the screenshot's name.
    const QString characters = QString::fromUtf8("平均误差抓图请选择下面的实验注意视频序号");
    std::set<QByteArray> drawn;
    for (const QChar c : characters) {
        SCOPED_TRACE(QString(c).toStdString());
        const QByteArray pixels = draw(QString(c));
        EXPECT_NE(pixels, blank) << "nothing drawn";
        drawn.insert(pixels);
    }
    // A missing glyph draws as the same box for every character.
    EXPECT_EQ(drawn.size(), static_cast<size_t>(characters.size()));
}
