// Self-test of the particle box conversion and the overlap area.
#include <cmath>

#include <opencv2/core/types.hpp>

#include "pf_core/CvRectEx.h"
#include "selftest/selftest.h"
#include "selftest/selftest_out.h"

namespace {

// The target record shared by the particles: only the base size is read.
struct test_motion_state_2d {
    int lead = 0;
    float base_width = 1.f;
    float base_height = 1.f;
    double spare[4] = {0, 0, 0, 0};
    int flag = 1;
};

constexpr float kTiny = 1.1920929e-7f;

// A particle borrows its target record and does not own it. The pointer must be set before either
// box method is called, since both read the base size through it.
struct test_motion_particle_2d {
    float x = 0.f, y = 0.f;  // centre
    float values[6] = {kTiny, kTiny, kTiny, kTiny, kTiny, kTiny};
    float sx = 1.f, sy = 1.f;  // scale
    int spare[10] = {};
    test_motion_state_2d* target = nullptr;

    // Halves go to the even integer.
    static int nearest(double v) { return int(std::nearbyint(v)); }

    // The corner is the centre minus half the size, and corner and size are rounded separately.
    // With size 1, centre 1 gives 0.5 and corner 0, while centre 2 gives 1.5 and corner 2.
    cv::Rect get_rect() const {
        const float w = target->base_width * sx;
        const float h = target->base_height * sy;
        return cv::Rect(nearest(double(x) - 0.5 * w), nearest(double(y) - 0.5 * h), nearest(w), nearest(h));
    }
    CvRectEx get_rect_ex() const {
        CvRectEx r;
        const cv::Rect b = get_rect();
        r.x = b.x;
        r.y = b.y;
        r.width = b.width;
        r.height = b.height;
        r.area = b.width * b.height;
        // Right and bottom are the last pixels inside the box, and the centre follows the same
        // rule: x=0 and width 3 give right 2 and cx 1.
        r.right = b.x + b.width - 1;
        r.bottom = b.y + b.height - 1;
        r.cx = float(r.x + 0.5 * (r.width - 1));
        r.cy = float(r.y + 0.5 * (r.height - 1));
        return r;
    }
};

template <class R>
void print_rect(selftest_out& out, const R& r) {
    out << "x=" << r.x << ",y=" << r.y << ",w=" << r.width << ",h=" << r.height << selftest_out::endl;
}

void pass(selftest_out& out, const test_motion_particle_2d& a, const test_motion_particle_2d& c) {
    const CvRectEx ra = a.get_rect_ex();
    const CvRectEx rc = c.get_rect_ex();
    print_rect(out, ra);
    print_rect(out, rc);
    out << "a=" << ra.overlap_area(rc) << selftest_out::endl;
}

}  // namespace

void test_motion_object_2d() {
    selftest_out out;
    out << "Motion Object 2D\n" << selftest_out::endl;
    test_motion_state_2d s;
    test_motion_particle_2d a, c;
    a.target = c.target = &s;
    a.x = a.y = 1.f;
    c.x = c.y = 2.f;
    print_rect(out, a.get_rect());
    // The 1 x 1 boxes lie at (0, 0) and (2, 2) and do not touch.
    pass(out, a, c);

    c.y = 4.f;
    a.x = a.y = 2.f;
    // Both particles share s, so this resizes both boxes. They become 3 x 3 at (0, 0) and (0, 2),
    // with one common row of 3 pixels.
    s.base_width = s.base_height = 3.f;
    c.x = 2.f;
    pass(out, a, c);

    c.x = 7.f;
    s.base_width = s.base_height = 4.f;
    c.y = 9.f;
    a.x = a.y = 10.f;
    // The 4 x 4 boxes lie at (8, 8) and (5, 7); they share column 8 in rows 8 to 10, again 3
    // pixels.
    pass(out, a, c);
}
