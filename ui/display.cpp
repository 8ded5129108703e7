#include "ui/display.h"

#include <clocale>

#include <opencv2/highgui.hpp>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dialogs.h"

namespace ui {

namespace {

void report(const char* what, const std::string& name, const cv::Exception& e) {
    platform::console_printf("window \"%s\": %s failed: %s\n", name.c_str(), what, e.what());
}

// A wait without limit polls in slices of this length, so that a window
// closed by the user ends it.
constexpr int kWaitSliceMs = 20;

void mouse_trampoline(int event, int x, int y, int flags, void* user) {
    auto* handler = static_cast<Display::MouseHandler*>(user);
    if (handler && *handler) (*handler)(event, x, y, flags);
}

}  // namespace

// ---------------------------------------------------------------- highgui

// Nothing to undo: the objects that made windows remove their handlers when
// they go, and at the end of the program no more events are delivered.
HighGuiDisplay::~HighGuiDisplay() = default;

void HighGuiDisplay::note_window(const std::string& name) {
    // Made before highgui's first window: when highgui makes the application
    // itself, it quits it as its last window goes, and every later modal
    // dialog returns at once, unseen.
    if (created_.empty()) platform::keep_gui_application();
    created_.insert(name);
}

void HighGuiDisplay::create_window(const std::string& name) {
    const bool fresh = created_.count(name) == 0;
    note_window(name);
    cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    if (fresh) unpictured_.insert(name);
    // Qt takes the user's locale when it starts; numbers in data files must
    // keep their decimal points.
    std::setlocale(LC_NUMERIC, "C");
}

void HighGuiDisplay::move_window(const std::string& name, int x, int y) {
    if (!window_exists(name)) return;
    try {
        cv::moveWindow(name, x, y);
    } catch (const cv::Exception& e) {
        report("move", name, e);
    }
}

void HighGuiDisplay::destroy_window(const std::string& name) {
    if (window_exists(name)) {
        try {
            cv::setMouseCallback(name, nullptr, nullptr);
        } catch (const cv::Exception&) {
            // Names outside Latin-1 cannot be looked up for mouse callbacks.
        }
        try {
            cv::destroyWindow(name);
        } catch (const cv::Exception& e) {
            report("destroy", name, e);
        }
    }
    created_.erase(name);
    unpictured_.erase(name);
    handlers_.erase(name);
}

void HighGuiDisplay::show(const std::string& name, const cv::Mat& image) {
    if (image.empty()) return;
    const bool fresh = created_.count(name) == 0;
    if (fresh) note_window(name);
    // The toolkit maps a new window at once, empty, and runs its events
    // while making it: a close request can be taken there already. The first
    // picture would map that window again and the close would be lost, so a
    // window closed before its first picture stays closed.
    if (unpictured_.erase(name) && !window_exists(name)) return;
    cv::imshow(name, image);
    if (fresh) std::setlocale(LC_NUMERIC, "C");
}

bool HighGuiDisplay::any_window_shown() {
    for (const auto& name : created_)
        if (window_exists(name)) return true;
    return false;
}

int HighGuiDisplay::wait_key(int delay_ms) {
    if (delay_ms > 0) {
        if (!any_window_shown()) {
            // No window: the toolkit would return at once; keep the caller's pace.
            platform::sleep_ms(delay_ms);
            return -1;
        }
        return cv::waitKey(delay_ms);
    }
    // The toolkit's own endless wait goes on after the user closed the
    // windows; wait in slices instead and end with the last shown window.
    while (any_window_shown()) {
        const int key = cv::waitKey(kWaitSliceMs);
        if (key != -1) return key;
    }
    return -1;
}

int HighGuiDisplay::wait_key_for(const std::string& name, int delay_ms) {
    if (delay_ms > 0) return wait_key(delay_ms);
    while (window_exists(name)) {
        const int key = cv::waitKey(kWaitSliceMs);
        if (key != -1) return key;
    }
    return -1;
}

bool HighGuiDisplay::window_exists(const std::string& name) {
    if (created_.count(name) == 0) return false;
    try {
        // A window closed by the user stays in highgui's table, hidden.
        return cv::getWindowProperty(name, cv::WND_PROP_VISIBLE) > 0;
    } catch (const cv::Exception&) {
        return false;  // the toolkit has no window left at all
    }
}

void HighGuiDisplay::set_mouse_handler(const std::string& name, MouseHandler handler) {
    if (!window_exists(name)) return;
    auto& slot = handlers_[name];
    if (!slot) slot = std::make_unique<MouseHandler>();
    *slot = std::move(handler);
    try {
        if (*slot)
            cv::setMouseCallback(name, mouse_trampoline, slot.get());
        else
            cv::setMouseCallback(name, nullptr, nullptr);
    } catch (const cv::Exception& e) {
        // The Qt backend looks windows up by Latin-1 name here, so windows
        // with other names get no mouse events.
        if (*slot) report("mouse callback", name, e);
    }
}

// ---------------------------------------------------------------- fake

void FakeDisplay::create_window(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    windows_.insert(name);
    created_.push_back(name);
}

void FakeDisplay::move_window(const std::string& name, int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (windows_.count(name)) positions_[name] = cv::Point(x, y);
}

void FakeDisplay::destroy_window(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (windows_.erase(name)) destroyed_.push_back(name);
    handlers_.erase(name);
}

void FakeDisplay::show(const std::string& name, const cv::Mat& image) {
    if (image.empty()) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Showing under a new name makes the window, as the toolkit does.
    if (windows_.insert(name).second) created_.push_back(name);
    shown_.push_back({name, image.clone()});
}

int FakeDisplay::wait_key(int delay_ms) { return take_key(delay_ms, nullptr); }

int FakeDisplay::wait_key_for(const std::string& name, int delay_ms) { return take_key(delay_ms, &name); }

int FakeDisplay::take_key(int delay_ms, const std::string* name) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        wait_delays_.push_back(delay_ms);
        hook = wait_hook_;
    }
    if (hook) hook(delay_ms);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (name && delay_ms <= 0 && windows_.count(*name) == 0) return -1;
    if (keys_.empty()) return -1;
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

