/*
 * Plays a still picture, video or camera in a window and can save what it shows. alloc_source
 * opens the source and read_next fetches frames, which get_frame hands out as upright; frame,
 * upright and normally source share one pixel buffer, so changes to a delivered frame reach the
 * next show(). wait_key records steps and play changes in fields that read_next acts on later.
 * write_frame fills a temporary recording, which free_source closes and commits through
 * finish_recording. run ties these together on a worker thread, and the destructor ends that
 * thread before freeing what it uses.
 */
#include "ui/CVWinEx.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/paths.h"

namespace {

const char kRecordingName[] = "result.avi";
const char kScreenshotName[] = "~抓图.bmp";

// The format must take exactly two strings, so a caller with nothing to add passes empty ones.
void note(const char* format, const std::string& a, const std::string& b) {
    platform::console_set_attribute(12);
    platform::console_printf(format, a.c_str(), b.c_str());
    platform::console_set_attribute(7);
}

// 8-bit, three channels, as the recording takes it.
cv::Mat to_bgr8(const cv::Mat& image) {
    cv::Mat eight;
    if (image.depth() == CV_8U)
        eight = image;
    else
        image.convertTo(eight, CV_8U);
    cv::Mat bgr;
    switch (eight.channels()) {
        case 1: cv::cvtColor(eight, bgr, cv::COLOR_GRAY2BGR); break;
        // Shares the caller's pixels when the image was 8-bit already; the other cases make new
        // ones.
        case 3: bgr = eight; break;
        case 4: cv::cvtColor(eight, bgr, cv::COLOR_BGRA2BGR); break;
        // Two channels, for example, leave bgr empty, which write_frame reports and refuses.
        default: break;
    }
    return bgr;
}

}  // namespace

CVWinEx::CVWinEx() = default;

CVWinEx::~CVWinEx() {
    thread_end();
    free_source();
}

int CVWinEx::on_mouse(int, int x, int y, int) {
    if (!mouse_enabled || source.empty()) return 0;
    mouse_x = x;
    mouse_y = y;
    // Runs for every event type, plain moves included. show also clears last_shown, so a
    // screenshot taken next saves the display.
    show();
    return 1;
}

int CVWinEx::create(const char* title, int x, int y) {
    std::string window = (title && *title) ? std::string(title) : sourceName;
    if (window.empty()) return 0;
    name = window;
    m_screen->create_window(name);
    if (x != 0 || y != 0) m_screen->move_window(name, x, y);
    return 0;
}

int CVWinEx::wait_key(int delay) {
    int k = m_screen->wait_key_for(name, delay);
    // Steps count only while paused. They add up until a frame is fetched: ']' twice and ',' once
    // leave +99 pending.
    bool seekable = source_type == kVideo && play == 0;
    switch (k) {
        case ' ':
            if (source_type == kVideo) play = 1 - play;
            break;
        case ',':
        case '<':
            if (seekable) seek_relative -= 1;
            break;
        case '.':
        case '>':
            if (seekable) seek_relative += 1;
            break;
        case '[':
            if (seekable) seek_relative -= 50;
            break;
        case ']':
            if (seekable) seek_relative += 50;
            break;
        case '{':
            if (seekable) seek_relative -= 500;
            break;
        case '}':
            if (seekable) seek_relative += 500;
            break;
        case '`': save_screenshot(); break;
        default: break;
    }
    return k;
}

