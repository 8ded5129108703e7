/*
 * Finds windows by walking the window tree from the root and comparing titles, then reports on
 * them or sends them a close message. Each query walks the tree afresh over one shared connection,
 * so no window id is kept between calls. The waiting functions simply repeat that query until it
 * gives the wanted answer or time runs out.
 */
#include "tests/support/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>
#include <vector>

namespace testing_support {
namespace {

// One connection for the whole process, opened on first use and kept.
Display* shared_display() {
    // A failed open is remembered as well: the null stays, and later calls do not try again.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

std::string title_of(Display* d, Window w) {
    const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length 1024 counts 32-bit units, so up to 4096 bytes of the title are read. A missing or
    // empty UTF-8 title falls through to the older WM_NAME below.
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (type == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (!title.empty()) return title;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

bool viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Mapped windows with the title, searched through the whole tree (a window
// manager would reparent the toolkit's window; Xvfb alone does not).
void collect(Display* d, Window w, const std::string& title, std::vector<Window>& out) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    // A window that vanished during the walk fails here, and only its subtree is skipped.
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) {
        if (viewable(d, children[i]) && title_of(d, children[i]) == title) out.push_back(children[i]);
        collect(d, children[i], title, out);
    }
    if (children) XFree(children);
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // windows may vanish while we look

std::vector<Window> find(Display* d, const std::string& title) {
    std::vector<Window> found;
    if (!d) return found;
    // Xlib's default handler ends the process on an error such as BadWindow, so it is replaced
    // during the walk.
    XErrorHandler previous = XSetErrorHandler(ignore_errors);
    collect(d, DefaultRootWindow(d), title, found);
    // The round trip brings in errors of earlier requests while they are still ignored; the
    // previous handler comes back only after it.
    XSync(d, False);
    XSetErrorHandler(previous);
    return found;
}

template <typename Predicate>
bool poll_until(Predicate done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Checking before looking at the clock gives even a zero limit one check. With 120 ms the
        // checks fall at about 0, 50, 100 and 150 ms, so the wait can overrun slightly.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

bool x11_hold_display() { return shared_display() != nullptr; }

bool x11_window_shown(const std::string& title) { return !find(shared_display(), title).empty(); }

bool x11_wait_window_shown(const std::string& title, std::chrono::milliseconds limit) {
    return poll_until([&] { return x11_window_shown(title); }, limit);
}

bool x11_wait_window_gone(const std::string& title, std::chrono::milliseconds limit) {
    return poll_until([&] { return !x11_window_shown(title); }, limit);
}

bool x11_request_close(const std::string& title) {
    Display* d = shared_display();
    const std::vector<Window> windows = find(d, title);
    // This return also covers a null display, for which find gives an empty list, so the Xlib
    // calls below have a connection.
    if (windows.empty()) return false;
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (Window w : windows) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events it selected.
        XSendEvent(d, w, False, NoEventMask, &event);
    }
    // Pushes the buffered messages out to the server; true means they were sent, not that a window
    // has closed, which x11_wait_window_gone can tell.
    XSync(d, False);
    return true;
}

}  // namespace testing_support
