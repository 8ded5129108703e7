// Text window: line breaks and tab stops, layout of the picture, growth that
// never shrinks, fonts and the window's life cycle on the fake display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ui/CvDIG.h"
#include "ui/display.h"

namespace {

class TextWindowTest : public ::testing::Test {
protected:
    std::shared_ptr<ui::FakeDisplay> fake = std::make_shared<ui::FakeDisplay>();
    ui::DisplayOverride use_fake{fake};
};

// Rows of the picture that hold any ink (non-background pixel).
std::vector<int> ink_rows(const cv::Mat& image) {
    std::vector<int> rows;
    for (int r = 0; r < image.rows; ++r) {
        cv::Mat row = image.row(r).reshape(1);
        if (cv::countNonZero(row) > 0) rows.push_back(r);
    }
    return rows;
}

TEST_F(TextWindowTest, LineBreaksAndTabStops) {
    const std::string b8(8, ' '), b7(7, ' ');
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\n\nb", {"a", "b"}},  // a run of breaks is one break
        {"\nabc", {"", "abc"}},  // leading breaks: one empty line
        {"x\r\n\ry", {"x", "y"}},
        {"Welcome\r1\r2", {"Welcome", "1", "2"}},
        {"tail\n\r\n", {"tail"}},
        {"\t1\t23\t4", {"1" + b8 + "23" + b7 + "4"}},        // a tab on a stop adds nothing
        {"abcdefghi\tj", {"abcdefghij"}},                    // column 9 is a stop
        {"ab\tc\nd\te", {"ab" + b7 + "c", "d" + b8 + "e"}},  // columns restart per line
        {"", {}},
    };
    CvDIG dig;
    for (const Case& c : cases) EXPECT_EQ(dig.split_lines(c.text), c.lines) << "text: " << c.text;
    EXPECT_TRUE(dig.split_lines(nullptr).empty());
}

TEST_F(TextWindowTest, PictureSizeAndBaselines) {
    CvDIG dig;
    dig.render("a\n\nb");
    ASSERT_NE(dig.font, nullptr);
    EXPECT_EQ(dig.font->face, cv::FONT_HERSHEY_SIMPLEX);
    const int pitch = dig.cell_size.height + dig.margin;

    int base = 0;
    cv::Size a = dig.font->text_size("a", &base);
    cv::Size b = dig.font->text_size("b");
    // Lines start at x = 1; the width is the widest line (at least the
    // margin) plus one margin.
    EXPECT_EQ(dig.image.cols, std::max({dig.margin, a.width, b.width}) + dig.margin);
    EXPECT_EQ(dig.image.rows, dig.margin + (a.height + dig.margin) + (b.height + dig.margin) + dig.margin);
    EXPECT_EQ(dig.image.type(), CV_8UC3);

    // Line k sits on the baseline k x pitch: the ink of "a" ends just above
    // the first baseline and that of "b" just above the second.
    std::vector<int> rows = ink_rows(dig.image);
    ASSERT_FALSE(rows.empty());
    cv::Mat top = dig.image.rowRange(0, pitch + 1);
    std::vector<int> first = ink_rows(top);
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR(first.back(), pitch - 1, 1);
    EXPECT_NEAR(rows.back(), 2 * pitch - 1, 1);

    // The text colour is (100, 100, 255).
    bool found = false;
    for (int r = 0; r < dig.image.rows && !found; ++r)
        for (int c = 0; c < dig.image.cols && !found; ++c)
            found = dig.image.at<cv::Vec3b>(r, c) == cv::Vec3b(100, 100, 255);
    EXPECT_TRUE(found);
}

TEST_F(TextWindowTest, LeadingBreakLeavesTheFirstLineEmpty) {
    CvDIG dig;
    dig.render("\nabc");
    const int pitch = dig.cell_size.height + dig.margin;
    std::vector<int> rows = ink_rows(dig.image);
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.front(), pitch) << "nothing drawn on line 1";
    EXPECT_NEAR(rows.back(), 2 * pitch - 1, 1);
}

