// The six synthetic clips. Objects that the video set-up offers as initial
// targets stand exactly on those boxes in frame 1, and the late arrivals of
// the clips' scripts walk in from the border so that they stand on their
// boxes in the frame where the script adds them. Colours pass each clip's
// colour-filter thresholds and differ in hue from the clip's background.
#include <cmath>

#include "tools/clip_maker.h"

namespace media {
namespace {

// Colours (blue, green, red).
struct Palette {
    cv::Scalar body, trim;
};

ClipObject& add(ClipPlan& plan, int id, const cv::Rect& box, const Palette& p, int frame = 1,
                ClipShape shape = ClipShape::person) {
    ClipObject o;
    o.object_id = id;
    o.size = box.size();
    o.shape = shape;
    o.colour = p.body;
    o.trim = p.trim;
    o.keys.push_back({frame, static_cast<double>(box.x), static_cast<double>(box.y)});
    plan.objects.push_back(std::move(o));
    return plan.objects.back();
}

// A box of the given size whose corner may go from (x0, y0) to (x1, y1).
cv::Rect area(int x0, int y0, int x1, int y1) { return cv::Rect(x0, y0, x1 - x0, y1 - y0); }

// A clip plan with its video name.avi of frame_count frames; with a detection
// format, the detector output name.det and the seed of its noise.
ClipPlan new_plan(const std::string& name, cv::Size frame_size, int frame_count, ClipBackground background,
                  DetectionFormat detection_format = DetectionFormat::none, uint32_t seed = 1) {
    ClipPlan s;
    s.file_name = name + ".avi";
    s.frame_size = frame_size;
    s.frame_count = frame_count;
    s.background = background;
    if (detection_format != DetectionFormat::none) s.detection_file = name + ".det";
    s.detection_format = detection_format;
    s.seed = seed;
    return s;
}

// ---------------------------------------------------------------- clip01
// A square seen from above by a surveillance camera: ten walkers, three
// more arriving at frames 52, 122 and 496. Thresholds: value 140, saturation
// 60, so the colours are light and clearly saturated; the floor is weakly
// saturated and counts as grey.
ClipPlan clip01() {
    ClipPlan s = new_plan("clip01", {352, 288}, 520, ClipBackground::floor);
    const Palette B{{250, 190, 90}, {150, 110, 50}};
    const Palette R{{110, 120, 255}, {60, 60, 150}};
    const Palette Y{{60, 230, 250}, {40, 120, 140}};
    ClipNoise rng(101);
    const int end = s.frame_count;
    const double v = 0.45;
    add(s, 1, {54, 173, 8, 18}, B).wander(rng, end, area(50, 160, 110, 200), v);
    add(s, 2, {65, 80, 6, 11}, R).wander(rng, end, area(50, 60, 120, 100), v);
    add(s, 3, {118, 133, 7, 12}, R).wander(rng, end, area(110, 110, 170, 150), v);
    add(s, 4, {75, 255, 12, 23}, R).go(45, 125, 236).wander(rng, end, area(120, 215, 200, 250), v);
    add(s, 5, {32, 72, 5, 12}, Y).wander(rng, end, area(25, 40, 60, 70), v);
    add(s, 6, {174, 64, 6, 12}, Y).wander(rng, end, area(160, 30, 260, 80), v);
    add(s, 7, {82, 88, 6, 12}, Y).wander(rng, end, area(80, 80, 140, 110), v);
    add(s, 8, {145, 99, 6, 14}, Y).wander(rng, end, area(180, 90, 300, 130), v);
    add(s, 9, {117, 166, 7, 15}, Y).wander(rng, end, area(120, 160, 200, 190), v);
    add(s, 10, {143, 223, 9, 18}, Y).wander(rng, end, area(210, 200, 320, 250), v);
    // Arrivals: each reaches its box at the scripted frame, walking in.
    add(s, 11, {80, 290, 11, 23}, R, 22).go(52, 80, 260).wander(rng, end, area(60, 200, 110, 255), v);
    add(s, 12, {-13, 203, 11, 19}, R, 92).go(122, 15, 203).wander(rng, end, area(10, 200, 40, 240), v);
    add(s, 13, {-9, 138, 6, 12}, B, 482).go(496, 5, 138).go(end, 16, 140);
    return s;
}

// ---------------------------------------------------------------- clip02
// A parcel thrown about a hall and a tall walker; fast motion. Thresholds:
// value 100, saturation 30; the floor is orange-brown, the objects cyan and
// magenta.
ClipPlan clip02() {
    ClipPlan s = new_plan("clip02", {480, 384}, 160, ClipBackground::floor);
    const Palette C{{235, 225, 40}, {240, 250, 200}};
    const Palette M{{220, 60, 220}, {120, 30, 120}};
    ClipNoise rng(102);
    add(s, 1, {345, 326, 19, 19}, C, 1, ClipShape::block).wander(rng, s.frame_count, area(20, 20, 440, 345), 3.0);
    add(s, 2, {257, 210, 38, 151}, M).go(60, 330, 205).go(120, 190, 220).go(s.frame_count, 280, 205);
    return s;
}

// ---------------------------------------------------------------- clip03
// Fourteen football players and a substitute coming on at frame 188. Four
// players crowd together near frame 140 (at the first magnified region),
// three collide near frame 251, and three more meet inside the second
// magnified region between frames 345 and 430. Thresholds: value 110,
// saturation 50; the grass is green, the teams yellow and red, the keeper
// blue.
ClipPlan clip03() {
    ClipPlan s = new_plan("clip03", {352, 288}, 460, ClipBackground::pitch);
    s.truth_file = "clip03.dat";
    const Palette B{{235, 170, 60}, {120, 80, 20}};
    const Palette Y{{40, 220, 235}, {230, 230, 230}};
    const Palette R{{70, 70, 240}, {230, 230, 230}};
    ClipNoise rng(103);
    const int end = s.frame_count;
    const double v = 0.8;
    const cv::Rect field = area(30, 12, 330, 265);
    // Keeper.
    add(s, 1, {19, 162, 6, 11}, B).wander(rng, end, area(16, 156, 34, 200), 0.3);
    // The group near frame 140, around (132, 127).
    add(s, 2, {154, 101, 5, 12}, Y)
        .wander(rng, 118, area(140, 95, 170, 125), v)
        .go(140, 135, 118)
        .hold(146)
        .wander(rng, end, field, v);
    add(s, 3, {106, 105, 5, 10}, Y)
        .wander(rng, 118, area(100, 100, 130, 120), v)
        .go(140, 126, 120)
        .hold(146)
        .wander(rng, 355, area(70, 90, 130, 140), v)
        .go(380, 80, 116)
        .hold(386)
        .wander(rng, end, field, v);
    add(s, 4, {104, 151, 5, 10}, Y)
        .wander(rng, 118, area(100, 135, 130, 150), v)
        .go(140, 124, 128)
        .hold(146)
        .wander(rng, end, field, v);
    // The three colliding near frame 251, around (180, 190).
    add(s, 5, {201, 167, 6, 15}, Y)
        .wander(rng, 228, area(185, 165, 215, 200), v)
        .go(251, 180, 186)
        .hold(256)
        .wander(rng, end, field, v);
    add(s, 6, {117, 176, 6, 16}, Y)
        .wander(rng, 228, area(150, 175, 180, 210), v)
        .go(251, 179, 189)
        .hold(256)
        .wander(rng, end, field, v);
    add(s, 7, {230, 205, 6, 16}, Y).wander(rng, end, area(220, 180, 300, 250), v);
    // The meeting in the second magnified region near frame 380.
    add(s, 8, {69, 104, 6, 8}, R)
        .wander(rng, 355, area(60, 90, 110, 130), v)
        .go(380, 82, 108)
        .hold(386)
        .wander(rng, end, field, v);
    add(s, 9, {58, 120, 6, 8}, R)
        .wander(rng, 355, area(55, 105, 110, 135), v)
        .go(380, 86, 114)
        .hold(386)
        .wander(rng, end, field, v);
    add(s, 10, {134, 133, 6, 10}, R)
        .wander(rng, 118, area(125, 125, 145, 140), v)
        .go(140, 131, 124)
        .hold(146)
        .wander(rng, end, field, v);
    add(s, 11, {88, 137, 6, 10}, R).wander(rng, end, area(40, 135, 100, 175), v);
    add(s, 12, {269, 180, 6, 12}, R).wander(rng, end, area(240, 140, 320, 200), v);
    add(s, 13, {132, 202, 7, 15}, R)
        .wander(rng, 228, area(150, 195, 185, 230), v)
        .go(251, 182, 190)
        .hold(256)
        .wander(rng, end, field, v);
    add(s, 14, {305, 147, 5, 8}, Y).wander(rng, end, area(260, 60, 325, 150), v);
    // The substitute.
    add(s, 15, {-6, 141, 5, 11}, R, 176).go(188, 9, 141).go(200, 30, 138).wander(rng, end, field, v);
    return s;
}

// ---------------------------------------------------------------- hockey
// Eight skaters on ice, two teams; the targets come from the detector
// windows (one line per frame). Thresholds: value 10, saturation 20; the ice
// is nearly colourless.
ClipPlan hocky() {
    ClipPlan s = new_plan("hocky", {512, 384}, 200, ClipBackground::ice, DetectionFormat::triples, 104);
    const Palette red{{50, 50, 210}, {40, 40, 40}};
    const Palette blue{{170, 90, 30}, {40, 40, 40}};
    ClipNoise rng(104);
    const float scales[8] = {1.5f, 1.6f, 1.4f, 1.7f, 1.5f, 1.6f, 1.4f, 1.7f};
    const cv::Point starts[8] = {{80, 90},   {200, 300}, {330, 150}, {440, 320},
                                 {440, 100}, {380, 240}, {130, 200}, {260, 40}};
    for (int i = 0; i < 8; ++i) {
        const float sc = scales[i];
        const cv::Size size(static_cast<int>(std::lrint(12.0 * sc)), static_cast<int>(std::lrint(19.2 * sc)));
        ClipObject& o = add(s, i + 1, cv::Rect(starts[i], size), i < 4 ? red : blue);
        o.window_scale = sc;
        o.wander(rng, s.frame_count, area(20, 20, 470, 325), 2.5);
    }
    return s;
}

// ---------------------------------------------------------------- clip06
// Pedestrians crossing a plaza, coming and going; the detections are
// one-record lines with the mix of scores and hit counts of a real
// detector. The driver's value threshold comes from the configuration and
// the saturation threshold is 0, so every lit pixel counts as a colour: the
// clothes avoid the floor's orange hue.
ClipPlan clip06() {
    ClipPlan s = new_plan("clip06", {576, 320}, 380, ClipBackground::floor, DetectionFormat::records, 106);
    s.fx = 3.0f;
    s.fy = 6.0f;
    const Palette pal[6] = {{{200, 90, 40}, {90, 40, 20}},  {{70, 170, 60}, {30, 80, 30}},
                            {{170, 60, 140}, {80, 30, 70}}, {{190, 180, 50}, {90, 80, 20}},
                            {{200, 70, 200}, {90, 30, 90}}, {{140, 150, 30}, {60, 70, 10}}};
    ClipNoise rng(106);
    const int end = s.frame_count;
    add(s, 1, {60, 150, 26, 70}, pal[0]).wander(rng, end, area(40, 100, 380, 240), 1.0);
    add(s, 2, {300, 220, 28, 74}, pal[1]).wander(rng, end, area(200, 150, 530, 240), 1.0);
    add(s, 3, {480, 40, 24, 64}, pal[2]).wander(rng, 200, area(300, 20, 540, 150), 1.0).go(260, 600, 100);
    add(s, 4, {-30, 230, 28, 76}, pal[3], 40).go(90, 120, 230).wander(rng, end, area(60, 180, 400, 240), 1.0);
    add(s, 5, {580, 160, 26, 70}, pal[4], 120).go(180, 470, 150).wander(rng, end, area(300, 80, 540, 240), 1.0);
    add(s, 6, {200, 30, 24, 62}, pal[5]).wander(rng, 300, area(100, 10, 500, 120), 1.0).go(350, 40, 10).go(376, -40, 0);
    return s;
}

// ---------------------------------------------------------------- clip07
// A yard with walkers and a hand cart; one-record detection lines with the
// default shrink. Thresholds: value 10, saturation 0, 180 hue levels.
ClipPlan clip07() {
    ClipPlan s = new_plan("clip07", {400, 288}, 200, ClipBackground::floor, DetectionFormat::records, 107);
    const Palette green{{60, 190, 60}, {30, 90, 30}};
    const Palette blue{{210, 100, 40}, {100, 50, 20}};
    const Palette magenta{{200, 60, 210}, {90, 30, 100}};
    const Palette violet{{210, 80, 130}, {100, 40, 60}};
    const Palette cart{{120, 200, 40}, {240, 240, 240}};
    ClipNoise rng(107);
    const int end = s.frame_count;
    add(s, 1, {60, 180, 16, 40}, green).wander(rng, end, area(20, 150, 180, 235), 1.2);
    add(s, 2, {250, 190, 16, 42}, blue).wander(rng, end, area(200, 150, 370, 235), 1.2);
    add(s, 3, {350, 60, 14, 38}, magenta).wander(rng, end, area(320, 20, 380, 200), 1.2);
    add(s, 4, {100, 80, 15, 40}, violet).wander(rng, end, area(20, 30, 150, 150), 1.2);
    add(s, 5, {-30, 258, 28, 20}, cart, 30, ClipShape::block).go(120, 200, 262).go(end, 420, 258);
    return s;
}

}  // namespace

std::vector<ClipPlan> clip_plans() { return {clip01(), clip02(), clip03(), hocky(), clip06(), clip07()}; }

}  // namespace media
