/*
 * Builds the settings of the tracking demo from an ini file and, unless a custom configuration is
 * asked for, from a numbered menu. One constant table ties each ini key to its field and default;
 * reading the file and listing the keys both walk that table. The filled configuration is then
 * passed by reference to configure_demo, which either keeps the ini values or prints the menu,
 * reads a number and overwrites the fields of that experiment. Reading must therefore come first,
 * or it would undo the menu's choice.
 */
#include "app/demo_config.h"

#include <cstdio>
#include <cstdlib>

#include "engine/CvEngine_of_Image_Processing.h"
#include "front_ends/tracker_drawing.h"
#include "pf_core/tracker_potential.h"
#include "platform/console.h"
#include "trackers/tracker_prototype_vexo.h"
#include "ui/console_color.h"

namespace {

// Reals arrive in single precision and are widened, defaults included.
double read_real(CvEngine_of_Image_Processing& engine, const char* key, double default_value) {
    // The default is narrowed as well, so a key gives the same value whether it is absent or
    // written out with its default. An entry of 0.1 comes back as about 0.10000000149.
    return static_cast<double>(engine.read_ini_float(key, static_cast<float>(default_value)));
}

// The defaults are the member initialisers of demo_config, written there
// only; the key table takes them from a default-made configuration.
const demo_config kDefaults{};

// A real default as written: demo_config stores it as the float it is read
// as, widened (0.01 as 0.009999999776482582); the shortest decimal that reads
// back as that float is the value written (0.01).
double written_real(double stored) {
    const float f = static_cast<float>(stored);
    char text[32];
    // Tries one significant digit more each time until the text reads back as the same float. For
    // 0.25 one digit does not give the value back, but two digits give 0.25 and the loop ends.
    // Nine digits are enough to identify any finite float.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
        // The comparison is made in single precision, but the result is parsed as a double, which
        // gives 0.01 itself and not its widened float.
        if (std::strtof(text, nullptr) == f) return std::strtod(text, nullptr);
    }
    // Reached only for a value that is not a number, since that never compares equal to itself.
    return stored;
}

// One ini key of the configuration: the field it fills (whole number or
// real) and its default.
struct config_key {
    const char* name;
    // Exactly one of int_field and real_field is set, and the code that walks the table tells the
    // kind of a key by which one is null.
    int demo_config::*int_field = nullptr;
    int int_default = 0;
    double demo_config::*real_field = nullptr;
    double real_default = 0.0;

    // The type of the member pointer selects the constructor, so a table row needs no kind of its
    // own. The default is read through the same pointer from kDefaults, which must stay defined
    // above the table so that it is initialised first.
    config_key(const char* key, int demo_config::*field) : name(key), int_field(field), int_default(kDefaults.*field) {}
    // The default is kept in its short decimal form for the key list. read_real narrows it again,
    // so the value read is still the original float.
    config_key(const char* key, double demo_config::*field)
        : name(key), real_field(field), real_default(written_real(kDefaults.*field)) {}
};

