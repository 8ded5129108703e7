#pragma once
// One detection: a box tagged with the frame it belongs to, as the file
// readers, the blob detector and the pedestrian detector produce it and as the
// trackers' detection association reads and marks it.
#include <opencv2/core/types.hpp>

#include "pf_core/CvRectEx.h"

struct DetectionPoint {
    int id = 0;                               // 0 until the record's frame is first selected
    int frame_index = 0;                      // the frame the detection belongs to
    int x = 0, y = 0, width = 0, height = 0;  // the box in pixels (after any shrink)
    float scale = 0.f;                        // detector scale of a pedestrian hit; 1.0 elsewhere
    int count = 0;                            // raw hits merged into the detection
    float score = 0.f;
    cv::Rect box_before_shrink;  // the box before adjust_feature shrank it
    CvRectEx rect;               // the box in extended form
    int valid = 0;               // 1 = usable record

    // Written by the trackers' association in the current frame.
    int candidate_count = 0;   // targets that claimed the detection by overlap
    void* owner = nullptr;     // per-target record the detection was given to
    double best_weight = 0.0;  // best colour likelihood among the claims
    int jpda_index = 0;        // 1-based position in the frame's list (JPDA)
};
