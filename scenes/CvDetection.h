#pragma once
// The detection list: per-frame detection records with the box shrink that
// turns a detector window into the box of the object inside it, and the
// reader of the per-frame triple file.
#include <string>

#include "scenes/CvImageFeatureManagerBase.h"
#include "scenes/DetectionPoint.h"

class CvDetection : public CvImageFeatureManagerBase<DetectionPoint> {
public:
    float m_fx = 4.0f;           // horizontal shrink divisor
    float m_fy = 10.0f;          // vertical shrink divisor
    float m_base_width = 24.0f;  // detector window at scale 1 (triple files)
    float m_base_height = 24.0f;

    CvDetection() = default;
    ~CvDetection() override = default;

    // The shrink: keeps the box in box_before_shrink, moves the corner in by
    // round(w / m_fx), round(h / m_fy), takes round(2w / m_fx), round(2h / m_fy)
    // off the size (halves to even, single precision) and refills rect.
    void adjust_feature(DetectionPoint& d) override;

    // Appends the records of a triple file: line k (from 1, empty lines
    // included) holds the detections of frame k as "x y scale" triples
    // separated by any white space. Returns the number of records read; 0 when
    // the file cannot be opened, and then the list is unchanged. Lines that are
    // not whole triples of numbers get a message naming the file and line; the
    // triples before the fault are kept.
    int load_qelvo(const std::string& file_name);

    // True when the shrink of box (x, y, w, h) with this list's divisors gives
    // coordinates that fit an int (the readers refuse boxes that do not).
    bool shrink_fits(int x, int y, int w, int h) const;
};
