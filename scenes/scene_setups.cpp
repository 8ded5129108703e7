// Scene set-ups: which objects each numbered scene places, where they go and
// which region of the frame the scene plays in.
#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/crand.h"
#include "platform/paths.h"
#include "scenes/scene_synthetic.h"

const char* const kSceneSpriteS1 = "S1.bmp";
const char* const kSceneSpriteS2 = "S2.bmp";
const char* const kSceneSpriteS3 = "S3.bmp";
const char* const kSceneSpriteB1 = "B1.bmp";
const char* const kSceneBackground = ".\\MOT_BACK.JPG";

namespace {

// The grids are centred in this frame, while the other scenes use fixed positions, mostly laid out
// round (260, 160) with 155 and 365 as the ends of a 105 pixel reach to either side.
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// OpenCV colour order is blue, green, red, so the third value makes red.
const cv::Scalar kRed(0, 0, 255, 0);
const cv::Scalar kGreen(0, 255, 0, 0);

// A picture that cannot be read gives a message and an empty matrix, not an error; callers decide
// whether they can do without it.
cv::Mat load_picture(const char* name) {
    cv::Mat m = cv::imread(platform::resolve_path(name).string(), cv::IMREAD_COLOR);
    if (m.empty()) platform::console_printf("Could not load the scene picture \"%s\".\n", name);
    return m;
}

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int round_even(double v) { return static_cast<int>(std::lrint(v)); }

}  // namespace

// Has to agree with the switch in set_up: a number accepted here but without a case there would
// give a scene with no objects.
bool CvSyntheticScene::is_scene(int n) { return n >= 1 && n <= 40 && n != 26; }

int CvSyntheticScene::capped_object_count(int n) { return std::max(0, std::min(n, kMaxSceneObjects)); }

// k counts from 1 in the order of placement. Outside the list the result is 0, the value
// script_scene20 also uses for "no neighbour".
int CvSyntheticScene::id_of(int k) const {
    if (k < 1 || k > static_cast<int>(object_ids.size())) return 0;
    return object_ids[static_cast<size_t>(k - 1)];
}

void CvSyntheticScene::note(const char* text) const {
    if (print_events) platform::console_write(text);
}

// Only a missing background makes this fail. Missing sprites just give a message, and the grids,
// which take their spacing from S1, check for that one themselves. S3 is not read here but by the
// scenes that use it.
bool CvSyntheticScene::load_pictures() {
    sprite_s1 = load_picture(kSceneSpriteS1);
    sprite_s2 = load_picture(kSceneSpriteS2);
    sprite_b1 = load_picture(kSceneSpriteB1);
    if (!generator.init_background(kFrameWidth, kFrameHeight, kSceneBackground)) {
        platform::console_printf("Could not make the %dx%d scene background.\n", kFrameWidth, kFrameHeight);
        return false;
    }
    return true;
}

// A new object is a stopped 20x20 rectangle, so a caller that wants movement must call send_to or
// set a mode afterwards. The order of calls matters: object_ids records it, and id_of and
// script_scene20 find objects by their position in that list.
int CvSyntheticScene::place(const cv::Mat* sprite, int x, int y, const cv::Scalar& colour, bool mover_velocity) {
    const int id = generator.add_object(20, 20, shape_filled_rectangle);
    CvImageGenerator_MotionObject* o = obj(id);
    o->state.x = x;
    o->state.y = y;
    if (sprite) o->set_sprite(sprite);
    o->colour = colour;
    if (mover_velocity) o->state.vx = -2.0;
    o->state.mode = motion_stopped;
    object_ids.push_back(id);
    return id;
}

int CvSyntheticScene::add_target(const cv::Mat* sprite, int x, int y, const cv::Scalar& colour) {
    return place(sprite, x, y, colour, true);
}

// An id that obj() does not find is ignored, so scripts can pass actor ids without checking them.
void CvSyntheticScene::send_object_to(int id, int x, int y) {
    if (CvImageGenerator_MotionObject* o = obj(id)) o->send_to(x, y);
}