void CVWinEx::save_screenshot() {
    // show() clears last_shown, so this picks whichever of show_image and show() ran last.
    const cv::Mat& picture = !last_shown.empty() ? last_shown : display;
    if (picture.empty()) return;
    const std::filesystem::path path = platform::resolve_path(kScreenshotName);
    cv::Mat eight;
    if (picture.depth() == CV_8U)
        eight = picture;
    else
        picture.convertTo(eight, CV_8U);
    // Encoded in memory (the bytes the image writer would put in the file)
    // and written as a new file renamed over the name, so that every failed
    // write is seen and reported.
    std::vector<uchar> bytes;
    bool encoded = false;
    // Stands when imencode returns false without throwing; an exception replaces it with its own
    // text.
    std::string reason = "the picture writer refused it";
    try {
        encoded = cv::imencode(".bmp", eight, bytes);
    } catch (const cv::Exception& e) {
        reason = e.what();
    }
    if (!encoded) {
        platform::report_write_failure(path, reason);
        return;
    }
    platform::write_whole_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int CVWinEx::run() {
    text_color = cv::Scalar(0, 0, 255, 0);
    create(thread_name.c_str(), 0, 0);
    if (stop) return 1;
    int invert = 1;
    int first = 1;
    while (stop == 0) {
        int is_new = 0;
        cv::Mat* img = get_frame(&is_new);
        if (first && img) {
            // The source shares the frame's pixels, so one call is enough: later reads into the
            // same buffer and the inversion below show up through show() alone.
            set_image(*img);
            show();
            first = 0;
        }
        if (img && is_new) {
            if (invert) {
                cv::bitwise_not(*img, *img);
                // A still picture is new only once and is inverted that once. A video or camera
                // keeps the flag, so each new frame is inverted until 'n' changes it.
                if (source_type == kStill) invert = 1 - invert;
            }
            show();
        }
        thread_msg msg;
        get(msg);
        // Waits up to 10 ms, which paces the loop even when no new frame comes, and handles the
        // play and seek keys on the way.
        int k = wait_key(10);
        // Esc only posts the message; the loop runs on until it finds stop set.
        if (k == 27)
            post(thread_msg{0, 0, 0, 0});
        else if (k == 'N' || k == 'n')
            invert = 1 - invert;
    }
    return 1;
}

int CVWinEx::on_begin() { return 1; }

int CVWinEx::on_end() {
    // The destructor calls free_source again; by then m_record_file is null, so nothing is
    // committed twice.
    free_source();
    return 1;
}

int CVWinEx::alloc_source(const char* source_name, int gray_flag) {
    if (!sourceName.empty()) {
        // A still picture or a camera stays; a video is replaced.
        if (source_type != kVideo) return 0;
        // Also ends and commits a recording in progress and disables the mouse, which must be
        // enabled again for the new clip.
        free_source();
        // free_source leaves the type alone, and a type still set here would end the call at the
        // early return below, before the new file is opened.
        source_type = kNoSource;
        // The new clip starts afresh: a frame number left from the old one
        // would make its first frame look like no advance.
        frame_number = 0;
        frame_msec = 0.0;
        seek_relative = 0;
        seek_absolute = 0;
    }
    sourceName = source_name ? source_name : "0";
    gray = gray_flag;
    if (source_type != kNoSource) return 1;  // camera opened from an empty name

    std::string wanted = sourceName;
    if (!source_name || !*source_name) {
        source_type = kCamera;
        capture.open(0);
        if (!capture.isOpened()) {
            note("cannot open the camera%s%s\n", "", "");
            // Each failure clears both the type and the name. A name left behind with no type
            // would make the check at the top refuse every later call.
            source_type = kNoSource;
            sourceName.clear();
            return 0;
        }
    } else {
        std::filesystem::path path = platform::resolve_path(source_name);
        sourceName = path.string();
        std::error_code folder_error;
        // Tested separately because on some systems a folder can be opened as a stream, so the
        // open test alone would let it through.
        const bool folder = std::filesystem::is_directory(path, folder_error);
        bool exists = !folder && std::ifstream(path, std::ios::binary).is_open();
        if (!exists) {
            note("cannot open \"%s\": %s\n", sourceName, folder ? "it is a folder, not a file" : "no such file");
            source_type = kNoSource;
            sourceName.clear();
            return 0;
        }
        // Searches the resolved path and minds the case: "/w/clip.avi" matches at 7 and is a
        // video, while "/w/clip.AVI" is read as a still picture.
        size_t at = sourceName.find(".avi");
        source_type = (at != std::string::npos && at > 0) ? kVideo : kStill;
        if (source_type == kVideo) {
            capture.open(sourceName);
            if (!capture.isOpened()) {
                note("cannot open \"%s\": %s\n", sourceName, "the video reader cannot read it");
                source_type = kNoSource;
                sourceName.clear();
                return 0;
            }
            double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
            // An unknown count becomes 0, which tells clamp_position to apply no upper limit.
            m_frame_count = count > 0 ? static_cast<int>(count) : 0;
        } else {
            frame = cv::imread(sourceName, gray ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
            if (frame.empty()) {
                note("cannot open \"%s\": %s\n", sourceName, "the picture cannot be loaded");
                source_type = kNoSource;
                sourceName.clear();
                return 0;
            }
        }
    }
    // A video is read here only if play is on or a seek is pending; otherwise frame stays empty
    // and set_image refuses it.
    if (source_type == kVideo || source_type == kCamera) read_next();
    set_image(frame);
    return 1;
}

void CVWinEx::free_source() {
    mouse_enabled = 0;
    capture.release();
    // Must come before the recording fields are reset. Clearing m_record_failed afterwards lets
    // write_frame try again. The display is kept, so the last picture can still be shown.
    finish_recording();
    m_record_size = cv::Size();
    m_resize_noted = false;
    m_record_failed = false;
    upright.release();
    frame.release();
    source.release();
    m_frame_count = 0;
}

int CVWinEx::clamp_position(int position) const {
    // With 200 frames, 250 becomes 199 and -5 becomes 0; with an unknown count 250 stays.
    if (m_frame_count > 0) position = std::min(position, m_frame_count - 1);
    return std::max(position, 0);
}

int CVWinEx::read_next() {
    if (!capture.isOpened()) return 0;
    if (source_type == kVideo && play == 0) {
        int position;
        // An absolute seek goes first and leaves any relative steps pending for the next call.
        // While playing, both wait until the next pause.
        if (seek_absolute != 0) {
            position = seek_absolute - 1;
            seek_absolute = 0;
        } else if (seek_relative != 0) {
            // frame_number counts from 1 and the reader's position from 0. At frame 10, a step of
            // +1 gives position 10, the 11th frame, and -1 gives position 8, the 9th.
            position = frame_number + seek_relative - 1;
            seek_relative = 0;
        } else {
            return 0;
        }
        capture.set(cv::CAP_PROP_POS_FRAMES, clamp_position(position));
    }
    // Read into the frame's own pixels, so views of it stay current; a failed
    // read leaves the last frame in place.
    cv::Mat next = frame;
    if (!capture.read(next) || next.empty()) return 0;
    if (next.data != frame.data) frame = next;
    int p = static_cast<int>(capture.get(cv::CAP_PROP_POS_FRAMES));
    // Stepping forward from the last frame is clamped back to it and ends here, so it is not
    // reported as new. Cameras are exempt, as their position need not advance.
    if (source_type == kVideo && p == frame_number) return 0;  // the reader did not advance
    frame_number = p;
    frame_msec = capture.get(cv::CAP_PROP_POS_MSEC);
    upright = frame;
    return 1;
}

cv::Mat* CVWinEx::get_frame(int* is_new) {
    int fresh = 0;
    switch (source_type) {
        case kStill:
            if (still_unread) {
                still_unread = 0;
                // Later calls return the same picture with fresh at 0.
                upright = frame;
                fresh = 1;
            }
            break;
        case kVideo:
        case kCamera: fresh = read_next(); break;
        default: break;
    }
    if (is_new) *is_new = fresh;
    return upright.empty() ? nullptr : &upright;
}

int CVWinEx::write_frame(const cv::Mat& image, double fps) {
    const cv::Mat& picture = image.empty() ? display : image;
    if (picture.empty()) return 0;
    cv::Mat bgr = to_bgr8(picture);
    std::string path = platform::resolve_path(kRecordingName).string();
    if (bgr.empty()) {
        note("\"%s\": cannot record an image of %s channels\n", path, std::to_string(picture.channels()));
        return 0;
    }
    if (!writer.isOpened()) {
        // A recording that could not be made is not tried again until the
        // source is freed.
        if (m_record_failed) return 0;
        // Set before the attempt and cleared only after the writer has opened, so each early
        // return below leaves it set.
        m_record_failed = true;
        std::error_code ec;
        // symlink_status looks at the name itself, so a link that points to a folder is not taken
        // for one.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) {
            // Known now rather than when the recording ends.
            platform::report_write_failure(path, "it is a folder");
            return 0;
        }
        m_record_file = std::make_unique<platform::output_file>(path);
        if (!m_record_file->open()) {  // reported
            m_record_file.reset();
            return 0;
        }
        bool opened = false;
        std::string reason = "the video writer cannot create it";
        try {
            // FFmpeg's Motion-JPEG, as the media maker writes the clips: its
            // frames decode cleanly everywhere.
            opened = writer.open(m_record_file->temp_path().string(), cv::CAP_FFMPEG,
                                 cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, bgr.size(), true);
        } catch (const cv::Exception& e) {
            reason = e.what();
            opened = false;
        }
        if (!opened) {
            m_record_file.reset();  // removes the new file
            platform::report_write_failure(path, reason);
            return 0;
        }
        m_record_failed = false;
        m_frames_recorded = 0;
        m_record_size = bgr.size();
        m_resize_noted = false;
    }
    if (bgr.size() != m_record_size) {
        if (!m_resize_noted) {
            char sizes[96];
            std::snprintf(sizes, sizeof sizes, "%dx%d images are resized to %dx%d", bgr.cols, bgr.rows,
                          m_record_size.width, m_record_size.height);
            note("\"%s\": %s\n", path, sizes);
            m_resize_noted = true;
        }
        cv::Mat resized;
        // Stretches to the first size without keeping proportions, because the writer takes only
        // frames of the size it was opened with.
        cv::resize(bgr, resized, m_record_size);
        bgr = resized;
    }
    writer.write(bgr);
    ++m_frames_recorded;
    return 1;
}

void CVWinEx::finish_recording() {
    // The writer must close the file first, so that it is complete on disk when commit_avi checks
    // it against the frame count.
    writer.release();
    if (m_record_file) {
        m_record_file->commit_avi(m_frames_recorded);  // failures are reported
        m_record_file.reset();
    }
    m_frames_recorded = 0;
}

void CVWinEx::set_seek_position(int n) {
    // Zero means no seek is pending in read_next, so it cannot name a frame.
    if (n > 0) seek_absolute = n;
}

std::string CVWinEx::get_time_text() const {
    int s = static_cast<int>(frame_msec / 1000.0);
    char text[48];
    // 3725900 ms is 3725 s and gives "1:2:5", without padding. Hours wrap after 59, since 216000 s
    // is 60 hours.
    std::snprintf(text, sizeof text, "%d:%d:%d", (s % 216000) / 3600, (s % 3600) / 60, s % 60);
    return text;
}
