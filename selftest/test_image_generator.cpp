// Self-tests of the synthetic scene generator (in a window) and of the video
// writer.
#include <cmath>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "scenes/CvImageGenerator.h"
#include "selftest/selftest.h"
#include "ui/display.h"

namespace {

// 2 pixels per frame towards c along one axis; 0 on the centre line itself.
double towards(double centre, double position) {
    const double d = centre - position;
    // Without this test the division below would be 0 / 0 and put a NaN into the velocity.
    if (d == 0.0) return 0.0;
    // d / |d| is the sign of d: centre 320 and position 620 give -300 / 300 x 2 = -2.
    return 2.0 * d / std::fabs(d);
}

}  // namespace

void test_image_generator() {
    static const char* kWindow = "test_image_generator";
    std::shared_ptr<ui::Display> screen = ui::current_display();
    CvImageGenerator generator;
    // The window exists from here on, so the early return below has to destroy it as well.
    screen->create_window(kWindow);

    const std::filesystem::path background = platform::resolve_path(".\\MOT_BACK.JPG");
    // This only prints a note; init_background is still called and decides whether the scene can
    // run.
    if (!std::filesystem::exists(background))
        platform::console_printf("%s not found: the scene runs on a black background\n", background.string().c_str());
    if (!generator.init_background(640, 480, ".\\MOT_BACK.JPG")) {
        platform::console_printf("test_image_generator: the 640 x 480 background could not be set up\n");
        screen->destroy_window(kWindow);
        return;
    }

    const std::filesystem::path sprite_path = platform::resolve_path(".\\MOT_TARGET2.BMP");
    cv::Mat sprite = cv::imread(sprite_path.string(), cv::IMREAD_COLOR);
    if (sprite.empty())
        platform::console_printf("%s not found: the targets are drawn without a sprite\n",
                                 sprite_path.string().c_str());

    for (int i = 0; i < 10; ++i) {
        CvImageGenerator_MotionObject* o = generator.get_object(generator.add_object(20, 20, 3));
        if (!o) continue;
        // The targets start on a diagonal, from (20, 20) to (218, 218), inside the scene rectangle
        // set below.
        o->state.x = o->state.y = 20 + 22 * i;
        o->width = o->height = 20.0f;
        o->record_trajectory = 1;
        o->trajectory_length = 20;
        // The pointer refers to the local picture, which outlives the loop that draws the scene.
        o->set_sprite(sprite.empty() ? nullptr : &sprite);
        // The rectangle leaves a margin of 20 pixels on each side of the 640 x 480 picture.
        o->scene_rect.x_min = 20;
        o->scene_rect.y_min = 20;
        o->scene_rect.x_max = 620;
        o->scene_rect.y_max = 460;
        o->step = 0.4f;
    }
    if (CvImageGenerator_MotionObject* b = generator.find_object(generator.add_background_object(100, 100, 3))) {
        b->state.x = 200.0;
        b->state.y = 80.0;
        b->kind = 5;
    }

    int key = screen->wait_key(50);
    // Key 27 is Esc. The window test also ends the loop when the user closes the window, where no
    // key would arrive.
    while (key != 27 && screen->window_exists(kWindow)) {
        generator.render_background();
        generator.next_frame();
        CvImageGenerator_MotionEvent e;
        // The queue is emptied in every frame; events other than reaching the border are taken out
        // and dropped.
        while (generator.pop_event(e)) {
            if (e.code != event_reach_border) continue;
            CvImageGenerator_MotionObject* o = generator.get_object(e.object_id);
            // The event carries only an id, so the object is looked up again and skipped when the
            // lookup gives null.
            if (!o) continue;
            // The position is read before clamp_to_scene can change it, so the new direction
            // follows from where the object really was. At (625, 100) the velocity becomes (-2,
            // 2), back towards the centre (320, 240).
            const double x = o->state.x, y = o->state.y;
            o->clamp_to_scene();
            o->state.vx = towards(320.0, x);
            o->state.vy = towards(240.0, y);
        }
        for (const auto& o : generator.targets) {
            // The test for an empty trajectory must come before front(), which is undefined on an
            // empty container.
            if (!o->record_trajectory || o->trajectory_length == 0 || o->trajectory.empty()) continue;
            // The line starts at the first point, so the first segment has no length and each
            // later one joins two neighbouring points.
            cv::Point before(int(o->trajectory.front().x), int(o->trajectory.front().y));
            for (const CvImageGenerator_MotionState& s : o->trajectory) {
                const cv::Point p(int(s.x), int(s.y));
                cv::line(generator.frame, p, before, o->colour, 2, 8);
                before = p;
            }
        }
        screen->show(kWindow, generator.frame);
        // The wait sets the pace, at most about 20 frames per second, and fetches the key for the
        // loop test.
        key = screen->wait_key(50);
    }
    screen->destroy_window(kWindow);
}

void test_video_writer() {
    const std::filesystem::path picture_path = platform::resolve_path("c:\\temp\\01.jpg");
    const cv::Mat picture = cv::imread(picture_path.string(), cv::IMREAD_COLOR);
    // The routine goes on without a picture: it still counts to 60 but never opens the output.
    if (picture.empty())
        platform::console_printf("cannot load %s: nothing is written to sec1.avi\n", picture_path.string().c_str());
    cv::VideoWriter writer;
    // The clip is made under a new name beside sec1.avi and renamed over it
    // once it is checked to be whole.
    platform::output_file video(platform::resolve_path("sec1.avi"));
    long frames = 0;
    for (int i = 1; i <= 60; ++i) {
        platform::console_printf("%d\n", i);
        // The file is opened on the first pass only; a failed open is not tried again.
        if (i == 1 && !picture.empty() && video.open()) {
            bool opened = false;
            std::string reason = "the video writer cannot create it";
            try {
                // The frame size is taken from the picture, so the frames written later match what
                // the writer was opened for.
                opened = writer.open(video.temp_path().string(), cv::CAP_FFMPEG,
                                     cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, picture.size(), true);
            } catch (const cv::Exception& e) {
                reason = e.what();
            }
            // A refused open and an exception both end here. The temporary file is given up and
            // the writer stays closed, so the writes and the commit below are skipped.
            if (!opened) {
                video.abandon();
                platform::report_write_failure(video.target(), reason);
            }
        }
        if (writer.isOpened() && !picture.empty()) {
            writer.write(picture);
            ++frames;
        }
    }
    if (writer.isOpened()) {
        // The writer has to finish and close the file before commit_avi checks and renames it. The
        // frame count lets the check compare the clip with what was written, 60 when all went
        // well.
        writer.release();
        video.commit_avi(frames);  // a failure is reported
    }
    platform::console_flush();
}
