#pragma once
// Module base of the image-processing engine, and MyMIP, the program's own
// module base (a module with a cell in the integration image, the tracker and
// selection flags, and the evaluation hooks the demo driver calls).
//
// A module joins one engine with add_to_mip_list and is then called by the
// engine's broadcasts: image_processing (timed), draw_to_dst_img,
// on_src_change, set_frame_index, on_key_down, on_mouse. The engine holds a
// plain pointer to it and owns nothing: whoever created a module deletes it,
// and must not do so while the engine may still broadcast to it.
#include <cstdio>
#include <string>

#include <opencv2/core.hpp>

#include "engine/CvIoI.h"

class CvEngine_of_Image_Processing;
class CvImageGenerator;
class CvGroundTrueDataSet;

// Basic values of a module's m_show_mode; filter modules give further
// non-zero values meanings of their own (what their image shows).
enum module_show_mode {
    show_no_image = 0,   // no image of its own: the module draws into the engine's working image
    show_own_image = 1,  // its own destination image, shown in the integration image
};

class CvModule_of_Image_Processing {
public:
    CvModule_of_Image_Processing();
    virtual ~CvModule_of_Image_Processing();
    CvModule_of_Image_Processing(const CvModule_of_Image_Processing&) = delete;
    CvModule_of_Image_Processing& operator=(const CvModule_of_Image_Processing&) = delete;

    // Hooks called by the engine's broadcasts, in this order of declaration.
    virtual void image_processing() = 0;
    virtual void draw_to_dst_img() {}
    virtual void on_src_change() {}
    // Called after m_frame_index was set to index.
    virtual void set_frame_index(int index) { (void)index; }
    virtual void on_key_down(int key) { (void)key; }
    virtual int on_mouse(int event, int x, int y, int flags);

    // Gives the module its id (engine id x 100 + the engine's running number,
    // which advances even when the module is refused) and joins the chain.
    // 1 accepted, 0 refused (an id already listed, or no engine).
    int add_to_mip_list(CvEngine_of_Image_Processing* engine);

    // Milliseconds of the last timed image_processing call; 0 for a module
    // that is not timed or has no stopwatch.
    double get_computation_time() const;

    std::string m_name;
    int m_id = -1;
    CvEngine_of_Image_Processing* m_engine = nullptr;
    int m_frame_index = 0;
    int m_timed = 1;
    int m_timer_slot = -1;
    // 0: no image of its own, the module draws into the engine's working
    // image; non-zero: its own destination image (shown in the integration
    // image; filter modules draw what the value selects).
    int m_show_mode = show_no_image;
    // View of the destination image: whole, or the region of interest.
    cv::Mat m_dst_view;
    // The destination image: &m_dst_owned, or the engine's m_work_view (so a
    // re-viewed working image shows through); null until the engine's first
    // source image.
    cv::Mat* m_dst = nullptr;
    cv::Mat m_dst_owned;
};

// The program's module base. Its defaults are those of a tracker module (own
// destination image, evaluated by the driver); filter modules switch both off
// in their constructors. Its evaluation hooks answer "nothing measured" until
// a tracker module overrides them.
class MyMIP : public CvModule_of_Image_Processing, public CvIoI_Client {
public:
    MyMIP();
    ~MyMIP() override = default;

    // Left button pressed (event 1): the target picked at (x, y) of the
    // destination image, when one is; -1 in every other case.
    int on_mouse(int event, int x, int y, int flags) override;

    // Error against the frame's ground truth in pixels; -1.0: nothing measured.
    virtual double get_tracking_error(cv::Mat* image, CvImageGenerator* objects, CvGroundTrueDataSet* ground_truth);
    // Mean of the errors measured so far; -1.0: none.
    virtual double get_mean_error();
    virtual int object_count();
    // Id of the target whose box holds (x, y); -1 when none.
    virtual int pick_object(cv::Mat* image, int x, int y);
    virtual void write_particle_plot_data(FILE* file, int target_id);
    virtual void draw_target_particles(cv::Mat* image, int target_id);
    virtual void draw_ground_truth(cv::Mat* image, CvImageGenerator* objects, CvGroundTrueDataSet* ground_truth);
    // Running number of identity switches; -1: not counted.
    virtual int count_id_switches(cv::Mat* image);

    void set_name(const std::string& text) { m_name = text; }

    int m_is_tracker = 1;
    int m_selected = 0;
    std::string m_caption;
};
