#pragma once
// The prepared experiments: the seven video clips with their colour
// settings, detection files, regions and initial targets, the transition
// noise per experiment, and the scripted events of the frame loop.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// Target colours (blue, green, red, alpha).
namespace experiment_colour {
const cv::Scalar B(255, 220, 0, 0);
const cv::Scalar R(0, 0, 255, 0);
const cv::Scalar Y(0, 255, 255, 0);
const cv::Scalar C(255, 255, 0, 0);
const cv::Scalar M(255, 0, 255, 0);
}  // namespace experiment_colour

struct experiment_target {
    cv::Rect box;
    cv::Scalar colour;
};

enum class detection_reader { none, qelvo, text };

struct clip_setup {
    int sn = 0;                  // experiment number (101 to 107)
    const char* file = nullptr;  // the clip, ".\name"
    int hue_levels = 0;
    int saturation_levels = 0;
    int value_threshold = 0;  // clip 106: from TEMP_value instead
    int saturation_threshold = 0;
    int hue_sat_flag = -1;  // -1: the configuration's Hue_Sat_Flag
    detection_reader reader = detection_reader::none;
    const char* detection_file = nullptr;
    double divisor_x = 0.0;  // 0: keep the list's defaults
    double divisor_y = 0.0;
    const char* ground_truth_file = nullptr;
    int has_region = 0;
    cv::Rect region;             // exclusion region given at set-up
    int pedestrian_setup = 0;    // 105, 106: HoG scales 0.5..1.5, detection switches, shadow, 10 fps recording
    int vex_pf_only_region = 0;  // 107: region and detection switch for VEX-PF only
};

// The clip of experiment sn, or null for a synthetic experiment or a number
// above 107.
const clip_setup* find_clip(int sn);

// Initial targets of a clip experiment, in the order they are offered.
std::vector<experiment_target> clip_initial_targets(int sn);

// Transition noise of an experiment: value index -> value; indices not
// listed keep the trackers' own values. Scene 34's MIPF-only values are not
// in this list (the driver writes them itself).
struct noise_value {
    int index;
    double value;
};
std::vector<noise_value> experiment_transition_noise(int sn);

// One scripted event of the frame loop.
struct script_action {
    enum kind { exclusion_region, peep_on, peep_off, add_target } what;
    cv::Rect rect;      // the region, the inset's source, or the target's box
    cv::Scalar colour;  // add_target
};
// The events of experiment sn after the pass whose frame index was K at its
// start.
std::vector<script_action> experiment_script(int sn, int K);
// Experiments whose frame image carries the magnified inset.
bool experiment_draws_frame_inset(int sn);
