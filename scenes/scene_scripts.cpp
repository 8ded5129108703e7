// Per-frame scene scripts: small state machines that read the motion events
// of the frame just rendered and send objects on, stop them, start new ones
// or steer the grid objects back into their area.
#include <cmath>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/crand.h"
#include "scenes/scene_synthetic.h"

namespace {

// -1, 0 or +1.
double sign_of(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

}  // namespace

// Picks the script by scene number. Scenes that share a script differ through the members set_up
// fills in, such as stop_frames, script_offset and script_a, and script_stage carries the progress
// of a script from one frame to the next.
void CvSyntheticScene::run_script() {
    switch (scene_number) {
        case 1:
        case 4:
        case 5:
        case 11:
        case 16:
        case 23:
        case 27:
        case 28: script_stop_and_go(); break;
        case 9: script_scene9(); break;
        case 18: script_scene18(); break;
        case 20:
        case 25: script_scene20(); break;
        case 21:
        case 24: script_scene21(); break;
        case 29: script_scene29(); break;
        case 33: script_scene33(); break;
        case 34: script_scene34(); break;
        case 36:
        case 39: script_lanes(); break;
        case 38: script_scene38(); break;
        case 6:
        case 10:
        case 12:
        case 32: script_grid(); break;
        case 30: script_scene30(); break;
        default: break;  // no script: the objects follow their set-up
    }
}

// Common first half of several scripts. The main actor's arrival in stage 0 stops it and arms a
// timer, so an arrival at frame 100 with a wait of 8 times out at 108; that timeout, in stage 1,
// hands the object to go. Each timeout moves the stage on, so go runs at most once after the stop.
template <class Go>
void CvSyntheticScene::stop_then_go(int wait, Go go) {
    const int frame = generator.frame_counter;
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        CvImageGenerator_MotionObject* o = obj(e.object_id);
        if (!o) continue;
        if (e.code == event_reach_destination && script_stage == 0 && e.object_id == main_actor_id) {
            note("\nStop 1\n");
            o->state.mode = motion_stopped;
            o->time_out_at(frame + wait);
            script_stage = 1;
        } else if (e.code == event_timeout) {
            if (script_stage == 1) go(*o);
            ++script_stage;
        }
    }
}

// The first arrival of any object ends stage 0, but then() runs only when that arrival is the main
// actor's. Later events are still popped, so they do not pile up in the queue.
template <class Then>
void CvSyntheticScene::after_first_arrival(Then then) {
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        if (e.code != event_reach_destination || script_stage != 0) continue;
        if (e.object_id == main_actor_id) {
            note("\nStop 1\n");
            then();
        }
        script_stage = 1;
    }
}

// The main actor resumes leftwards along y = 160. Scene 16, with an offset of 20, ends at x = 175;
// scene 28, with -20, ends at x = 135.
void CvSyntheticScene::script_stop_and_go() {
    stop_then_go(stop_frames, [&](CvImageGenerator_MotionObject& o) {
        note("\nGo 1\n");
        o.send_to(155 + script_offset, 160);
    });
}

// Walks the main actor along the two arms of still objects that set_up places: up from (240, 180)
// to (240, 140), then right to (365, 140). Even stages wait for an arrival and odd stages for a
// timeout, so an event of the other kind changes nothing.
void CvSyntheticScene::script_scene9() {
    const int frame = generator.frame_counter;
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        if (e.object_id != main_actor_id) continue;
        CvImageGenerator_MotionObject* o = obj(e.object_id);
        if (!o) continue;
        if (e.code == event_reach_destination && script_stage == 0) {
            note("\nStop 1\n");
            o->state.mode = motion_stopped;
            o->time_out_at(frame + stop_frames);
            script_stage = 1;
        } else if (e.code == event_reach_destination && script_stage == 2) {
            note("\nStop 2\n");
            o->state.mode = motion_stopped;
            // The halt at the corner lasts a single frame, unlike the first one, which lasts
            // stop_frames.
            o->time_out_at(frame + 1);
            script_stage = 3;
        } else if (e.code == event_timeout && script_stage == 1) {
            note("\nGo 1\n");
            o->send_to(240, 140);
            script_stage = 2;
        } else if (e.code == event_timeout && script_stage == 3) {
            note("\nGo 2\n");
            o->send_to(365, 140);
            script_stage = 4;
        }
    }
}

void CvSyntheticScene::script_scene18() {
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        if (e.code != event_reach_destination || script_stage != 0 || e.object_id != main_actor_id) continue;
        CvImageGenerator_MotionObject* o = obj(e.object_id);
        if (!o) continue;
        note("\nStop 1\n");
        // Seeding from the clock lets the direction differ between runs. An odd number gives d = 1
        // and the target x = 365; an even one gives d = -1 and x = 155.
        platform::csrand(static_cast<unsigned>(platform::tick_count()));
        const int r = platform::crand();
        const int d = (r % 2) ? 1 : -1;
        o->send_to(260 + 105 * d, 160);
        script_stage = 1;
    }
}

