/*
 * Turns a caller's image into an 8-bit picture, puts it in a named window and draws text on
 * images. set_image takes the source and sizes a display buffer to match; show converts the source
 * again on each call, so pixels changed in it appear without another set_image. show_image skips
 * that conversion and shows an image as given. The window is addressed by its name alone, so
 * create sets the name that later calls use.
 */
#include "ui/CVWin.h"

#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/paths.h"

CVWin::CVWin() : m_screen(ui::current_display()) { set_font(cv::FONT_HERSHEY_PLAIN, 1.0, 1.0, 0.0, 1, 8); }

CVWin::~CVWin() {
    // The handler refers to this object: remove it before the window goes.
    m_screen->set_mouse_handler(name, {});
    m_screen->destroy_window(name);
}

int CVWin::set_image(const cv::Mat& src) {
    if (src.empty()) return 0;
    int channels = src.channels();
    if (channels != 1 && channels != 3 && channels != 4) return 0;
    int depth = src.depth();
    if (depth != CV_8U && depth != CV_32F) return 0;
    int display_channels = channels;
    if (depth == CV_8U && channels == 1) {
        // The mode outlasts this image, since set_image does not set it back. A colour or float
        // source set later then takes the equal-channel copy in update_display_image.
        display_mode = kConvertImage;
        display_channels = 3;
    }
    source = src;
    clone.release();
    display.release();
    if (clone_source) clone = src.clone();
    display.create(src.rows, src.cols, CV_MAKETYPE(CV_8U, display_channels));
    update_display_image();
    return 1;
}

void CVWin::enable_mouse_callback() {
    // on_mouse is virtual, so a derived class's override receives the events.
    m_screen->set_mouse_handler(name, [this](int event, int x, int y, int flags) { on_mouse(event, x, y, flags); });
    mouse_enabled = 1;
}

void CVWin::set_mouse_callback(cv::MouseCallback callback) {
    if (!callback) return;
    m_screen->set_mouse_handler(
        name, [callback](int event, int x, int y, int flags) { callback(event, x, y, flags, nullptr); });
    mouse_enabled = 1;
}

void CVWin::update_display_image() {
    if (source.empty()) return;
    // Refreshes the clone from the source, so anything drawn on the clone lasts only until the
    // next update.
    if (clone_source && !clone.empty()) source.copyTo(clone);
    if (display.empty()) return;
    if (display_mode == kConvertScale) {
        // Convert-scale: float values saturate to 0..255.
        source.convertTo(display, CV_8U);
    } else if (display_mode == kConvertImage) {
        // Convert-image: grey levels become three equal colour channels.
        cv::Mat eight;
        if (source.depth() == CV_8U)
            eight = source;
        else
            source.convertTo(eight, CV_8U);
        int want = display.channels();
        if (eight.channels() == want)
            eight.copyTo(display);
        else if (eight.channels() == 1 && want == 3)
            cv::cvtColor(eight, display, cv::COLOR_GRAY2BGR);
        else if (eight.channels() == 1 && want == 4)
            cv::cvtColor(eight, display, cv::COLOR_GRAY2BGRA);
        else if (eight.channels() == 4 && want == 3)
            cv::cvtColor(eight, display, cv::COLOR_BGRA2BGR);
        else if (eight.channels() == 3 && want == 4)
            cv::cvtColor(eight, display, cv::COLOR_BGR2BGRA);
    }
}

void CVWin::show() {
    if (display.empty()) return;
    // Overwrites the display while a source is set, so text from print_text_on_display is lost
    // here; pass display to show_image to show it.
    update_display_image();
    m_screen->show(name, display);
    last_shown.release();
}

int CVWin::on_mouse(int, int, int, int) { return (mouse_enabled && !source.empty()) ? 1 : 0; }

int CVWin::create(const char* title, int x, int y) {
    if (!title || !*title) return 0;
    name = title;
    m_screen->create_window(name);
    if (x != 0 || y != 0) m_screen->move_window(name, x, y);
    return 0;
}

int CVWin::wait_key(int delay) { return m_screen->wait_key_for(name, delay); }

void CVWin::show_image(const cv::Mat& image) {
    if (image.empty()) return;
    m_screen->show(name, image);
    // Shares the pixels, so later drawing on the image also appears in whatever reads last_shown.
    last_shown = image;
}

int CVWin::vprint_text(const cv::Mat& image, int column, int row, const char* format, va_list args) {
    if (image.empty() || !format) return 0;
    char buffer[256];
    // vsnprintf returns the length the whole text needs, not what fitted: for 300 characters n is
    // 300 and 255 are kept.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return 0;
    std::string text(buffer, static_cast<size_t>(n < 255 ? n : 255));
    int x = column >= 0 ? column * char_size.width : image.cols - font.text_size(text).width;
    // y is the text's baseline. With a 10-pixel-high cell, row 0 gives 14; in a 480-pixel-high
    // image row -1 gives 0 + 480 = 480 and row -2 gives -14 + 480 = 466.
    int y = (row + 1) * (char_size.height + 4);
    if (row < 0) y += image.rows;
    if (shadow) shadow_font.put(image, text, cv::Point(x, y), shadow_color);
    font.put(image, text, cv::Point(x, y), text_color);
    return static_cast<int>(text.size());
}

int CVWin::print_text(const cv::Mat& image, int column, int row, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vprint_text(image, column, row, format, args);
    va_end(args);
    return n;
}

int CVWin::print_text_on_display(int column, int row, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vprint_text(display, column, row, format, args);
    va_end(args);
    return n;
}

void CVWin::set_font(int face, double hscale, double vscale, double shear, int thickness, int line_type) {
    font = CVWinFont::make(face, hscale, vscale, shear, thickness, line_type);
    shadow_font = CVWinFont::make(face, hscale, vscale, shear, thickness + 2, line_type);
    char_size = font.text_size("F");
}

void CVWin::load_and_show(const char* path) {
    if (!path) return;
    cv::Mat picture = cv::imread(platform::resolve_path(path).string(), cv::IMREAD_COLOR);
    show_image(picture);
    // Runs after a failed load too, where show_image has ignored the empty picture, so an earlier
    // last_shown is dropped either way.
    last_shown.release();
}

bool CVWin::window_exists() const { return m_screen->window_exists(name); }

void CVWin::set_display(std::shared_ptr<ui::Display> screen) {
    // A null argument keeps the present display, because the other methods use m_screen without
    // checking it.
    if (screen) m_screen = std::move(screen);
}
