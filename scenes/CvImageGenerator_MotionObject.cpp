/*
 * Moves one scene object, draws it and raises its events. update_and_draw() is the per-frame
 * entry: it takes a motion step if the frame gate allows, draws the result, then tests the single
 * pending action and finally records the trajectory. The mode in state decides how motion_step()
 * moves, while pending holds the time-out or destination that ends the motion, so the two must
 * agree. Drawing goes through get_rect(), either to a sprite copy or to a plain shape, and does
 * not change the object.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "scenes/CvImageGenerator.h"

// ---------------------------------------------------------------------------
// Bezier path

void BezierPath::init() {
    for (auto& q : p) q = cv::Point2f(0.f, 0.f);
    steps = 50;
    index = -1;
}

void BezierPath::begin(cv::Point2f* out) {
    if (out) *out = p[0];
    // Starts at 1 because index 0 is P0 itself, which the caller can take through out.
    index = 1;
}

bool BezierPath::next_point(cv::Point2f& out) {
    // index == steps is still served and gives t = 1, exactly P3; the call after that ends the
    // path. With 50 steps, index 25 gives t = 0.5 and the weights 0.125, 0.375, 0.375 and 0.125.
    if (index < 0 || index > steps) {
        index = -1;
        return false;
    }
    const float t = static_cast<float>(index) / static_cast<float>(steps);
    const float c = 1.f - t;
    const float b0 = c * c * c, b1 = 3.f * c * c * t, b2 = 3.f * c * t * t, b3 = t * t * t;
    out.x = b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x;
    out.y = b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y;
    ++index;
    return true;
}

// ---------------------------------------------------------------------------

CvImageGenerator_LabelContext::CvImageGenerator_LabelContext() {
    int baseline = 0;
    letter_size = cv::getTextSize("A", label_font, font_scale, thickness, &baseline);
}

CvImageGenerator_MotionObject::CvImageGenerator_MotionObject() { path.init(); }

void CvImageGenerator_MotionObject::set_sprite(const cv::Mat* picture) {
    // Only the pointer is kept, so the picture must outlive its use here. Passing null returns the
    // object to its plain shape at the size it has now.
    sprite = picture;
    if (picture && !picture->empty()) {
        width = static_cast<float>(picture->cols);
        height = static_cast<float>(picture->rows);
    }
}

cv::Rect CvImageGenerator_MotionObject::get_rect() const {
    const double w = static_cast<double>(width) * state.sx;
    const double h = static_cast<double>(height) * state.sy;
    // The corner is rounded from the centre: x = 50 with a scaled width of 10 gives x0 = 45, so
    // the box covers columns 45 to 54.
    const int x0 = static_cast<int>(std::lrint(state.x - w / 2));
    const int y0 = static_cast<int>(std::lrint(state.y - h / 2));
    return cv::Rect(x0, y0, static_cast<int>(std::lrint(w)), static_cast<int>(std::lrint(h)));
}

void CvImageGenerator_MotionObject::clamp_to_scene() {
    // motion_step() lets the centre leave the scene, so this is the way to bring it back. The
    // velocity is not touched.
    state.x = std::min(std::max(state.x, static_cast<double>(scene_rect.x_min)), static_cast<double>(scene_rect.x_max));
    state.y = std::min(std::max(state.y, static_cast<double>(scene_rect.y_min)), static_cast<double>(scene_rect.y_max));
}

float CvImageGenerator_MotionObject::draw_normal(int stream) {
    if (!random.m_state) random.init(2);  // an object made outside a generator
    return CvRandomGenerator::normal(random.m_state[stream]);
}

void CvImageGenerator_MotionObject::send_to(int x, int y) {
    // Both parts are needed: the mode makes motion_step() head for the destination, and the
    // pending code makes update_and_draw() test for arrival. The speed is that of the current
    // velocity, so an object still at its default velocity hardly moves. A time-out that was
    // pending is replaced.
    state.mode = motion_go_to;
    pending.code = action_go_to;
    pending.time = 0;
    pending.destination = cv::Point(x, y);
}

void CvImageGenerator_MotionObject::time_out_at(int frame) {
    // The mode stays, so the object keeps moving until the time-out stops it.
    pending.code = action_timeout;
    pending.time = frame;
    pending.destination = cv::Point(0, 0);
}

int CvImageGenerator_MotionObject::motion_step() {
    // Drawn before the mode is looked at, so a step asks each stream for one number even when the
    // object is stopped or on a path.
    const float gx = draw_normal(0) * step;
    const float gy = draw_normal(1) * step;
    CvImageGenerator_MotionState& s = state;
    double nx = s.x, ny = s.y;
    switch (s.mode) {
        case motion_random_walk:
            nx = s.x + gx + s.vx;
            ny = s.y + gy + s.vy;
            // The noise becomes part of the velocity: with vx = 2 and gx = 0.5 the object moves
            // 2.5 and the next step starts from 2.5. Under motion_drift the same step also moves
            // 2.5 but vx stays 2.
            s.vx = nx - s.x;
            s.vy = ny - s.y;
            break;
        case motion_drift:
            nx = s.x + gx + s.vx;
            ny = s.y + gy + s.vy;
            break;
        case motion_go_to: {
            // Walks at the current speed toward the destination. The last step
            // lands on the destination instead of passing it, and a step taken
            // on the destination itself (no direction) keeps the velocity.
            const double speed = std::max(std::sqrt(s.vx * s.vx + s.vy * s.vy), kMotionTinyVelocity);
            const double dx = pending.destination.x - s.x;
            const double dy = pending.destination.y - s.y;
            const double d = std::sqrt(dx * dx + dy * dy);
            // With a destination 6 right and 8 down, d is 10; at speed 3 the step is 1.8 and 2.4
            // plus noise. The noise enters the stored velocity and so changes the speed of the
            // next step.
            if (d > speed) {
                nx = s.x + dx * speed / d + gx;
                ny = s.y + dy * speed / d + gy;
                s.vx = nx - s.x;
                s.vy = ny - s.y;
            } else if (d > 0) {
                nx = pending.destination.x + static_cast<double>(gx);
                ny = pending.destination.y + static_cast<double>(gy);
                // The velocity keeps the full speed although the step was shorter: 2 pixels from
                // the destination at speed 3, the object moves 2 and stores 3.
                s.vx = dx * speed / d;
                s.vy = dy * speed / d;
            } else {
                nx = s.x + gx;
                ny = s.y + gy;
            }
            break;
        }
        case motion_bezier: {
            cv::Point2f q;
            if (path.next_point(q)) {
                s.x = q.x;
                s.y = q.y;
            } else {
                // The path is used up, so the destination becomes the present place, cut to whole
                // pixels. The mode stays motion_bezier and the path is idle, so later steps come
                // here again and the object rests.
                pending.destination = cv::Point(static_cast<int>(s.x), static_cast<int>(s.y));
            }
            // Path points are not tested against the scene, so this mode reports no border.
            return 0;
        }
        default:  // stopped, or an unknown mode
            return 0;
    }
    // The edges count as inside. The new place is stored even when it is outside, so an object
    // that stays out reports the border again on each moving step.
    const bool outside =
        nx < scene_rect.x_min || nx > scene_rect.x_max || ny < scene_rect.y_min || ny > scene_rect.y_max;
    s.x = nx;
    s.y = ny;
    return outside ? 1 : 0;
}

void CvImageGenerator_MotionObject::raise(int code, CvMotionEventList* events) {
    // The event starts as a copy of the pending action, so its time and destination travel along;
    // only the code, id and state are replaced. last_event is set even when there is no list to
    // receive the event.
    last_event = pending;
    last_event.code = code;
    last_event.object_id = id;
    last_event.state = state;
    if (events) events->push_back(last_event);
}

int CvImageGenerator_MotionObject::update_and_draw(cv::Mat* dst, int frame, CvMotionEventList* events) {
    int border = 0;
    // own_frame starts at 1, so frame 0 shows the object where it was placed. Frame 1 takes a step
    // and raises own_frame to 2, after which a second call with frame 1 draws without moving.
    if (frame >= own_frame) {
        border = motion_step();
        ++own_frame;
    }
    // Drawn before the pending action is tested, so the image shows the place reached by the step,
    // not the snapped destination.
    if (dst) draw(*dst);

    int raised = 0;
    if (border) {
        raise(event_reach_border, events);
        raised = event_reach_border;
    }
    // A border event does not cancel the pending action. Both can be raised in one call; both are
    // then queued, but the return value names only the later one.
    if (pending.code == action_timeout) {
        // A due frame that has already passed fires on the next call.
        if (frame >= pending.time) {
            raise(event_timeout, events);
            pending.code = action_none;
            state.mode = motion_stopped;
            raised = event_timeout;
        }
    } else if (pending.code == action_go_to) {
        const double dx = pending.destination.x - state.x;
        const double dy = pending.destination.y - state.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (!(d > 1.0)) {  // a distance that cannot be computed counts as arrived
            raise(event_reach_destination, events);
            // Snapped only after raise(), so the event carries the place and mode the object
            // arrived with. Noise can leave the last step more than 1 pixel away, and then the
            // walk simply continues.
            state.x = pending.destination.x;
            state.y = pending.destination.y;
            pending.code = action_none;
            state.mode = motion_stopped;
            raised = event_reach_destination;
        }
    }

    if (record_trajectory) {
        if (record_events && raised) {
            // Unlike last_event.state, this copy is taken after the snap and the stop. Events are
            // recorded only while the trajectory is recorded too.
            recorded_state = state;
            recorded_event = pending;
            recorded_event.code = raised;
        }
        // A length below 1 stores nothing. Otherwise the oldest entries go first, so the new one
        // brings the list to at most trajectory_length.
        if (trajectory_length >= 1) {
            while (static_cast<int>(trajectory.size()) >= trajectory_length) trajectory.pop_front();
            trajectory.push_back(state);
        }
    }
    return raised;
}

void CvImageGenerator_MotionObject::draw(cv::Mat& dst) const {
    if (dst.empty()) return;
    if (!sprite) {
        // The negative angle makes a filled ellipse turn with the velocity, and the value 1 gives
        // a cross arms of one pixel.
        draw_shape(dst, shape_source_own, 0, colour, 1, -1.0, nullptr);
        return;
    }
    // A sprite that is switched off or of another pixel type draws nothing; there is no fallback
    // to the plain shape.
    if (draw_sprite && dst.type() == CV_8UC3 && sprite->type() == CV_8UC3) draw_sprite_pixels(dst);
}

void CvImageGenerator_MotionObject::draw_sprite_pixels(cv::Mat& dst) const {
    // Copies the part of the sprite that falls inside the image, each frame
    // pixel from the sprite pixel under it; pure blue is transparent.
    const cv::Rect box = get_rect();
    // The sprite is cut, not scaled: one 20 pixels wide shows its left 10 columns at sx = 0.5, and
    // all 20 from the left edge of the box at sx = 2.
    const cv::Rect shown(box.x, box.y, std::min(box.width, sprite->cols), std::min(box.height, sprite->rows));
    const cv::Rect vis = shown & cv::Rect(0, 0, dst.cols, dst.rows);
    if (vis.width <= 0 || vis.height <= 0) return;
    for (int r = vis.y; r < vis.y + vis.height; ++r) {
        // Skips what lies left of the image: with box.x = -3 the visible part starts at column 0
        // and reading starts at sprite column 3.
        const uchar* src = sprite->ptr<uchar>(r - box.y) + 3 * (vis.x - box.x);
        uchar* out = dst.ptr<uchar>(r) + 3 * vis.x;
        for (int c = 0; c < vis.width; ++c, src += 3, out += 3) {
            if (src[0] == 255 && src[1] == 0 && src[2] == 0) continue;
            out[0] = src[0];
            out[1] = src[1];
            out[2] = src[2];
        }
    }
}

void CvImageGenerator_MotionObject::draw_shape(cv::Mat& dst, int source, int use_given_colour,
                                               const cv::Scalar& given_colour, int value, double angle,
                                               const char* text_label) const {
    if (dst.empty()) return;
    const cv::Scalar col = use_given_colour ? given_colour : colour;
    const cv::Rect box = get_rect();
    // x1 and y1 are the last pixels inside the box, hence the minus 1.
    const int x0 = box.x, y0 = box.y, x1 = box.x + box.width - 1, y1 = box.y + box.height - 1;
    const cv::Point centre(static_cast<int>(state.x), static_cast<int>(state.y));

    int k;
    if (source == shape_source_own) {
        k = kind;
    } else if (source == shape_source_given) {
        k = value;
    } else if (source == shape_source_box_label) {
        // For this source, value is the line thickness of the box.
        cv::rectangle(dst, cv::Point(x0, y0), cv::Point(x1, y1), col, value, 8);
        char text[64];
        if (text_label)
            std::snprintf(text, sizeof text, "%d %s", id, text_label);
        else
            std::snprintf(text, sizeof text, "%d", id);
        const int n = static_cast<int>(std::strlen(text));
        const cv::Size letter = label ? label->letter_size : cv::Size(8, 8);
        // R leaves room for n letters, each with one pixel of spacing, and L is derived back from
        // it. Unclamped, L comes out at x1 + 3, just right of the box; near the right edge the
        // clamp slides the whole label left.
        int R = x1 + n * (letter.width + 1) + 5;
        if (R > scene_rect.x_max) R = scene_rect.x_max;
        if (R < scene_rect.x_min) R = scene_rect.x_min;
        int T = y0 - 5;
        if (T > scene_rect.y_max) T = scene_rect.y_max;
        if (T < scene_rect.y_min) T = scene_rect.y_min;
        const int L = R - n * (letter.width + 1) - 2;
        const int B = T + letter.height + 3;
        const cv::Scalar dark(10, 10, 10);
        // The leader line goes first so that the filled label covers its end.
        cv::line(dst, cv::Point(x1, y0), cv::Point(L, T), dark, 1, 8);
        cv::rectangle(dst, cv::Point(L, T), cv::Point(R, B), cv::Scalar(255, 255, 255), cv::FILLED, 8);
        cv::rectangle(dst, cv::Point(L, T), cv::Point(R, B), dark, 1, 8);
        const int font = label ? label->label_font : cv::FONT_HERSHEY_PLAIN;
        const double scale = label ? label->font_scale : 1.0;
        cv::putText(dst, text, cv::Point(L + 1, B - 1), font, scale, dark, 1, 8);
        return;
    } else {
        return;
    }

    switch (k) {
        case shape_outline_pixels: {
            // put() writes pixels without clipping, so a box that is not wholly inside the image
            // is left out altogether.
            if (dst.type() != CV_8UC3 || x0 < 0 || y0 < 0 || x1 >= dst.cols || y1 >= dst.rows || x1 < x0 || y1 < y0)
                return;
            uchar b[3];
            for (int i = 0; i < 3; ++i) b[i] = cv::saturate_cast<uchar>(col[i]);
            // Zero channels leave the image as it is: colour (0, 0, 255) over (50, 60, 70) gives
            // (50, 60, 255), and black draws nothing.
            auto put = [&](int x, int y) {
                uchar* p = dst.ptr<uchar>(y) + 3 * x;
                for (int i = 0; i < 3; ++i)
                    if (b[i]) p[i] = b[i];
            };
            for (int x = x0; x <= x1; ++x) {
                put(x, y0);
                put(x, y1);
            }
            for (int y = y0; y <= y1; ++y) {
                put(x0, y);
                put(x1, y);
            }
            break;
        }
        case shape_rectangle: cv::rectangle(dst, cv::Point(x0, y0), cv::Point(x1, y1), col, 1, 8); break;
        case shape_dot: cv::circle(dst, centre, 0, col, 1, 8); break;
        case shape_filled_rectangle:
            cv::rectangle(dst, cv::Point(x0, y0), cv::Point(x1, y1), col, cv::FILLED, 8);
            break;
        case shape_circle:
        case shape_filled_circle: {
            // Half the longer side in whole pixels: a box of 11 by 7 gives radius 5.
            const int radius = std::max(box.width, box.height) / 2;
            cv::circle(dst, centre, radius, col, k == shape_circle ? 1 : cv::FILLED, 8);
            break;
        }
        case shape_cross:
            // value is the arm length, so each stroke spans 2 * value + 1 pixels.
            cv::line(dst, cv::Point(centre.x - value, centre.y), cv::Point(centre.x + value, centre.y), col, 1, 8);
            cv::line(dst, cv::Point(centre.x, centre.y - value), cv::Point(centre.x, centre.y + value), col, 1, 8);
            break;
        case shape_filled_ellipse: {
            const cv::Point c(static_cast<int>(std::lrint(state.x)), static_cast<int>(std::lrint(state.y)));
            const cv::Size axes(static_cast<int>(std::lrint(height * state.sy / 2)),
                                static_cast<int>(std::lrint(width * state.sx / 2)));
            // A negative angle means the heading of the velocity: vx = vy = 1 gives 45 degrees,
            // which points down and right because y grows downward.
            const double rot = angle >= 0 ? angle : std::atan2(state.vy, state.vx) * 180.0 / CV_PI;
            cv::ellipse(dst, c, axes, rot, 0, 360, col, cv::FILLED, 8);
            break;
        }
        case shape_intensity_pixel: {
            // The pixel is written directly, so the centre has to lie inside a three-channel byte
            // image.
            if (dst.type() != CV_8UC3 || centre.x < 0 || centre.y < 0 || centre.x >= dst.cols || centre.y >= dst.rows)
                return;
            const uchar a = static_cast<uchar>(static_cast<int>(angle * 255));
            const uchar c0 = cv::saturate_cast<uchar>(col[0]) ? a : 0;
            const uchar c1 = cv::saturate_cast<uchar>(col[1]) ? a : 0;
            uchar* p = dst.ptr<uchar>(centre.y) + 3 * centre.x;
            if (p[0] || p[1] || a > p[2]) p[0] = c0;
            p[1] = c1;
            p[2] = a;
            break;
        }
        default: break;
    }
}
