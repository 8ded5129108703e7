/*
 * Drives one run of a tracking experiment, from the settings to the exit code. run_demo checks for
 * a display, then run_experiment calls configure, set_up and run_frame_loop in that order, each
 * relying on members the earlier ones filled. m_clip splits the work in two: 0 means a generated
 * scene, any other value a video clip. Clip frames enter through set_current_frame, which
 * refreshes m_src and its view m_src_view; frame_pass then runs the module chain, draws, shows,
 * records and reads one key. Failures travel back as demo_exit codes.
 */
#include "app/MyEIP.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/experiments.h"
#include "engine/mip_backgound_filter.h"
#include "engine/mip_color_filter.h"
#include "engine/mip_detection.h"
#include "engine/mip_syn_images_generator.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "trackers/tracker_prototype_common.h"
#include "ui/console_color.h"

// Qt last: its keyword macros (slots, signals) would clash with the names above.
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>

const char* const kDemoWindowName = "Multi-Object Tracking";

MyEIP::MyEIP() {
    m_name = "VEXOv2";
    m_stat_image.create(1, 1, CV_8UC3, 0, 0);
    m_selected_target = -1;
    // An empty value counts as unset. Any other text, even 0, suppresses the message box of
    // show_timer_report.
    const char* skip = std::getenv("VEXO_NO_MESSAGE_BOX");
    if (skip && *skip) m_skip_message_box = 1;
}

// The modules go in the destructor body, while the engine's own members still exist, because they
// take themselves out of its chain.
MyEIP::~MyEIP() { release_modules(); }

// ---------------------------------------------------------------------------
// Roles

CvImageGenerator* MyEIP::syn_scene() { return m_syn_images ? &m_syn_images->m_generator : nullptr; }

int MyEIP::video_frame_position() { return frame_number; }

// Keeps the entries of m_mip_list that really are MyMIP objects, in chain order; dynamic_cast
// drops the others. The caller gets a fresh list of pointers but no ownership.
std::vector<MyMIP*> MyEIP::chained_modules() const {
    std::vector<MyMIP*> out;
    for (CvModule_of_Image_Processing* m : m_mip_list)
        if (auto* mm = dynamic_cast<MyMIP*>(m)) out.push_back(mm);
    return out;
}

// ---------------------------------------------------------------------------
// The run

int MyEIP::run_experiment() {
    if (!configure()) return demo_exit_invalid_choice;
    // set_up works from m_config and m_sn, so it must not run when configure has refused the
    // settings.
    const int status = set_up();
    if (status != demo_exit_ok) return status;
    return run_frame_loop();
}

// Returns 0 when configure_demo refuses the settings. The copies in members are working values
// that later steps may change: m_show_plot_flag falls back to plot_none when a plot folder cannot
// be used, while m_config keeps what was asked for.
int MyEIP::configure() {
    m_config = read_demo_config(*this);
    if (!configure_demo(m_config, m_menu_input)) return 0;
    const demo_config& c = m_config;
    m_sn = c.SN_of_Syn_Images;
    m_show_plot_flag = c.Show_plot_flag;
    m_show_plot_frame_by_frame_flag = c.Show_plot_frame_by_frame_flag;
    m_show_alpha_flag = c.Show_alpha_flag;
    m_show_hsv_flag = c.Show_HSV_flag;
    m_show_background_flag = c.Show_background_flag;
    m_show_fps_flag = c.Show_fps_flag;
    m_show_ground_true_flag = c.Show_ground_true_flag;
    m_show_ids_flag = c.Show_IDs_flag;
    m_auto_delete_time_window = c.auto_delete_time_window;
    m_record_fps = c.record_fps;
    if (c.text_shadow == 1) shadow = 1;
    // A negative value means no choice was made, so no call is made.
    if (c.use_box_halves >= 0) set_box_halves(c.use_box_halves);
    return 1;
}

