#pragma once
// Numbered synthetic scenes: set-ups that place sprites in a generator, and
// the per-frame scripts that continue each scene's choreography from the
// motion events of the frame.
//
// Use:
//   CvSyntheticScene scene;
//   scene.scene_number = 35; scene.syn_object_count = 3; scene.user_parameter = -1;
//   SceneSetupResult r = scene.set_up();       // first frame rendered
//   if (!r.ok()) -> message already printed, end with a non-zero exit code
//   each frame: scene.render_next_frame(); announce scene.frame_index(); scene.run_script();
//   ground truth: scene.generator.targets (or begin_objects / next_object)
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "scenes/CvImageGenerator.h"

enum class SceneSetupStatus {
    ok,
    unknown_scene,   // no scene with this number
    no_background,   // no background could be made
    grid_too_large,  // the grid does not fit the frame
    missing_sprite,  // a picture the scene cannot do without did not load
};

struct SceneSetupResult {
    SceneSetupStatus status = SceneSetupStatus::ok;
    cv::Rect region;            // region of interest, inside the frame
    cv::Rect requested_region;  // the scene's own region before clipping
    bool ok() const { return status == SceneSetupStatus::ok; }
};

// File names of the scene pictures in the working folder.
extern const char* const kSceneSpriteS1;
extern const char* const kSceneSpriteS2;
extern const char* const kSceneSpriteS3;
extern const char* const kSceneSpriteB1;
extern const char* const kSceneBackground;

class CvSyntheticScene {
public:
    // The most objects a scene that takes a count places.
    static constexpr int kMaxSceneObjects = 36;

    int scene_number = 1;
    int syn_object_count = 3;  // set_up caps it (capped_object_count)
    double user_parameter = -1.0;
    int print_events = 0;
    CvImageGenerator generator;
    int script_stage = 0;
    cv::Mat sprite_s1, sprite_s2, sprite_b1;
    cv::Mat sprite_s3;  // loaded afresh by the scenes that wear it
    int script_a = 4;
    int script_b = 0;

    // Script state written by the set-up.
    int main_actor_id = 0;
    int second_actor_id = 0;
    int script_offset = 0;
    int stop_frames = 100;
    // Ids of the set-up's targets in creation order: object k of the scene
    // table has id object_ids[k - 1]. Ids keep rising across set-ups.
    std::vector<int> object_ids;

    // Loads S1, S2 and B1 and makes the 640 x 480 background (black when the
    // background picture is missing). Pictures that do not load are named in
    // a message. False only when no background could be made.
    bool load_pictures();
    bool pictures_loaded() const { return !generator.frame.empty(); }

    // Builds scene scene_number (loading the pictures first when that has not
    // happened), renders the first frame and sets script_stage to 0. On
    // failure a message names the problem.
    SceneSetupResult set_up();

    // Renders the next frame; returns the number of events.
    int render_next_frame() { return generator.next_frame(); }
    // The frame index of the frame just rendered.
    int frame_index() const { return generator.frame_counter; }
    // The scene's script for the frame just rendered.
    void run_script();
    // render_next_frame then run_script.
    void step() {
        render_next_frame();
        run_script();
    }
    // Steering keys of scene 24.
    void on_key_down(int key);

    // A 20 x 20 target at (x, y), wearing the sprite when given, velocity
    // (-2, tiny), stopped. Returns its id.
    int add_target(const cv::Mat* sprite, int x, int y, const cv::Scalar& colour);
    // Sends target id to (x, y) (go-to action); ignored for an unknown id.
    void send_object_to(int id, int x, int y);

    static bool is_scene(int n);
    // syn_object_count as set_up uses it: 0 to kMaxSceneObjects.
    static int capped_object_count(int n);
    // Id of object k (1-based) of the current set-up, 0 when there is none.
    int id_of(int k) const;

private:
    int place(const cv::Mat* sprite, int x, int y, const cv::Scalar& colour, bool mover_velocity);
    const cv::Mat* sprite_or_null(const cv::Mat& m) const { return m.empty() ? nullptr : &m; }
    SceneSetupStatus build_grid(cv::Rect& region);
    void build_circle(bool to_centre);
    void note(const char* text) const;
    CvImageGenerator_MotionObject* obj(int id) const { return generator.get_object(id); }
    // The main actor stops on reaching its destination in stage 0 and times
    // out `wait` frames later; at the time-out of stage 1 `go` sends the
    // object on. Every time-out moves the stage on.
    template <class Go>
    void stop_then_go(int wait, Go go);
    // At the first arrival of any object the stage goes from 0 to 1; when it
    // is the main actor's, "Stop 1" and then `then`.
    template <class Then>
    void after_first_arrival(Then then);
    void script_stop_and_go();
    void script_scene9();
    void script_scene18();
    void script_scene20();
    void script_scene21();
    void script_scene29();
    void script_scene33();
    void script_scene34();
    void script_lanes();
    void script_scene38();
    void script_grid();
    void script_scene30();
};
