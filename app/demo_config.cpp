#include "app/demo_config.h"

#include "engine/CvEngine_of_Image_Processing.h"
#include "platform/console.h"
#include "ui/console_color.h"

namespace {

// Reals arrive in single precision and are widened, defaults included.
double read_real(CvEngine_of_Image_Processing& engine, const char* key, double default_value) {
    return static_cast<double>(engine.read_ini_float(key, static_cast<float>(default_value)));
}

}  // namespace

demo_config read_demo_config(CvEngine_of_Image_Processing& e) {
    demo_config c;
    c.Custom_Configuration = e.read_ini_int("Custom_Configuration", 0);
    c.particle_number_of_VEXO = e.read_ini_int("particle_number_of_VEXO", 0);
    c.particle_number_of_VEXO2 = e.read_ini_int("particle_number_of_VEXO2", 0);
    c.particle_number_of_MIPF = e.read_ini_int("particle_number_of_MIPF", 0);
    c.particle_number_of_JPF = e.read_ini_int("particle_number_of_JPF", 0);
    c.particle_number_of_MCMC = e.read_ini_int("particle_number_of_MCMC", 0);
    c.particle_number_of_MFMC = e.read_ini_int("particle_number_of_MFMC", 0);
    c.particle_number_of_DMOT = e.read_ini_int("particle_number_of_DMOT", 0);
    c.particle_number_of_VEX_PF = e.read_ini_int("particle_number_of_VEX_PF", 0);
    c.particle_number_of_VEX_PF2 = e.read_ini_int("particle_number_of_VEX_PF2", 0);
    c.particle_number_of_JPDA = e.read_ini_int("particle_number_of_JPDA", 0);
    c.K_of_VEXO = e.read_ini_int("K_of_VEXO", 500);
    c.K_of_MFMC = e.read_ini_int("K_of_MFMC", 5);
    c.K_of_DMOT = e.read_ini_int("K_of_DMOT", 5);
    c.K_of_VEX_PF = e.read_ini_int("K_of_VEX_PF", 500);
    c.potential_type_of_VEXO = e.read_ini_int("potential_type_of_VEXO", 1);
    c.potential_type_of_JPF = e.read_ini_int("potential_type_of_JPF", 1);
    c.potential_type_of_MCMC = e.read_ini_int("potential_type_of_MCMC", 1);
    c.potential_type_of_MFMC = e.read_ini_int("potential_type_of_MFMC", 1);
    c.potential_type_of_DMOT = e.read_ini_int("potential_type_of_DMOT", 1);
    c.potential_type_of_VEX_PF = e.read_ini_int("potential_type_of_VEX_PF", 1);
    c.sharpness_of_VEXO = read_real(e, "sharpness_of_VEXO", 2.0);
    c.sharpness_of_VEX_PF = read_real(e, "sharpness_of_VEX_PF", 4.0);
    c.sharpness_of_JPF = read_real(e, "sharpness_of_JPF", 4.0);
    c.sharpness_of_MCMC = read_real(e, "sharpness_of_MCMC", 4.0);
    c.sharpness_of_MFMC = read_real(e, "sharpness_of_MFMC", 4.0);
    c.sharpness_of_DMOT = read_real(e, "sharpness_of_DMOT", 4.0);
    c.Threshold_of_Sharpness = read_real(e, "Threshold_of_Sharpness", 0.01);
    c.Threshold_of_Likelihood = read_real(e, "Threshold_of_Likelihood", 0.01);
    c.MIN_sharpness = read_real(e, "MIN_sharpness", 0.8);
    c.Test_shift = read_real(e, "Test_shift", 0.0);
    c.Test_pause_at = e.read_ini_int("Test_pause_at", -1);
    c.Test_new_potential = e.read_ini_int("Test_new_potential", 0);
    c.SN_of_Syn_Images = e.read_ini_int("SN_of_Syn_Images", 1);
    c.Number_of_Syn_objects = e.read_ini_int("Number_of_Syn_objects", 3);
    c.User_defined_parameter_of_Syn_images = read_real(e, "User_defined_parameter_of_Syn_images", -1.0);
    c.Adaptive_alpha_of_VEXO = e.read_ini_int("Adaptive_alpha_of_VEXO", 3);
    c.Adaptive_alpha_of_VEXO2 = e.read_ini_int("Adaptive_alpha_of_VEXO2", 3);
    c.Show_image_flag = e.read_ini_int("Show_image_flag", 1);
    c.Show_plot_flag = e.read_ini_int("Show_plot_flag", 0);
    c.Show_plot_frame_by_frame_flag = e.read_ini_int("Show_plot_frame_by_frame_flag", 0);
    c.Show_alpha_flag = e.read_ini_int("Show_alpha_flag", 0);
    c.Show_plot_width = e.read_ini_int("Show_plot_width", -1);
    c.Show_plot_height = e.read_ini_int("Show_plot_height", -1);
    c.Show_HSV_flag = e.read_ini_int("Show_HSV_flag", 0);
    c.Show_background_flag = e.read_ini_int("Show_background_flag", 0);
    c.Show_HoG_flag = e.read_ini_int("Show_HoG_flag", 0);
    c.Show_fps_flag = e.read_ini_int("Show_fps_flag", 0);
    c.Show_targets_flag = e.read_ini_int("Show_targets_flag", 0);
    c.Show_ground_true_flag = e.read_ini_int("Show_ground_true_flag", 0);
    c.Show_IDs_flag = e.read_ini_int("Show_IDs_flag", 0);
    c.Show_Peep_flag = e.read_ini_int("Show_Peep_flag", 1);
    c.enable_write_to_avi = e.read_ini_int("enable_write_to_avi", 0);
    c.Resampling_Type_of_VEXO = e.read_ini_int("Resampling_Type_of_VEXO", 0);
    c.algorithm_type_of_VEX_PF = e.read_ini_int("algorithm_type_of_VEX_PF", 0);
    c.algorithm_type_of_VEXO = e.read_ini_int("algorithm_type_of_VEXO", 0);
    c.mixture_weight_of_component_0 = read_real(e, "mixture_weight_of_component_0", 0.5);
    c.Hue_Sat_Flag = e.read_ini_int("Hue_Sat_Flag", 0);
    c.TEMP_value = read_real(e, "TEMP_value", 0.0);
    c.likelihood_type_of_VEX_PF = e.read_ini_int("likelihood_type_of_VEX_PF", 0);
    c.auto_delete_time_window = e.read_ini_int("auto_delete_time_window", 10000);

    c.shared_sharpness = c.sharpness_of_VEXO;
    c.vex_pf_k = c.K_of_VEX_PF;
    c.menu_choice = 1;
    c.verbose = 1;
    c.record_fps = 25.0;
    return c;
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
    platform::console_flush();
}