// On arrival the main actor and its neighbour halt for 5 frames, then the neighbour leaves alone.
// After 35 more frames the main actor takes over the second actor's x and moves off to (208, 160 -
// script_offset), which is y = 120 for the offset of 40.
void CvSyntheticScene::script_scene20() {
    const int frame = generator.frame_counter;
    // The object placed right after the main actor.
    int neighbour_id = 0;
    // Writing the bound as i + 1 < size keeps the look-ahead inside the list and also holds for an
    // empty one. If the main actor is last, neighbour_id stays 0.
    for (size_t i = 0; i + 1 < object_ids.size(); ++i)
        if (object_ids[i] == main_actor_id) neighbour_id = object_ids[i + 1];
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        if (e.object_id != main_actor_id) continue;
        CvImageGenerator_MotionObject* m = obj(main_actor_id);
        CvImageGenerator_MotionObject* n = obj(neighbour_id);
        if (!m) continue;
        if (e.code == event_reach_destination && script_stage == 0) {
            note("\nStop 1\n");
            m->state.mode = motion_stopped;
            if (n) n->state.mode = motion_stopped;
            m->time_out_at(frame + 5);
            script_stage = 1;
        } else if (e.code == event_timeout && script_stage == 1) {
            note("\nGo 1\n");
            if (n) {
                n->state.vx = -1.0;
                n->send_to(155, 160);
            }
            // The timer sits on the main actor although the neighbour is the one moving, because
            // this loop discards the events of all other objects.
            m->time_out_at(frame + 35);
            script_stage = 2;
        } else if (e.code == event_timeout && script_stage == 2) {
            note("\nGo 2\n");
            // Without a second actor (scene 20) the main actor keeps its x.
            if (CvImageGenerator_MotionObject* s = obj(second_actor_id)) m->state.x = s->state.x;
            m->state.vx = 1.0;
            m->send_to(208, 160 - script_offset);
            script_stage = 3;
        }
    }
}

// After a halt of 50 frames the actor leaves the middle of the disc in the direction held in
// script_a. With the offset of 25 the exits are y = 30 or 290 and x = 130 or 390; any other value
// of script_a takes the diagonal to (390, 290).
void CvSyntheticScene::script_scene21() {
    stop_then_go(50, [&](CvImageGenerator_MotionObject& o) {
        if (print_events) platform::console_printf("\nGo 1 (%d)\n", script_a);
        // The actor has stopped at (260, 133), so it is moved to the disc's centre first;
        // otherwise the left and right exits would not run level along y = 160.
        o.state.x = 260;
        o.state.y = 160;
        const int off = script_offset;
        switch (script_a) {
            case 1: o.send_to(260, 55 - off); break;
            case 2: o.send_to(260, 265 + off); break;
            case 3: o.send_to(155 - off, 160); break;
            case 4: o.send_to(365 + off, 160); break;
            default: o.send_to(365 + off, 265 + off); break;
        }
    });
}

// A relay: the main actor's arrival beside the second actor sends both to x = 155, and the second
// actor's own arrival there sends it back to (260, 160 - script_offset). In stage 1 the main
// actor's arrival is ignored.
void CvSyntheticScene::script_scene29() {
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        if (e.code != event_reach_destination) continue;
        if (script_stage == 0 && e.object_id == main_actor_id) {
            note("\nStop 1\n");
            send_object_to(main_actor_id, 155, 160);
            send_object_to(second_actor_id, 155, 160);
            script_stage = 1;
        } else if (script_stage == 1 && e.object_id == second_actor_id) {
            note("\nStop 2\n");
            send_object_to(second_actor_id, 260, 160 - script_offset);
            script_stage = 2;
        }
    }
}

void CvSyntheticScene::script_scene33() {
    after_first_arrival([&] { send_object_to(second_actor_id, 155, 160); });
}

// The pair departs only for a parameter that rounds above 0; with default rounding 0.5 becomes 0
// and does not count. With script_a = 94 the main actor goes to (354, 254) and the second to (166,
// 254), each back to the side it started from.
void CvSyntheticScene::script_scene34() {
    after_first_arrival([&] {
        if (std::lrint(user_parameter) > 0) {
            note("Depart\n");
            const int a = script_a;
            send_object_to(main_actor_id, 260 + a, 160 + a);
            send_object_to(second_actor_id, 260 - a, 160 + a);
        }
    });
}

// The stage counts arrivals, not objects. With the two objects set_up places, stages 0-1, 2-3 and
// 4-5 are three legs with one arrival per object. For a = 84 and b = 30 the legs end at x = 314,
// 344 and 176.
void CvSyntheticScene::script_lanes() {
    const int a = script_a, b = script_b;
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        if (e.code != event_reach_destination) continue;
        CvImageGenerator_MotionObject* o = obj(e.object_id);
        if (!o) continue;
        const double y = o->state.y;
        if (script_stage <= 1) {
            o->send_to(260 + a - b, static_cast<int>(y));
        } else if (script_stage <= 3) {
            // Image y grows downwards, so y >= 160 is the lower lane: an object at y = 170 goes to
            // 190 and one at 150 goes to 130.
            o->send_to(260 + a, y >= 160 ? 160 + b : 160 - b);
        } else if (script_stage <= 5 && scene_number == 36) {
            // The signs are swapped against the leg before, so the objects change lanes on the way
            // back: 190 goes to 130 and 130 to 190. Scene 39 ends without this leg.
            o->send_to(260 - a, y >= 160 ? 160 - b : 160 + b);
        } else {
            continue;
        }
        ++script_stage;
    }
}

