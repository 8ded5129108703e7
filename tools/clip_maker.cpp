/*
 * Turns clip plans into files: a Motion-JPEG video, a ground-truth text and a detection text.
 * Drawing and both texts ask ClipObject::box_at and exists_at where an object stands, so a change
 * to the track code moves all three together. The noise comes from seeded generators in which each
 * draw shifts the later ones, so the order and number of draws are part of the output. The item
 * functions at the end pair file names with closures that do the work when they are called with a
 * path. The pedestrian clip takes another path: an existing video is copied, and a supplied
 * detector's hits are grouped and written out.
 */
#include "tools/clip_maker.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/console.h"
#include "platform/output_file.h"

namespace fs = std::filesystem;

namespace media {

// A const pointer at namespace scope would be local to this file; the extern declaration in the
// header is what lets other files link to it.
const char* const kPedestrianVideo = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";

namespace {

// Moves each channel the given share of its way to 255, so 0 leaves the colour alone and 1 gives
// white. A channel of 120 with amount 0.35 becomes 120 + 135 * 0.35 = 167.25.
cv::Scalar lighter(const cv::Scalar& c, double amount) {
    return cv::Scalar(c[0] + (255 - c[0]) * amount, c[1] + (255 - c[1]) * amount, c[2] + (255 - c[2]) * amount);
}

// An empty span must draw nothing, hence the early return: cv::rectangle takes its corners in
// either order and would paint the swapped rectangle. draw_clip_object relies on this when a very
// low box has no rows left for legs.
void fill(cv::Mat& image, int x0, int y0, int x1, int y1, const cv::Scalar& colour) {
    // Inclusive corners; cv::rectangle clips to the image.
    if (x1 < x0 || y1 < y0) return;
    cv::rectangle(image, cv::Point(x0, y0), cv::Point(x1, y1), colour, cv::FILLED, cv::LINE_8);
}

// The attribute makes the compiler check the arguments against the format string. It stands on a
// separate declaration because GCC does not accept it in this place on a definition.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    // vsnprintf returns the length it wanted to write, which can exceed the buffer, or a negative
    // value on error. The clamp cuts long text to 255 characters and turns an error into an empty
    // string.
    return std::string(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

// Visible enough to be marked or detected: the box centre lies in the frame.
bool centre_in_frame(const cv::Rect& b, const cv::Size& frame) {
    // The centre is taken between the first and last pixel, so a box at x 0 of width 8 covers
    // pixels 0 to 7 and has its centre at 3.5. clip_ground_truth_text uses the same formula, so a
    // point that passes here also rounds to a pixel of the frame.
    const double cx = b.x + (b.width - 1) * 0.5, cy = b.y + (b.height - 1) * 0.5;
    return cx >= 0 && cy >= 0 && cx <= frame.width - 1 && cy <= frame.height - 1;
}

}  // namespace

// ---------------------------------------------------------------- tracks

uint64_t ClipNoise::next() {
    // The state only steps by a constant, with harmless unsigned wrap-around, and the mixing below
    // works on a copy. Any seed therefore works, 0 included, and a value depends only on the seed
    // and the number of earlier calls.
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2 to the power -53.
// The largest result is just under 1, so 1 itself is not returned.
double ClipNoise::uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
double ClipNoise::uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
// hi must not be below lo; hi = lo - 1 would make the divisor zero. One draw is used even when lo
// equals hi.
int ClipNoise::range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }

// Both end frames count as present. An object without keyframes exists at no frame.
bool ClipObject::exists_at(int frame) const {
    return !keys.empty() && frame >= keys.front().frame && frame <= keys.back().frame;
}

cv::Rect ClipObject::box_at(int frame) const {
    if (!exists_at(frame)) return {};
    // Finds the last keyframe at or before frame. The check above guarantees that the first
    // keyframe qualifies, so i is valid from the start.
    size_t i = 0;
    while (i + 1 < keys.size() && keys[i + 1].frame <= frame) ++i;
    double x = keys[i].x, y = keys[i].y;
    // On a keyframe its position is used as it is, and on the last one there is no following key
    // to read.
    if (i + 1 < keys.size() && keys[i].frame != frame) {
        const ClipKey& a = keys[i];
        const ClipKey& b = keys[i + 1];
        // The cast keeps this from being an integer division, and go() keeps the divisor above
        // zero. With keys at frame 22 (y 290) and frame 52 (y 260), frame 37 gives t = 15 / 30 =
        // 0.5 and y = 275.
        const double t = static_cast<double>(frame - a.frame) / (b.frame - a.frame);
        x = a.x + (b.x - a.x) * t;
        y = a.y + (b.y - a.y) * t;
    }
    // The corner may be negative or beyond the frame, which is how objects walk in and out. The
    // size is the same at every frame.
    return cv::Rect(static_cast<int>(std::lrint(x)), static_cast<int>(std::lrint(y)), size.width, size.height);
}

ClipObject& ClipObject::go(int frame, double x, double y) {
    // A repeated frame is refused as well as an earlier one: box_at divides by the distance
    // between neighbouring keyframes and searches them in ascending order.
    if (!keys.empty() && frame <= keys.back().frame)
        throw std::logic_error("clip track keyframes must rise: object " + std::to_string(object_id));
    keys.push_back({frame, x, y});
    return *this;
}

ClipObject& ClipObject::hold(int frame) {
    if (keys.empty()) throw std::logic_error("hold before the first keyframe");
    // Repeats the last position as a new keyframe, so the interpolation between the two stands
    // still. go() throws if frame is not later than the last keyframe.
    return go(frame, keys.back().x, keys.back().y);
}

// Adds random legs until the track ends exactly on frame; if it already reaches that far, nothing
// is added and nothing is drawn from rng. Callers that share one rng between objects get different
// later tracks whenever an earlier call changes.
ClipObject& ClipObject::wander(ClipNoise& rng, int frame, const cv::Rect& area, double speed) {
    if (keys.empty()) throw std::logic_error("wander before the first keyframe");
    while (keys.back().frame < frame) {
        const ClipKey last = keys.back();
        int f = std::min(frame, last.frame + rng.range(20, 45));
        // A remainder under 10 frames is joined to this leg, so no tiny leg follows. With a target
        // of 118 and a leg ending at 111, only 7 frames are left and the leg runs on to 118.
        if (frame - f < 10) f = frame;
        // The reach grows with the length of the leg, which bounds the speed rather than the step:
        // 0.45 pixels per frame over 40 frames allows 18 pixels each way.
        const double reach = speed * (f - last.frame);
        // The clamp also pulls in a start outside area, whatever the speed: from x 145 with an
        // area beginning at 180, the first leg ends at 180 or more.
        const double x = std::clamp(last.x + rng.uniform(-reach, reach), static_cast<double>(area.x),
                                    static_cast<double>(area.x + area.width));
        const double y = std::clamp(last.y + 0.7 * rng.uniform(-reach, reach), static_cast<double>(area.y),
                                    static_cast<double>(area.y + area.height));
        go(f, x, y);
    }
    return *this;
}

// ---------------------------------------------------------------- pictures

cv::Mat clip_background(const ClipPlan& plan) {
    // A frame that fits inside the floor picture is cut from its top left corner, which keeps the
    // texture at its own scale. A frame larger in either direction gets the whole floor stretched
    // to its size.
    cv::Mat floor = make_background();
    cv::Mat base;
    if (plan.frame_size.width <= floor.cols && plan.frame_size.height <= floor.rows)
        base = floor(cv::Rect(cv::Point(0, 0), plan.frame_size)).clone();
    else
        cv::resize(floor, base, plan.frame_size, 0, 0, cv::INTER_LINEAR);
    if (plan.background == ClipBackground::floor) return base;

    const bool pitch = plan.background == ClipBackground::pitch;
    for (int y = 0; y < base.rows; ++y) {
        cv::Vec3b* row = base.ptr<cv::Vec3b>(y);
        for (int x = 0; x < base.cols; ++x) {
            // Plain mean of the three channels. It keeps the floor's texture as brightness while
            // its hue is replaced below.
            const int l = (row[x][0] + row[x][1] + row[x][2]) / 3;
            if (pitch) {
                // Green gets the most and red slightly more than blue: a brightness of 120 becomes
                // blue 60, green 147, red 66.
                row[x] = cv::Vec3b(cv::saturate_cast<uchar>(l / 2), cv::saturate_cast<uchar>(l + l / 10 + 15),
                                   cv::saturate_cast<uchar>(l / 2 + l / 20));
            } else {
                // Cuts the contrast to a third around brightness 110 and lifts it: 80 gives 185,
                // 110 gives 195 and 140 gives 205. The whole input range of 0 to 255 lands between
                // 159 and 243, so the small offsets added below cannot overflow.
                const int v = 195 + (l - 110) / 3;
                row[x] = cv::Vec3b(cv::saturate_cast<uchar>(v + 6), cv::saturate_cast<uchar>(v + 3),
                                   cv::saturate_cast<uchar>(v));
            }
        }
    }
    const int w = base.cols, h = base.rows;
    if (pitch) {
        const cv::Scalar line(222, 228, 222);
        // The last column is w - 1, so w - 7 leaves the same 6-pixel margin on the right as on the
        // left; the rows work alike.
        cv::rectangle(base, cv::Point(6, 6), cv::Point(w - 7, h - 7), line, 1, cv::LINE_8);
        cv::line(base, cv::Point(w / 2, 6), cv::Point(w / 2, h - 7), line, 1, cv::LINE_8);
        cv::circle(base, cv::Point(w / 2, h / 2), h / 6, line, 1, cv::LINE_8);
    } else {
        const cv::Scalar mark(176, 176, 172);
        cv::line(base, cv::Point(w / 2, 0), cv::Point(w / 2, h - 1), mark, 2, cv::LINE_8);
        cv::circle(base, cv::Point(w / 2, h / 2), h / 5, mark, 1, cv::LINE_8);
        cv::line(base, cv::Point(w / 5, 0), cv::Point(w / 5, h - 1), mark, 1, cv::LINE_8);
        cv::line(base, cv::Point(w - w / 5, 0), cv::Point(w - w / 5, h - 1), mark, 1, cv::LINE_8);
    }
    return base;
}

// Paints straight into image. The shares below are integer divisions with minimums, so that small
// boxes keep their parts.
void draw_clip_object(cv::Mat& image, const ClipObject& object, const cv::Rect& box) {
    const int x = box.x, y = box.y, w = box.width, h = box.height;
    if (w <= 0 || h <= 0) return;
    if (object.shape == ClipShape::block) {
        fill(image, x, y, x + w - 1, y + h - 1, object.colour);
        const int band = std::max(1, h / 4);
        // Centres the band in the height: a block 19 high has a band of 4 rows, from row 7 to row
        // 10.
        fill(image, x, y + (h - band) / 2, x + w - 1, y + (h - band) / 2 + band - 1, object.trim);
        return;
    }
    // Person: head on top (narrower), body over the full width, two legs
    // reaching the bottom row. Together they fill the box's bounding rectangle.
    const int head = std::max(2, h / 5);
    const int inset = w >= 5 ? w / 4 : 0;
    fill(image, x + inset, y, x + w - 1 - inset, y + head - 1, lighter(object.colour, 0.35));
    const int body = std::max(1, (h - head) * 11 / 20);
    fill(image, x, y + head, x + w - 1, y + head + body - 1, object.colour);
    // The legs take whatever rows remain, which absorbs the rounding above. In a box 3 high the
    // head and body use all rows, and fill() skips the legs.
    const int legs_top = y + head + body;
    if (w >= 4) {
        // A third of the width, rounded so that at least one column stays open between the legs:
        // width 5 gives 2, 1, 2 and width 8 gives 3, 2, 3.
        const int leg = std::max(1, (w + 1) / 3);
        fill(image, x, legs_top, x + leg - 1, y + h - 1, object.trim);
        fill(image, x + w - leg, legs_top, x + w - 1, y + h - 1, object.trim);
    } else {
        fill(image, x, legs_top, x + w - 1, y + h - 1, object.trim);
    }
}

cv::Mat render_clip_frame(const ClipPlan& plan, const cv::Mat& background, int frame) {
    // Copying a cv::Mat by assignment shares its pixels. The clone keeps the background unpainted,
    // so that one background serves every frame.
    cv::Mat out = background.clone();
    // The pointers lead into plan.objects, which stays unchanged during the call. The sort below
    // is stable, so objects with the same bottom edge keep their plan order and the later one is
    // drawn on top.
    std::vector<std::pair<cv::Rect, const ClipObject*>> present;
    for (const ClipObject& o : plan.objects)
        if (o.exists_at(frame)) present.emplace_back(o.box_at(frame), &o);
    // Far to near: the object standing lower in the picture covers the other.
    std::stable_sort(present.begin(), present.end(),
                     [](const auto& a, const auto& b) { return a.first.br().y < b.first.br().y; });
    for (const auto& p : present) draw_clip_object(out, *p.second, p.first);
    return out;
}

// ---------------------------------------------------------------- files

bool write_text_file(const fs::path& file, const std::string& text) { return platform::write_whole_file(file, text); }

bool write_clip_video(const ClipPlan& plan, const fs::path& file) {
    // Made under a new name beside the file and renamed over it once it is
    // checked to be whole: a failure leaves no half clip.
    platform::output_file out(file);
    if (!out.open()) return false;
    cv::VideoWriter writer;
    // Used when open() returns false without throwing; an exception replaces it with its own text.
    std::string reason = "the video writer cannot create it";
    bool opened = false;
    long frames = 0;
    try {
        // The writer opens the temporary file by its path and does not go through the stream of
        // out.
        opened = writer.open(out.temp_path().string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                             plan.fps, plan.frame_size, true);
        if (opened) {
            const cv::Mat background = clip_background(plan);
            // Frame numbers start at 1, like the keyframes. frames counts the write calls that
            // returned, and commit_avi receives that count at the end.
            for (int k = 1; k <= plan.frame_count; ++k, ++frames) writer.write(render_clip_frame(plan, background, k));
        }
        // Closing finishes the AVI, so it must come before commit_avi. It stands inside the try
        // block so that an OpenCV exception raised while closing is handled too.
        writer.release();
    } catch (const cv::Exception& e) {
        reason = e.what();
        // An exception can come after a successful open, during drawing or writing. Clearing the
        // flag sends that case through the abandon branch as well.
        opened = false;
    }
    if (!opened) {
        out.abandon();
        platform::report_write_failure(file, reason);
        return false;
    }
    return out.commit_avi(frames);
}

std::string clip_ground_truth_text(const ClipPlan& plan) {
    std::string text;
    // Numbers the written records across the whole clip; objects that are absent or out of view
    // use up no number.
    int id = 0;
    for (int k = 1; k <= plan.frame_count; ++k) {
        for (const ClipObject& o : plan.objects) {
            if (!o.exists_at(k)) continue;
            const cv::Rect b = o.box_at(k);
            if (!centre_in_frame(b, plan.frame_size)) continue;
            // Halves go to the even number. An object 1 with the box 19, 162, 6 by 11 in frame 1
            // has its centre at 21.5, 167, and as the first record gives the line "1 1 22 167 1".
            const long cx = std::lrint(b.x + (b.width - 1) * 0.5);
            const long cy = std::lrint(b.y + (b.height - 1) * 0.5);
            text += format("%d %d %ld %ld %d\n", ++id, k, cx, cy, o.object_id);
        }
    }
    return text;
}

// The shrink takes 1/fx of the width off each side and so keeps (fx - 2) / fx of it; this
// multiplies by the inverse. With divisors 4 and 10, a box at 100, 100 of 20 by 40 becomes one at
// 90, 95 of 40 by 50. Both divisors must be greater than 2, since 2 itself divides by zero.
cv::Rect widen_for_shrink(const cv::Rect& box, float fx, float fy) {
    const int w = static_cast<int>(std::lrint(box.width * fx / (fx - 2.0)));
    const int h = static_cast<int>(std::lrint(box.height * fy / (fy - 2.0)));
    return cv::Rect(box.x - static_cast<int>(std::lrint(w / fx)), box.y - static_cast<int>(std::lrint(h / fy)), w, h);
}

namespace {

// Score and merged-hit count of one recorded detection. The mix covers every
// way the detection module treats a record: usable by score alone, usable by
// score and count, too few hits, too weak, and score 0.
void score_and_count(ClipNoise& rng, double& score, int& count) {
    // This one draw picks the kind of record, with shares of 66, 14, 9, 7 and 4 percent in the
    // order of the branches. The branches then use between zero and two more draws, so moving a
    // limit also shifts the noise of later records.
    const double u = rng.uniform();
    if (u < 0.66) {
        score = rng.uniform(1.0, 2.6);
        count = rng.range(1, 6);
    } else if (u < 0.80) {
        score = rng.uniform(0.5, 0.98);
        count = rng.range(2, 4);
    } else if (u < 0.89) {
        score = rng.uniform(0.5, 0.98);
        count = 1;
    } else if (u < 0.96) {
        score = rng.uniform(0.05, 0.45);
        count = rng.range(1, 3);
    } else {
        score = 0.0;
        count = 1;
    }
}

std::string triples_text(const ClipPlan& plan) {
    // A fresh generator on each call, separate from the one that shaped the tracks, so the
    // detection noise can be reseeded without moving an object.
    ClipNoise rng(plan.seed);
    std::string text;
    for (int k = 1; k <= plan.frame_count; ++k) {
        std::string line;
        auto add = [&](int x, int y, double scale) {
            if (!line.empty()) line += "  ";
            line += format("%d %d %.3f", x, y, scale);
        };
        for (const ClipObject& o : plan.objects) {
            if (!o.exists_at(k)) continue;
            const cv::Rect b = o.box_at(k);
            const bool visible = centre_in_frame(b, plan.frame_size);
            // All four values are drawn before the object can be skipped. An object that leaves
            // the view or is missed thus uses as many draws as a visible one and does not disturb
            // the noise of those after it.
            const double miss = rng.uniform();
            const double jitter = rng.uniform(-0.03, 0.03);
            const int dx = rng.range(-1, 1), dy = rng.range(-1, 1);
            if (!visible || miss < 0.07) continue;
            // The square window whose shrink (a quarter off each side, a
            // tenth off top and bottom) is the player's box.
            const double scale = o.window_scale * (1.0 + jitter);
            // Scale 1.5 gives a window of 36 pixels. A quarter off each side leaves 18, and a
            // tenth off top and bottom leaves 28.8, matching a player of 18 by 29. Without jitter,
            // a player at 80, 90 gets its window at 71, 86.
            const double side = 24.0 * scale;
            const double cx = b.x + b.width * 0.5;
            add(static_cast<int>(std::lrint(cx - side * 0.5)) + dx,
                static_cast<int>(std::lrint(b.y - side / 10.0)) + dy, scale);
        }
        // Now and then a window on an empty patch of ice.
        if (rng.uniform() < 0.02) {
            // The largest window here is 24 * 1.8 = 43.2 pixels, so the 80-pixel margin below
            // keeps it inside the frame. The frame must be at least 100 pixels each way for the
            // ranges to hold.
            const double scale = rng.uniform(1.2, 1.8);
            add(rng.range(20, plan.frame_size.width - 80), rng.range(20, plan.frame_size.height - 80), scale);
        }
        // A frame without windows still gets its empty line: the format carries no frame number,
        // so the line's position is the only link to the frame.
        text += line;
        text += '\n';
    }
    return text;
}

std::string records_text(const ClipPlan& plan) {
    ClipNoise rng(plan.seed);
    std::string text;
    auto add = [&](int k, const cv::Rect& r, double score, int count) {
        text += format("%d %d %d %d %d %.2f %d\n", k, r.x, r.y, r.width, r.height, score, count);
    };
    for (int k = 1; k <= plan.frame_count; ++k) {
        for (const ClipObject& o : plan.objects) {
            if (!o.exists_at(k)) continue;
            const cv::Rect b = o.box_at(k);
            const bool visible = centre_in_frame(b, plan.frame_size);
            const double miss = rng.uniform();
            // The noise is added after widening, so it acts on the recorded box and reaches the
            // object box only through the shrink.
            cv::Rect r = widen_for_shrink(b, plan.fx, plan.fy);
            r.x += rng.range(-1, 1);
            r.y += rng.range(-1, 1);
            r.width += rng.range(-1, 1);
            r.height += rng.range(-2, 2);
            double score;
            int count;
            // Drawn even for a record that is dropped just below, so visibility and misses do not
            // change how many draws an object uses.
            score_and_count(rng, score, count);
            if (!visible || miss < 0.06) continue;
            add(k, r, score, count);
        }
        // Now and then a weak hit on the background.
        if (rng.uniform() < 0.04) {
            // Takes the first object's size as the usual one, so a plan with records needs at
            // least one object, and that object must be smaller than the frame.
            const cv::Size typical = plan.objects.front().size;
            const cv::Rect b(rng.range(0, plan.frame_size.width - typical.width - 1),
                             rng.range(0, plan.frame_size.height - typical.height - 1), typical.width, typical.height);
            add(k, widen_for_shrink(b, plan.fx, plan.fy), rng.uniform(0.1, 0.7), 1);
        }
    }
    return text;
}

}  // namespace

std::string clip_detection_text(const ClipPlan& plan) {
    switch (plan.detection_format) {
        case DetectionFormat::triples: return triples_text(plan);
        case DetectionFormat::records: return records_text(plan);
        // There is no default label, so compilers that check switches over enums can point out a
        // format that is added but not handled here.
        case DetectionFormat::none: break;
    }
    return {};
}

const ClipPlan& clip_plan(const std::string& file_name) {
    // Built on the first call and kept until the program ends, which is why a reference into it
    // can be returned.
    static const std::vector<ClipPlan> plans = clip_plans();
    for (const ClipPlan& s : plans)
        if (s.file_name == file_name) return s;
    throw std::out_of_range("no clip named " + file_name);
}

std::vector<MediaItem> clip_media_items() {
    std::vector<MediaItem> items;
    for (const ClipPlan& s : clip_plans()) {
        // The closures run after this loop and its list of plans are gone. They share ownership of
        // one constant copy, so the video and its text files come from the same plan.
        auto plan = std::make_shared<const ClipPlan>(s);
        items.push_back({s.file_name, [plan](const fs::path& file) { return write_clip_video(*plan, file); }});
        if (!s.truth_file.empty())
            items.push_back({s.truth_file, [plan](const fs::path& file) {
                                 return write_text_file(file, clip_ground_truth_text(*plan));
                             }});
        if (s.detection_format != DetectionFormat::none)
            items.push_back({s.detection_file, [plan](const fs::path& file) {
                                 return write_text_file(file, clip_detection_text(*plan));
                             }});
    }
    return items;
}

// ---------------------------------------------------------------- the real clip

std::vector<GroupedHit> group_hits(const std::vector<PersonHit>& hits) {
    // Kept in the same order as hits, so that one index serves boxes, labels and scores below.
    std::vector<cv::Rect> boxes;
    boxes.reserve(hits.size());
    for (const PersonHit& h : hits) boxes.push_back(h.box);
    // Two boxes are alike when every side moves by at most a fifth of their
    // mean smaller size (the rule of cv::groupRectangles with eps 0.2).
    auto alike = [](const cv::Rect& a, const cv::Rect& b) {
        // For boxes of 60 by 120 and 70 by 130 the smaller sides are 60 and 120, their mean is 90,
        // and each edge may differ by up to 18 pixels.
        const double delta = 0.2 * (std::min(a.width, b.width) + std::min(a.height, b.height)) * 0.5;
        return std::abs(a.x - b.x) <= delta && std::abs(a.y - b.y) <= delta &&
               std::abs(a.x + a.width - b.x - b.width) <= delta && std::abs(a.y + a.height - b.y - b.height) <= delta;
    };
    std::vector<int> labels;
    // cv::partition joins boxes through chains: if A is like B and B is like C, all three share a
    // label even when A and C are not alike. Empty input skips the call and gives an empty result.
    const int n = boxes.empty() ? 0 : cv::partition(boxes, labels, alike);
    struct Sum {
        double x = 0, y = 0, w = 0, h = 0, best = 0;
        int count = 0;
    };
    // One entry per label. Each label belongs to at least one hit, so no count is zero when the
    // means are divided below.
    std::vector<Sum> sums(static_cast<size_t>(n));
    for (size_t i = 0; i < hits.size(); ++i) {
        Sum& s = sums[static_cast<size_t>(labels[i])];
        // The first hit of a group sets the value outright; starting from the initial 0 would hide
        // a group whose scores are all negative.
        s.best = s.count == 0 ? hits[i].score : std::max(s.best, hits[i].score);
        s.x += boxes[i].x;
        s.y += boxes[i].y;
        s.w += boxes[i].width;
        s.h += boxes[i].height;
        ++s.count;
    }
    std::vector<GroupedHit> out;
    for (const Sum& s : sums) {
        GroupedHit g;
        g.count = s.count;
        g.score = s.best;
        g.box = cv::Rect(static_cast<int>(std::lrint(s.x / s.count)), static_cast<int>(std::lrint(s.y / s.count)),
                         static_cast<int>(std::lrint(s.w / s.count)), static_cast<int>(std::lrint(s.h / s.count)));
        out.push_back(g);
    }
    // Labels are numbered by the order of the hits, so the groups are put in order by top, left,
    // width, height and then score.
    std::sort(out.begin(), out.end(), [](const GroupedHit& a, const GroupedHit& b) {
        if (a.box.y != b.box.y) return a.box.y < b.box.y;
        if (a.box.x != b.box.x) return a.box.x < b.box.x;
        if (a.box.width != b.box.width) return a.box.width < b.box.width;
        if (a.box.height != b.box.height) return a.box.height < b.box.height;
        return a.score < b.score;
    });
    return out;
}

namespace {

bool pedestrian_video_present(const fs::path& video) {
    // With an error code the check does not throw. A missing path, a directory and a failed lookup
    // all end in the message below.
    std::error_code ec;
    if (fs::is_regular_file(video, ec)) return true;
    platform::console_printf(
        "make_media: the pedestrian video \"%s\" is missing; scripts/setup installs it (package opencv-doc), "
        "or pass another with --video FILE.\n",
        video.string().c_str());
    return false;
}

// A copy of the video, written as a new file renamed over the name.
bool copy_video(const fs::path& video, const fs::path& file) {
    // The deleter closes the input on every way out of the function and is not called when fopen
    // returned null.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(video.c_str(), "rb"), &std::fclose);
    if (!in) {
        platform::console_printf("make_media: the pedestrian video \"%s\" cannot be read.\n", video.string().c_str());
        return false;
    }
    platform::output_file out(file);
    if (!out.open()) return false;
    std::vector<char> buffer(1 << 16);
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) {
        if (std::fwrite(buffer.data(), 1, n, out.stream()) != n) {
            // Saved first, since abandon() may change errno. A short write need not set it, so EIO
            // stands in for zero.
            const int error = errno;
            out.abandon();
            platform::report_write_failure(file, std::strerror(error != 0 ? error : EIO));
            return false;
        }
    }
    // fread returns 0 both at the end of the file and on an error. Without this test, a copy cut
    // short by a read error would be committed under the final name.
    if (std::ferror(in.get())) {
        out.abandon();
        platform::console_printf("make_media: the pedestrian video \"%s\" cannot be read.\n", video.string().c_str());
        return false;
    }
    return out.commit();
}

bool write_pedestrian_detections(const fs::path& video, const PeopleDetector& detector, const fs::path& file) {
    if (!pedestrian_video_present(video)) return false;
    cv::VideoCapture capture;
    // An exception is dropped here because the isOpened() test below reports that case together
    // with a plain failure to open.
    try {
        capture.open(video.string());
    } catch (const cv::Exception&) {
    }
    if (!capture.isOpened()) {
        platform::console_printf("make_media: the pedestrian video \"%s\" cannot be read.\n", video.string().c_str());
        return false;
    }
    std::string text;
    cv::Mat frame;
    // Stops at the frame limit, at the end of the video or at the first empty frame, whichever
    // comes first, so a shorter video is accepted.
    for (int k = 1; k <= kPedestrianDetectionFrames && capture.read(frame) && !frame.empty(); ++k) {
        for (const GroupedHit& g : group_hits(detector(frame)))
            text +=
                format("%d %d %d %d %d %.3f %d\n", k, g.box.x, g.box.y, g.box.width, g.box.height, g.score, g.count);
    }
    if (text.empty()) {
        platform::console_printf("make_media: no frame of \"%s\" could be read.\n", video.string().c_str());
        return false;
    }
    return write_text_file(file, text);
}

}  // namespace

// The closures hold their own copies of the path and the detector, because they run after this
// function has returned. No file is touched until then.
std::vector<MediaItem> pedestrian_media_items(const fs::path& video, PeopleDetector detector) {
    return {
        {"clip05.avi",
         [video](const fs::path& file) {
             // Tested before copying so that a missing video gets the message with the
             // installation hint, not the plain one from copy_video.
             if (!pedestrian_video_present(video)) return false;
             return copy_video(video, file);
         }},
        {"clip05.det",
         [video, detector](const fs::path& file) { return write_pedestrian_detections(video, detector, file); }},
    };
}

}  // namespace media