// Lays n random walkers on a centred square grid. For n = 10 and a 20 pixel sprite, k = 4, the
// spacing c is 45 and the span 135, so the first object sits at (252, 172). With n = 0, k is 0
// too, but the loop that divides by it does not run.
SceneSetupStatus CvSyntheticScene::build_grid(cv::Rect& region) {
    if (sprite_s1.empty()) {
        platform::console_printf("Scene %d needs the picture \"%s\".\n", scene_number, kSceneSpriteS1);
        return SceneSetupStatus::missing_sprite;
    }
    const int n = syn_object_count;
    const int s = std::max(sprite_s1.rows, sprite_s1.cols);
    const int k = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    const int c = scene_number == 12 ? s + 40 : static_cast<int>(2.25 * s);
    const int span = (k - 1) * c;
    const int x0 = (kFrameWidth - span) / 2;
    const int y0 = (kFrameHeight - span) / 2;
    // Testing the height is enough, because the grid is square and the frame is wider than it is
    // high. The test comes before any object is added.
    if (span + 2 * s >= kFrameHeight) {
        platform::console_write("\nObjects can not show all! set smaller numbers of objects.");
        platform::console_write("\n");
        return SceneSetupStatus::grid_too_large;
    }
    // The walkers may roam one spacing beyond the grid but stay at least s from the frame's edges.
    // In the example of 10 objects the limits are x from 207 to 452 and y from 127 to 372.
    const int rx0 = std::max(x0 - c, s), ry0 = std::max(y0 - c, s);
    const int rx1 = std::min(x0 + span + c + s, kFrameWidth - s);
    const int ry1 = std::min(y0 + span + c + s, kFrameHeight - s);

    for (int i = 0; i < n; ++i) {
        const int id = generator.add_object(s, s, shape_filled_rectangle);
        object_ids.push_back(id);
        CvImageGenerator_MotionObject* o = obj(id);
        // Fills column by column: with k = 4, object 5 lands in column 1, row 1, counted from 0.
        o->state.x = x0 + (i / k) * c;
        o->state.y = y0 + (i % k) * c;
        o->step = 0.4f;
        o->state.mode = motion_random_walk;
        const bool odd = (i % 2) == 1;
        const cv::Mat* sprite = nullptr;
        cv::Scalar colour = kGreen;
        switch (scene_number) {
            case 6: sprite = &sprite_s1; break;
            case 10:
                sprite = odd ? &sprite_s2 : &sprite_s1;
                colour = odd ? kRed : kGreen;
                break;
            case 12:
                sprite = odd ? &sprite_b1 : &sprite_s1;
                colour = odd ? kRed : kGreen;
                break;
            case 32:
                sprite = odd ? &sprite_b1 : &sprite_s2;
                colour = odd ? kRed : kGreen;
                break;
        }
        // An empty picture is passed as null, not as a pointer to an empty matrix.
        o->set_sprite(sprite && !sprite->empty() ? sprite : nullptr);
        o->colour = colour;
        // The objects with the B1 sprite take an eighth of the usual step.
        if (odd && (scene_number == 12 || scene_number == 32)) o->step = 0.05f;
        o->scene_rect = CvSceneRect{rx0, ry0, rx1, ry1};
    }
    // Reaches 2 * s past the roaming limits on each side, hence 4 * s in each size. Near the
    // frame's edge this can go negative, as rx0 = s gives x = -s; set_up clips it.
    region = cv::Rect(rx0 - 2 * s, ry0 - 2 * s, rx1 - rx0 + 4 * s, ry1 - ry0 + 4 * s);
    return SceneSetupStatus::ok;
}

// Spaces n objects evenly on a circle of radius 105 round (260, 160), starting at the bottom since
// y grows downwards. They head either for the opposite point or for an inner circle at the same
// angle. With four objects the first starts at (260, 265) and goes to (260, 55), or to (260, 190)
// for a parameter of 30.
void CvSyntheticScene::build_circle(bool to_centre) {
    const int n = syn_object_count;
    if (n <= 0) return;
    const double dtheta = 2.0 * CV_PI / n;
    const int r = round_even(user_parameter);
    double theta = 0.0;
    for (int i = 0; i < n; ++i, theta += dtheta) {
        const int a = static_cast<int>(105 * std::sin(theta));
        const int b = static_cast<int>(105 * std::cos(theta));
        const int id = add_target(sprite_or_null(sprite_s1), 260 + a, 160 + b, kRed);
        if (to_centre)
            send_object_to(id, 260 + static_cast<int>(r * std::sin(theta)),
                           160 + static_cast<int>(r * std::cos(theta)));
        else
            send_object_to(id, 260 - a, 160 - b);
    }
}

