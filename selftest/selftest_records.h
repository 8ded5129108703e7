#pragma once
// Shared and per-range records of the self-test particle filters: the small
// counterparts of the trackers' tracker_global_parameter and per-target
// records, holding only what the filter templates use.
#include <vector>

#include <opencv2/imgproc.hpp>

// Shared by all ranges of one filter.
struct CvParticleGlobalParameters {
    int target_id_counter = 0;  // the last id handed out; new ids count on from it
    int font_face = cv::FONT_HERSHEY_PLAIN;
    double font_scale = 1.0;
    int font_thickness = 1;
    int font_line_type = 8;
    cv::Size text_size;  // pixel size of "A" in the font

    CvParticleGlobalParameters() {
        int baseline = 0;
        text_size = cv::getTextSize("A", font_face, font_scale, font_thickness, &baseline);
    }
};

// One sample range of a filter with per-target ranges.
struct CvParticleVariableParameters {
    int id = 0;
    int start_index = 0;     // first sample of the range
    int particle_count = 0;  // samples a step handles
    int capacity = 0;        // length of the range
    int end_index = 0;       // start_index + capacity
    CvParticleGlobalParameters* global = nullptr;
    double weight_statistics[5] = {0, 0, 0, 0, 0};  // max, min, sum, mean, sd of likelihoods
    std::vector<CvParticleVariableParameters*> neighbours;
    std::vector<double> neighbour_sharpness;
};

// One target of a joint filter.
struct CvParticleVariableParametersCore {
    int id = 0;
    CvParticleGlobalParameters* global = nullptr;
};
