#pragma once
// Image-processing engine: an ordered chain of modules driven frame by frame.
//
// Every broadcast visits the chain from first to last (m_current_mip is the
// module being called, null between broadcasts); the processing step of each
// timed module is bracketed by its own stopwatch. The engine keeps the source
// image of the current frame, a working clone of the first source, and hands
// each module its destination image on the first source: a clone of its own
// when its m_show_mode is non-zero, else the shared working image. Settings
// come from section "Setting" of ".\<m_name>.ini" in the working folder.
//
// The chain holds plain pointers and owns nothing. A module destroyed while
// listed leaves the chain (and frees its stopwatch, which shows the module's
// own name text); an engine destroyed first lets its modules forget it. So
// either may go first without leaving the other a dangling pointer.
//
// Calling order of a run: modules join; the first source image is set (by
// the driver, or by the first module from within its on_src_change);
// do_src_change; then per frame a new source and set_frame_index,
// do_image_processing, do_update_dst_img, do_draw_to_dst_img.
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ui/CvTimerStatistic.h"

class CvModule_of_Image_Processing;

class CvEngine_of_Image_Processing {
public:
    CvEngine_of_Image_Processing();
    virtual ~CvEngine_of_Image_Processing();
    CvEngine_of_Image_Processing(const CvEngine_of_Image_Processing&) = delete;
    CvEngine_of_Image_Processing& operator=(const CvEngine_of_Image_Processing&) = delete;

    // Hook for modules from their drawing step (event 1); the base does nothing.
    virtual int on_mip_event(CvModule_of_Image_Processing* module, int event);
    // Called first by do_src_change; the base does nothing.
    virtual void on_src_change() {}

    // Engine side of add_to_mip_list: 1 accepted, 0 refused (null module, or
    // its id is already listed). A timed module gets a stopwatch named after it.
    int insert_mip(CvModule_of_Image_Processing* module);
    // Takes a module out of the chain and frees its stopwatch (a module being
    // destroyed does this itself); 1 when it was listed, else 0.
    int remove_mip(CvModule_of_Image_Processing* module);
    // First module with that id, in chain order; null for none or id <= 0.
    CvModule_of_Image_Processing* find_mip_by_id(int id);

    void do_image_processing();
    void do_draw_to_dst_img();
    void do_process_and_draw();
    void do_src_change();
    void do_key_down(int key);
    void do_mouse_event(int event, int x, int y, int flags);
    // Every module's m_frame_index := index, then its set_frame_index(index).
    void do_set_frame_index(int index);
    void set_frame_index(int index);

    // New source image (shared, not copied). The first call also creates the
    // working clone and the modules' destinations; later sources must have
    // the first one's size and type.
    void set_src_image(const cv::Mat& src);
    // Copies the source into the working image and into every module's own
    // destination image.
    void do_update_dst_img();

    // Keys of section "Setting" of the engine's ini file; a missing file or
    // key gives the default.
    int read_ini_int(const std::string& key, int default_value);
    // The result is m_ini_text, which the next string or real read replaces.
    const std::string& read_ini_string(const std::string& key, const std::string& default_value);
    // The text converted as atof does ("abc" is 0); an empty text gives the default.
    float read_ini_float(const std::string& key, float default_value);
    // ".\<m_name>.ini" resolved against the working folder.
    std::filesystem::path ini_path() const;

    std::string m_name = "ZELv1";
    int m_engine_id = 1;
    int m_mip_count = 1;
    std::vector<CvModule_of_Image_Processing*> m_mip_list;
    CvModule_of_Image_Processing* m_current_mip = nullptr;
    int m_frame_index = 0;
    int m_timing = 1;
    CvTimerStatistic m_timers;
    // Frame handed in by the application engine (not owned) and a header over it.
    cv::Mat* m_frame = nullptr;
    cv::Mat m_frame_mat;
    // Source of the current frame: whole, and its view (whole or the region
    // of interest). Both share the caller's pixels.
    cv::Mat m_src_view;
    cv::Mat m_src;
    // Working image: its view (whole or the region of interest), the image as
    // modules see it (m_work_owned, or m_work_view once a region is set), and
    // the engine's own clone of the first source.
    cv::Mat m_work_view;
    cv::Mat m_work;
    cv::Mat m_work_owned;
    std::string m_ini_text;

private:
    void set_destination(CvModule_of_Image_Processing* module);
    bool m_size_note_printed = false;
};
