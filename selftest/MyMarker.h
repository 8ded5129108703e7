#pragma once
// Ground-truth marking tool: the user picks an object number on a panel of
// buttons and clicks the object's position in the current frame of
// ".\clip03.avi"; every click becomes a ground-truth record of that frame,
// saved with 's' in ".\clip03.dat" (one "id frame x y object" line each).
//
// One window shows a 3 x 3 integration grid: the button panel with a
// magnifier of the area under the cursor (row 0), the previous frame's view
// and the current frame's view with its marks (row 1).
//
// Keys: Esc ends (unsaved marks are dropped), 's' saves, 'l' reloads,
// 'a' toggles auto-play (play on after a mark, pause on a frame where the
// selected object has none), 'k' toggles keyboard marking ('4' '6' '8' '2'
// move the cursor, '+' marks at it); Space and the seek keys of the window
// play, pause and step the clip.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/CvEngine_of_Image_Processing.h"
#include "engine/CvIoI.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "ui/CVWinEx.h"
#include "ui/CvGrowableMat.h"

struct MyMarkerButton {
    int x = 0, y = 0;
    int width = 40, height = 20;
    char label[64] = {};
    int id = 0;     // object id the button selects
    int state = 0;  // 1 selected
};

class MyMarker : public CvEngine_of_Image_Processing, public CVWinEx {
public:
    // The title the user sees. With OpenCV's Qt windows only Latin-1 window
    // names take mouse callbacks, so there the window is named
    // kHighGuiWindowName and carries this text as its title.
    static constexpr const char* kWindowTitle = "真值数据集标记";
    static constexpr const char* kHighGuiWindowName = "Ground truth marking";
    static constexpr int kPanelHeight = 93;

    MyMarker();
    ~MyMarker() override;

    // The whole marking run, until Esc or until the window is closed.
    void main_loop();
    // Mouse moves draw the cursor; a left click on the current view marks,
    // one on the panel selects a button. Always 1.
    int on_mouse(int event, int x, int y, int flags) override;
    // Cursor cross and magnifier at (x, y) of the composite; shows it.
    void draw_cursor(int x, int y);
    void draw_buttons();
    // Redraws m_view: the frame, its caption and its marks.
    void draw_frame_view();
    // Places or moves the selected object's mark of the current frame.
    void add_or_move_mark(int x, int y);

    // The id of the grid cell under (x, y) of the composite and the point
    // relative to its corner; 0 when over no cell.
    int hit_test(int x, int y, int* rel_x = nullptr, int* rel_y = nullptr);
    // Copies the cell's image into the composite (and its copy).
    void refresh_cell(int id);
    void show_composite();
    // Acts on one key after the window's own handling; 0 means leave.
    int on_key(int key);
    // Lays out m_button_count buttons on a panel of the given width.
    void layout_buttons(int panel_width);
    void click_panel(int x, int y);
    // Looks the selected object's mark of the current frame up again.
    void find_selected_mark();

    CvGroundTrueDataSet m_ground_true;
    GroundTruePoint* m_selected_mark = nullptr;  // into m_ground_true; found again after every change
    int m_frame_number = 0;
    int m_selected_object = 1;
    int m_button_count = 15;
    CvIoI_Server m_grid;
    CvGrowableMat m_panel;
    std::vector<MyMarkerButton> m_buttons;
    CVWinFont m_button_font;

    int m_peep_mode = 1;
    float m_peep_zoom = 2.0f;
    cv::Rect m_peep_src{0, 0, -1, -1};
    cv::Rect m_peep_dst{0, 0, -1, -1};
    int m_peep_border = 1;
    cv::Scalar m_peep_color{0, 0, 255, 0};
    int m_peep_enabled = 1;
    int m_peep_disabled = 0;
    cv::Mat m_peep_src_view;
    cv::Mat m_peep_dst_view;

    int m_prev_cell = 0;
    int m_view_cell = 0;
    int m_panel_cell = 0;
    cv::Mat* m_frame = nullptr;
    cv::Mat m_view;
    cv::Mat m_prev_view;
    int m_auto_play = 1;
    int m_keyboard_mode = 0;
    int m_cursor_x = 0;
    int m_cursor_y = 0;

    std::string m_clip_name = ".\\clip03.avi";
    std::string m_data_name = ".\\clip03.dat";

private:
    void first_frame_setup();
    void place_magnifier();
};
