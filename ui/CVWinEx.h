#pragma once
// A display window joined to a frame source: a still picture, a video file or
// a camera, opened by name. It delivers frames one at a time, pauses, steps
// and seeks a video from keys typed into the window, saves the window's
// picture as a screenshot ("~抓图.bmp"), records images into "result.avi"
// (FFmpeg's Motion-JPEG) and keeps the last mouse position.
//
// Keys handled by wait_key (and still returned to the caller):
//   Space            video: toggle play
//   ',' '<' '.' '>'  video, paused: one frame back / forward
//   '[' ']'          video, paused: 50 frames back / forward
//   '{' '}'          video, paused: 500 frames back / forward
//   '`'              any window: screenshot of the last shown image
// Pending steps add up and are applied by the next get_frame, clamped to the
// clip's frames.
#include <memory>
#include <string>

#include <opencv2/videoio.hpp>

#include "ui/CVWin.h"
#include "ui/CVWinThread.h"

namespace platform {
class output_file;
}

class CVWinEx : public CVWin, public CVWinThread {
public:
    enum SourceType { kNoSource = 0, kStill = 1, kVideo = 2, kCamera = 3 };

    CVWinEx();
    // Ends a running worker thread, frees the source (closing any recording),
    // then destroys the window.
    ~CVWinEx() override;

    // Stores the position (x, y) and shows the display again: 1; 0 while the
    // mouse is disabled or no source image is set.
    int on_mouse(int event, int x, int y, int flags) override;
    // Creates the window under the title, or under the source's name when the
    // title is null or empty; moves it when x or y is non-zero. Always 0.
    int create(const char* title, int x, int y) override;
    // The window system's key wait, then the window's own keys (see above).
    int wait_key(int delay) override;

    // Thread body: plays the source in its own window (titled thread_name)
    // until a quit message; Esc posts quit, 'n' toggles the inversion. The
    // window's display must be usable from the worker thread (a FakeDisplay).
    int run() override;
    int on_begin() override;
    int on_end() override;  // frees the source

    // Opens a frame source. Null or empty name: camera 0. Otherwise the name
    // is resolved against the working folder; a name holding ".avi" (after
    // its first character) opens as a video, any other as a still picture
    // (grey-level when gray is non-zero). 1 opened; 0 when the file does not
    // exist or cannot be read (a console message names it) or when a still
    // picture or camera is open already. A failed open leaves the window free
    // for the next attempt; an open video is replaced.
    int alloc_source(const char* name, int gray);
    // Releases the capture, the recording (see write_frame) and the frames.
    void free_source();
    // The current or next frame (null when the source never delivered one);
    // *is_new := 1 when a new frame came. Video: playing reads the next frame,
    // paused reads only when a seek is pending; at the end the last frame
    // comes back with *is_new 0.
    cv::Mat* get_frame(int* is_new = nullptr);
    // Appends the image (empty: the display image) to "result.avi", opening
    // the recording (FFmpeg, Motion-JPEG) on first use with the image's size
    // and the frame rate. The recording is made under a new name beside
    // "result.avi" and renamed over it by free_source once it is checked to
    // be whole, so a link planted at the name is never followed and an
    // unfinished recording never replaces the last one. A recording that
    // cannot be made or finished is reported (platform::report_write_failure);
    // after a failed start later calls return 0 at once, until free_source.
    // Later images of another size are resized to the first size (a console
    // note says so once); grey and 4-channel images are converted to colour.
    // 1 written, 0 without an image or when the recording cannot be made.
    int write_frame(const cv::Mat& image, double fps);
    // Jumps to the 1-based frame n at the next get_frame while paused (n > 0).
    void set_seek_position(int n);
    // "h:m:s" of the current frame's time.
    std::string get_time_text() const;
    // Frames of the open video, 0 when unknown or no video is open.
    int frame_count() const { return m_frame_count; }

    int mouse_x = 0;
    int mouse_y = 0;
    std::string sourceName;  // the source's name, resolved
    int source_type = kNoSource;
    cv::VideoCapture capture;
    cv::Mat frame;    // last frame read (the still picture for type 1)
    cv::Mat upright;  // the frame delivered by get_frame
    int still_unread = 1;
    int frame_number = 0;  // 1-based number of the current frame
    double frame_msec = 0.0;
    int seek_relative = 0;
    int seek_absolute = 0;
    int play = 0;
    cv::VideoWriter writer;
    int gray = 0;

private:
    int read_next();
    int clamp_position(int position) const;
    void save_screenshot();
    void finish_recording();

    int m_frame_count = 0;
    cv::Size m_record_size;
    bool m_resize_noted = false;
    bool m_record_failed = false;
    std::unique_ptr<platform::output_file> m_record_file;  // the recording's own new file
    long m_frames_recorded = 0;
};
