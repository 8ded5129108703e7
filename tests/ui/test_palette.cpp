// The object palette: 18 fixed colours chosen by index modulo 18.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "ui/object_palette.h"

namespace {

// Entries 18 and 37 reduce to 0 and 1 (37 - 2 x 18 = 1), so they must repeat the colours given for
// those two indexes.
TEST(Palette, RowsByIndex) {
    struct Case {
        int index;
        cv::Scalar colour;
    };
    const Case cases[] = {
        {0, {0, 0, 255, 0}},  {1, {0, 255, 0, 0}},  {2, {255, 0, 0, 0}},  {3, {0, 0, 105, 0}},
        {7, {0, 205, 0, 0}},  {11, {55, 0, 0, 0}},  {12, {0, 0, 155, 0}}, {17, {5, 0, 0, 0}},
        {18, {0, 0, 255, 0}}, {37, {0, 255, 0, 0}},  // wraps around
        {-1, {0, 0, 105, 0}},                        // taken as unsigned: 4294967295 mod 18 = 3
    };
    for (const Case& c : cases) {
        // The cast comes before the call, so the function sees -1 as the largest unsigned value
        // and not as a negative remainder.
        cv::Scalar got = get_object_color(static_cast<unsigned>(c.index));
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(got[ch], c.colour[ch]) << "index " << c.index << " channel " << ch;
    }
}

// One full cycle of indexes goes into a set that drops duplicates, so a final size of 18 proves
// that no two share a colour. The fourth channel is checked on its own and stays out of the key.
TEST(Palette, EighteenDistinctColours) {
    std::set<std::tuple<double, double, double>> seen;
    for (unsigned i = 0; i < 18; ++i) {
        cv::Scalar c = get_object_color(i);
        seen.insert({c[0], c[1], c[2]});
        EXPECT_EQ(c[3], 0.0);
    }
    EXPECT_EQ(seen.size(), 18u);
}

}  // namespace
