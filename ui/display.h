#pragma once
// The window system behind every display window: creating, moving and
// destroying named windows, showing images, waiting for keys, delivering mouse
// events and telling whether a window still exists.
//
// HighGuiDisplay is the real one (OpenCV's highgui, Qt backend); FakeDisplay
// serves unit tests and any caller that wants to run the windows headless:
// keys are scripted, shown images are recorded and mouse events are injected.
//
// Every window object takes the process-wide display when it is constructed
// (current_display()); install_display() or a DisplayOverride replaces it, and
// CVWin::set_display() replaces it for one window.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace ui {

class Display {
public:
    // (event, x, y, flags) with x, y in image coordinates.
    using MouseHandler = std::function<void(int event, int x, int y, int flags)>;

    virtual ~Display() = default;
    // Creates the window (auto-sized to its image, no toolbar); an existing
    // window of that name is kept.
    virtual void create_window(const std::string& name) = 0;
    virtual void move_window(const std::string& name, int x, int y) = 0;
    // Nothing happens for a window that does not exist.
    virtual void destroy_window(const std::string& name) = 0;
    virtual void show(const std::string& name, const cv::Mat& image) = 0;
    // The code of the key pressed (low 8 bits), -1 when none came within the
    // delay; a delay of 0 or less waits until a key comes or no window of
    // this display is shown any more (then -1).
    virtual int wait_key(int delay_ms) = 0;
    // The same for one window: a delay of 0 or less waits until a key comes
    // or that window is closed (then -1). The base waits as wait_key does.
    virtual int wait_key_for(const std::string& /*name*/, int delay_ms) { return wait_key(delay_ms); }
    // False once the window was destroyed or closed by the user (a closed
    // window may live on hidden in the toolkit: only a shown one counts).
    virtual bool window_exists(const std::string& name) = 0;
    // An empty handler removes the window's handler. With the Qt backend
    // only windows with Latin-1 names can get mouse events (a console note
    // says so when the handler cannot be set).
    virtual void set_mouse_handler(const std::string& name, MouseHandler handler) = 0;
};

// OpenCV highgui windows, created with WINDOW_AUTOSIZE | WINDOW_GUI_NORMAL so
// that mouse coordinates are image coordinates. Qt sets the process locale
// when the first window is made; LC_NUMERIC goes back to "C" after every
// window creation so that data files keep decimal points.
// The Qt application is made (by platform::keep_gui_application) before the
// first window, so that closing or destroying the last window does not quit
// it: message boxes shown afterwards still wait for the user.
// With the Qt backend a window closed by the user stays known to highgui,
// hidden; window_exists asks whether it is still shown. A window whose X
// window another client destroyed is closed by the Qt application the same
// way (platform::keep_gui_application), so it reads as closed too.
// Only windows made through this object are destroyed or queried, so no
// highgui call reaches Qt before a window exists. Main thread only.
class HighGuiDisplay : public Display {
public:
    ~HighGuiDisplay() override;
    void create_window(const std::string& name) override;
    void move_window(const std::string& name, int x, int y) override;
    void destroy_window(const std::string& name) override;
    void show(const std::string& name, const cv::Mat& image) override;
    int wait_key(int delay_ms) override;
    int wait_key_for(const std::string& name, int delay_ms) override;
    bool window_exists(const std::string& name) override;
    void set_mouse_handler(const std::string& name, MouseHandler handler) override;

private:
    bool any_window_shown();
    void note_window(const std::string& name);

    std::set<std::string> created_;
    // Windows made by create_window that have not shown a picture yet.
    std::set<std::string> unpictured_;
    // Handlers live in nodes that do not move, so highgui can keep a pointer.
    std::map<std::string, std::unique_ptr<MouseHandler>> handlers_;
};

// Headless display for tests. All members are guarded by one lock, so a
// window body running on a worker thread may use it too.
class FakeDisplay : public Display {
public:
    struct Shown {
        std::string window;
        cv::Mat image;  // a copy taken when it was shown
    };

    void create_window(const std::string& name) override;
    void move_window(const std::string& name, int x, int y) override;
    void destroy_window(const std::string& name) override;
    void show(const std::string& name, const cv::Mat& image) override;
    // Calls the wait hook (when set), then returns the next scripted key, or
    // -1 when the script is used up.
    int wait_key(int delay_ms) override;
    // As wait_key, but -1 without taking a key when the window is not there
    // (closed before or by the wait hook) and the delay has no limit.
    int wait_key_for(const std::string& name, int delay_ms) override;
    bool window_exists(const std::string& name) override;
    void set_mouse_handler(const std::string& name, MouseHandler handler) override;

    // Script.
    void push_key(int key);
    void push_keys(std::initializer_list<int> keys);
    // Called at every wait_key with its delay, before the key is taken: a test
    // can inject mouse events or close the window at a given pass.
    void set_wait_hook(std::function<void(int delay_ms)> hook);
    // Delivers a mouse event to the window's handler as the window system
    // would; false when the window has no handler.
    bool inject_mouse(const std::string& name, int event, int x, int y, int flags = 0);
    // The user closes the window: it no longer exists and gets no events.
    void close_window(const std::string& name);

    // Record.
    std::vector<Shown> shown() const;
    cv::Mat last_image(const std::string& name) const;  // empty when none
    std::vector<int> wait_delays() const;
    std::set<std::string> windows() const;
    std::vector<std::string> created() const;           // every creation, in order
    std::vector<std::string> destroyed() const;         // every destruction, in order
    cv::Point position(const std::string& name) const;  // (0, 0) unless moved

private:
    // wait_key and wait_key_for: records the delay, runs the hook, then takes
    // the next key; with `name`, -1 for an endless wait on a closed window.
    int take_key(int delay_ms, const std::string* name);
    mutable std::recursive_mutex lock_;
    std::deque<int> keys_;
    std::function<void(int)> wait_hook_;
    std::vector<Shown> shown_;
    std::vector<int> wait_delays_;
    std::set<std::string> windows_;
    std::vector<std::string> created_;
    std::vector<std::string> destroyed_;
    std::map<std::string, cv::Point> positions_;
    std::map<std::string, MouseHandler> handlers_;
};

// The display that new windows take. A HighGuiDisplay unless one was installed.
std::shared_ptr<Display> current_display();
void install_display(std::shared_ptr<Display> display);
void reset_display();

// Installs a display for its lifetime and puts the previous one back.
class DisplayOverride {
public:
    explicit DisplayOverride(std::shared_ptr<Display> display);
    ~DisplayOverride();
    DisplayOverride(const DisplayOverride&) = delete;
    DisplayOverride& operator=(const DisplayOverride&) = delete;

private:
    std::shared_ptr<Display> previous_;
};

}  // namespace ui