// The order of steps matters: modules are created before they are chained, and chained before
// connect_ioi_clients walks the chain. The source is ready before the first targets are taken from
// its image. The first failing step ends the set-up with its code, and the modules made so far
// stay until release_modules.
int MyEIP::set_up() {
    const demo_config& c = m_config;
    // Numbers above 100 select a clip: 103 gives 3, while 42 and 100 both give 0 and so a
    // generated scene.
    m_clip = m_sn > 100 ? m_sn - 100 : 0;

    create_modules();
    chain_modules();

    connect_ioi_clients();
    CvIoI_Server::init(8, 8, 0);
    claim_cells();
    m_spacing = c.cell_spacing;

    set_tracker_parameter(0, c.mixture_weight_of_component_0);

    if (m_sn != 0 && m_syn_images) {
        m_syn_images->m_syn_images_sn = m_sn;
        m_syn_images->m_number_of_objects = c.Number_of_Syn_objects;
        m_syn_images->m_verbose = c.verbose;
        m_syn_images->m_user_parameter = c.User_defined_parameter_of_Syn_images;
    }

    write_tracker_values();

    if (c.Show_Peep_flag == 0) m_peep_disabled = 1;

    // The configured flag is a default. A clip entry of 0 or more replaces it, a negative one
    // keeps it.
    int hue_sat_flag = c.Hue_Sat_Flag;
    if (m_clip != 0) {
        const clip_setup* clip = find_clip(m_sn);
        // open_clip looks the same number up again and uses the result without a test, so an
        // unknown number has to stop here.
        if (clip == nullptr) {
            print_in_red(
                "未知的实验序号 %d：合成场景为 100 以下，视频为 101 到 107。"
                "(Unknown experiment number %d.)\n",
                m_sn, m_sn);
            return demo_exit_unknown_experiment;
        }
        if (clip->hue_sat_flag >= 0) hue_sat_flag = clip->hue_sat_flag;
        const int status = open_clip();
        if (status != demo_exit_ok) return status;
    }

    if (m_color_filter) m_color_filter->m_hue_sat_flag = hue_sat_flag;
    if (c.Show_image_flag == shown_frame && m_detection) m_detection->m_draw_detections = 1;

    // Installed before do_src_change, after which the scene's set-up status is read, so that a
    // region chosen during that set-up reaches set_roi. The lambda holds this, so the generator
    // must not outlive the engine.
    if (m_clip == 0 && m_syn_images) {
        m_syn_images->m_set_roi = [this](const cv::Rect& r) { set_roi(r.x, r.y, r.width, r.height); };
    }
    do_src_change();
    if (m_clip == 0 && m_syn_images && m_syn_images->setup_failed()) {
        // The scene set-up named the problem on the console.
        const SceneSetupStatus s = m_syn_images->m_setup_status;
        // These two failures are blamed on the chosen experiment; the remaining ones are reported
        // as a media error.
        if (s == SceneSetupStatus::unknown_scene || s == SceneSetupStatus::grid_too_large)
            return demo_exit_unknown_experiment;
        return demo_exit_media;
    }

    connect_detections();

    if (m_show_plot_flag != plot_none) {
        bool usable = true;
        // There is no early exit, so both plots get their folder and file names even if the first
        // is unusable. One unusable folder turns plotting off but does not fail the set-up.
        for (CvPlot_Image* plot : {&m_plot_curves, &m_plot_particles}) {
            if (plot->folder.empty()) plot->find_gnuplot();
            if (plot->data_name.empty()) plot->set_file_names(-1, 0);
            if (!plot->folder_usable()) usable = false;
        }
        if (!usable) {
            m_show_plot_flag = plot_none;  // the folder and the reason are on the console
        } else {
            // Empty data files to start with. The curve rows grow a new file
            // of the run, which takes the name with its first row, or each
            // frame writes a file of its own.
            if (m_show_plot_frame_by_frame_flag)
                m_plot_curves.write_data("");
            else
                m_plot_curves.begin_data();
            m_plot_particles.write_data("");
        }
    }

    add_initial_targets();

    platform::sleep_ms(500);

    create(kDemoWindowName, 0, 0);
    set_font(1, 1.5, 1.5, 0.0, 2, 8);
    text_color = cv::Scalar(0, 0, 0, 0);
    shadow_color = cv::Scalar(255, 255, 255, 0);
    if (c.Custom_Configuration) enable_mouse_callback();

    // Starting state for frame_pass: playing, no single step pending. m_first_pass keeps the loop
    // from fetching over the frame open_clip has already read, and m_new_frame makes it process
    // that one.
    m_play = 1;
    m_step_request = 0;
    m_first_pass = 1;
    m_new_frame = 1;
    m_recording = c.enable_write_to_avi;
    m_pause_frame = c.Test_pause_at;
    return demo_exit_ok;
}