// The keys in reading order; each key is the name of its field.
const config_key kConfigKeys[] = {
    {"Custom_Configuration", &demo_config::Custom_Configuration},
    {"particle_number_of_VEXO", &demo_config::particle_number_of_VEXO},
    {"particle_number_of_VEXO2", &demo_config::particle_number_of_VEXO2},
    {"particle_number_of_MIPF", &demo_config::particle_number_of_MIPF},
    {"particle_number_of_JPF", &demo_config::particle_number_of_JPF},
    {"particle_number_of_MCMC", &demo_config::particle_number_of_MCMC},
    {"particle_number_of_MFMC", &demo_config::particle_number_of_MFMC},
    {"particle_number_of_DMOT", &demo_config::particle_number_of_DMOT},
    {"particle_number_of_VEX_PF", &demo_config::particle_number_of_VEX_PF},
    {"particle_number_of_VEX_PF2", &demo_config::particle_number_of_VEX_PF2},
    {"particle_number_of_JPDA", &demo_config::particle_number_of_JPDA},
    {"K_of_VEXO", &demo_config::K_of_VEXO},
    {"K_of_MFMC", &demo_config::K_of_MFMC},
    {"K_of_DMOT", &demo_config::K_of_DMOT},
    {"K_of_VEX_PF", &demo_config::K_of_VEX_PF},
    {"potential_type_of_VEXO", &demo_config::potential_type_of_VEXO},
    {"potential_type_of_JPF", &demo_config::potential_type_of_JPF},
    {"potential_type_of_MCMC", &demo_config::potential_type_of_MCMC},
    {"potential_type_of_MFMC", &demo_config::potential_type_of_MFMC},
    {"potential_type_of_DMOT", &demo_config::potential_type_of_DMOT},
    {"potential_type_of_VEX_PF", &demo_config::potential_type_of_VEX_PF},
    {"sharpness_of_VEXO", &demo_config::sharpness_of_VEXO},
    {"sharpness_of_VEX_PF", &demo_config::sharpness_of_VEX_PF},
    {"sharpness_of_JPF", &demo_config::sharpness_of_JPF},
    {"sharpness_of_MCMC", &demo_config::sharpness_of_MCMC},
    {"sharpness_of_MFMC", &demo_config::sharpness_of_MFMC},
    {"sharpness_of_DMOT", &demo_config::sharpness_of_DMOT},
    {"Threshold_of_Sharpness", &demo_config::Threshold_of_Sharpness},
    {"Threshold_of_Likelihood", &demo_config::Threshold_of_Likelihood},
    {"MIN_sharpness", &demo_config::MIN_sharpness},
    {"Test_shift", &demo_config::Test_shift},
    {"Test_pause_at", &demo_config::Test_pause_at},
    {"Test_new_potential", &demo_config::Test_new_potential},
    {"SN_of_Syn_Images", &demo_config::SN_of_Syn_Images},
    {"Number_of_Syn_objects", &demo_config::Number_of_Syn_objects},
    {"User_defined_parameter_of_Syn_images", &demo_config::User_defined_parameter_of_Syn_images},
    {"Adaptive_alpha_of_VEXO", &demo_config::Adaptive_alpha_of_VEXO},
    {"Adaptive_alpha_of_VEXO2", &demo_config::Adaptive_alpha_of_VEXO2},
    {"Show_image_flag", &demo_config::Show_image_flag},
    {"Show_plot_flag", &demo_config::Show_plot_flag},
    {"Show_plot_frame_by_frame_flag", &demo_config::Show_plot_frame_by_frame_flag},
    {"Show_alpha_flag", &demo_config::Show_alpha_flag},
    {"Show_plot_width", &demo_config::Show_plot_width},
    {"Show_plot_height", &demo_config::Show_plot_height},
    {"Show_HSV_flag", &demo_config::Show_HSV_flag},
    {"Show_background_flag", &demo_config::Show_background_flag},
    {"Show_HoG_flag", &demo_config::Show_HoG_flag},
    {"Show_fps_flag", &demo_config::Show_fps_flag},
    {"Show_targets_flag", &demo_config::Show_targets_flag},
    {"Show_ground_true_flag", &demo_config::Show_ground_true_flag},
    {"Show_IDs_flag", &demo_config::Show_IDs_flag},
    {"Show_Peep_flag", &demo_config::Show_Peep_flag},
    {"enable_write_to_avi", &demo_config::enable_write_to_avi},
    {"Resampling_Type_of_VEXO", &demo_config::Resampling_Type_of_VEXO},
    {"algorithm_type_of_VEX_PF", &demo_config::algorithm_type_of_VEX_PF},
    {"algorithm_type_of_VEXO", &demo_config::algorithm_type_of_VEXO},
    {"mixture_weight_of_component_0", &demo_config::mixture_weight_of_component_0},
    {"Hue_Sat_Flag", &demo_config::Hue_Sat_Flag},
    {"TEMP_value", &demo_config::TEMP_value},
    {"likelihood_type_of_VEX_PF", &demo_config::likelihood_type_of_VEX_PF},
    {"auto_delete_time_window", &demo_config::auto_delete_time_window},
};

// The four experiments of the menu: the scene or clip, the VEX-PF tracker's
// settings, what the window shows and the note printed for the experiment.
struct menu_experiment {
    int scene;         // SN_of_Syn_Images
    double sharpness;  // shared and VEX-PF sharpness
    // Has no ini key; a custom configuration gets 8 from configure_demo.
    int cell_spacing;
    int particles;       // particle_number_of_VEX_PF
    int algorithm;       // algorithm_type_of_VEX_PF
    int k;               // vex_pf_k
    int show_targets;    // Show_targets_flag
    int show_peep;       // Show_Peep_flag
    int shadow_and_fps;  // text shadow and frame rate on; else both stay as configured
    const char* note;    // null for none
};

