// Integration image: claims, attaching, layout of the composite.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/CvIoI.h"
#include "ui/display.h"

namespace {

// A grid cell (row, col) and the size in pixels of the image to put there.
struct Tile {
    int row, col, width, height;
};

// Fills every tile with its own colour so that placement can be checked by pixel.
cv::Scalar tile_colour(size_t i) { return cv::Scalar(10 + 40 * i, 200 - 30 * i, 60 + 20 * i); }

// Owns the attached images. Attaching shares pixels instead of copying them, so a test keeps its
// Layout in scope until the last flush.
struct Layout {
    std::vector<cv::Mat> images;
    std::vector<int> ids;
};

Layout attach_tiles(CvIoI_Server& server, const std::vector<Tile>& tiles) {
    Layout out;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const Tile& t = tiles[i];
        out.images.emplace_back(t.height, t.width, CV_8UC3, tile_colour(i));
        out.ids.push_back(server.register_image(t.row, t.col));
    }
    // Attaching waits until the images vector has stopped growing: emplace_back may reallocate and
    // move the Mat objects whose addresses are passed here. Returning out leaves the elements
    // where they are, since a vector is moved or elided as a whole.
    for (size_t i = 0; i < tiles.size(); ++i) EXPECT_EQ(server.copy_from_image(out.ids[i], &out.images[i]), 1);
    return out;
}

// Takes x before y, while cv::Mat::at wants the row first.
cv::Vec3b px(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x); }
// Saturates like OpenCV does when it fills an 8-bit image from a Scalar, so the result compares
// equal to a pixel of that fill.
cv::Vec3b as_vec(const cv::Scalar& s) {
    return cv::Vec3b(cv::saturate_cast<uchar>(s[0]), cv::saturate_cast<uchar>(s[1]), cv::saturate_cast<uchar>(s[2]));
}
const cv::Vec3b kWhite(255, 255, 255);

}  // namespace