// The engine owns these raw pointers and frees them in release_modules. A module may exist without
// being chained, so a non-null pointer does not show that it takes part in the run.
int MyEIP::create_modules() {
    m_syn_images = new mip_syn_images_generator;
    m_color_filter = new mip_color_filter;
    m_background_filter = new mip_backgound_filter;
    create_hog_filter();
    m_detection = new mip_detection;
    create_tracker_modules();
    return 1;
}

// Adds producers before their consumers: the generated source first, then the filters, the
// detection and the trackers. A clip needs no generator in the chain, since its frames come from
// get_frame.
void MyEIP::chain_modules() {
    const demo_config& c = m_config;
    if (m_clip == 0) m_syn_images->add_to_mip_list(this);
    m_color_filter->add_to_mip_list(this);
    // The background filter joins when it is to be shown, when JPDA has particles, or when the
    // likelihood type asks for it. The last reason holds below experiment 100 only, so clip 103
    // needs one of the first two.
    if (m_show_background_flag != 0 || c.particle_number_of_JPDA != 0 ||
        (c.likelihood_type_of_VEX_PF >= likelihood_colour_and_detections && m_sn < 100))
        m_background_filter->add_to_mip_list(this);
    if (c.Show_HoG_flag != 0) chain_hog_filter();
    m_detection->add_to_mip_list(this);
    chain_tracker_modules();
}

// Must follow chain_modules: a module outside the chain gets no m_ioi here.
void MyEIP::connect_ioi_clients() {
    for (MyMIP* m : chained_modules()) m->m_ioi = this;
}

void MyEIP::claim_cells() {
    const demo_config& c = m_config;
    if (m_show_hsv_flag != 0 && m_color_filter) {
        m_color_filter->register_image(0, 0);
        // When the first tracker's image is the one shown, the cell is still reserved but the
        // filter's show mode stays as it was.
        if (c.Show_image_flag != shown_first_tracker) m_color_filter->m_show_mode = m_show_hsv_flag;
    }
    if (c.Show_HoG_flag != 0) claim_hog_cell(c.Show_HoG_flag);
    m_frame_cell = register_image(1, 0);
    claim_tracker_cells();
    m_stat_cell = register_image(4, 0);
    // With curves alone the first plot takes cell 5. From plot_particle_columns upwards it moves
    // to 6 and the second plot takes 5.
    if (m_show_plot_flag == plot_curves) {
        m_plot1_cell = register_image(5, 0);
    } else if (m_show_plot_flag >= plot_particle_columns) {
        m_plot1_cell = register_image(6, 0);
        m_plot2_cell = register_image(5, 0);
    }
    if (m_show_plot_flag >= plot_curves && (c.Show_plot_width >= 1 || c.Show_plot_height >= 1)) {
        m_plot_curves.width = m_plot_particles.width = c.Show_plot_width;
        m_plot_curves.height = m_plot_particles.height = c.Show_plot_height;
    }
}