// Rows follow the menu numbers, so choice 1 is row 0. A row added or moved here also needs the
// printed menu and the range test in apply_menu_choice changed.
const menu_experiment kMenuExperiments[4] = {
    {6, 4.0, 2, 300, algorithm_mixture, 5000, display_history, 0, 1,
     "\n注意：\n①Ct仅为跟踪算法的运行时间（不包括生成视频、预处理、跟踪结果可视化和分析等）"
     "\n②右下角显示当前帧率，fps=帧/秒；"},
    {105, 16.0, 8, 400, algorithm_mixture_with_association, 10000, display_no_links, 1, 1,
     "\n注意：\n①视频中存在行人的出现、消失、严重遮挡和被前景（标志牌）遮挡。"},
    {103, 16.0, 8, 400, algorithm_mixture, 4000, display_history, 1, 0,
     "\n注意：\n①在140帧多名运动员之间发生遮挡，右上角出现放大图像，供读者对细节进行观察分析。"
     "\n②在251帧有3名运动员因身体对抗发生严重遮挡，VEX-PF的误差最小。"},
    {104, 16.0, 2, 400, algorithm_mixture, 4000, display_no_links, 1, 1, nullptr},
};

}  // namespace

demo_config read_demo_config(CvEngine_of_Image_Processing& e) {
    demo_config c;
    for (const config_key& key : kConfigKeys) {
        if (key.int_field)
            c.*key.int_field = e.read_ini_int(key.name, key.int_default);
        else
            c.*key.real_field = read_real(e, key.name, key.real_default);
    }

    // These fields have no ini key. The two copies must follow the loop, otherwise they would hold
    // the defaults and not the values just read.
    c.shared_sharpness = c.sharpness_of_VEXO;
    c.vex_pf_k = c.K_of_VEX_PF;
    c.menu_choice = 1;
    // Stays 1 only for a custom configuration; the menu path sets it to 0.
    c.verbose = 1;
    c.record_fps = 25.0;
    return c;
}

// Reports the defaults, not values read from an ini file. The flag is true for a real key, and
// whole-number defaults are widened to double so that both kinds fit one field.
std::vector<demo_config_key_info> demo_config_keys() {
    std::vector<demo_config_key_info> keys;
    for (const config_key& key : kConfigKeys)
        keys.push_back({key.name, key.real_field != nullptr,
                        key.int_field ? static_cast<double>(key.int_default) : key.real_default});
    return keys;
}

void print_demo_menu() {
    set_console_color(15);
    platform::console_write("VEXO/VEX-PF 实时多目标跟踪演示 (Real-time multi-object tracking demo)\n\n");
    restore_console_color();
    platform::console_write("请选择下面的实验:\n\n");
    platform::console_write("1. 同时跟踪36个目标（演示VEX-PF跟踪大量密集目标的实时性）。\n");
    platform::console_write("2. 真实视频：行人跟踪 (PETS2009 S2.L1)\n");
    platform::console_write("3. 真实视频：跟踪14位足球运动员\n");
    platform::console_write("4. 真实视频：曲棍球 (来自:)\n");
    platform::console_write("\n请输入序号: ");
    // The prompt ends without a newline, so it is flushed to be visible before the program waits
    // for input.
    platform::console_flush();
}

int read_menu_choice(std::FILE* in) {
    int choice = 1;
    if (in == nullptr) return choice;
    int value = 0;
    // The result is 1 only if a number was parsed; text such as "abc", or the end of the input,
    // leaves choice 1. A number such as 7 is returned as it is and left for apply_menu_choice to
    // reject.
    if (std::fscanf(in, "%d", &value) == 1) choice = value;
    return choice;
}

