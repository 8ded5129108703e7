/*
 * Turns diagnostic text into a picture and shows it in a window. print opens the window on first
 * use, passes the text to render and shows the image; render splits the text, measures the lines,
 * enlarges the image if needed and draws line by line. The font, its cell size and the largest
 * extents so far are kept between calls.
 */
#include "ui/CvDIG.h"

#include <algorithm>

CvDIG::CvDIG() : m_screen(ui::current_display()) {}

CvDIG::~CvDIG() {
    if (window_created) m_screen->destroy_window(window_name);
    image.release();
}

void CvDIG::set_font(const CVWinFont* new_font) {
    if (font) return;
    if (new_font) {
        font = new_font;
    } else {
        default_font = CVWinFont::make(cv::FONT_HERSHEY_SIMPLEX, font_scale, font_scale, 0.0, 1, 8);
        font = &default_font;
    }
    cell_size = font->text_size("A");
}

int CvDIG::set_size(int width, int height) { return image.create(1, 1, CV_8UC3, height, width); }

std::vector<std::string> CvDIG::split_lines(const char* text) const {
    std::vector<std::string> lines;
    if (!text) return lines;
    const char* p = text;
    while (*p) {
        std::string line;
        line.reserve(255);
        int column = 0;
        for (; *p && *p != '\r' && *p != '\n'; ++p) {
            if (*p == '\t') {
                // With tab_width 9, a tab at column 2 adds seven blanks and the next character
                // lands in column 9. The width is tested first because a modulo by zero is
                // undefined; with width 0 a tab adds nothing.
                while (tab_width > 0 && column % tab_width != 0) {
                    line += ' ';
                    ++column;
                }
            } else {
                line += *p;
                ++column;
            }
        }
        lines.push_back(std::move(line));
        while (*p == '\r' || *p == '\n') ++p;
    }
    return lines;
}

void CvDIG::render(const char* text, const CVWinFont* draw_font) {
    if (!text || !*text) return;
    if (!draw_font && !font) set_font(nullptr);
    const CVWinFont& f = draw_font ? *draw_font : *font;
    // Line pitch from the window's font; a given font while the window has
    // none yet is measured itself.
    int pitch = (font ? cell_size.height : f.text_size("A").height) + margin;

    // resize refuses to work without a backing, so the first call makes one here and fixes the
    // pixel type.
    if (!image.has_backing()) image.create(1, 1, CV_8UC3, 300, 200);

    const std::vector<std::string> lines = split_lines(text);
    int width = margin, height = margin;
    for (const std::string& line : lines) {
        cv::Size size = f.text_size(line);
        width = std::max(width, size.width);
        height += size.height + margin;
    }
    width += margin;
    height += margin;

    max_width = std::max(max_width, width);
    max_height = std::max(max_height, height);
    image.resize(max_height, max_width);
    // resize keeps old pixels, so the fill is what removes the previous text.
    image.setTo(background_color);

    int k = 0;
    for (const std::string& line : lines) {
        // Counted before the test for an empty line, so a blank line still takes up one pitch.
        ++k;
        if (line.empty()) continue;
        f.put(image, line, cv::Point(1, k * pitch), text_color);
    }
}

void CvDIG::print(const char* text, const CVWinFont* draw_font) {
    if (!window_created) {
        m_screen->create_window(window_name);
        window_created = 1;
    }
    render(text, draw_font);
    if (!image.empty()) m_screen->show(window_name, image);
}

void CvDIG::set_display(std::shared_ptr<ui::Display> screen) {
    if (screen) m_screen = std::move(screen);
}
