#pragma once
// One named window and the images it shows. The window keeps a reference to
// a source image, converts it into an 8-bit display image of the same size,
// shows that under its name, routes its mouse events to on_mouse, waits for
// keys and writes printf-style text onto images in character cells.
//
// Everything goes through the window's ui::Display (the process-wide one
// when the window is constructed; see ui/display.h), so tests and headless
// runs can replace the window system. Main thread only.
#include <cstdarg>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include "ui/CVWinFont.h"
#include "ui/display.h"

class CVWin {
public:
    CVWin();
    virtual ~CVWin();
    CVWin(const CVWin&) = delete;
    CVWin& operator=(const CVWin&) = delete;

    // Accepts an 8-bit or 32-bit float source of 1, 3 or 4 channels (1) and
    // makes a display image for it; anything else is refused (0) and changes
    // nothing. The source's pixels are shared, not copied (unless
    // clone_source is set).
    virtual int set_image(const cv::Mat& src);
    // Routes the window's mouse events to on_mouse; takes effect only for a
    // window that exists already.
    virtual void enable_mouse_callback();
    // Routes the mouse events to the caller's function (user data null).
    virtual void set_mouse_callback(cv::MouseCallback callback);
    // Converts the source into the display image.
    virtual void update_display_image();
    // Converts and shows the display image; forgets the last shown image.
    virtual void show();
    // Base: 1 when the mouse is enabled and a source exists, else 0.
    virtual int on_mouse(int event, int x, int y, int flags);
    // Creates the window under the title (auto-sized) and moves it to (x, y)
    // when either is non-zero. Null or empty title: nothing. Always 0.
    virtual int create(const char* title, int x, int y);
    // The key pressed within delay ms (-1 for none). 0 or less: no time
    // limit, but the wait ends (-1) when this window is closed.
    virtual int wait_key(int delay);

    // Shows the image (not copied, not owned) and remembers it as the last
    // shown image; an empty image does nothing.
    void show_image(const cv::Mat& image);
    // printf-style text drawn on the image in character cells: column < 0
    // ends the text at the right edge, row < 0 counts from the bottom (row -1
    // has its baseline on the bottom edge). Returns the text length (at most
    // 255; longer text is cut), 0 for an empty image or a null format.
    int print_text(const cv::Mat& image, int column, int row, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // The same on the window's own display image.
    int print_text_on_display(int column, int row, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // Text font; the shadow font is the same with thickness + 2, and the
    // character cell is the size of "F".
    void set_font(int face, double hscale, double vscale, double shear, int thickness, int line_type);
    // Loads the picture in colour and shows it once.
    void load_and_show(const char* path);

    // False once the window was destroyed or closed by the user.
    bool window_exists() const;
    // The window system of this window (for tests and headless runs); set it
    // before create.
    void set_display(std::shared_ptr<ui::Display> screen);
    ui::Display& screen() const { return *m_screen; }

    std::string name = "图像窗口";
    cv::Mat source;   // last accepted source (shares the caller's pixels)
    cv::Mat clone;    // private copy of the source when clone_source is set
    cv::Mat display;  // 8-bit image shown by show()
    int mouse_enabled = 0;
    int clone_source = 0;
    // How show() turns the source into the 8-bit display image.
    enum DisplayMode {
        kConvertScale = 1,  // float values saturate to 0..255
        kConvertImage = 2,  // grey levels become three equal colour channels
    };
    int display_mode = kConvertScale;  // a DisplayMode
    cv::Mat last_shown;                // image last given to show_image; cleared by show
    CVWinFont font;
    CVWinFont shadow_font;
    cv::Size char_size;
    cv::Scalar text_color = cv::Scalar(0, 255, 255, 0);
    cv::Scalar shadow_color = cv::Scalar(80, 80, 80, 0);
    int shadow = 0;

protected:
    int vprint_text(const cv::Mat& image, int column, int row, const char* format, va_list args);

    std::shared_ptr<ui::Display> m_screen;
};