// Opens the clip and applies its table entry to the colour filter, the detection and the trackers,
// then reads the first frame so that set_up goes on with a source of known size. find_clip must
// know m_sn. A file that cannot be opened and one without frames both give demo_exit_media.
int MyEIP::open_clip() {
    const demo_config& c = m_config;
    const clip_setup* clip = find_clip(m_sn);
    if (!alloc_source(clip->file, 0)) {
        // There is no codec to install here: the clip is missing or unreadable.
        print_in_red("无法打开视频文件 %s，请检查该文件。(Cannot open the video clip %s.)\n",
                     platform::resolve_path(clip->file).string().c_str(),
                     platform::resolve_path(clip->file).string().c_str());
        return demo_exit_media;
    }
    if (m_color_filter) {
        m_color_filter->set_color_range(clip->hue_levels, clip->saturation_levels);
        int value_threshold = clip->value_threshold;
        // Experiment 106 takes this threshold from the settings instead of the clip table. lrint
        // rounds where a plain cast would cut off: 24.6 gives 25, not 24.
        if (m_sn == 106) value_threshold = static_cast<int>(std::lrint(c.TEMP_value));
        m_color_filter->m_quantizer.value_threshold = value_threshold;
        m_color_filter->m_quantizer.saturation_threshold = clip->saturation_threshold;
    }
    if (m_detection) {
        CvDetection& list = m_detection->m_detector;
        // divisor_x decides for both axes: at 0 or below, m_fx and m_fy keep their values.
        if (clip->divisor_x > 0.0) {
            list.m_fx = static_cast<float>(clip->divisor_x);
            list.m_fy = static_cast<float>(clip->divisor_y);
        }
        if (clip->reader == detection_reader::qelvo) {
            list.load_qelvo(platform::resolve_path(clip->detection_file).string());
        } else if (clip->reader == detection_reader::text) {
            m_detection->m_detector.load_detection_text(platform::resolve_path(clip->detection_file).string());
        }
    }
    if (clip->pedestrian_setup) {
        set_hog_scales(0.5, 1.5);
        add_region_to_trackers(clip->region);
        shadow = 1;
        // Overrides the configured rate. Both copies are set so that m_config agrees with the
        // member passed to write_frame.
        m_config.record_fps = m_record_fps = 10.0;
    }
    clip_tracker_settings(m_sn);
    if (clip->ground_truth_file) {
        m_ground_true.m_file_name = clip->ground_truth_file;
        m_ground_true.load();
        m_ground_true_count = m_ground_true.count();
        m_ground_true.sort_by_frame();
    }

    play = 1;
    int is_new = 0;
    cv::Mat* first = get_frame(&is_new);
    if (first == nullptr || first->empty()) {
        print_in_red("视频文件 %s 没有可读的帧。(The clip %s gives no frame.)\n",
                     platform::resolve_path(clip->file).string().c_str(),
                     platform::resolve_path(clip->file).string().c_str());
        return demo_exit_media;
    }
    set_current_frame(first);
    set_roi(0, 0, first->cols, first->rows);
    // The frame number goes to three receivers, which have to move together; frame_pass repeats
    // the same three steps for each new clip frame.
    m_frame_index = frame_number;
    do_set_frame_index(frame_number);
    m_ground_true.m_frame_index = frame_number;
    return demo_exit_ok;
}