// Any event, not just an arrival, triggers the one move: all objects go out to the circle of
// radius 105. The angles match those of build_circle, so each returns to its starting point; with
// four objects the first goes to (260, 265) and the second to (365, 160).
void CvSyntheticScene::script_scene38() {
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        if (script_stage != 0) continue;
        note("\nStop 1\n");
        const int n = syn_object_count;
        if (n > 0) {
            const double dtheta = 2.0 * CV_PI / n;
            double theta = 0.0;
            for (int i = 1; i <= n; ++i, theta += dtheta)
                send_object_to(id_of(i), 260 + static_cast<int>(105 * std::sin(theta)),
                               160 + static_cast<int>(105 * std::cos(theta)));
        }
        script_stage = 1;
    }
}

void CvSyntheticScene::script_grid() {
    const double upper = 2.2;
    // Capped at upper so that the speed band cannot turn inside out when the parameter exceeds
    // 2.2.
    const double lower = std::min(user_parameter, upper);
    for (auto& t : generator.targets) {
        CvImageGenerator_MotionState& s = t->state;
        const double speed = std::sqrt(s.vx * s.vx + s.vy * s.vy);
        // An object at rest has no direction to scale, and the divisions below would be by zero.
        if (speed == 0) continue;
        if (speed > upper) {
            // Both components get the same factor, which keeps the heading: (3, 4) has speed 5 and
            // becomes (1.32, 1.76) with speed 2.2.
            s.vx = s.vx * upper / speed;
            s.vy = s.vy * upper / speed;
        } else if (speed < lower) {
            s.vx = s.vx * lower / speed;
            s.vy = s.vy * lower / speed;
        }
    }
    const int half_w = generator.frame.cols / 2, half_h = generator.frame.rows / 2;
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        if (e.code != event_reach_border) continue;
        CvImageGenerator_MotionObject* o = obj(e.object_id);
        if (!o) continue;
        // Clamped first, so that the signs below come from the corrected position. The new
        // velocity points towards the middle of the frame on both axes; an object exactly on a
        // centre line gets 0 on that axis.
        o->clamp_to_scene();
        o->state.vx = 0.8800000000000001 * sign_of(half_w - o->state.x);
        o->state.vy = 0.8800000000000001 * sign_of(half_h - o->state.y);
    }
}

// Limits each axis to 2 separately, so a diagonal speed can reach about 2.83. The main actor's
// timer then adds walkers one at a time at its own position.
void CvSyntheticScene::script_scene30() {
    const int frame = generator.frame_counter;
    for (auto& t : generator.targets) {
        CvImageGenerator_MotionState& s = t->state;
        if (s.vx > 2) s.vx = 2;
        if (s.vx < -2) s.vx = -2;
        if (s.vy > 2) s.vy = 2;
        if (s.vy < -2) s.vy = -2;
    }
    const CvSceneRect area{155, 55, 365, 265};
    const int half_w = generator.frame.cols / 2, half_h = generator.frame.rows / 2;
    CvImageGenerator_MotionEvent e;
    while (generator.pop_event(e)) {
        if (e.code == event_timeout && e.object_id == main_actor_id) {
            CvImageGenerator_MotionObject* m = obj(main_actor_id);
            if (!m) continue;
            note("\nTime Out\n");
            m->state.mode = motion_random_walk;
            // The timer is armed again only when a walker was added, so the growth ends by itself:
            // with a count of 3, two timeouts add one walker each and the third adds none.
            if (static_cast<int>(generator.targets.size()) < syn_object_count) {
                const int id = add_target(sprite_or_null(sprite_s1), static_cast<int>(m->state.x),
                                          static_cast<int>(m->state.y), cv::Scalar(0, 255, 0, 0));
                CvImageGenerator_MotionObject* n = obj(id);
                n->step = 0.5f;
                // add_target leaves a new object stopped, so the mode has to be set after it.
                n->state.mode = motion_random_walk;
                n->scene_rect = area;
                m->time_out_at(frame + 50);
            }
            m->scene_rect = area;
        } else if (e.code == event_reach_border) {
            CvImageGenerator_MotionObject* o = obj(e.object_id);
            if (!o) continue;
            o->clamp_to_scene();
            // In a 640x480 frame the centre (320, 240) lies inside the area, so from any of its
            // edges this push leads inwards.
            o->state.vx = 0.2 * sign_of(half_w - o->state.x);
            o->state.vy = 0.2 * sign_of(half_h - o->state.y);
        }
    }
}
