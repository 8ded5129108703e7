#pragma once
// Message box and clipboard. With a display they use Qt (the toolkit under
// OpenCV's windows); without one the text goes to the console.
#include <string>

namespace platform {

bool has_display();
// Makes the process's Qt application when a display exists and none runs yet,
// and keeps it running when its last window closes. Called before OpenCV's
// first window: an application that OpenCV makes itself is quit when its last
// window goes, after which every modal dialog returns at once, unseen.
// A shown window of the application whose X window another client destroys
// is closed as the window manager's close request would close it (every
// function here that reaches the application sees to that).
void keep_gui_application();
// Shows a modal message box with the title and text; returns when closed.
// When the box cannot be shown (no display, or the toolkit's event loop no
// longer runs) the title and text go to the console instead.
void show_message_box(const std::string& title, const std::string& text);
// Puts the text on the clipboard; false when there is no clipboard.
bool set_clipboard_text(const std::string& text);

}  // namespace platform
