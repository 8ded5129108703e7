/*
 * Runs the marking loop and keeps three things in step: the ground-truth records, the drawn views
 * and the composite picture in the window. main_loop fetches a frame, draws it when it is new and
 * then handles one key, while on_mouse feeds clicks into the same marking method as the '+' key. A
 * changed mark or selection is drawn into m_view or m_panel first, refresh_cell then patches it
 * into the composite, and show_composite displays it. The cursor cross is drawn on the composite
 * alone, so the composite's copy can be used to erase it.
 */
#include "selftest/MyMarker.h"

#include <cstdio>
#include <cstring>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/console.h"
#include "selftest/selftest.h"
#include "ui/display.h"

MyMarker::MyMarker() { m_name = "Marker"; }

MyMarker::~MyMarker() {
    m_buttons.clear();
    m_panel.release();
}

// The file name must be set before load, which takes no argument, and the three cells must be
// registered before the first frame, because first_frame_setup fills them by id. Playing starts at
// once so that a first frame arrives; first_frame_setup then pauses the clip on it.
void MyMarker::main_loop() {
    const bool highgui = dynamic_cast<ui::HighGuiDisplay*>(&screen()) != nullptr;
    create(highgui ? kHighGuiWindowName : kWindowTitle, 0, 0);
    if (highgui) {
        try {
            cv::setWindowTitle(name, kWindowTitle);
        } catch (const cv::Exception&) {
            // The title stays the window's name.
        }
    }
    alloc_source(m_clip_name.c_str(), 0);  // a clip that cannot be opened is named on the console
    play = 1;
    enable_mouse_callback();
    text_color = cv::Scalar(0, 0, 0, 0);
    set_font(1, 1.2, 1.2, 0, 1, 8);

    m_grid.init(3, 3, 1);
    m_prev_cell = m_grid.register_image(1, 0);
    m_view_cell = m_grid.register_image(1, 1);
    m_panel_cell = m_grid.register_image(0, 0);
    m_grid.m_spacing = 3;

    m_ground_true.m_file_name = m_data_name;
    m_peep_border = 0;
    m_ground_true.load();

    m_selected_mark = nullptr;
    m_frame_number = 0;
    m_button_count = 15;
    // 31 source pixels times 3 make a 93-pixel square, exactly kPanelHeight, so the magnifier
    // fills the panel from top to bottom.
    m_peep_zoom = 3.0f;
    m_selected_object = 1;
    m_auto_play = 1;
    m_keyboard_mode = 0;

    for (;;) {
        int is_new = 0;
        m_frame = get_frame(&is_new);
        if (m_frame && !m_frame->empty()) {
            // An empty m_view marks the first usable frame, so the set-up that depends on the
            // frame size runs once.
            if (m_view.empty()) first_frame_setup();
            if (is_new) {
                m_frame_number = frame_number;
                m_ground_true.m_frame_index = frame_number;
                // The old view has to be saved before draw_frame_view overwrites it. It is copied
                // with its caption and marks; for the first frame it is still black.
                m_view.copyTo(m_prev_view);
                draw_frame_view();
                m_grid.flush();
                draw_cursor(m_cursor_x, m_cursor_y);
                show_composite();
                // draw_frame_view has just looked the mark up for this frame. A frame where the
                // selected object is already marked lets the clip run on, and an unmarked one
                // stops it to wait for a click.
                if (m_auto_play && !m_selected_mark) play = 0;
            }
        }
        const int key = wait_key(1);
        if (!on_key(key)) break;
        if (!window_exists()) break;  // closed by the user
    }
}

// The grid is flushed here with only the two views in it, because the panel's width is taken from
// the resulting composite: 1000 columns with a spacing of 3 give a panel of 994. main_loop's next
// flush brings the panel in. If no panel can be made, m_panel stays empty and draw_buttons and
// draw_cursor skip it, while marking in the view still works.
void MyMarker::first_frame_setup() {
    m_view = cv::Mat::zeros(m_frame->size(), m_frame->type());
    m_prev_view = cv::Mat::zeros(m_frame->size(), m_frame->type());
    m_grid.copy_from_image(m_prev_cell, &m_prev_view);
    m_grid.copy_from_image(m_view_cell, &m_view);
    cv::Mat* composite = m_grid.flush();
    if (composite && composite->cols > 1) {
        const int width = composite->cols - 2 * m_grid.m_spacing;
        if (width >= 1 && m_panel.create(kPanelHeight, width, CV_8UC3)) {
            m_panel.setTo(cv::Scalar(255, 255, 255));
            layout_buttons(width);
            m_button_font = CVWinFont::make(1, 1.0, 1.0, 0, 1, 8);
            draw_buttons();
            m_grid.copy_from_image(m_panel_cell, &m_panel);
            if (width < int(31 * m_peep_zoom))
                platform::console_printf("frames narrower than 45 pixels leave no room for the magnifier\n");
        }
    }
    play = 0;
}

