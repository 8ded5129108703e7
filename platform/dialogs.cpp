#include "platform/dialogs.h"

#include <clocale>
#include <cstdlib>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "platform/console.h"

namespace platform {
namespace {

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Another X client can destroy a window of ours outright (xdotool
// windowclose, a window manager that dies and takes its frames along). Qt
// then keeps the widget as shown, painting into nothing: an OpenCV window
// stays "visible" and a modal box keeps waiting. The X server tells every
// window's owner of its destruction, so a top-level widget that Qt still
// shows when that news comes is closed, as the window manager's close
// request would close it: OpenCV's window then reads as closed and a box's
// modal loop ends. Qt's own destructions arrive after it has let go of the
// window, so they find no widget here. The close runs from the event loop,
// not from inside Qt's event dispatch.
class DestroyedWindowCloser : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, long* /*result*/) override {
        if (type != "xcb_generic_event_t" || message == nullptr) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        // The notice about the window itself (a parent hears of its children too).
        if (destroyed->event != destroyed->window) return false;
        QWidget* widget = QWidget::find(static_cast<WId>(destroyed->window));
        if (widget == nullptr || !widget->isWindow() || !widget->isVisible()) return false;
        QPointer<QWidget> target(widget);
        QMetaObject::invokeMethod(
            widget,
            [target] {
                if (target) target->close();
            },
            Qt::QueuedConnection);
        return false;  // Qt sees the event as before
    }
};

// Installs the closer on the application once.
void watch_destroyed_windows(QApplication* app) {
    static QApplication* watched = nullptr;
    if (app == nullptr || app == watched) return;
    static DestroyedWindowCloser closer;
    app->installNativeEventFilter(&closer);
    watched = app;
}

QApplication* make_widget_app() {
    if (QCoreApplication::instance()) return qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return nullptr;
    // Qt keeps references to argc and argv for the application's lifetime,
    // which is the rest of the program (OpenCV's windows share it).
    static int argc = 1;
    static char name[] = "vexo_demo";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    // Qt sets the process locale from the environment; data files need
    // decimal points.
    std::setlocale(LC_NUMERIC, "C");
    // Windows come and go (OpenCV's, message boxes); the application lives
    // as long as the program.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

// The running QApplication, or a new one when a display exists; null when
// there is no display (or only a non-widget Qt application runs).
QApplication* widget_app() {
    QApplication* app = make_widget_app();
    watch_destroyed_windows(app);
    return app;
}

std::string console_text(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    if (out.empty() || out.back() != '\n') out += '\n';
    return out;
}

}  // namespace

bool has_display() {
    if (QCoreApplication::instance()) return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
}

void keep_gui_application() {
    if (!has_display()) return;
    if (widget_app()) QApplication::setQuitOnLastWindowClosed(false);
}

void show_message_box(const std::string& title, const std::string& text) {
    auto to_console = [&] {
        console_write(console_text(title));
        console_write(console_text(text));
        console_flush();
    };
    if (!has_display() || !widget_app()) {
        to_console();
        return;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
    // A quit application ends every new event loop before it runs: exec then
    // returns at once and the box was never seen. A zero timer fires only in
    // a running loop, so it tells the two apart.
    bool loop_ran = false;
    QTimer::singleShot(0, &box, [&loop_ran] { loop_ran = true; });
    box.exec();
    if (!loop_ran) to_console();
}

bool set_clipboard_text(const std::string& text) {
    if (!has_display()) return false;
    QApplication* app = widget_app();
    if (!app) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromStdString(text));
    return true;
}

}  // namespace platform
