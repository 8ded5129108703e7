#pragma once
// Stand-in video clips for the video experiments, with the ground-truth and
// detection files the driver loads for them.
//
// Every synthetic clip is a list of objects whose boxes follow keyframed
// tracks (linear between keyframes). The frames, the ground truth and the
// detections are all made from these tracks, so they agree with each other:
// the ground-truth point of an object is the centre of its box, and a
// detection is the box widened by the inverse of the detection list's shrink,
// with a little noise. Everything is deterministic: the same bytes on every
// run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/media_maker.h"

namespace media {

// How a clip's objects look.
enum class ClipShape {
    person,  // head, body and legs filling the box
    block,   // a square parcel with a light band
};

// Background of a clip, made from the textured floor of make_background().
enum class ClipBackground {
    floor,  // the floor as it is (grey-brown, weakly saturated)
    pitch,  // green grass with white lines
    ice,    // bright, nearly colourless ice with faint marks
};

enum class DetectionFormat {
    none,
    triples,  // one line per frame of "x y scale" detector windows
    records,  // one "frame x y width height score count" record per line
};

// Small deterministic generator (splitmix64) for tracks and detection noise.
class ClipNoise {
public:
    explicit ClipNoise(uint64_t seed) : s_(seed) {}
    uint64_t next();
    double uniform();                      // [0, 1)
    double uniform(double lo, double hi);  // [lo, hi)
    int range(int lo, int hi);             // [lo, hi]

private:
    uint64_t s_;
};

struct ClipKey {
    int frame = 1;        // 1-based frame number, as the player counts frames
    double x = 0, y = 0;  // top-left corner of the box
};

struct ClipObject {
    int object_id = 0;  // number in the ground truth
    cv::Size size;      // box size in pixels
    ClipShape shape = ClipShape::person;
    cv::Scalar colour;          // body colour (blue, green, red)
    cv::Scalar trim;            // legs or band
    float window_scale = 1.0f;  // triple files: detector window = 24 x scale
    std::vector<ClipKey> keys;  // ascending frames; the object exists from the first to the last

    // Box at the frame: linear between keyframes, corner rounded to the
    // nearest pixel (halves to even). Empty outside the object's frames.
    cv::Rect box_at(int frame) const;
    bool exists_at(int frame) const;

    // Track building: go to (x, y) so as to arrive at frame.
    ClipObject& go(int frame, double x, double y);
    // Stay where the last keyframe put the object until frame.
    ClipObject& hold(int frame);
    // Stroll until frame: keyframes every 20 to 45 frames, each at most
    // speed pixels per frame from the last (vertical steps at 0.7 of it),
    // with the corner kept inside area.
    ClipObject& wander(ClipNoise& rng, int frame, const cv::Rect& area, double speed);
};

struct ClipPlan {
    std::string file_name;  // "clip01.avi"
    cv::Size frame_size;
    int frame_count = 0;
    double fps = 25.0;
    ClipBackground background = ClipBackground::floor;
    std::vector<ClipObject> objects;

    std::string truth_file;  // ground truth written when not empty
    std::string detection_file;
    DetectionFormat detection_format = DetectionFormat::none;
    float fx = 4.0f, fy = 10.0f;  // the shrink divisors the driver sets for the clip
    uint32_t seed = 1;            // noise of the detections
};

// The six synthetic clips: clip01, clip02, clip03, hocky, clip06, clip07.
std::vector<ClipPlan> clip_plans();
// The plan of one clip by file name; throws std::out_of_range when unknown.
const ClipPlan& clip_plan(const std::string& file_name);

cv::Mat clip_background(const ClipPlan& plan);
// Frame number frame (1-based) of the clip; background as made by
// clip_background. Objects are drawn far (small bottom) to near.
cv::Mat render_clip_frame(const ClipPlan& plan, const cv::Mat& background, int frame);
// One object alone, drawn into image at its box.
void draw_clip_object(cv::Mat& image, const ClipObject& object, const cv::Rect& box);

// Motion-JPEG AVI of every frame. False (reported, nothing half-written
// remains, an old file stays) on failure.
bool write_clip_video(const ClipPlan& plan, const std::filesystem::path& file);
// "id frame x y object_id" per line: one record per object whose box centre
// lies in the frame, in frame order; ids count from 1.
std::string clip_ground_truth_text(const ClipPlan& plan);
// The detections of the clip in its format (empty for DetectionFormat::none).
std::string clip_detection_text(const ClipPlan& plan);

// A detection box before the list's shrink: the box that the shrink with
// divisors fx, fy turns (within a pixel) into the object box.
cv::Rect widen_for_shrink(const cv::Rect& box, float fx, float fy);

// Writes text to file as a new file renamed over the name; false (reported)
// on failure.
bool write_text_file(const std::filesystem::path& file, const std::string& text);

// Items for every synthetic clip and its ground-truth and detection files.
std::vector<MediaItem> clip_media_items();

// The real pedestrian clip.
//
// clip05.avi is a copy of a pedestrian video (the sample OpenCV's
// documentation ships); clip05.det holds the detections of an independent
// people detector on its first frames.
extern const char* const kPedestrianVideo;  // the fixed system path
constexpr int kPedestrianDetectionFrames = 50;

struct PersonHit {
    cv::Rect box;
    double score = 0.0;
};
// A people detector: the raw (ungrouped) hits of one frame.
using PeopleDetector = std::function<std::vector<PersonHit>(const cv::Mat& frame)>;

// Groups raw hits that overlap (the similarity of cv::groupRectangles with
// eps 0.2): each group gives its mean box, its highest score and its size.
// The result is sorted by position, so it does not depend on hit order.
struct GroupedHit {
    cv::Rect box;
    double score = 0.0;
    int count = 0;
};
std::vector<GroupedHit> group_hits(const std::vector<PersonHit>& hits);

// Items for clip05.avi (a copy of video) and clip05.det (the detector's
// grouped hits on the first kPedestrianDetectionFrames frames). A missing or
// unreadable video makes both fail with a message naming it.
std::vector<MediaItem> pedestrian_media_items(const std::filesystem::path& video, PeopleDetector detector);

}  // namespace media
