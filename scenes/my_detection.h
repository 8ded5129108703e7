#pragma once
// The detection module's detector: foreground blobs of a mask become the
// current frame's detections; it also reads the record-stream detection
// files of the video clips.
#include <string>

#include "scenes/CvDetection.h"

class my_detection : public CvDetection {
public:
    my_detection() = default;
    ~my_detection() override = default;

    // With a null or empty mask nothing changes (records loaded from a file
    // survive). Otherwise m_features is replaced by one record per external
    // contour of the mask (non-zero pixels are foreground) whose bounding box
    // covers more than 100 pixels: frame m_frame_index, the bounding box,
    // scale 1, count 1, score 1, valid 1.
    void detect_features(const cv::Mat* mask) override;

    // Replaces m_features by the records of a detection file: records of
    // seven values "frame x y width height score count" read as a stream of
    // values, so a record may run over lines and a line may hold several
    // (LF, CRLF or a lone CR end a line); every box goes through
    // adjust_feature. A value that does not parse gets a message naming the
    // file and line, and reading goes on at the next line, so later records
    // keep their frames; a box out of range and a record cut short by the end
    // of the file get a message too. Returns 1 when the file was read and
    // every value was part of a good record, 0 when the name is empty or the
    // file cannot be opened (the list unchanged) or when something was
    // refused (the good records are kept).
    int load_detection_text(const std::string& file_name);
};