bool FakeDisplay::window_exists(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return windows_.count(name) != 0;
}

void FakeDisplay::set_mouse_handler(const std::string& name, MouseHandler handler) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!windows_.count(name)) return;  // as the toolkit: only existing windows
    if (handler)
        handlers_[name] = std::move(handler);
    else
        handlers_.erase(name);
}

void FakeDisplay::push_key(int key) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    keys_.push_back(key);
}

void FakeDisplay::push_keys(std::initializer_list<int> keys) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void FakeDisplay::set_wait_hook(std::function<void(int)> hook) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    wait_hook_ = std::move(hook);
}

bool FakeDisplay::inject_mouse(const std::string& name, int event, int x, int y, int flags) {
    MouseHandler handler;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto it = handlers_.find(name);
        if (it == handlers_.end() || !windows_.count(name)) return false;
        handler = it->second;
    }
    handler(event, x, y, flags);
    return true;
}

void FakeDisplay::close_window(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    windows_.erase(name);
    handlers_.erase(name);
}

std::vector<FakeDisplay::Shown> FakeDisplay::shown() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return shown_;
}

cv::Mat FakeDisplay::last_image(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
        if (it->window == name) return it->image;
    return cv::Mat();
}

std::vector<int> FakeDisplay::wait_delays() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return wait_delays_;
}

std::set<std::string> FakeDisplay::windows() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return windows_;
}

std::vector<std::string> FakeDisplay::created() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return created_;
}

std::vector<std::string> FakeDisplay::destroyed() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return destroyed_;
}

cv::Point FakeDisplay::position(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = positions_.find(name);
    return it == positions_.end() ? cv::Point(0, 0) : it->second;
}

// ---------------------------------------------------------------- current

namespace {
std::mutex g_display_lock;
std::shared_ptr<Display> g_display;
}  // namespace

std::shared_ptr<Display> current_display() {
    std::lock_guard<std::mutex> guard(g_display_lock);
    if (!g_display) g_display = std::make_shared<HighGuiDisplay>();
    return g_display;
}

void install_display(std::shared_ptr<Display> display) {
    std::lock_guard<std::mutex> guard(g_display_lock);
    g_display = std::move(display);
}

void reset_display() { install_display(nullptr); }

DisplayOverride::DisplayOverride(std::shared_ptr<Display> display) {
    std::lock_guard<std::mutex> guard(g_display_lock);
    previous_ = g_display;
    g_display = std::move(display);
}

DisplayOverride::~DisplayOverride() { install_display(previous_); }

}  // namespace ui
