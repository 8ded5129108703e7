#pragma once
// Message box and clipboard. With a display they use Qt (the toolkit under
// OpenCV's windows); without one the text goes to the console.
#include <string>

namespace platform {

bool has_display();
// Shows a modal message box with the title and text; returns when closed.
void show_message_box(const std::string& title, const std::string& text);
// Puts the text on the clipboard; false when there is no clipboard.
bool set_clipboard_text(const std::string& text);

}  // namespace platform
