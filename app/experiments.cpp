/*
 * Holds the per-experiment data as lookups keyed by experiment number: clip set-up, initial
 * targets, transition noise and scripted events. The functions share no changing state, so they
 * can be called in any order and repeatedly. A number without an entry is no error: find_clip
 * gives null and the others an empty list. The same number has to be used across the tables, since
 * nothing here ties a clip's row to its targets, noise or script.
 */
#include "app/experiments.h"

namespace {

// The rows are filled by position, so their order must follow the fields of clip_setup; a field
// inserted in the middle there shifts the values here. Row 104, for example, reads as 18 hue and
// 10 saturation levels, thresholds 10 and 20, and flag 1.
const clip_setup kClips[] = {
    {101, ".\\clip01.avi", 90, 1, 140, 60, -1, detection_reader::none, nullptr, 0, 0, nullptr, 0, {}, 0, 0},
    {102, ".\\clip02.avi", 90, 1, 100, 30, -1, detection_reader::none, nullptr, 0, 0, nullptr, 0, {}, 0, 0},
    {103, ".\\clip03.avi", 90, 1, 110, 50, 0, detection_reader::none, nullptr, 0, 0, ".\\clip03.dat", 0, {}, 0, 0},
    {104, ".\\hocky.avi", 18, 10, 10, 20, 1, detection_reader::qelvo, "hocky.det", 0, 0, nullptr, 0, {}, 0, 0},
    {105, ".\\clip05.avi", 15, 15, 10, 0, 0, detection_reader::text, "clip05.det", 3.0, 6.0, nullptr, 1,
     cv::Rect(320, 0, 407, 110), 1, 0},
    {106, ".\\clip06.avi", 15, 15, 0, 0, 0, detection_reader::text, "clip06.det", 3.0, 6.0, nullptr, 1,
     cv::Rect(443, 100, 110, 214), 1, 0},
    {107, ".\\clip07.avi", 180, 1, 10, 0, 1, detection_reader::text, "clip07.det", 0, 0, nullptr, 1,
     cv::Rect(161, 1, 222, 160), 0, 1},
};

}  // namespace

// A linear search over the static table. The pointer stays valid for the whole run and must not be
// freed.
const clip_setup* find_clip(int sn) {
    for (const clip_setup& c : kClips)
        if (c.sn == sn) return &c;
    return nullptr;
}

std::vector<experiment_target> clip_initial_targets(int sn) {
    using namespace experiment_colour;
    switch (sn) {
        case 101:
            return {{{54, 173, 8, 18}, B},  {{65, 80, 6, 11}, R},  {{118, 133, 7, 12}, R}, {{75, 255, 12, 23}, R},
                    {{32, 72, 5, 12}, Y},   {{174, 64, 6, 12}, Y}, {{82, 88, 6, 12}, Y},   {{145, 99, 6, 14}, Y},
                    {{117, 166, 7, 15}, Y}, {{143, 223, 9, 18}, Y}};
        case 102: return {{{345, 326, 19, 19}, C}, {{257, 210, 38, 151}, M}};
        case 103:
            return {{{19, 162, 6, 11}, B},  {{154, 101, 5, 12}, Y}, {{106, 105, 5, 10}, Y}, {{104, 151, 5, 10}, Y},
                    {{201, 167, 6, 15}, Y}, {{117, 176, 6, 16}, Y}, {{230, 205, 6, 16}, Y}, {{69, 104, 6, 8}, R},
                    {{58, 120, 6, 8}, R},   {{134, 133, 6, 10}, R}, {{88, 137, 6, 10}, R},  {{269, 180, 6, 12}, R},
                    {{132, 202, 7, 15}, R}, {{305, 147, 5, 8}, Y}};
        // Clips 104 to 107 also end here with no initial targets; their rows in kClips name a
        // detection file instead.
        default: return {};
    }
}

std::vector<noise_value> experiment_transition_noise(int sn) {
    switch (sn) {
        case 101: return {{0, 0.5}, {1, 0.5}, {2, 0.001}, {3, 0.001}};
        case 102: return {{0, 3.0}, {1, 3.0}, {2, 0.05}, {3, 0.05}};
        // An explicit 0.0 sets the noise to zero, which differs from leaving the index out.
        case 103: return {{0, 0.35}, {1, 0.35}, {2, 0.0}, {3, 0.0}};
        // Indices 0 and 1 are left out, so the trackers keep their own values there.
        case 104: return {{2, 0.02}, {3, 0.02}};
        case 105:
        case 106: return {{0, 2.5}, {1, 2.5}, {2, 0.001}, {3, 0.001}};
        case 35: return {{0, 0.24}, {1, 0.24}};
        case 36:
        case 39: return {{0, 0.7}, {1, 0.7}};
        default: return {};
    }
}

std::vector<script_action> experiment_script(int sn, int K) {
    using namespace experiment_colour;
    // An all-zero colour that fills the field for actions that use none.
    const cv::Scalar none;
    switch (sn) {
        case 10:
            if (K == 2) return {{script_action::exclusion_region, {0, 0, 640, 480}, none}};
            break;
        case 33:
            if (K == 35) return {{script_action::peep_on, {100, 60, 40, 40}, none}};
            if (K == 65) return {{script_action::peep_off, {}, none}};
            break;
        case 101:
            if (K == 52) return {{script_action::add_target, {80, 260, 11, 23}, R}};
            if (K == 122) return {{script_action::add_target, {15, 203, 11, 19}, R}};
            if (K == 496) return {{script_action::add_target, {5, 138, 6, 12}, B}};
            break;
        case 103:
            if (K == 140) return {{script_action::peep_on, {102, 97, 60, 60}, none}};
            if (K == 188) return {{script_action::add_target, {9, 141, 5, 11}, R}};
            // Moves the inset to a new source; no peep_off comes between this and the event at
            // 140.
            if (K == 345) return {{script_action::peep_on, {55, 85, 60, 60}, none}};
            if (K == 430) return {{script_action::peep_off, {}, none}};
            break;
        case 105:
            if (K == 3) return {{script_action::exclusion_region, {277, 135, 278, 204}, none}};
            break;
        case 106:
            if (K == 374) return {{script_action::exclusion_region, {33, 103, 183, 96}, none}};
            break;
        default: break;
    }
    // Reached for an unlisted experiment and for a listed one at any other K. Events match on
    // equality, so one is lost if its K is never passed in.
    return {};
}

// These are the two experiments whose scripts switch the inset on; keep both lists in step.
bool experiment_draws_frame_inset(int sn) { return sn == 33 || sn == 103; }