int MyMarker::on_key(int key) {
    switch (key) {
        case 27: return 0;
        case 's':
        case 'S':
            m_ground_true.save();  // a failure is reported by the set, naming the file
            platform::console_printf("%d:保存\n", m_frame_number);
            break;
        case 'l':
        case 'L':
            m_ground_true.load();
            // Loading may replace the records m_selected_mark points into, so the pointer is
            // looked up again before anything uses it.
            find_selected_mark();
            platform::console_printf("%d:载入\n", m_frame_number);
            break;
        case 'a':
            m_auto_play = !m_auto_play;
            platform::console_printf("%d:自动播放=%d\n", m_frame_number, m_auto_play);
            break;
        case 'k':
        case 'K':
            m_keyboard_mode = !m_keyboard_mode;
            platform::console_printf("%d:键盘标定=%d\n", m_frame_number, m_keyboard_mode);
            break;
        // The digits follow the number pad: y grows downwards, so '2' adds to it and '8'
        // subtracts. Each press moves the cursor by one composite pixel.
        case '6':
        case '4':
        case '2':
        case '8':
            if (m_keyboard_mode) {
                if (key == '6') ++m_cursor_x;
                if (key == '4') --m_cursor_x;
                if (key == '2') ++m_cursor_y;
                if (key == '8') --m_cursor_y;
                draw_cursor(m_cursor_x, m_cursor_y);
            }
            break;
        case '+':
            if (m_keyboard_mode) {
                int rx = 0, ry = 0;
                const int cell = hit_test(m_cursor_x, m_cursor_y, &rx, &ry);
                // hit_test returns 0 for a miss and m_view_cell is 0 until registered, so the test
                // against 0 keeps a miss from passing as the view.
                if (cell != 0 && cell == m_view_cell && m_selected_object > 0) {
                    draw_cursor(m_cursor_x, m_cursor_y);
                    add_or_move_mark(rx, ry);
                }
            }
            break;
        default: break;
    }
    return 1;
}

// In keyboard mode mouse moves are ignored so that they do not pull the cursor away from where the
// keys put it; clicks still count.
int MyMarker::on_mouse(int event, int x, int y, int /*flags*/) {
    if (event == cv::EVENT_MOUSEMOVE) {
        if (!m_keyboard_mode) draw_cursor(x, y);
    } else if (event == cv::EVENT_LBUTTONDOWN) {
        int rx = 0, ry = 0;
        const int cell = hit_test(x, y, &rx, &ry);
        if (cell == 0) return 1;
        if (cell == m_view_cell && m_selected_object > 0)
            add_or_move_mark(rx, ry);
        else if (cell == m_panel_cell)
            click_panel(rx, ry);
    }
    return 1;
}

// The cell of the last hit is tried first and the list is searched only when the point has left
// it; a miss clears the remembered cell. Right and bottom edges are exclusive: a cell at x = 3
// with width 100 covers 3 to 102, and x = 50 gives a relative 47. On a miss rel_x and rel_y are
// left untouched.
int MyMarker::hit_test(int x, int y, int* rel_x, int* rel_y) {
    auto inside = [x, y](const CvIoI_Cell* c) {
        return c && c->id >= 1 && !c->image.empty() && x >= c->x && x < c->x + c->width && y >= c->y &&
               y < c->y + c->height;
    };
    CvIoI_Cell* found = inside(m_grid.m_hit_cell) ? m_grid.m_hit_cell : nullptr;
    if (!found) {
        m_grid.m_hit_cell = nullptr;
        for (CvIoI_Cell& c : m_grid.m_cells)
            if (inside(&c)) {
                found = &c;
                break;
            }
        m_grid.m_hit_cell = found;
    }
    if (!found) return 0;
    if (rel_x) *rel_x = x - found->x;
    if (rel_y) *rel_y = y - found->y;
    return found->id;
}

