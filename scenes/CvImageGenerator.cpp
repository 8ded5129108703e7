/*
 * Keeps a synthetic scene and renders it frame by frame. init_background() sets up the frames and
 * has to come before objects are added, because make_object() copies the frame size into each new
 * object. next_frame() then paints the background, updates and draws both object lists and leaves
 * the raised events in a queue that pop_event() empties. Objects belong to the two lists, so
 * pointers handed out are good only until clear_objects() or destruction.
 */
#include "scenes/CvImageGenerator.h"

#include <opencv2/imgcodecs.hpp>

#include "platform/paths.h"

int CvImageGenerator::init_background(int width, int height, const std::string& file) {
    cv::Mat loaded;
    if (!file.empty()) loaded = cv::imread(platform::resolve_path(file).string(), cv::IMREAD_COLOR);
    if (!loaded.empty()) {
        // picture shares its pixels with loaded, while frame is a deep copy, so drawing into frame
        // leaves the picture intact.
        picture = loaded;
        has_picture = 1;
        frame = picture.clone();
        background_frame = frame.clone();
        return 1;
    }
    if (width < 2 || height < 2) return 0;
    frame.create(height, width, CV_8UC3);
    frame.setTo(cv::Scalar::all(0));
    background_frame.create(height, width, CV_8UC3);
    background_frame.setTo(cv::Scalar::all(0));
    has_picture = 0;
    return 1;
}

int CvImageGenerator::make_object(std::vector<std::unique_ptr<CvImageGenerator_MotionObject>>& list, int width,
                                  int height, int kind) {
    auto obj = std::make_unique<CvImageGenerator_MotionObject>();
    obj->label = &label;
    // Both lists draw on this one counter, so a target and a background object do not get the same
    // id.
    if (obj->id == 0 || obj->id == -1) obj->id = ++label.id_counter;
    obj->random.init(2);
    obj->width = static_cast<float>(width);
    obj->height = static_cast<float>(height);
    obj->kind = kind;
    obj->scene_rect = CvSceneRect{0, 0, frame.cols, frame.rows};
    // The id is read before the move, which leaves obj null.
    const int id = obj->id;
    list.push_back(std::move(obj));
    return id;
}

int CvImageGenerator::add_object(int width, int height, int kind) { return make_object(targets, width, height, kind); }

int CvImageGenerator::add_background_object(int width, int height, int kind) {
    return make_object(background_objects, width, height, kind);
}

CvImageGenerator_MotionObject* CvImageGenerator::get_object(int id) const {
    for (const auto& o : targets)
        if (o->id == id) return o.get();
    return nullptr;
}

CvImageGenerator_MotionObject* CvImageGenerator::find_object(int id) const {
    CvImageGenerator_MotionObject* found = nullptr;
    // Searches only the background objects, as get_object() searches only the targets.
    for (const auto& o : background_objects)
        if (o->id == id) found = o.get();
    return found;
}

void CvImageGenerator::clear_objects() {
    // The id and frame counters go on, so new objects do not reuse the ids of removed ones.
    targets.clear();
    background_objects.clear();
    cursor_valid_ = false;
    target_cursor_valid_ = false;
}

void CvImageGenerator::fill_background(cv::Mat& dst) const {
    if (has_picture)
        picture.copyTo(dst);
    else
        dst.setTo(background_colour);
}

int CvImageGenerator::next_frame() {
    // Events not popped since the previous frame are dropped here.
    events.clear();
    fill_background(frame);
    frame.copyTo(background_frame);
    for (auto& o : background_objects) o->update_and_draw(&background_frame, frame_counter, nullptr);
    for (auto& o : targets) o->update_and_draw(&frame, frame_counter, &events);
    // Background objects go onto the frame after the targets, which is what makes them cover the
    // targets.
    for (auto& o : background_objects) o->update_and_draw(&frame, frame_counter, &events);
    // The counter moves on last, so all objects of one frame are updated with the same number.
    ++frame_counter;
    return static_cast<int>(events.size());
}

cv::Mat& CvImageGenerator::render_background() {
    // Drawing only: moving a background object here would put it one step
    // ahead of the rendered frame it is compared with.
    if (!background_frame.empty()) {
        fill_background(background_frame);
        for (const auto& o : background_objects) o->draw(background_frame);
    }
    return background_frame;
}

int CvImageGenerator::pop_event(CvImageGenerator_MotionEvent& out) {
    if (events.empty()) return 0;
    out = events.front();
    events.pop_front();
    return 1;
}

int CvImageGenerator::begin_objects() {
    if (targets.empty()) return 0;
    // A position rather than an iterator, so adding targets during a walk does not invalidate it.
    cursor_ = 0;
    cursor_valid_ = true;
    return 1;
}

CvImageGenerator_MotionObject* CvImageGenerator::next_object() {
    if (!cursor_valid_ || cursor_ >= targets.size()) return nullptr;
    return targets[cursor_++].get();
}

int CvImageGenerator::rewind_targets() {
    if (targets.empty()) return 0;
    // This cursor is separate from the one of begin_objects(), so a walk of each kind can be
    // nested in the other.
    target_cursor_ = 0;
    target_cursor_valid_ = true;
    return 1;
}

CvImageGenerator_MotionObject* CvImageGenerator::next_target() {
    if (!target_cursor_valid_ || target_cursor_ >= targets.size()) return nullptr;
    return targets[target_cursor_++].get();
}
