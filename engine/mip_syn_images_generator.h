#pragma once
// The synthetic-images module: the first module of a synthetic experiment's
// chain. At the source change it builds the numbered scene, renders its first
// frame and makes that frame the engine's source image (the same image is
// rendered into every frame after); each processing step renders the next
// frame, announces the generator's frame counter as the frame index and runs
// the scene's script.
//
// The driver writes m_syn_images_sn, m_number_of_objects, m_user_parameter
// and m_verbose before the engine's source-change broadcast, and afterwards
// checks setup_failed(): an unknown scene, a grid that does not fit or a
// missing background leave a message on the console and must end the run
// with a non-zero exit code.
#include <functional>

#include <opencv2/core.hpp>

#include "engine/CvModule_of_Image_Processing.h"
#include "scenes/scene_synthetic.h"

class mip_syn_images_generator : public MyMIP {
public:
    mip_syn_images_generator();
    ~mip_syn_images_generator() override = default;

    void image_processing() override;
    void on_src_change() override;
    // Scene 24 only: U/u 1, D/d 2, L/l 3, R/r 4, Q/q -1 into m_script_param1.
    void on_key_down(int key) override;

    // The scene and its state; the members below name its fields.
    CvSyntheticScene m_scene;

    int& m_syn_images_sn = m_scene.scene_number;          // 1 after construction
    int& m_number_of_objects = m_scene.syn_object_count;  // grid scenes clamp it to 36
    double& m_user_parameter = m_scene.user_parameter;
    int& m_verbose = m_scene.print_events;  // 0 after construction
    CvImageGenerator& m_generator = m_scene.generator;
    int& m_script_step = m_scene.script_stage;
    cv::Mat& m_sprite_s1 = m_scene.sprite_s1;
    cv::Mat& m_sprite_s2 = m_scene.sprite_s2;
    cv::Mat& m_sprite_b1 = m_scene.sprite_b1;
    int& m_script_param1 = m_scene.script_a;  // 4 after construction
    int& m_script_param2 = m_scene.script_b;

    // Region of interest of the scene, inside the frame; set by on_src_change.
    cv::Rect m_roi;
    // Called by on_src_change with m_roi right after the first frame became
    // the engine's source (the application engine sets its region there).
    std::function<void(const cv::Rect&)> m_set_roi;

    // Result of the last scene set-up.
    SceneSetupStatus m_setup_status = SceneSetupStatus::ok;
    bool m_setup_done = false;
    bool setup_failed() const { return m_setup_done && m_setup_status != SceneSetupStatus::ok; }
};