int apply_menu_choice(demo_config& c, int choice) {
    // Tested before the first write, so a refused number leaves the configuration untouched, and
    // the table index below stays within 0 to 3.
    if (choice < 1 || choice > 4) return 0;
    c.menu_choice = choice;
    c.verbose = 0;
    // A starting value for all four experiments; the block for choice 1 below sets it back to 0,
    // so that block must come later.
    c.Show_ground_true_flag = 1;
    c.Show_IDs_flag = 0;
    c.Show_alpha_flag = 0;
    // The colour stays in force until restore_console_color below and is meant for the
    // experiment's note.
    set_console_color(12);
    const menu_experiment& x = kMenuExperiments[choice - 1];
    c.SN_of_Syn_Images = x.scene;
    c.shared_sharpness = c.sharpness_of_VEX_PF = x.sharpness;
    c.cell_spacing = x.cell_spacing;
    c.particle_number_of_VEX_PF = x.particles;
    c.algorithm_type_of_VEX_PF = x.algorithm;
    c.vex_pf_k = x.k;
    c.Show_targets_flag = x.show_targets;
    c.Show_Peep_flag = x.show_peep;
    // A zero does not switch the two off: choice 3 keeps whatever text_shadow and Show_fps_flag
    // held before.
    if (x.shadow_and_fps) {
        c.text_shadow = 1;
        c.Show_fps_flag = 1;
    }
    if (choice == 1) {  // the synthetic scene: 36 objects, no ground-truth boxes
        c.Show_ground_true_flag = 0;
        c.use_box_halves = 0;
        c.Number_of_Syn_objects = 36;
    }
    if (choice == 2) c.Show_image_flag = shown_first_tracker;  // the pedestrians: the first tracker's own image
    if (x.note) platform::console_write(x.note);
    restore_console_color();
    c.mixture_weight_of_component_0 = 0.5;
    c.sharpness_of_MCMC = c.sharpness_of_MFMC = c.sharpness_of_DMOT = 16.0;
    // A count below 1 keeps create_tracker_modules from building the tracker. With these nine at
    // 0, VEX-PF runs alone with its 300 or 400 particles, whatever the ini file asked for.
    c.particle_number_of_VEXO = 0;
    c.particle_number_of_JPF = 0;
    c.particle_number_of_VEXO2 = 0;
    c.particle_number_of_VEX_PF2 = 0;
    c.particle_number_of_MIPF = 0;
    c.particle_number_of_MCMC = 0;
    c.particle_number_of_MFMC = 0;
    c.particle_number_of_DMOT = 0;
    c.particle_number_of_JPDA = 0;
    // This and the resampling type matter even with VEXO off, because write_tracker_values passes
    // both to VEX-PF.
    c.Adaptive_alpha_of_VEXO = 0;
    c.Resampling_Type_of_VEXO = 0;
    // Together with the mixture algorithms in the table, this potential makes write_tracker_values
    // name the tracker MVEX.
    c.potential_type_of_VEX_PF = potential_squared_overlap;
    c.K_of_MFMC = 5;
    c.K_of_DMOT = 6;
    return 1;
}

// The row on ID switches appears only when show_ids is non-zero. A menu choice clears
// Show_IDs_flag, so only a custom configuration can bring the row up.
void print_key_legend(int show_ids) {
    set_console_color(2);
    platform::console_write("\n┌────────────────────┐");
    platform::console_write("\n│Press 'Esc' to exit!                    │");
    platform::console_write("\n│Press 'Space' to play or stop!          │");
    platform::console_write("\n│Press '>' to play frame by frame        │");
    platform::console_write("\n│Er = \"Error in pixels\"                  │");
    platform::console_write("\n│Ct = \"Computation Time in millisecond\"  │");
    if (show_ids) platform::console_write("\n│IDs = \"Error of ID switch\"              │");
    platform::console_write("\n└────────────────────┘\n\n");
    restore_console_color();
}

// Returns 1 when the configuration is ready to use and 0 when the menu number was out of range. In
// the second case the ini values remain, apart from verbose, and no legend is printed.
int configure_demo(demo_config& c, std::FILE* in) {
    if (c.Custom_Configuration != 0) {
        c.cell_spacing = 8;
    } else {
        c.verbose = 0;
        print_demo_menu();
        const int choice = read_menu_choice(in);
        if (!apply_menu_choice(c, choice)) {
            // The number is passed twice because the message gives it once in each language.
            print_in_red("\n无效的序号 %d：请输入 1 到 4。(Invalid choice %d: enter 1 to 4.)\n", choice, choice);
            return 0;
        }
    }
    // Must follow the menu, which may have changed Show_IDs_flag.
    print_key_legend(c.Show_IDs_flag);
    return 1;
}
