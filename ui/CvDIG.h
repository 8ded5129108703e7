#pragma once
// Text window "Diagnose Information": diagnostic text drawn as a picture.
// The text is split into lines at runs of '\r' and '\n', tabs are expanded to
// stops every tab_width columns, and each line is drawn with a vector font
// into a colour image that grows with the text and never shrinks.
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ui/CVWinFont.h"
#include "ui/CvGrowableMat.h"
#include "ui/display.h"

class CvDIG {
public:
    CvDIG();
    // Destroys the window when it was created.
    ~CvDIG();
    CvDIG(const CvDIG&) = delete;
    CvDIG& operator=(const CvDIG&) = delete;

    // Sets the font once for the object's life: the given one (not owned; it
    // must outlive this object) or, with null, the simplex face at
    // font_scale. Measures "A" for the line pitch. Later calls do nothing.
    void set_font(const CVWinFont* new_font);
    // Reserves height rows x width columns behind a 1 x 1 picture (only the
    // picture's size changes when it has storage already). 1, or 0 refused.
    int set_size(int width, int height);
    // Lays the text out and draws it into `image` (nothing for null or empty
    // text). The drawing font is the given one, else the window's font.
    void render(const char* text, const CVWinFont* draw_font = nullptr);
    // Creates the window on first use, renders the text and shows the picture.
    void print(const char* text, const CVWinFont* draw_font = nullptr);

    // The lines render draws: breaks end a line (a run of them is one break,
    // a leading run gives one empty line) and tabs become blanks up to the
    // next multiple of tab_width (a tab on a stop adds nothing).
    std::vector<std::string> split_lines(const char* text) const;

    // The window system used by print (the process-wide one by default).
    void set_display(std::shared_ptr<ui::Display> screen);

    const CVWinFont* font = nullptr;
    CVWinFont default_font;
    cv::Size cell_size;
    cv::Scalar text_color = cv::Scalar(100, 100, 255, 0);
    cv::Scalar background_color = cv::Scalar(0, 0, 0, 0);
    float font_scale = 1.0f;
    int margin = 5;
    int max_width = 0;
    int max_height = 0;
    std::string window_name = "Diagnose Information";
    CvGrowableMat image;
    int window_created = 0;
    int tab_width = 9;

private:
    std::shared_ptr<ui::Display> m_screen;
};