int read_menu_choice(std::FILE* in) {
    int choice = 1;
    if (in == nullptr) return choice;
    int value = 0;
    if (std::fscanf(in, "%d", &value) == 1) choice = value;
    return choice;
}

int apply_menu_choice(demo_config& c, int choice) {
    if (choice < 1 || choice > 4) return 0;
    c.menu_choice = choice;
    c.verbose = 0;
    c.Show_ground_true_flag = 1;
    c.Show_IDs_flag = 0;
    c.Show_alpha_flag = 0;
    set_console_color(12);
    switch (choice) {
        case 1:
            c.Show_ground_true_flag = 0;
            c.SN_of_Syn_Images = 6;
            c.use_box_halves = 0;
            c.text_shadow = 1;
            c.Show_fps_flag = 1;
            platform::console_write(
                "\n注意：\n①Ct仅为跟踪算法的运行时间（不包括生成视频、预处理、跟踪结果可视化和分析等）");
            platform::console_write("\n②右下角显示当前帧率，fps=帧/秒；");
            c.shared_sharpness = c.sharpness_of_VEX_PF = 4.0;
            c.algorithm_type_of_VEX_PF = 1;
            c.Show_targets_flag = 1;
            c.particle_number_of_VEX_PF = 300;
            c.vex_pf_k = 5000;
            c.Number_of_Syn_objects = 36;
            c.cell_spacing = 2;
            c.Show_Peep_flag = 0;
            break;
        case 2:
            c.text_shadow = 1;
            c.Show_fps_flag = 1;
            c.Show_image_flag = 2;
            c.SN_of_Syn_Images = 105;
            platform::console_write("\n注意：\n①视频中存在行人的出现、消失、严重遮挡和被前景（标志牌）遮挡。");
            c.shared_sharpness = c.sharpness_of_VEX_PF = 16.0;
            c.cell_spacing = 8;
            c.particle_number_of_VEX_PF = 400;
            c.Show_Peep_flag = 1;
            c.algorithm_type_of_VEX_PF = 5;
            c.vex_pf_k = 10000;
            c.Show_targets_flag = 2;
            break;
        case 3:
            c.SN_of_Syn_Images = 103;
            platform::console_write(
                "\n注意：\n①在140帧多名运动员之间发生遮挡，右上角出现放大图像，供读者对细节进行观察分析。"
                "\n②在251帧有3名运动员因身体对抗发生严重遮挡，VEX-PF的误差最小。");
            c.shared_sharpness = c.sharpness_of_VEX_PF = 16.0;
            c.cell_spacing = 8;
            c.vex_pf_k = 4000;
            c.particle_number_of_VEX_PF = 400;
            c.algorithm_type_of_VEX_PF = 1;
            c.Show_targets_flag = 1;
            c.Show_Peep_flag = 1;
            break;
        case 4:
            c.shared_sharpness = c.sharpness_of_VEX_PF = 16.0;
            c.Show_fps_flag = 1;
            c.SN_of_Syn_Images = 104;
            c.text_shadow = 1;
            c.vex_pf_k = 4000;
            c.particle_number_of_VEX_PF = 400;
            c.algorithm_type_of_VEX_PF = 1;
            c.Show_Peep_flag = 1;
            c.Show_targets_flag = 2;
            c.cell_spacing = 2;
            break;
    }
    restore_console_color();
    c.mixture_weight_of_component_0 = 0.5;
    c.sharpness_of_MCMC = c.sharpness_of_MFMC = c.sharpness_of_DMOT = 16.0;
    c.particle_number_of_VEXO = 0;
    c.particle_number_of_JPF = 0;
    c.particle_number_of_VEXO2 = 0;
    c.particle_number_of_VEX_PF2 = 0;
    c.particle_number_of_MIPF = 0;
    c.particle_number_of_MCMC = 0;
    c.particle_number_of_MFMC = 0;
    c.particle_number_of_DMOT = 0;
    c.particle_number_of_JPDA = 0;
    c.Adaptive_alpha_of_VEXO = 0;
    c.Resampling_Type_of_VEXO = 0;
    c.potential_type_of_VEX_PF = 1;
    c.K_of_MFMC = 5;
    c.K_of_DMOT = 6;
    return 1;
}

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

int configure_demo(demo_config& c, std::FILE* in) {
    if (c.Custom_Configuration != 0) {
        c.cell_spacing = 8;
    } else {
        c.verbose = 0;
        print_demo_menu();
        const int choice = read_menu_choice(in);
        if (!apply_menu_choice(c, choice)) {
            set_console_color(12);
            platform::console_printf("\n无效的序号 %d：请输入 1 到 4。(Invalid choice %d: enter 1 to 4.)\n", choice,
                                     choice);
            restore_console_color();
            return 0;
        }
    }
    print_key_legend(c.Show_IDs_flag);
    return 1;
}