// Runs the colour filter once ahead of the frame loop, because targets are added from m_hue_image
// and it has to hold the first frame by then. Clips take their boxes from a list, generated scenes
// from the generator's objects. In both cases the transition noise is set before the first target
// is added.
void MyEIP::add_initial_targets() {
    if (m_color_filter == nullptr) return;
    if (m_clip != 0) {
        m_color_filter->image_processing();
        for (const noise_value& n : experiment_transition_noise(m_sn)) set_transition_noise(n.index, n.value);
        for (const experiment_target& t : clip_initial_targets(m_sn))
            add_target_to_trackers(&m_color_filter->m_hue_image, t.box.x, t.box.y, t.box.width, t.box.height, t.colour,
                                   -1);
        return;
    }
    scene_tracker_adjustments(m_sn);
    for (const noise_value& n : experiment_transition_noise(m_sn)) set_transition_noise(n.index, n.value);
    m_color_filter->image_processing();
    CvImageGenerator* scene = syn_scene();
    if (scene == nullptr || !scene->begin_objects()) return;
    while (CvImageGenerator_MotionObject* object = scene->next_object()) {
        // The target box is the object's box less 2 pixels on each side: x 10 with width 20
        // becomes x 12 with width 16.
        const cv::Rect r = object->get_rect();
        add_target_to_trackers(&m_color_filter->m_hue_image, r.x + 2, r.y + 2, r.width - 4, r.height - 4,
                               object->colour, -1);
    }
}

// ---------------------------------------------------------------------------
// Set-up operations

void MyEIP::set_current_frame(cv::Mat* frame_image) {
    // A null frame clears the pointer but leaves the last source image and its view in place.
    m_frame = frame_image;
    if (frame_image == nullptr) return;
    // Assigning a cv::Mat shares the pixels, so m_frame_mat refers to the caller's buffer and not
    // to a copy.
    m_frame_mat = *frame_image;
    set_src_image(m_frame_mat);
    // A new source comes whole: view it on the region of interest again.
    const cv::Rect r = m_roi & cv::Rect(0, 0, m_src.cols, m_src.rows);
    if (!m_src.empty() && r.area() > 0) m_src_view = m_src(r);
}

// Stores the region as given and clips it separately against each image, since their sizes may
// differ. A region at x 600, 100 wide, on a 640-wide image gives a view 40 wide. Where nothing
// overlaps, the former view stays.
void MyEIP::set_roi(int x, int y, int w, int h) {
    m_roi = cv::Rect(x, y, w, h);
    if (!m_src.empty()) {
        const cv::Rect r = m_roi & cv::Rect(0, 0, m_src.cols, m_src.rows);
        if (r.area() > 0) m_src_view = m_src(r);
    }
    if (!m_work_owned.empty()) {
        const cv::Rect r = m_roi & cv::Rect(0, 0, m_work_owned.cols, m_work_owned.rows);
        if (r.area() > 0) {
            m_work_view = m_work_owned(r);
            m_work = m_work_view;
        }
    }
    for (CvModule_of_Image_Processing* m : m_mip_list) {
        // A module that shows nothing or has no output image yet is passed over and keeps its old
        // view.
        if (m->m_show_mode == show_no_image || m->m_dst == nullptr || m->m_dst->empty()) continue;
        const cv::Rect r = m_roi & cv::Rect(0, 0, m->m_dst->cols, m->m_dst->rows);
        if (r.area() > 0) m->m_dst_view = (*m->m_dst)(r);
    }
}

void MyEIP::release_modules() {
    // Each module leaves the chain as it is destroyed. Consumers go first.
    delete_tracker_modules();
    delete m_detection;
    // With the pointer cleared, a second call deletes null, which does nothing, and the null tests
    // elsewhere see that the module is gone.
    m_detection = nullptr;
    delete_hog_filter();
    delete m_background_filter;
    m_background_filter = nullptr;
    delete m_color_filter;
    m_color_filter = nullptr;
    delete m_syn_images;
    m_syn_images = nullptr;
}

// ---------------------------------------------------------------------------
// Frame loop

int MyEIP::run_frame_loop() {
    // frame_pass returns 0 to go on, a positive value to end the run and a negative one when no
    // frame came. The negative case skips end_of_run, so there is no report and no final wait, yet
    // the status is still demo_exit_ok.
    for (;;) {
        const int r = frame_pass();
        if (r < 0) return demo_exit_ok;  // the source gave no frame at all
        if (r > 0) break;
    }
    end_of_run();
    return demo_exit_ok;
}

