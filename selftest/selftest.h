#pragma once
// Developer self-tests, demonstration windows and the ground-truth marking
// tool. Nothing in the program calls them; tools/dev_tools runs one by name.
// Each routine prints what it finds through the console sink and, where it
// opens windows, uses the process-wide display (ui::current_display()).
#include <string>
#include <vector>

// Engine with three sample modules, ini keys, text window, bar chart, gnuplot
// picture and integration image.
void test_engine_and_tools();
// Two-component Gaussian background model on a 5 x 5 frame.
void test_gaussian_background();
// Detections of frame 1 of ".\detections.txt".
void test_detection_loader();
// Ground-truth list: add, update, save, clear, load, sort and walks.
void test_ground_truth_set();
// Joint particle filter: targets added, resampled and removed.
void test_joint_particle_filter();
// Particle filter with per-target sample ranges.
void test_cv_particle_filter();
// Particle boxes and their overlap areas.
void test_motion_object_2d();
// Sample set: range steps and per-range work buffers.
void test_sample_set_and_random_generator();
// Every draw method of the random generator against a reference, timed.
void test_random_generator();
// Cubic Bezier curve in a window, until Esc.
void bezier_demo();
// Synthetic scene of ten sprites and one background object, until Esc.
void test_image_generator();
// One picture written 60 times into "sec1.avi".
void test_video_writer();
// Hand marking of ground truth in ".\clip03.avi", saved in ".\clip03.dat".
int run_marker();

// What a routine does with windows (selftest_routine::windows).
enum selftest_window_use {
    selftest_console_only = 0,      // no window
    selftest_shows_windows = 1,     // shows windows but runs to its end
    selftest_window_until_esc = 2,  // runs in a window until Esc (needs a display)
};

// The routines a developer can start by name.
struct selftest_routine {
    const char* name;
    const char* description;
    int (*run)();
    int windows;  // a selftest_window_use
};
const std::vector<selftest_routine>& selftest_routines();
// Runs the routine of that name; -1 when there is none.
int run_selftest_by_name(const std::string& name);
// The usage text of tools/dev_tools.
std::string selftest_usage();