// Builds the scene from scratch: pictures if not yet loaded, old objects removed, new ones placed,
// one frame rendered, then the region clipped to that frame. The failure returns come before the
// rendering and before script_stage is reset.
SceneSetupResult CvSyntheticScene::set_up() {
    SceneSetupResult result;
    if (!pictures_loaded() && !load_pictures()) {
        result.status = SceneSetupStatus::no_background;
        return result;
    }
    // Both lists are emptied together, since object_ids would otherwise keep ids of removed
    // objects. This happens before the scene check, so an unknown number leaves no objects behind.
    generator.clear_objects();
    object_ids.clear();
    if (!is_scene(scene_number)) {
        platform::console_printf("There is no synthetic scene %d (scenes are 1 to 40, without 26).\n", scene_number);
        result.status = SceneSetupStatus::unknown_scene;
        return result;
    }

    // Every scene that takes a count (the grids, the circles, scene 30's
    // added walkers) takes at most as many objects as a tracker follows.
    syn_object_count = capped_object_count(syn_object_count);

    const cv::Mat* s1 = sprite_or_null(sprite_s1);
    const cv::Mat* s2 = sprite_or_null(sprite_s2);
    const cv::Mat* b1 = sprite_or_null(sprite_b1);
    const cv::Scalar dark_green(0, 200, 0, 0), teal(0, 180, 180, 0), cyan(180, 180, 0, 0);
    cv::Rect region;
    auto mover = [&](const cv::Mat* sp, int x, int y, const cv::Scalar& col, int tx, int ty) {
        const int id = place(sp, x, y, col, true);
        send_object_to(id, tx, ty);
        return id;
    };
    auto still = [&](const cv::Mat* sp, int x, int y, const cv::Scalar& col) { return place(sp, x, y, col, false); };
    // Gives the same result as mover, because add_target is place() with the mover velocity.
    auto go = [&](const cv::Mat* sp, int x, int y, const cv::Scalar& col, int tx, int ty) {
        const int id = add_target(sp, x, y, col);
        send_object_to(id, tx, ty);
        return id;
    };
    // Two objects crossing on y = 160, the red one from the right.
    auto crossing = [&](const cv::Mat* red, const cv::Mat* green) {
        mover(red, 365, 160, kRed, 155, 160);
        mover(green, 155, 160, kGreen, 365, 160);
        region = {135, 110, 250, 100};
    };
    // Three still objects in the crossing's way, at x = 280, 260 and 240.
    auto still_row = [&](const cv::Scalar& at280, const cv::Scalar& at260, const cv::Scalar& at240) {
        still(s1, 280, 160, at280);
        still(s1, 260, 160, at260);
        still(s1, 240, 160, at240);
    };
    // Starts as a 20x20 rectangle like any placed object and is then enlarged and turned into a
    // circle.
    auto disc = [&]() {
        const int id = add_target(nullptr, 260, 160, kGreen);
        CvImageGenerator_MotionObject* o = obj(id);
        o->width = o->height = 105.f;
        o->kind = shape_filled_circle;
        return id;
    };
    // Reads the file on each call, so a changed picture takes effect at the next set-up.
    auto reload_s3 = [&]() {
        sprite_s3 = load_picture(kSceneSpriteS3);
        return sprite_or_null(sprite_s3);
    };

    switch (scene_number) {
        case 1:
        case 5:
        case 27:
            main_actor_id = mover(scene_number == 27 ? s1 : s2, 365, 160, kRed, 260, 160);
            still(scene_number == 1 ? b1 : s1, 260, 160, kGreen);
            if (scene_number == 27) stop_frames = 8;
            region = {135, 80, 250, 150};
            break;
        case 2:
        case 3: crossing(scene_number == 3 ? s2 : s1, s1); break;
        case 4:
        case 11:
            main_actor_id = mover(s2, 365, 160, kRed, 260, 160);
            mover(scene_number == 11 ? s2 : s1, 155, 185, dark_green, 300, 185);
            if (scene_number == 4)
                still(b1, 260, 160, kGreen);
            else
                still(s1, 260, 160, kGreen);
            if (scene_number == 11) stop_frames = 40;
            region = {135, 80, 250, 150};
            break;
        case 6:
        case 10:
        case 12:
        case 32:
            result.status = build_grid(region);
            if (!result.ok()) return result;
            break;
        // Three still objects stand between two that start at opposite ends of the same line, y =
        // 160.
        case 7:
            go(s1, 155, 160, kRed, 365, 160);
            add_target(s1, 240, 160, teal);
            add_target(s1, 260, 160, cyan);
            add_target(s1, 280, 160, cv::Scalar(255, 0, 180, 0));
            go(s1, 345, 160, kGreen, 155, 160);
            region = {135, 80, 250, 130};
            break;
        case 8:
            crossing(s2, s1);
            still_row(kGreen, kGreen, kGreen);
            break;
        // The still objects form a column at x = 240 and a row at y = 140, the two arms
        // script_scene9 follows. The main actor's first target is the foot of the column.
        case 9:
            main_actor_id = mover(s2, 365, 180, kRed, 240, 180);
            for (auto p : {cv::Point(240, 140), cv::Point(240, 160), cv::Point(240, 180), cv::Point(260, 140),
                           cv::Point(280, 140), cv::Point(300, 140)})
                still(s1, p.x, p.y, kGreen);
            region = {135, 100, 250, 120};
            break;
        case 13:
        case 23:
            // Scene 13 has no script and runs straight through to x = 155; scene 23 halts on the
            // still object and script_stop_and_go sends it on.
            main_actor_id = mover(s1, 365, 160, kRed, scene_number == 13 ? 155 : 260, 160);
            still(b1, 260, 160, kGreen);
            region = {135, 80, 250, 150};
            break;
        case 14:
            crossing(s2, s2);
            still_row(teal, kRed, cyan);
            break;
        case 15:
        case 16:
        case 17:
            still(scene_number == 17 ? s2 : s1, 260, 160, cv::Scalar(0, 128, 255, 0));
            // Scene 16 halts at 260, and its script then continues to 155 + 20 = 175, the end
            // point scenes 15 and 17 reach without a stop.
            main_actor_id = mover(b1, 345, 160, kGreen, scene_number == 16 ? 260 : 175, 160);
            script_offset = 20;
            region = {135, 80, 250, 130};
            break;
        case 18:
        case 19:
        case 28: {
            if (scene_number == 28)
                main_actor_id = go(s2, 365, 160, cv::Scalar(0, 1, 255, 0), 280, 160);
            else if (scene_number == 18)
                main_actor_id = go(s1, 260, 108, cv::Scalar(0, 1, 255, 0), 260, 160);
            else
                main_actor_id = go(s1, 155, 160, cv::Scalar(0, 1, 255, 0), 365, 160);
            add_target(b1, 280, 160, kGreen);
            add_target(b1, 242, 160, kGreen);
            script_offset = -20;
            region = {135, 80, 250, 130};
            break;
        }
        case 20:
        case 25: {
            const bool all_s1 = scene_number == 25;
            main_actor_id = go(all_s1 ? s1 : s2, 155, 160, kRed, 260, 160);
            go(s1, 365, 160, kGreen, 155, 160);
            add_target(s1, 260, 160, cyan);
            platform::csrand(static_cast<unsigned>(platform::tick_count()));
            if (scene_number == 25) {
                const int r = platform::crand();
                // Id 2 is the object coming from the right and id 3 the still one at x = 260. The
                // choice decides from whose x the main actor moves off in stage 2 of
                // script_scene20.
                second_actor_id = id_of(static_cast<double>(r) / platform::kCRandMax > 0.5 ? 2 : 3);
            }
            script_offset = 40;
            region = {135, 80, 250, 130};
            break;
        }
        case 21:
        case 22:
        case 24:
            // The target lies 27 pixels above the disc's centre. Scenes 21 and 24 go on from there
            // by script_scene21, while scene 22 has no script and ends there.
            main_actor_id = go(scene_number == 21 ? s2 : reload_s3(), 130, 133, kRed, 260, 133);
            disc();
            script_offset = 25;
            region = {110, 10, 300, 300};
            break;
        case 29:
            main_actor_id = go(s1, 385, 160, kRed, 345, 160);
            second_actor_id = add_target(s1, 345, 160, kGreen);
            add_target(s1, 260, 160, cyan);
            add_target(s1, 240, 160, cv::Scalar(180, 0, 180, 0));
            script_offset = 40;
            region = {135, 80, 250, 130};
            break;
        case 30: {
            main_actor_id = add_target(s1, 260, 160, kGreen);
            CvImageGenerator_MotionObject* o = obj(main_actor_id);
            o->state.mode = motion_random_walk;
            o->step = 0.5f;
            // The first timeout makes script_scene30 add a walker; after that the script sets the
            // timer itself.
            o->time_out_at(20);
            region = {135, 35, 250, 250};
            break;
        }
        case 31:
            go(s2, 365, 160, kRed, 155, 160);
            go(s2, 155, 185, dark_green, 365, 185);
            main_actor_id = add_target(b1, 260, 160, kGreen);
            region = {135, 80, 250, 150};
            break;
        case 33: {
            // A positive value halts the main actor short of the second one, as 20 gives x = 280;
            // a negative value sends it past.
            const int p = round_even(user_parameter);
            main_actor_id = go(s1, 365, 160, kRed, 260 + p, 160);
            second_actor_id = add_target(s1, 260, 160, dark_green);
            region = {135, 80, 250, 150};
            break;
        }
        case 34: {
            const int p = round_even(user_parameter);
            main_actor_id = add_target(s1, 354, 66, kRed);
            second_actor_id = add_target(s1, 166, 66, cv::Scalar(255, 255, 0, 0));
            // From 0 up, the two meet near the centre, p to either side of it: 10 gives x = 270
            // and 250. Below 0 they cross on straight diagonals without a halt.
            if (p >= 0) {
                send_object_to(main_actor_id, 260 + p, 160);
                send_object_to(second_actor_id, 260 - p, 160);
            } else {
                send_object_to(main_actor_id, 166, 254);
                send_object_to(second_actor_id, 354, 254);
            }
            // Equals the distance of the start columns from the centre, 354 - 260, so the script's
            // departure leads back to those columns.
            script_a = 94;
            region = {162, 62, 216, 196};
            break;
        }
        case 35:
        case 38:
            build_circle(scene_number == 38);
            region = {146, 46, 228, 228};
            break;
        case 36:
        case 39: {
            // Half the gap left between the lanes where they come closest: 5 gives end points at y
            // = 155 and 165. Negative values count as 0, so the lanes do not cross here.
            const int d = std::max(0, round_even(user_parameter));
            go(s1, 176, 145 - d, kRed, 206, 160 - d);
            go(s1, 176, 175 + d, cv::Scalar(255, 255, 0, 0), 206, 160 + d);
            script_a = 84;
            script_b = 30;
            region = {156, 98, 228, 124};
            break;
        }
        case 37: {
            const int id = add_target(reload_s3(), 155, 127, kRed);
            CvImageGenerator_MotionObject* o = obj(id);
            o->state.mode = motion_bezier;
            o->path.init();
            o->path.p[0] = {155.f, 127.f};
            o->path.p[1] = {155.f, 212.f};
            o->path.p[2] = {365.f, 212.f};
            o->path.p[3] = {365.f, 127.f};
            o->path.steps = 100;
            // The four points and the step count are in place before the path begins.
            o->path.begin();
            disc();
            region = {115, 15, 290, 290};
            break;
        }
        case 40: {
            go(s1, 208, 160, kRed, 312, 160);
            go(s1, 208, 120, kRed, 312, 120);
            // Not added to object_ids, so id_of and the scripts count only the two movers; it is
            // looked up through the generator instead.
            const int id = generator.add_background_object(50, 50, shape_filled_rectangle);
            CvImageGenerator_MotionObject* o = generator.find_object(id);
            o->state.x = 260;
            o->state.y = 160;
            o->kind = shape_filled_circle;
            o->colour = cv::Scalar(200, 200, 200, 0);
            o->state.mode = motion_stopped;
            region = {168, 75, 184, 170};
            break;
        }
        default: break;
    }

    // Rendered before the clipping below, which takes its bounds from generator.frame.
    generator.next_frame();
    result.requested_region = region;
    // The region must lie inside the frame: the image library refuses views
    // that reach beyond it.
    const cv::Rect whole(0, 0, generator.frame.cols, generator.frame.rows);
    // The intersection is empty when the region lies wholly outside the frame or was never set;
    // the whole frame is used then. requested_region keeps the unclipped rectangle.
    result.region = region & whole;
    if (result.region.empty()) result.region = whole;
    script_stage = 0;
    return result;
}

// Chooses the exit that script_scene21 takes when its halt ends, so the last key before that
// moment counts. Q stores -1, which falls to the diagonal exit.
void CvSyntheticScene::on_key_down(int key) {
    if (scene_number != 24) return;
    switch (key) {
        case 'U':
        case 'u': script_a = 1; break;
        case 'D':
        case 'd': script_a = 2; break;
        case 'L':
        case 'l': script_a = 3; break;
        case 'R':
        case 'r': script_a = 4; break;
        case 'Q':
        case 'q': script_a = -1; break;
        default: break;
    }
}