// frame_pass calls this after the modules have processed frame K. A target added here is therefore
// taken from that frame's hue image, but comes too late for that frame's tracking. Actions are
// applied in script order, before the inset is drawn.
void MyEIP::run_script(int K) {
    for (const script_action& a : experiment_script(m_sn, K)) {
        switch (a.what) {
            case script_action::exclusion_region: add_region_to_trackers(a.rect); break;
            case script_action::peep_on:
                m_peep_src = a.rect;
                m_peep_enabled = 1;
                break;
            case script_action::peep_off: m_peep_enabled = 0; break;
            case script_action::add_target:
                if (m_color_filter)
                    add_target_to_trackers(&m_color_filter->m_hue_image, a.rect.x, a.rect.y, a.rect.width,
                                           a.rect.height, a.colour, -1);
                break;
        }
    }
    if (experiment_draws_frame_inset(m_sn) && !m_src_view.empty()) draw_peep(m_peep, m_src_view);
}

// Returns a borrowed pointer to the image for the window and the recording. The composite stands
// in when the requested module has no image; it may be null, which the caller tests.
const cv::Mat* MyEIP::choose_shown_image(cv::Mat* composite) {
    switch (m_config.Show_image_flag) {
        case shown_frame: return &m_src_view;
        case shown_first_tracker:
            for (MyMIP* m : chained_modules())
                if (m->m_is_tracker && m->m_dst) return m->m_dst;
            return composite;
        case shown_background:
            // The filter object exists even when chain_modules left it out, so its m_engine must
            // be this engine as well.
            if (m_background_filter && m_background_filter->m_engine == this && m_background_filter->m_dst)
                return m_background_filter->m_dst;
            return composite;
        default: return composite;
    }
}

int MyEIP::frame_pass() {
    // A clip is polled whatever m_play says, and m_new_frame then decides whether there is work. A
    // generated scene stands still unless it is playing or one step was asked for.
    const bool active = m_clip != 0 || m_play || m_step_request;
    if (active && m_clip != 0 && !m_first_pass) {
        int is_new = 0;
        cv::Mat* f = get_frame(&is_new);
        if (f == nullptr) return -1;
        // With is_new at 0 the old frame stays and processing is skipped this round, but the
        // keyboard is still read.
        m_new_frame = is_new;
        if (is_new) {
            set_current_frame(f);
            m_frame_index = frame_number;
            do_set_frame_index(frame_number);
            m_ground_true.m_frame_index = frame_number;
        }
    }
    if (active) m_first_pass = 0;

    // Tested before any processing, so closing the window ends the run without working on another
    // frame.
    if (!window_exists()) return 1;

    if (active && m_new_frame && !m_src.empty()) {
        // Read before the modules run, so the script and the timer tests below use the number this
        // frame started with, even if m_frame_index moves on meanwhile.
        const int K = m_frame_index;
        do_image_processing();
        set_auto_delete_window(m_auto_delete_time_window);
        do_update_dst_img();
        do_draw_to_dst_img();
        run_script(K);
        cv::Mat* composite = draw_results();
        const cv::Mat* shown = choose_shown_image(composite);
        if (shown && !shown->empty()) {
            show_image(*shown);
            // The file gets the same image as the window, so Show_image_flag also decides what is
            // recorded.
            if (m_recording) write_frame(*shown, m_record_fps);
        }
        // A step request is used up by one processed frame, after which play stops.
        if (m_step_request) {
            m_step_request = 0;
            m_play = 0;
        }
        // Counting starts at frame 3, after the reset at frame 2, so the slower start of a run
        // does not weigh on the frame rate.
        if (K == 2) m_timers.reset_fps();
        if (K >= 3) m_timers.count_frame();
        ++m_processed_frames;
    }

    // Stops both play flags once the index matches. The key read below can set m_play again in the
    // same round, and the next round then processes a frame before this test comes back.
    if (m_pause_frame == m_frame_index) {
        m_play = 0;
        play = 0;
    }

    const int key = wait_key(1);
    // 27 is Esc and ends the run, 32 is the space bar and toggles play, and -1 means no key. The
    // key v turns recording on; pressing it again does not turn it off.
    switch (key) {
        case -1: break;
        case 27: return 1;
        case 32: m_play = !m_play; break;
        case '.':
        case '>': m_step_request = 1; break;
        case 'v': m_recording = 1; break;
        default: do_key_down(key); break;
    }
    return 0;
}

