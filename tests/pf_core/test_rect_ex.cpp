#include <gtest/gtest.h>

#include <limits>

#include "pf_core/CvRectEx.h"

TEST(CvRectEx, DerivedFields) {
    CvRectEx r(10, 20, 5, 4);
    EXPECT_EQ(r.area, 20);
    EXPECT_EQ(r.right, 14);
    EXPECT_EQ(r.bottom, 23);
    EXPECT_FLOAT_EQ(r.cx, 12.0f);
    EXPECT_FLOAT_EQ(r.cy, 21.5f);
}

// A box whose inclusive corner is the largest int: x + width alone passes
// INT_MAX, the corner does not (the sanitizer build reports any overflow).
TEST(CvRectEx, CornerAtTheEndOfTheIntRange) {
    const int top = std::numeric_limits<int>::max();
    CvRectEx r(top - 4, top - 10, 5, 11);
    EXPECT_EQ(r.right, top);
    EXPECT_EQ(r.bottom, top);
    EXPECT_EQ(r.area, 55);
}

TEST(CvRectEx, InclusiveCornerOverlap) {
    struct Case {
        CvRectEx a, b;
        int area;
    } cases[] = {
        {{0, 0, 10, 10}, {9, 0, 10, 10}, 10},  // share one column
        {{0, 0, 10, 10}, {10, 0, 10, 10}, 0},  // touch without sharing
        {{0, 0, 10, 10}, {2, 3, 4, 4}, 16},    // inside
        {{0, 0, 10, 10}, {9, 9, 5, 5}, 1},     // one corner pixel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlap_area(c.a, c.b), c.area);
        EXPECT_EQ(overlap_area(c.b, c.a), c.area);
    }
}