// Updates one cell without a flush of the whole grid. Nothing is copied when the image's size
// differs from the cell's, or into a target that does not hold the cell completely.
void MyMarker::refresh_cell(int id) {
    for (CvIoI_Cell& c : m_grid.m_cells) {
        if (c.id != id) continue;
        if (c.image.empty() || c.width != c.image.cols || c.height != c.image.rows) return;
        const cv::Rect place(c.x, c.y, c.width, c.height);
        // Both pictures need the new pixels: draw_cursor restores the composite from the copy, so
        // a change made to the composite alone would vanish at the next cursor move.
        for (cv::Mat* target :
             {static_cast<cv::Mat*>(&m_grid.m_composite), static_cast<cv::Mat*>(&m_grid.m_composite_copy)}) {
            if (target == &m_grid.m_composite_copy && !m_grid.m_keep_copy) continue;
            if (target->empty() || (place & cv::Rect(0, 0, target->cols, target->rows)) != place) continue;
            cv::Mat part = (*target)(place);
            c.image.copyTo(part);
        }
        return;
    }
}

void MyMarker::show_composite() {
    if (!m_grid.m_composite.empty()) show_image(m_grid.m_composite);
}

// Fills rows from the left and leaves the rightmost kPanelHeight columns to the magnifier. Button
// 1 starts selected, and m_selected_object is set to match it.
void MyMarker::layout_buttons(int panel_width) {
    m_buttons.clear();
    int x = 1, y = 1;
    for (int i = 1; i <= m_button_count; ++i) {
        MyMarkerButton b;
        b.x = x;
        b.y = y;
        std::snprintf(b.label, sizeof b.label, "%d", i);
        b.id = i;
        b.state = i == 1 ? 1 : 0;
        if (i == 1) m_selected_object = 1;
        m_buttons.push_back(b);
        x += 40;
        // With a panel 640 wide the limit is 547: the button at x = 481 is the 13th and last of
        // its row, since the next, at 521, would reach 561. Rows start at y = 1, 21, 41, 61 and
        // 81, so at most five are used.
        if (x + 40 >= panel_width - kPanelHeight) {
            y += 20;
            x = 1;
            if (y >= kPanelHeight) break;
        }
    }
    if (int(m_buttons.size()) < m_button_count) platform::console_printf("按钮不够！\n");
}

// Whitening the panel also wipes the magnifier, which comes back with the next draw_cursor that
// lies far enough from the composite's edges.
void MyMarker::draw_buttons() {
    if (m_panel.empty()) return;
    m_panel.setTo(cv::Scalar(255, 255, 255));
    for (const MyMarkerButton& b : m_buttons) {
        cv::rectangle(m_panel, cv::Point(b.x, b.y), cv::Point(b.x + b.width, b.y + b.height), cv::Scalar(180, 180, 180),
                      b.state ? cv::FILLED : 1, 8);
        // A single digit starts 16 pixels in and a longer label 10, which keeps both roughly
        // centred in the 40-pixel button.
        const cv::Point at(std::strlen(b.label) == 1 ? b.x + 16 : b.x + 10, b.y + 16);
        cv::putText(m_panel, b.label, at, m_button_font.face, m_button_font.hscale,
                    b.state ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 0, 0), m_button_font.thickness,
                    m_button_font.line_type);
    }
}

// A click that hits no button leaves the selection at -1, in which state the view shows every mark
// of the frame and clicks there place none. Borders count as misses: x = 41 lies on the edge
// shared by the buttons at 1 and 41 and selects neither. The selection must be settled before
// draw_frame_view, which draws according to it.
void MyMarker::click_panel(int x, int y) {
    m_selected_object = -1;
    for (MyMarkerButton& b : m_buttons) {
        b.state = (x > b.x && x < b.x + b.width && y > b.y && y < b.y + b.height) ? 1 : 0;
        if (b.state) m_selected_object = b.id;
    }
    draw_buttons();
    draw_frame_view();
    refresh_cell(m_view_cell);
    refresh_cell(m_panel_cell);
    show_composite();
}

// The first record matching both frame and object wins. The walk uses the set's own position,
// restarted by begin, so it must not be run inside another walk over the same set.
void MyMarker::find_selected_mark() {
    m_selected_mark = nullptr;
    m_ground_true.begin();
    while (GroundTruePoint* p = m_ground_true.get_next())
        if (p->frame_index == m_frame_number && p->object_id == m_selected_object) {
            m_selected_mark = p;
            break;
        }
}

// The lookup comes before the early return, so m_selected_mark is up to date even when there is no
// picture to draw. Copying the frame afresh removes the old caption and marks.
void MyMarker::draw_frame_view() {
    find_selected_mark();
    if (!m_frame || m_frame->empty() || m_view.empty()) return;
    m_frame->copyTo(m_view);
    print_text(m_view, 0, 0, "Frame %d", m_frame_number);
    const cv::Scalar red(0, 0, 255);
    if (m_selected_mark) {
        cv::circle(m_view, cv::Point(m_selected_mark->x, m_selected_mark->y), 1, red, cv::FILLED, 8);
    } else if (m_selected_object == -1) {
        m_ground_true.begin();
        while (GroundTruePoint* p = m_ground_true.get_next())
            if (p->frame_index == m_frame_number) cv::circle(m_view, cv::Point(p->x, p->y), 1, red, cv::FILLED, 8);
    }
}

