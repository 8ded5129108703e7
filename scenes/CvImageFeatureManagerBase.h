#pragma once
// A list of feature records of many frames that hands out, per frame, copies
// of the current frame's records, numbering each record the first time its
// frame is selected.
#include <vector>

#include <opencv2/core/mat.hpp>

template <class Feature>
class CvImageFeatureManagerBase {
public:
    int m_frame_index = 0;                  // the current frame
    int m_selected_frame = -1;              // the frame m_frame_features was built for
    std::vector<Feature> m_features;        // records of all frames, in order produced
    std::vector<Feature> m_frame_features;  // copies of the selected frame's records
    int m_next_id = 1;                      // next serial number

    CvImageFeatureManagerBase() = default;
    virtual ~CvImageFeatureManagerBase() = default;

    // Produces records from an image; the plain list produces none.
    virtual void detect_features(const cv::Mat* image) { (void)image; }

    // Rebuilds m_frame_features with the records of m_frame_index, numbering
    // records that have no id yet (the number stays with the record in
    // m_features). With no records at all the per-frame list is emptied too,
    // so a frame without records never shows an earlier frame's records.
    virtual void select_frame_features() {
        m_frame_features.clear();
        for (Feature& f : m_features) {
            if (f.frame_index != m_frame_index) continue;
            if (f.id == 0) f.id = m_next_id++;
            m_frame_features.push_back(f);
        }
    }

    // Adjusts a record as a producer hands it in; the plain list keeps it.
    virtual void adjust_feature(Feature& feature) { (void)feature; }

    // The current frame's records, selected again when the current frame
    // changed since the last selection; null when the list holds no record.
    std::vector<Feature>* get_frame_features() {
        if (m_features.empty() && m_frame_features.empty()) return nullptr;
        if (m_frame_index != m_selected_frame) {
            m_selected_frame = m_frame_index;
            select_frame_features();
        }
        if (m_features.empty() && m_frame_features.empty()) return nullptr;
        return &m_frame_features;
    }
};
