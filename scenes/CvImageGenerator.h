#pragma once
// Synthetic scene generator: a background, a list of moving targets and a list
// of background objects that occlude them. Every frame each object takes one
// motion step, is drawn, and may raise motion events that the scene scripts
// react to. The target list is the ground truth of a synthetic run.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pf_core/CvRandomGenerator.h"

// Smallest velocity component: the default of a new object (2^-23).
constexpr double kMotionTinyVelocity = 1.1920928955078125e-7;

// Motion modes.
enum {
    motion_random_walk = 1,
    motion_drift = 2,
    motion_go_to = 3,
    motion_stopped = 4,
    motion_bezier = 100,
};

// Event codes (raised) and pending action codes.
enum {
    action_none = 0,
    event_reach_border = 1,
    event_timeout = 2,
    action_timeout = 2,
    event_reach_destination = 3,
    action_go_to = 3,
};

// Drawing kinds of the plain shape.
enum {
    shape_outline_pixels = 0,
    shape_rectangle = 1,
    shape_dot = 2,
    shape_filled_rectangle = 3,
    shape_circle = 4,
    shape_filled_circle = 5,
    shape_cross = 6,
    shape_filled_ellipse = 7,
    shape_intensity_pixel = 8,
};

// What draw_shape draws.
enum {
    shape_source_own = 1,        // the object's own kind
    shape_source_box_label = 2,  // box with an id label
    shape_source_given = 3,      // the kind given as value
};

struct CvImageGenerator_MotionState {
    double x = 0.0, y = 0.0;  // centre
    double vx = kMotionTinyVelocity, vy = kMotionTinyVelocity;
    double sx = 1.0, sy = 1.0;  // box scale
    int mode = motion_random_walk;
};

// One record type serves as a raised event and as an object's pending action.
struct CvImageGenerator_MotionEvent {
    int code = 0;
    int time = 0;           // frame at which a time-out falls due
    cv::Point destination;  // target of a go-to action
    int object_id = 0;
    CvImageGenerator_MotionState state;
};
using CvMotionEventList = std::deque<CvImageGenerator_MotionEvent>;

// Cubic Bezier path of motion_bezier.
struct BezierPath {
    cv::Point2f p[4];
    int steps = 50;
    int index = -1;  // -1: idle

    void init();
    // out (when given) = P0; index = 1.
    void begin(cv::Point2f* out = nullptr);
    // Next point of the path; false (and idle) once the path is used up.
    bool next_point(cv::Point2f& out);
};

// Shared by a generator and its objects.
struct CvImageGenerator_LabelContext {
    int id_counter = 0;  // last id handed out
    int label_font = 1;  // Hershey plain
    double font_scale = 1.0;
    int thickness = 1;
    int line_type = 8;
    cv::Size letter_size;  // size of "A" in the label font
    CvImageGenerator_LabelContext();
};

struct CvSceneRect {
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // inclusive
};

class CvImageGenerator_MotionObject {
public:
    CvImageGenerator_MotionState state;
    int id = 0;
    float width = 0.f, height = 0.f;
    CvSceneRect scene_rect;
    CvImageGenerator_LabelContext* label = nullptr;
    cv::Scalar colour{255, 255, 255, 0};  // blue, green, red
    int kind = shape_rectangle;
    CvRandomGenerator random;  // 2 streams of motion noise, seeded when added
    float step = 0.f;          // standard deviation of the random displacement
    BezierPath path;
    CvImageGenerator_MotionEvent pending;
    CvImageGenerator_MotionEvent last_event;
    int own_frame = 1;                // frame gate
    const cv::Mat* sprite = nullptr;  // not owned
    unsigned char draw_sprite = 1;
    int record_trajectory = 0;
    int trajectory_length = 0;
    std::deque<CvImageGenerator_MotionState> trajectory;
    int record_events = 0;
    CvImageGenerator_MotionEvent recorded_event;
    CvImageGenerator_MotionState recorded_state;

    CvImageGenerator_MotionObject();
    CvImageGenerator_MotionObject(const CvImageGenerator_MotionObject&) = delete;
    CvImageGenerator_MotionObject& operator=(const CvImageGenerator_MotionObject&) = delete;

    // One frame of the object: at most one motion step per value of frame,
    // drawing into dst (may be null), events into events (may be null).
    // Returns the code of the last event raised, or 0.
    int update_and_draw(cv::Mat* dst, int frame, CvMotionEventList* events);
    // Draws the object at its current place without moving it or testing
    // its pending action.
    void draw(cv::Mat& dst) const;

    void set_sprite(const cv::Mat* picture);
    cv::Rect get_rect() const;
    void clamp_to_scene();
    float draw_normal(int stream);
    void draw_shape(cv::Mat& dst, int source, int use_given_colour, const cv::Scalar& given_colour, int value,
                    double angle, const char* text_label) const;

    // Shortcuts used by the scene scripts.
    void send_to(int x, int y);
    void time_out_at(int frame);

    // Motion-step result: 0 inside the scene rectangle, 1 outside.
    int motion_step();

private:
    void draw_sprite_pixels(cv::Mat& dst) const;
    void raise(int code, CvMotionEventList* events);
};

class CvImageGenerator {
public:
    int frame_counter = 0;
    cv::Mat frame;             // rendered frame
    cv::Mat background_frame;  // background and background objects only
    int has_picture = 0;
    cv::Mat picture;
    cv::Scalar background_colour{0, 0, 0, 0};
    CvMotionEventList events;
    std::vector<std::unique_ptr<CvImageGenerator_MotionObject>> targets;
    std::vector<std::unique_ptr<CvImageGenerator_MotionObject>> background_objects;
    CvImageGenerator_LabelContext label;

    CvImageGenerator() = default;
    CvImageGenerator(const CvImageGenerator&) = delete;
    CvImageGenerator& operator=(const CvImageGenerator&) = delete;

    // Loads the picture (in colour) as background at its own size; without a
    // usable picture makes a black width x height frame. 0 when there is no
    // picture and a side is below 2.
    int init_background(int width, int height, const std::string& file);
    int add_object(int width, int height, int kind);
    int add_background_object(int width, int height, int kind);
    CvImageGenerator_MotionObject* get_object(int id) const;
    CvImageGenerator_MotionObject* find_object(int id) const;
    void clear_objects();
    // Renders the next frame; returns the number of events raised.
    int next_frame();
    // The background frame with every background object where the last
    // rendered frame shows it (nothing moves).
    cv::Mat& render_background();
    void push_event(const CvImageGenerator_MotionEvent& e) { events.push_back(e); }
    int pop_event(CvImageGenerator_MotionEvent& out);
    int begin_objects();
    CvImageGenerator_MotionObject* next_object();
    int rewind_targets();
    CvImageGenerator_MotionObject* next_target();

private:
    int make_object(std::vector<std::unique_ptr<CvImageGenerator_MotionObject>>& list, int width, int height, int kind);
    void fill_background(cv::Mat& dst) const;
    size_t cursor_ = 0;
    bool cursor_valid_ = false;
    size_t target_cursor_ = 0;
    bool target_cursor_valid_ = false;
};
