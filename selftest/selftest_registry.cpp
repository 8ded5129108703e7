// The routines tools/dev_tools can start, by name.
#include <cstdio>

#include "selftest/selftest.h"

namespace {

// Keeps the one table from which a developer routine can be started, looked up by name or listed
// in the usage text. The table stores plain functions returning int, so run_void wraps each void
// routine in a function of that type that reports 0, while run_marker already fits and is entered
// directly. The name search and the usage text both walk this table, so one new entry makes a
// routine startable and documented at once.
template <void (*F)()>
int run_void() {
    F();
    return 0;
}

}  // namespace

// The table is built on the first call and kept until the program ends, so the returned reference
// stays usable.
const std::vector<selftest_routine>& selftest_routines() {
    static const std::vector<selftest_routine> routines = {
        {"engine-and-tools",
         "engine with three sample modules, ini keys, text window, bar chart, gnuplot picture, integration image",
         run_void<test_engine_and_tools>, selftest_shows_windows},
        {"gaussian-background", "two-component Gaussian background model on a 5 x 5 frame",
         run_void<test_gaussian_background>, selftest_console_only},
        {"detection-loader", "detections of frame 1 of .\\detections.txt", run_void<test_detection_loader>,
         selftest_console_only},
        {"ground-truth-set", "ground-truth list: add, update, save, load, sort, walks (writes .\\ground_true.dat)",
         run_void<test_ground_truth_set>, selftest_console_only},
        {"joint-particle-filter", "joint particle filter: targets added, resampled, removed",
         run_void<test_joint_particle_filter>, selftest_console_only},
        {"particle-filter", "particle filter with per-target sample ranges", run_void<test_cv_particle_filter>,
         selftest_console_only},
        {"motion-object", "particle boxes and overlap areas", run_void<test_motion_object_2d>, selftest_console_only},
        {"sample-set", "sample set: range steps and work buffers", run_void<test_sample_set_and_random_generator>,
         selftest_console_only},
        {"random-generator", "every draw of the random generator against a reference, timed; then the sample-set steps",
         run_void<test_random_generator>, selftest_shows_windows},
        {"bezier", "Bezier curve window, until Esc", run_void<bezier_demo>, selftest_window_until_esc},
        {"image-generator", "synthetic scene of ten sprites (.\\MOT_BACK.JPG, .\\MOT_TARGET2.BMP), until Esc",
         run_void<test_image_generator>, selftest_window_until_esc},
        {"video-writer", "c:\\temp\\01.jpg written 60 times into sec1.avi", run_void<test_video_writer>,
         selftest_console_only},
        {"marker", "ground-truth marking of .\\clip03.avi into .\\clip03.dat", run_marker, selftest_window_until_esc},
    };
    return routines;
}

int run_selftest_by_name(const std::string& name) {
    // The match is exact and case-sensitive, and the first hit wins, so names have to be unique.
    for (const selftest_routine& r : selftest_routines())
        if (name == r.name) return r.run();
    // The run_void entries return 0, so for them -1 can only mean an unknown name.
    return -1;
}

std::string selftest_usage() {
    std::string text = "usage: dev_tools NAME\nNAME is one of:\n";
    for (const selftest_routine& r : selftest_routines()) {
        char line[512];
        // Names are padded to 22 characters so the descriptions line up; the longest,
        // "joint-particle-filter", has 21. snprintf cuts a line at 511 characters, which would
        // also drop its line feed.
        std::snprintf(line, sizeof line, "  %-22s %s\n", r.name, r.description);
        text += line;
    }
    return text;
}