void MyEIP::show_timer_report() {
    m_timers.get_report();
    // The console copy drops carriage returns and gets a final newline if it lacks one, so an
    // empty report prints one blank line. The message box gets the report unchanged.
    std::string text;
    for (char ch : m_timers.report)
        if (ch != '\r') text += ch;
    if (text.empty() || text.back() != '\n') text += '\n';
    platform::console_write(text);
    platform::console_flush();
    if (!m_skip_message_box && platform::has_display()) platform::show_message_box("Timer Statistic", m_timers.report);
}

void MyEIP::end_of_run() {
    if (m_config.verbose) {
        show_timer_report();
        for (MyMIP* m : chained_modules())
            if (m->m_is_tracker) platform::console_printf("%s 平均误差=%g\n", m->m_name.c_str(), m->get_mean_error());
    }
    // Flushed before the wait, so the figures are already on the console while the run waits for a
    // key.
    platform::console_flush();
    wait_key(-1);
}

// Lost output replaces a good status only. A run that already failed, say with demo_exit_media,
// keeps its own code.
int demo_run_exit_code(int status) {
    return status == demo_exit_ok && platform::output_was_lost() ? demo_exit_output_lost : status;
}

namespace {

// A variable set to an empty string counts as not set.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The wildcard is needed because Qt's Wayland plugins share this prefix but differ in the rest of
// the name. A missing folder lists no files and gives false.
bool qt_wayland_plugin_installed() {
    const QDir platforms(QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/platforms");
    return !platforms.entryList({"libqwayland*"}, QDir::Files).isEmpty();
}

}  // namespace

// Asked before any window is made, because Qt aborts the process when its platform plugin cannot
// reach a display. An explicit QT_QPA_PLATFORM settles the matter alone; otherwise DISPLAY is
// enough, and Wayland counts only with its plugin installed.
bool demo_display_available() {
    if (env_set("QT_QPA_PLATFORM")) {
        // The platform's name comes before its options ("xcb:option=...").
        const std::string chosen = std::getenv("QT_QPA_PLATFORM");
        // Without a colon, find gives npos and substr keeps the whole text; "xcb:option=1" gives
        // "xcb".
        const std::string name = chosen.substr(0, chosen.find(':'));
        if (name == "xcb") return env_set("DISPLAY");
        // A prefix test, so that longer names such as wayland-egl match too.
        if (name.rfind("wayland", 0) == 0) return env_set("WAYLAND_DISPLAY");
        return true;  // offscreen, vnc, eglfs, ...: no display server needed
    }
    if (env_set("DISPLAY")) return true;
    return env_set("WAYLAND_DISPLAY") && qt_wayland_plugin_installed();
}

int run_demo() {
    if (!demo_display_available()) {
        print_in_red(
            "没有显示器：DISPLAY 未设置，无法打开窗口。"
            "(No display: DISPLAY is not set, so the window cannot be opened; run vexo_demo in an X session, "
            "or under xvfb-run.)\n");
        if (console_color_current() != 7) set_console_color(7);
        platform::console_flush();
        return demo_exit_no_display;
    }
    auto engine = std::make_unique<MyEIP>();
    const int status = engine->run_experiment();
    engine.reset();  // the last output files are complete now
    if (console_color_current() != 7) set_console_color(7);
    platform::console_flush();
    // Output losses are looked up after the engine is gone, so a failure while its last files are
    // closed can still change the exit code.
    return demo_run_exit_code(status);
}