// Expected sizes follow one rule: the width is the spacing plus (image width + spacing) for each
// image of the widest row, the height is the spacing plus (tallest image + spacing) for each
// filled row. The first case gives 8 + 320 + 8 + 320 + 8 = 664 by 8 + 240 + 8 + 480 + 8 = 744.
TEST(IoILayout, PacksRowsFromTheLeftWithMarginAndGap) {
    struct Case {
        const char* name;
        int spacing;
        std::vector<Tile> tiles;
        int width, height;
        // Top left pixel of each image in the composite, in the same order as tiles.
        std::vector<cv::Point> corners;
        // Rows holding at least one image, and the largest number of images in a single row; empty
        // cells and rows count for neither.
        int filled_rows, max_row_cells;
    };
    // In the case with empty rows, grid rows 1 and 2 vanish, so row 3 starts at y = 10 + 40 + 10 =
    // 60. Its second image starts at x = 10 + 30 + 10 = 50, whatever its column number is.
    const std::vector<Case> cases = {
        {"two small above one large, spacing 8",
         8,
         {{0, 0, 320, 240}, {0, 1, 320, 240}, {1, 0, 640, 480}},
         664,
         744,
         {{8, 8}, {336, 8}, {8, 256}},
         2,
         2},
        {"same with spacing 0: images abut",
         0,
         {{0, 0, 320, 240}, {0, 1, 320, 240}, {1, 0, 640, 480}},
         640,
         720,
         {{0, 0}, {320, 0}, {0, 240}},
         2,
         2},
        {"mixed heights: the row takes its tallest image",
         4,
         {{0, 0, 100, 50}, {0, 1, 60, 80}, {1, 0, 30, 10}},
         172,
         4 + 80 + 4 + 10 + 4,
         {{4, 4}, {108, 4}, {4, 88}},
         2,
         2},
        {"empty rows take no room, columns do not line up",
         10,
         {{0, 3, 50, 40}, {3, 0, 30, 20}, {3, 4, 20, 20}},
         10 + 30 + 10 + 20 + 10,
         10 + 40 + 10 + 20 + 10,
         {{10, 10}, {10, 60}, {50, 60}},
         2,
         2},
        {"one row of three",
         2,
         {{2, 1, 10, 10}, {2, 2, 10, 12}, {2, 4, 10, 14}},
         2 + 3 * 12,
         2 + 14 + 2,
         {{2, 2}, {14, 2}, {26, 2}},
         1,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own server, because init refuses a second call on the same one. The
        // 5 x 5 grid covers the highest index in the table, 4.
        CvIoI_Server server;
        ASSERT_EQ(server.init(5, 5, 0), 1);
        server.m_spacing = c.spacing;
        Layout layout = attach_tiles(server, c.tiles);

        cv::Mat* composite = server.flush();
        ASSERT_NE(composite, nullptr);
        // The result is the server's own member and not a copy, so the pointer is valid only as
        // long as the server lives.
        EXPECT_EQ(composite, static_cast<cv::Mat*>(&server.m_composite));
        EXPECT_EQ(composite->cols, c.width);
        EXPECT_EQ(composite->rows, c.height);
        EXPECT_EQ(composite->type(), CV_8UC3);
        EXPECT_EQ(server.m_filled_rows, c.filled_rows);
        EXPECT_EQ(server.m_max_row_cells, c.max_row_cells);

        for (size_t i = 0; i < c.tiles.size(); ++i) {
            const Tile& t = c.tiles[i];
            const CvIoI_Cell* cell = server.cell(t.row, t.col);
            EXPECT_EQ(cv::Point(cell->x, cell->y), c.corners[i]) << "tile " << i;
            EXPECT_EQ(cell->width, t.width);
            EXPECT_EQ(cell->height, t.height);
            // The image sits at its corner: first and last pixel in its colour,
            // the pixel before the corner is background (when there is margin).
            const cv::Vec3b colour = as_vec(tile_colour(i));
            EXPECT_EQ(px(*composite, c.corners[i].x, c.corners[i].y), colour) << "tile " << i;
            EXPECT_EQ(px(*composite, c.corners[i].x + t.width - 1, c.corners[i].y + t.height - 1), colour);
            // Without spacing the pixel to the left lies outside the composite or belongs to the
            // neighbouring image.
            if (c.spacing > 0) {
                EXPECT_EQ(px(*composite, c.corners[i].x - 1, c.corners[i].y), kWhite);
            }
        }
    }
}

// The row is as high as its tallest image, 80, and covers y = 4 to 83. The first image ends at y =
// 53, so y = 54 to 83 below it must be white.
TEST(IoILayout, ShorterImagesSitAtTheRowTopOnWhite) {
    CvIoI_Server server;
    ASSERT_EQ(server.init(2, 2, 0), 1);
    server.m_spacing = 4;
    Layout layout = attach_tiles(server, {{0, 0, 100, 50}, {0, 1, 60, 80}});
    cv::Mat* composite = server.flush();
    ASSERT_NE(composite, nullptr);
    // Below the 50-row image, down to the row's bottom, is background.
    EXPECT_EQ(px(*composite, 4, 4 + 49), as_vec(tile_colour(0)));
    EXPECT_EQ(px(*composite, 4, 4 + 50), kWhite);
    EXPECT_EQ(px(*composite, 4, 4 + 79), kWhite);
    // Margins on every side.
    EXPECT_EQ(px(*composite, 0, 0), kWhite);
    // The composite is 172 x 88, so this pixel lies in the bottom right margin.
    EXPECT_EQ(px(*composite, composite->cols - 1, composite->rows - 1), kWhite);
    // Row counts live in the first cell of the row only.
    EXPECT_EQ(server.cell(0, 0)->count, 2);
    EXPECT_EQ(server.cell(0, 1)->count, 0);
}

// Grid rows 0 and 1 are claimed but have nothing to draw, so they add neither height nor gap and
// the image of row 2 starts at the top margin.
TEST(IoILayout, CellsWithoutUsableImagesTakeNoRoom) {
    CvIoI_Server server;
    ASSERT_EQ(server.init(3, 3, 0), 1);
    server.m_spacing = 6;
    // A claimed cell without image, one with an empty image, one with an image.
    const int bare = server.register_image(0, 0);
    const int empty = server.register_image(1, 1);
    const int full = server.register_image(2, 2);
    cv::Mat nothing;
    cv::Mat image(20, 30, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_EQ(server.copy_from_image(empty, &nothing), 1);
    EXPECT_EQ(server.copy_from_image(full, &image), 1);
    cv::Mat* composite = server.flush();
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->size(), cv::Size(6 + 30 + 6, 6 + 20 + 6));
    EXPECT_EQ(server.cell(2, 2)->x, 6);
    EXPECT_EQ(server.cell(2, 2)->y, 6);
    EXPECT_EQ(server.m_filled_rows, 1);
    (void)bare;
}

TEST(IoILayout, NothingToComposeGivesNull) {
    CvIoI_Server server;
    EXPECT_EQ(server.flush(), nullptr) << "no grid";
    ASSERT_EQ(server.init(2, 2, 0), 1);
    EXPECT_EQ(server.flush(), nullptr) << "no claims";
    const int id = server.register_image(0, 0);
    EXPECT_EQ(server.flush(), nullptr) << "claimed, no image";
    EXPECT_FALSE(server.m_composite.has_backing()) << "no composite is created for nothing";

    // Once a composite exists, a later empty composition only paints it white.
    cv::Mat image(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
    ASSERT_EQ(server.copy_from_image(id, &image), 1);
    ASSERT_NE(server.flush(), nullptr);
    cv::Mat none;
    // Attaching an empty Mat is accepted and replaces the earlier image, which leaves the cell
    // claimed but with nothing to draw.
    ASSERT_EQ(server.copy_from_image(id, &none), 1);
    EXPECT_EQ(server.flush(), nullptr);
    ASSERT_TRUE(server.m_composite.has_backing());
    // Both pixels were black in the composition before, so white here proves the repaint.
    EXPECT_EQ(px(server.m_composite, 0, 0), kWhite);
    EXPECT_EQ(px(server.m_composite, 5, 5), kWhite);
}

// No spacing is set and the sizes show none: two images of 200 x 100 give 400 x 100. The
// composite's size is what the current layout needs, while its backing store may be larger.
TEST(IoILayout, CompositeIsReusedAndGrowsOnlyWhenNeeded) {
    CvIoI_Server server;
    ASSERT_EQ(server.init(1, 2, 0), 1);
    const int a = server.register_image(0, 0);
    const int b = server.register_image(0, 1);
    cv::Mat big(100, 200, CV_8UC3, cv::Scalar(9, 9, 9));
    cv::Mat small(10, 20, CV_8UC3, cv::Scalar(7, 7, 7));
    ASSERT_EQ(server.copy_from_image(a, &big), 1);
    ASSERT_EQ(server.copy_from_image(b, &big), 1);
    ASSERT_NE(server.flush(), nullptr);
    // Remembered to detect a reallocation: going from 400 to 220 columns must leave this address
    // unchanged.
    const uchar* store = server.m_composite.backing().data;
    EXPECT_EQ(server.m_composite.size(), cv::Size(400, 100));

    ASSERT_EQ(server.copy_from_image(b, &small), 1);
    ASSERT_NE(server.flush(), nullptr);
    EXPECT_EQ(server.m_composite.size(), cv::Size(220, 100));
    EXPECT_EQ(server.m_composite.backing().data, store) << "shrinking keeps the store";

    cv::Mat taller(150, 200, CV_8UC3, cv::Scalar(5, 5, 5));
    ASSERT_EQ(server.copy_from_image(a, &taller), 1);
    ASSERT_NE(server.flush(), nullptr);
    EXPECT_EQ(server.m_composite.size(), cv::Size(220, 150));
    // Row 149 lies beyond the 100 rows of the first store, so it can hold the new colour only if
    // the store has grown.
    EXPECT_EQ(px(server.m_composite, 0, 149), cv::Vec3b(5, 5, 5));
}

TEST(IoIAttach, AttachedImagesShareTheCallersPixels) {
    CvIoI_Server server;
    // The third argument asks the server to keep a second composite.
    ASSERT_EQ(server.init(1, 1, 1), 1);
    const int id = server.register_image(0, 0);
    cv::Mat image(4, 4, CV_8UC3, cv::Scalar(0, 0, 0));
    ASSERT_EQ(server.copy_from_image(id, &image), 1);
    // Drawing into the module's image after attaching shows in the next composition.
    image.setTo(cv::Scalar(11, 22, 33));
    cv::Mat* composite = server.flush();
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(px(*composite, 2, 2), cv::Vec3b(11, 22, 33));
    // With keep_copy the second composite holds the same picture in its own store.
    ASSERT_TRUE(server.m_composite_copy.has_backing());
    EXPECT_EQ(cv::norm(server.m_composite_copy, *composite, cv::NORM_INF), 0.0);
    EXPECT_NE(server.m_composite_copy.data, composite->data);
}

TEST(IoIAttach, GreyAndFourChannelImagesBecomeColour) {
    CvIoI_Server server;
    ASSERT_EQ(server.init(1, 2, 0), 1);
    const int grey_id = server.register_image(0, 0);
    const int bgra_id = server.register_image(0, 1);
    cv::Mat grey(5, 5, CV_8UC1, cv::Scalar(77));
    cv::Mat bgra(5, 5, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    ASSERT_EQ(server.copy_from_image(grey_id, &grey), 1);
    ASSERT_EQ(server.copy_from_image(bgra_id, &bgra), 1);
    cv::Mat* composite = server.flush();
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(px(*composite, 0, 0), cv::Vec3b(77, 77, 77));
    // The second image starts at x = 5, right after the grey one, and its fourth channel is
    // dropped.
    EXPECT_EQ(px(*composite, 5, 0), cv::Vec3b(1, 2, 3));
}

TEST(IoIAttach, RefusalsChangeNothing) {
    CvIoI_Server server;
    cv::Mat image(3, 3, CV_8UC3);
    EXPECT_EQ(server.copy_from_image(1, &image), 0) << "before init";
    ASSERT_EQ(server.init(2, 2, 0), 1);
    const int id = server.register_image(1, 1);
    EXPECT_EQ(server.copy_from_image(id, nullptr), 0) << "no image";
    EXPECT_EQ(server.copy_from_image(id + 1, &image), 0) << "unknown id";
    // A width still at 0 shows that the refused calls left the claimed cell untouched.
    EXPECT_EQ(server.cell(1, 1)->width, 0);
    // Id -1 finds the first free cell, which never takes part in a composition.
    EXPECT_EQ(server.copy_from_image(-1, &image), 1);
    EXPECT_EQ(server.cell(0, 0)->width, 3);
    EXPECT_EQ(server.flush(), nullptr);
}

// Ids start at 1 because 0 is the answer for a refused claim, and a free cell carries -1.
TEST(IoIClaims, IdsFromOneNeverReusedOneClaimPerCell) {
    CvIoI_Server server;
    EXPECT_EQ(server.register_image(0, 0), 0) << "before init";
    EXPECT_EQ(server.init(0, 3, 0), 0) << "empty grid";
    ASSERT_EQ(server.init(2, 3, 0), 1);
    EXPECT_EQ(server.init(4, 4, 0), 0) << "second init";
    EXPECT_EQ(server.m_rows, 2);
    EXPECT_EQ(server.m_cols, 3);

    struct Claim {
        int row, col, expected;
    };
    // The claims run in order on one server, so each expected value depends on the rows before it.
    const Claim claims[] = {
        {0, 1, 1},  {1, 2, 2},  {0, 1, 0},             // taken: refused, the first id stays
        {-1, 0, 0}, {0, -1, 0}, {2, 0, 0}, {0, 3, 0},  // out of range
        {1, 0, 3},                                     // refusals used up no id
    };
    for (const Claim& c : claims) {
        EXPECT_EQ(server.register_image(c.row, c.col), c.expected) << c.row << "," << c.col;
    }
    EXPECT_EQ(server.cell(0, 1)->id, 1);
    EXPECT_EQ(server.cell(0, 0)->id, -1);
    // Three claims succeeded, with ids 1, 2 and 3, so the next one is 4.
    EXPECT_EQ(server.m_next_id, 4);
}

// The client's m_cell_id is -1 before any attempt, 0 after a refusal and the claimed id otherwise.
// Only -1 lets register_image ask the server, which is why both success and refusal are final.
TEST(IoIClaims, ClientClaimsOnceAndKeepsARefusal) {
    CvIoI_Server server;
    ASSERT_EQ(server.init(2, 2, 0), 1);

    CvIoI_Client no_server;
    no_server.register_image(0, 0);
    EXPECT_EQ(no_server.m_cell_id, -1) << "no server: no attempt";

    CvIoI_Client first, second;
    first.m_ioi = &server;
    second.m_ioi = &server;
    first.register_image(0, 0);
    EXPECT_EQ(first.m_cell_id, 1);
    first.register_image(1, 1);
    EXPECT_EQ(first.m_cell_id, 1) << "a client claims one cell";
    EXPECT_EQ(server.cell(1, 1)->id, -1);

    second.register_image(0, 0);
    EXPECT_EQ(second.m_cell_id, 0) << "refused: taken";
    second.register_image(1, 0);
    EXPECT_EQ(second.m_cell_id, 0) << "a refused client never retries";
    // The direct claim succeeds, so the refused client did not take this cell, and its refusal
    // used up no id.
    EXPECT_EQ(server.register_image(1, 0), 2);
}

TEST(IoIShow, CreatesItsWindowOnceAndShowsTheComposite) {
    auto fake = std::make_shared<ui::FakeDisplay>();
    // Puts the fake display in place before the server can open a window, so the test can read
    // back what was created and shown.
    ui::DisplayOverride use(fake);
    CvIoI_Server server;
    server.show();
    EXPECT_TRUE(fake->created().empty()) << "no grid: nothing to show";
    ASSERT_EQ(server.init(1, 1, 0), 1);
    server.show();
    EXPECT_TRUE(fake->shown().empty()) << "no composite yet";
    const int id = server.register_image(0, 0);
    cv::Mat image(3, 5, CV_8UC3, cv::Scalar(4, 5, 6));
    ASSERT_EQ(server.copy_from_image(id, &image), 1);
    server.m_spacing = 1;
    // No flush is called here: show composes the picture itself. The second call must reuse the
    // window, so only one creation is recorded.
    server.show();
    server.show();
    EXPECT_EQ(fake->created(), std::vector<std::string>{"Integration Image"});
    const cv::Mat shown = fake->last_image("Integration Image");
    // One pixel of spacing on each side turns the 5 x 3 image into 7 x 5 and puts its first pixel
    // at (1, 1).
    ASSERT_EQ(shown.size(), cv::Size(7, 5));
    EXPECT_EQ(px(shown, 1, 1), cv::Vec3b(4, 5, 6));
}