// Takes coordinates relative to the view cell, and the callers make sure an object is selected. An
// existing mark is changed in place through the pointer. Adding may move the stored records, so
// draw_frame_view renews the pointer before it is used again.
void MyMarker::add_or_move_mark(int x, int y) {
    if (m_selected_mark) {
        m_selected_mark->x = x;
        m_selected_mark->y = y;
    } else {
        GroundTruePoint p;
        p.x = x;
        p.y = y;
        p.object_id = m_selected_object;
        m_ground_true.add(p);  // refused before the first frame
    }
    draw_frame_view();
    refresh_cell(m_view_cell);
    show_composite();
    // Moving an existing mark resumes play just as adding one does; main_loop pauses again at the
    // next frame without a mark for this object.
    if (m_auto_play) play = 1;
}

// For a panel 640 wide this gives x = 547 and a side of 93, the area layout_buttons kept free. A
// panel narrower than 93 gives a negative x, which draw_cursor's fit test rejects.
void MyMarker::place_magnifier() {
    const int side = int(31 * m_peep_zoom);
    m_peep_dst = cv::Rect(int(m_panel.cols - 31 * m_peep_zoom), 0, side, side);
}

void MyMarker::draw_cursor(int x, int y) {
    CvGrowableMat& composite = m_grid.m_composite;
    CvGrowableMat& copy = m_grid.m_composite_copy;
    if (composite.empty() || copy.empty()) return;
    hit_test(x, y);
    if (copy.size() == composite.size() && copy.type() == composite.type()) {
        // target shares the composite's pixels, and with equal size and type copyTo writes into
        // them without allocating. This wipes the previous cross.
        cv::Mat target = composite;
        copy.copyTo(target);
    }
    // The margin keeps the 31 x 31 source square inside the composite: x = 16 gives columns 1 to
    // 31. Nearer the edge no cross is drawn and the panel keeps its last magnified picture.
    if (x > 15 && x < composite.cols - 15 && y > 15 && y < composite.rows - 15) {
        m_peep_src = cv::Rect(x - 15, y - 15, 31, 31);
        m_peep_enabled = 1;
        const cv::Scalar red(0, 0, 255);
        cv::line(composite, cv::Point(x - 2, y), cv::Point(x + 2, y), red, 1, 8);
        cv::line(composite, cv::Point(x, y - 2), cv::Point(x, y + 2), red, 1, 8);
        if (m_peep_enabled == 1 && m_peep_disabled == 0 && m_peep_src.height != -1 && !m_panel.empty()) {
            // The position is worked out once and then kept; -1 means not placed yet.
            if (m_peep_mode == 1 && (m_peep_dst.width == -1 || m_peep_dst.height == -1)) place_magnifier();
            const cv::Rect panel_area(0, 0, m_panel.cols, m_panel.rows);
            // A magnifier that does not fit the panel (frames too narrow) is not drawn.
            if ((m_peep_dst & panel_area) == m_peep_dst && m_peep_dst.area() > 0) {
                // The cross is already drawn at this point, so it appears enlarged in the
                // magnifier. Both views are headers onto existing pixels, so writing to the second
                // changes m_panel.
                m_peep_src_view = composite(m_peep_src);
                m_peep_dst_view = m_panel(m_peep_dst);
                const int b = m_peep_border;
                if (b > 0)
                    cv::rectangle(m_peep_src_view, cv::Point(b / 2, b / 2),
                                  cv::Point(m_peep_src_view.cols - b, m_peep_src_view.rows - b), m_peep_color, b, 8);
                if (m_peep_src_view.size() == m_peep_dst_view.size())
                    m_peep_src_view.copyTo(m_peep_dst_view);
                else
                    cv::resize(m_peep_src_view, m_peep_dst_view, m_peep_dst_view.size(), 0, 0, cv::INTER_NEAREST);
                if (b > 0)
                    cv::rectangle(m_peep_dst_view, cv::Point(b / 2, b / 2),
                                  cv::Point(m_peep_dst_view.cols - b, m_peep_dst_view.rows - b), m_peep_color, b, 8);
            }
        }
        refresh_cell(m_panel_cell);
    }
    show_composite();
    // The position is kept so that main_loop can redraw the cross over a new frame and the digit
    // keys can move on from it.
    m_cursor_x = x;
    m_cursor_y = y;
}

int run_marker() {
    MyMarker marker;
    marker.main_loop();
    return 0;
}
