#pragma once
// The demo's configuration: the 61 keys of section "Setting" of the engine's
// ini file, read once at start, the console menu of four prepared
// experiments that overrides part of them, and the key legend.
//
// Members carry the keys' own names. Integers are read as integers; reals
// are read as text, converted and narrowed to float, then widened to double,
// defaults included (0.01 becomes 0.009999999776482582).
#include <cstdio>
#include <vector>

class CvEngine_of_Image_Processing;

// The image the window shows (Show_image_flag); any other value shows the
// integration grid.
enum shown_image {
    shown_frame = 0,          // the frame itself
    shown_grid = 1,           // the integration grid of all module images
    shown_first_tracker = 2,  // the first chained tracker module's image
    shown_background = 3,     // the background filter's image
};

// What Show_plot_flag plots with gnuplot; any other value plots nothing.
enum plot_mode {
    plot_none = 0,
    plot_curves = 1,             // the error and time curves side by side
    plot_particle_columns = 2,   // the particle set with its three columns -L, -R, -S
    plot_particle_motion = 3,    // the particle set as the two motion lines
    plot_particle_points = 4,    // the particle set as plain points
    plot_curves_and_motion = 5,  // plot_curves and plot_particle_motion
    plot_error_and_motion = 6,   // the error curve alone and plot_particle_motion
    plot_error_curve = 7,        // the error curve alone
};

struct demo_config {
    // Keys, in the order they are read.
    int Custom_Configuration = 0;
    int particle_number_of_VEXO = 0;
    int particle_number_of_VEXO2 = 0;
    int particle_number_of_MIPF = 0;
    int particle_number_of_JPF = 0;
    int particle_number_of_MCMC = 0;
    int particle_number_of_MFMC = 0;
    int particle_number_of_DMOT = 0;
    int particle_number_of_VEX_PF = 0;
    int particle_number_of_VEX_PF2 = 0;
    int particle_number_of_JPDA = 0;
    int K_of_VEXO = 500;
    int K_of_MFMC = 5;
    int K_of_DMOT = 5;
    int K_of_VEX_PF = 500;
    int potential_type_of_VEXO = 1;
    int potential_type_of_JPF = 1;
    int potential_type_of_MCMC = 1;
    int potential_type_of_MFMC = 1;
    int potential_type_of_DMOT = 1;
    int potential_type_of_VEX_PF = 1;
    double sharpness_of_VEXO = static_cast<double>(2.0f);
    double sharpness_of_VEX_PF = static_cast<double>(4.0f);
    double sharpness_of_JPF = static_cast<double>(4.0f);
    double sharpness_of_MCMC = static_cast<double>(4.0f);
    double sharpness_of_MFMC = static_cast<double>(4.0f);
    double sharpness_of_DMOT = static_cast<double>(4.0f);
    double Threshold_of_Sharpness = static_cast<double>(0.01f);
    double Threshold_of_Likelihood = static_cast<double>(0.01f);
    double MIN_sharpness = static_cast<double>(0.8f);
    double Test_shift = 0.0;
    int Test_pause_at = -1;
    int Test_new_potential = 0;
    int SN_of_Syn_Images = 1;
    int Number_of_Syn_objects = 3;
    double User_defined_parameter_of_Syn_images = -1.0;
    int Adaptive_alpha_of_VEXO = 3;
    int Adaptive_alpha_of_VEXO2 = 3;
    int Show_image_flag = 1;
    int Show_plot_flag = 0;
    int Show_plot_frame_by_frame_flag = 0;
    int Show_alpha_flag = 0;
    int Show_plot_width = -1;
    int Show_plot_height = -1;
    int Show_HSV_flag = 0;
    int Show_background_flag = 0;
    int Show_HoG_flag = 0;
    int Show_fps_flag = 0;
    int Show_targets_flag = 0;
    int Show_ground_true_flag = 0;
    int Show_IDs_flag = 0;
    int Show_Peep_flag = 1;
    int enable_write_to_avi = 0;
    int Resampling_Type_of_VEXO = 0;
    int algorithm_type_of_VEX_PF = 0;
    int algorithm_type_of_VEXO = 0;
    double mixture_weight_of_component_0 = 0.5;
    int Hue_Sat_Flag = 0;
    double TEMP_value = 0.0;
    int likelihood_type_of_VEX_PF = 0;
    int auto_delete_time_window = 10000;

    // Values fixed by the configuration stage for the later ones.
    double shared_sharpness = static_cast<double>(2.0f);  // starts as sharpness_of_VEXO
    int vex_pf_k = 500;                                   // starts as K_of_VEX_PF
    int menu_choice = 1;
    int verbose = 1;
    int cell_spacing = 8;
    int text_shadow = -1;     // -1 unchanged, 1 on
    int use_box_halves = -1;  // -1 unchanged, else the value to set
    double record_fps = 25.0;
};

// Number of keys read by read_demo_config.
constexpr int kDemoConfigKeyCount = 61;

// One key as read_demo_config reads it: its name, whether it is read as a
// real (else as an integer) and its default.
struct demo_config_key_info {
    const char* name;
    bool is_real;
    double default_value;
};
// The keys in reading order (for the configuration reference and its check).
std::vector<demo_config_key_info> demo_config_keys();

// Reads the 61 keys through the engine's ini access, in order; a missing
// file or key gives the default. The derived values start from the keys.
demo_config read_demo_config(CvEngine_of_Image_Processing& engine);

// Menu texts: the banner (bright white), the list and the prompt.
void print_demo_menu();
// One integer read with "%d"; input that holds no number leaves 1.
int read_menu_choice(std::FILE* in);
// Applies menu choice 1 to 4 (notes printed in light red, the colour
// restored afterwards) and the settings every menu experiment shares.
// Returns 1, or 0 for any other number (nothing changed, the colour as
// before).
int apply_menu_choice(demo_config& config, int choice);
// The key legend in green (the IDs line only when show_ids is non-zero).
void print_key_legend(int show_ids);

// The configuration stage: custom mode takes the keys as they are; menu mode
// prints the menu, reads the choice from `in` and applies it. The legend is
// printed in both modes. Returns 1 to go on, 0 for an invalid menu number
// (a message says so; the console colour is restored).
int configure_demo(demo_config& config, std::FILE* in);
