#pragma once
// The application engine: at once the image-processing engine with its
// module chain, the display window "Multi-Object Tracking" with its frame
// source, and the integration image that tiles the module images into one
// grid. It reads the configuration (or shows the console menu), builds the
// chosen experiment (a synthetic scene or a video clip) with its trackers,
// runs the frame loop and scores every tracker on every frame.
//
// The driver creates every module with new and keeps it in its role pointer
// (mip_roles); the chain holds the same pointers without owning them. The
// modules are deleted when the engine is destroyed.
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "app/demo_config.h"
#include "app/peep.h"
#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/CvIoI.h"
#include "engine/mip_roles.h"
#include "plot/CvPlot_Image.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "ui/CVWinEx.h"
#include "ui/CvDIG.h"
#include "ui/CvGrowableMat.h"

// Exit codes of a run.
enum demo_exit_code {
    demo_exit_ok = 0,
    demo_exit_invalid_choice = 2,      // a menu number other than 1 to 4
    demo_exit_media = 3,               // a clip or picture that cannot be opened or gives no frame
    demo_exit_unknown_experiment = 4,  // an experiment or scene number that does not exist
    demo_exit_no_display = 5,          // no display to open the window on
    demo_exit_output_lost = 6,         // the run finished, but some output could not be written
};

// The window of the demo.
extern const char* const kDemoWindowName;  // "Multi-Object Tracking"

class MyEIP : public CvEngine_of_Image_Processing, public mip_roles, public CVWinEx, public CvIoI_Server {
public:
    MyEIP();
    ~MyEIP() override;

    // The whole run: configuration, set-up, frame loop, end of run. Returns
    // a demo_exit_code.
    int run_experiment();

    // The stages of run_experiment, for callers that drive them one by one.
    // Configuration: 1 go on, 0 invalid menu number.
    int configure();
    // Set-up: demo_exit_ok, or the code of the failure (a message is out).
    int set_up();
    // The frame loop until Esc or a closed window; then the end of the run.
    int run_frame_loop();
    // One pass of the frame loop; returns 0 to go on, 1 when the loop ends
    // (Esc, closed window), -1 when the source gave no frame at all.
    int frame_pass();
    // Report (custom mode), key wait.
    void end_of_run();

    // Engine hooks.
    int on_mip_event(CvModule_of_Image_Processing* module, int event) override;
    // Window hook: a left click picks a module and a target.
    int on_mouse(int event, int x, int y, int flags) override;
    // Roles.
    CvImageGenerator* syn_scene() override;
    int video_frame_position() override;

    // Set-up operations.
    void set_current_frame(cv::Mat* frame);
    void set_roi(int x, int y, int w, int h);
    void set_transition_noise(int index, double value);
    void add_target_to_trackers(const cv::Mat* hue_image, int x, int y, int w, int h, const cv::Scalar& colour, int id);
    void add_region_to_trackers(const cv::Rect& region);
    void set_tracker_parameter(int index, double value);
    void connect_ioi_clients();
    void connect_detections();
    void set_auto_delete_window(int window);

    // Evaluation and display of one frame: the composite grid (null when no
    // cell holds an image).
    cv::Mat* draw_results();
    int draw_target_gallery();

    // Modules of the chain that are MyMIP, in chain order.
    std::vector<MyMIP*> chained_modules() const;
    // The image shown in the window by Show_image_flag.
    const cv::Mat* choose_shown_image(cv::Mat* composite);

    // Configuration (the keys and the values fixed by the configuration stage).
    demo_config m_config;
    std::FILE* m_menu_input = stdin;

    int m_auto_delete_time_window = 10000;
    int m_show_hsv_flag = 0;
    int m_show_background_flag = 0;
    cv::Rect m_roi{0, 0, 100, 100};
    int m_frame_cell = -1;
    int m_plot1_cell = -1;
    int m_plot2_cell = -1;
    int m_stat_cell = -1;
    CvDIG m_dig;
    peep_settings m_peep;
    int& m_peep_mode = m_peep.mode;
    float& m_peep_zoom = m_peep.zoom;
    cv::Rect& m_peep_src = m_peep.src;
    cv::Rect& m_peep_dst = m_peep.dst;
    int& m_peep_border = m_peep.border;
    cv::Scalar& m_peep_color = m_peep.color;
    int& m_peep_enabled = m_peep.enabled;
    int& m_peep_disabled = m_peep.disabled;
    CvGrowableMat m_stat_image;
    std::vector<int> m_gallery_ids;
    int m_selected_target = -1;
    int m_show_alpha_flag = 0;
    int m_show_plot_flag = 0;
    int m_show_fps_flag = 0;
    int m_show_error_flag = 1;
    int m_show_ground_true_flag = 0;
    int m_show_ids_flag = 0;
    int m_show_plot_frame_by_frame_flag = 0;
    CvPlot_Image m_plot_curves;
    CvPlot_Image m_plot_particles;
    CvGroundTrueDataSet m_ground_true;
    int m_ground_true_count = 0;

    // Frame-loop state.
    int m_clip = 0;  // clip number 1..7, 0 in a synthetic experiment
    int m_play = 1;
    int m_step_request = 0;
    int m_first_pass = 1;
    int m_new_frame = 1;
    int m_recording = 0;
    int m_pause_frame = -1;
    double m_record_fps = 25.0;
    int m_processed_frames = 0;  // frames processed since the set-up

    // Rows of the curve data, kept for the frame-by-frame plot files.
    std::vector<std::pair<int, std::string>> m_curve_rows;
    int m_grid_composed = 0;
    int m_please_click_made = 0;
    // Skips the modal message box of the timer report (tests, headless runs);
    // also set by the environment variable VEXO_NO_MESSAGE_BOX.
    int m_skip_message_box = 0;

private:
    int create_modules();
    void chain_modules();
    void claim_cells();
    void write_tracker_values();
    int open_clip();
    void add_initial_targets();
    void run_script(int K);
    void write_curves(const std::vector<std::string>& names, const std::vector<double>& errors,
                      const std::vector<double>& times, int target_count);
    void plot_particles();
    void release_modules();
    void show_timer_report();

    // The pieces that depend on which filter and tracker modules exist
    // (MyEIP_trackers.cpp).
    void create_hog_filter();
    void chain_hog_filter();
    void claim_hog_cell(int show_hog_flag);
    void set_hog_scales(double smallest, double largest);
    void delete_hog_filter();
    void create_tracker_modules();
    void chain_tracker_modules();
    void claim_tracker_cells();
    void delete_tracker_modules();
    void clip_tracker_settings(int sn);
    void scene_tracker_adjustments(int sn);
    static void set_box_halves(int value);
};

// Whether the window toolkit (Qt) has somewhere to show the window, judged
// from the environment as Qt judges it: the platform named by
// QT_QPA_PLATFORM, else an X display (DISPLAY), or a Wayland display
// (WAYLAND_DISPLAY) where Qt's Wayland plugin is installed.
bool demo_display_available();

// The exit code of a run that ended with `status`: demo_exit_output_lost in
// place of demo_exit_ok when some output file could not be written (each one
// was named on the console when it failed).
int demo_run_exit_code(int status);

// Constructs one MyEIP, runs one experiment, destroys it. Returns the run's
// exit code (demo_run_exit_code of the run's status). Every run that goes on
// past the menu opens the window, so without a display it ends at once,
// before the menu, with a message and demo_exit_no_display.
int run_demo();