TEST_F(TextWindowTest, PictureNeverShrinks) {
    CvDIG dig;
    dig.render("1\n2\n3\n4\n5\n6\n7\n8\n9\n10 is the longest line");
    const cv::Size big = dig.image.size();
    const int pitch = dig.cell_size.height + dig.margin;
    dig.render("x\nz");  // no descenders: the ink ends on the baselines
    EXPECT_EQ(dig.image.size(), big);
    EXPECT_EQ(dig.max_height, big.height);
    EXPECT_EQ(dig.max_width, big.width);
    // Below the two lines everything is background again.
    std::vector<int> rows = ink_rows(dig.image);
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.back(), 2 * pitch + 1);
}

TEST_F(TextWindowTest, StorageReservationAndGrowth) {
    CvDIG dig;
    ASSERT_EQ(dig.set_size(300, 200), 1);
    EXPECT_EQ(dig.image.backing().rows, 200);
    EXPECT_EQ(dig.image.backing().cols, 300);
    EXPECT_EQ(dig.image.size(), cv::Size(1, 1));

    dig.render("short");
    EXPECT_EQ(dig.image.backing().cols, 300) << "fits in the reserve";
    const cv::Size shown = dig.image.size();
    dig.set_size(50, 50);  // storage exists: only the view becomes 1 x 1
    EXPECT_EQ(dig.image.size(), cv::Size(1, 1));
    EXPECT_EQ(dig.image.backing().cols, 300);
    dig.render("short");
    EXPECT_EQ(dig.image.size(), shown);

    // Without a reserve the first render makes 300 rows x 200 columns; a wider
    // text grows the columns to 1.6 x the layout width.
    CvDIG wide;
    const std::string text(30, 'W');
    wide.render(text.c_str());
    ASSERT_GT(wide.image.cols, 200);
    EXPECT_EQ(wide.image.backing().rows, 300);
    EXPECT_EQ(wide.image.backing().cols, static_cast<int>(wide.image.cols * 1.6));
}

TEST_F(TextWindowTest, FontIsSetOnce) {
    CvDIG dig;
    CVWinFont big = CVWinFont::make(cv::FONT_HERSHEY_PLAIN, 3.0, 3.0, 0.0, 2, 8);
    dig.set_font(&big);
    const cv::Size cell = dig.cell_size;
    EXPECT_EQ(cell, big.text_size("A"));
    CVWinFont small = CVWinFont::make(cv::FONT_HERSHEY_PLAIN, 0.5, 0.5, 0.0, 1, 8);
    dig.set_font(&small);
    dig.set_font(nullptr);
    EXPECT_EQ(dig.font, &big);
    EXPECT_EQ(dig.cell_size, cell);

    // A font given to render while the window has none sets the pitch by
    // itself and does not become the window's font.
    CvDIG other;
    other.render("a\nb", &big);
    EXPECT_EQ(other.font, nullptr);
    std::vector<int> rows = ink_rows(other.image);
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(rows.back(), 2 * (big.text_size("A").height + other.margin) - 1, 1);
}

TEST_F(TextWindowTest, PrintMakesTheWindowOnceAndShowsThePicture) {
    {
        CvDIG dig;
        dig.print(nullptr);  // the window exists, there is nothing to show yet
        EXPECT_EQ(dig.window_created, 1);
        EXPECT_TRUE(fake->shown().empty());
        dig.set_size(300, 200);
        dig.print("short\nbut\r\ngood!");
        dig.print("1234567890123456789\n\t1\t23\t4\nHello world\r\n");
        EXPECT_EQ(fake->created(), std::vector<std::string>{"Diagnose Information"});
        ASSERT_EQ(fake->shown().size(), 2u);
        cv::Mat last = fake->last_image("Diagnose Information");
        EXPECT_EQ(last.size(), dig.image.size());
        EXPECT_EQ(cv::norm(last, dig.image, cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(fake->destroyed(), std::vector<std::string>{"Diagnose Information"});
    {
        CvDIG unused;  // never printed: no window to destroy
    }
    EXPECT_EQ(fake->destroyed().size(), 1u);
}

}  // namespace
