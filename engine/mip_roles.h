#pragma once
// What the modules of the program reach of each other: the application
// engine's role pointers, and the face every tracker module shows to the
// filter modules.
//
// Modules never get their inputs as arguments. A module finds the module it
// depends on through the role pointer of the application engine whose chain
// it joined (mip_roles_of). The application engine derives from both
// CvEngine_of_Image_Processing and mip_roles, creates every module with new,
// keeps it in its role pointer and implements the two hooks below; tests use
// a small engine of their own that does the same.
#include <vector>

#include <opencv2/core.hpp>

#include "engine/CvModule_of_Image_Processing.h"
#include "scenes/CvImageFeatureManagerBase.h"
#include "scenes/DetectionPoint.h"

class CvImageGenerator;
class mip_syn_images_generator;
class mip_color_filter;
class mip_backgound_filter;
class mip_HoG_filter;
class mip_detection;
class mip_vexo_tracker;
class mip_jpf_tracker;
class mip_mipf_tracker;
class mip_mcmc_tracker;
class mip_mfmc_tracker;
class mip_dmot_tracker;
class mip_vex_jpf_tracker;
class mip_mcjpdaf_tracker;

// What the detection module and the background filter need of every tracker
// module, whatever its tracker class.
class mip_tracker_module : public MyMIP {
public:
    // Offers a detection box to the tracker, which may start a new target
    // from it (colour with first component -1: the tracker's next palette
    // colour; id -1: its next id). 1 when a target was started.
    virtual int offer_detection(const cv::Mat* hue_image, int x, int y, int w, int h, const cv::Scalar& colour,
                                int id) = 0;
    // Points the tracker's shared detection-list pointer at list; 1 when set,
    // 0 when the tracker has no shared record yet (not initialised).
    virtual int connect_detection_list(CvImageFeatureManagerBase<DetectionPoint>* list) = 0;
};

class mip_roles {
public:
    mip_roles() = default;
    virtual ~mip_roles() = default;
    mip_roles(const mip_roles&) = delete;
    mip_roles& operator=(const mip_roles&) = delete;

    // The orders in which tracker roles are visited.
    enum class tracker_order {
        // detection offers: VEXO, VEXO2, MIPF, MRF-PF, MCMC, MFMC, DMOT, VEX-PF, VEX-PF2, JPDA
        offer,
        // detection-list hand-off: VEXO, VEXO2, MRF-PF, MIPF, MCMC, MFMC, DMOT, VEX-PF, VEX-PF2, JPDA
        handoff,
    };

    // The scene of the synthetic-images module (its generator); null when
    // there is none.
    virtual CvImageGenerator* syn_scene() = 0;
    // The video source's frame position after the frame last read; 0 while
    // no video frame was read (always so in a synthetic experiment).
    virtual int video_frame_position() = 0;
    // The tracker modules that exist, in the given order. The base reads the
    // role pointers below.
    virtual std::vector<mip_tracker_module*> tracker_modules(tracker_order order) const;

    // Role pointers: the modules the application engine created (owned by
    // it; the engine's chain holds the same pointers without owning them).
    mip_syn_images_generator* m_syn_images = nullptr;
    mip_color_filter* m_color_filter = nullptr;
    mip_backgound_filter* m_background_filter = nullptr;
    mip_HoG_filter* m_hog_filter = nullptr;
    mip_vexo_tracker* m_vexo = nullptr;
    mip_vexo_tracker* m_vexo2 = nullptr;
    mip_jpf_tracker* m_mrf_pf = nullptr;
    mip_mipf_tracker* m_mipf = nullptr;
    mip_mcmc_tracker* m_mcmc = nullptr;
    mip_mfmc_tracker* m_mfmc = nullptr;
    mip_dmot_tracker* m_dmot = nullptr;
    mip_vex_jpf_tracker* m_vex_pf = nullptr;
    mip_vex_jpf_tracker* m_vex_pf2 = nullptr;
    mip_mcjpdaf_tracker* m_jpda = nullptr;
    mip_detection* m_detection = nullptr;
    // Experiment number: below 100 a synthetic scene, 101 and above a clip.
    int m_sn = 0;
};

// The roles of the application engine the module joined; null when the
// module is in no chain or its engine is a plain engine.
mip_roles* mip_roles_of(const CvModule_of_Image_Processing* module);
