// Per-frame evaluation and result display, the magnified inset and the mouse
// hook of the application engine.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/MyEIP.h"
#include "engine/mip_syn_images_generator.h"
#include "platform/c_numeric.h"
#include "platform/clock.h"

namespace {

// Builds one blank-separated row: the frame, an error and time pair for each tracker, then the
// target count. Tracker i therefore has its error in column 2*i+2 and its time in 2*i+3, which the
// plot commands in write_curves rely on. Frame 7 with errors 1.5 and 2, times 3 and 4 and 5
// targets gives "7 1.5 3 2 4 5". times must be at least as long as errors.
std::string format_row(int frame_index, const std::vector<double>& errors, const std::vector<double>& times,
                       int target_count) {
    // snprintf writes %g with the decimal separator of the current C locale, while gnuplot expects
    // a point by default, so this object has to live across all the formatting below.
    CNumericLocale c_numbers;
    char buf[64];
    std::string row;
    std::snprintf(buf, sizeof buf, "%d", frame_index);
    row += buf;
    for (size_t i = 0; i < errors.size(); ++i) {
        std::snprintf(buf, sizeof buf, " %g %g", errors[i], times[i]);
        row += buf;
    }
    std::snprintf(buf, sizeof buf, " %d\n", target_count);
    row += buf;
    return row;
}

}  // namespace

// Labels and scores the tracker images, copies them into their cells, adds gallery and plots, and
// composes the grid at the end. names, errors and times grow together, so one index means the same
// tracker in all three; they stay empty while m_show_error_flag is 0, and then no curves are
// written.
cv::Mat* MyEIP::draw_results() {
    std::vector<std::string> names;
    std::vector<double> errors, times;
    CvImageGenerator* scene = syn_scene();

    if (m_frame_cell != -1 && !m_src_view.empty()) {
        copy_from_image(m_frame_cell, &m_src_view);
        print_text(m_src_view, 0, 0, "%d", m_frame_index);
    }

    for (MyMIP* m : chained_modules()) {
        if (m->m_is_tracker && !m->m_dst_view.empty()) {
            cv::Mat& view = m->m_dst_view;
            print_text(view, 0, 0, "%d", m_frame_index);
            print_text(view, -static_cast<int>(m->m_name.size()), 0, "%s", m->m_name.c_str());
            if (!m->m_caption.empty())
                print_text(view, -static_cast<int>(m->m_caption.size()), 1, "%s", m->m_caption.c_str());
            if (m_show_fps_flag) print_text(view, -6, -1, "%.3gfps", m_timers.get_fps());
            // -1 stands for "no error value" and reduces the label to the computation time. A -1
            // that comes back from get_tracking_error is still pushed, which keeps the row's
            // columns in step with the trackers.
            double er = -1.0;
            const double ct = m->get_computation_time();
            if (m_show_error_flag) {
                er = m->get_tracking_error(&view, scene, &m_ground_true);
                names.push_back(m->m_name);
                errors.push_back(er);
                times.push_back(ct);
            }
            if (er != -1.0)
                print_text(view, 0, -1, "Er=%.2g Ct=%.2g ms", er, ct);
            else
                print_text(view, 0, -1, "Ct=%.2g ms", ct);
            if (m_show_ground_true_flag) m->draw_ground_truth(m->m_dst, scene, &m_ground_true);
            if (m_show_ids_flag) print_text(view, 0, -2, "IDs=%d", m->count_id_switches(&view));
        }
        // Modules that are not trackers come straight here. For trackers the copy has to follow
        // the labels and the ground truth, so that the cell gets the finished picture.
        if (m->m_show_mode != show_no_image && !m->m_dst_view.empty()) copy_from_image(m->m_cell_id, &m->m_dst_view);
    }

    // Happens on the first call only, ahead of the gallery, which draws nothing while
    // m_max_row_cells is 0.
    if (!m_grid_composed) {
        m_grid_composed = 1;
        flush();
    }
    if (draw_target_gallery() == 1) copy_from_image(m_stat_cell, &m_stat_image.mat());

    // A plot size of -1 is derived from the grid: a composite 1300 wide with spacing 10 gives
    // 1270. A side already set to 1 or more is kept, and the particle plot takes the same size.
    // Without a usable composite the sizes stay as they are and the next frame tries again.
    if (m_show_plot_flag > plot_none && (m_plot_curves.width == -1 || m_plot_curves.height == -1)) {
        cv::Mat* composite = flush();
        if (composite && composite->cols > 1) {
            const int w = m_plot_curves.width >= 1 ? m_plot_curves.width : composite->cols - 3 * m_spacing;
            const int h = m_plot_curves.height >= 1 ? m_plot_curves.height : composite->rows - 3 * m_spacing;
            m_plot_curves.width = m_plot_particles.width = w;
            m_plot_curves.height = m_plot_particles.height = h;
        }
    }

    // The index must be set before the plot data are written below, so that data and picture go to
    // the files of this frame.
    if (m_show_plot_frame_by_frame_flag) {
        m_plot_curves.set_file_index(m_frame_index);
        m_plot_particles.set_file_index(m_frame_index);
    }

    const int flag = m_show_plot_flag;
    // The check on names is needed because write_curves reads names[0] unconditionally.
    if ((flag == plot_curves || flag == plot_curves_and_motion || flag == plot_error_and_motion ||
         flag == plot_error_curve) &&
        m_plot1_cell != -1 && !names.empty()) {
        const std::vector<MyMIP*> chain = chained_modules();
        const int target_count = chain.empty() ? 0 : chain.back()->object_count();
        write_curves(names, errors, times, target_count);
    }
    // The range test depends on the numeric order of the plot modes. plot_error_and_motion passes
    // this test and the one above, so it can fill both plot cells in one frame.
    if (flag >= plot_particle_columns && flag <= plot_error_and_motion && m_plot2_cell != -1) plot_particles();

    cv::Mat* composite = flush();
    platform::sleep_ms(1);
    return composite;
}

// Stores this frame's row, writes the data file, then has gnuplot draw the recent frames into the
// first plot cell. A failed write or an empty data path ends the method early, and the cell keeps
// its former picture.
void MyEIP::write_curves(const std::vector<std::string>& names, const std::vector<double>& errors,
                         const std::vector<double>& times, int target_count) {
    const std::string row = format_row(m_frame_index, errors, times, target_count);
    m_curve_rows.emplace_back(m_frame_index, row);
    // The plot covers the current frame and up to 20 before it: frame 50 starts at 30, frame 5
    // starts at 0.
    const int first_frame = std::max(0, m_frame_index - 20);

    if (m_show_plot_frame_by_frame_flag) {
        // Every frame has its own data file: it gets the rows its picture
        // shows, whatever an earlier run left under that name.
        std::string rows;
        for (const auto& r : m_curve_rows)
            if (r.first >= first_frame && r.first <= m_frame_index) rows += r.second;
        if (!m_plot_curves.write_data(rows)) return;
    } else {
        // One file for the run, one row more each frame.
        if (!m_plot_curves.append_data(row)) return;
    }
    // Older rows are never plotted again.
    while (!m_curve_rows.empty() && m_curve_rows.front().first < first_frame) m_curve_rows.erase(m_curve_rows.begin());

    const std::string data = m_plot_curves.get_script_data_path();
    if (data.empty()) return;
    // The two modes excluded here get the error panel alone; the others get error and computation
    // time side by side.
    const bool both = m_show_plot_flag != plot_error_and_motion && m_show_plot_flag != plot_error_curve;
    char buf[128];
    m_plot_curves.clear_commands();
    if (both) m_plot_curves.add_command("set multiplot layout 1,2 ");
    // The single run file holds older rows too, so the x range is what limits the picture to the
    // recent frames.
    std::snprintf(buf, sizeof buf, "set xrange[%d:%d]", first_frame, m_frame_index);
    m_plot_curves.add_command(buf);
    m_plot_curves.add_command("set ylabel 'Error in pixels'");
    if (names.size() > 1) m_plot_curves.add_command("set key outside right");
    std::string title;
    // first_column is 2 for errors and 3 for times. The third tracker (i = 2) thus reads column 6
    // or 7. The empty file name '' makes gnuplot reuse the file named first in the command.
    auto plot_line = [&](int first_column) {
        std::string cmd = "plot '" + data + "' using 1:" + std::to_string(first_column) + " with linespoints title '";
        gnuplot_escape_single_quoted(names[0], title);
        cmd += title + "'";
        for (size_t i = 1; i < names.size(); ++i) {
            gnuplot_escape_single_quoted(names[i], title);
            cmd += " , '' using 1:" + std::to_string(2 * static_cast<int>(i) + first_column) +
                   " with linespoints title ' " + title + "'";
        }
        return cmd;
    };
    m_plot_curves.add_command(plot_line(2));
    if (both) {
        m_plot_curves.add_command("set ylabel 'Computation Time'");
        m_plot_curves.add_command(plot_line(3));
        m_plot_curves.add_command("unset multiplot");
    }
    m_plot_curves.generate();
    if (cv::Mat* picture = m_plot_curves.get_image()) copy_from_image(m_plot1_cell, picture);
}

// Plots the picked target of the first selected tracker in the chain. As long as either the
// tracker or the target is missing, the cell shows the picture with the request to click instead.
void MyEIP::plot_particles() {
    MyMIP* selected = nullptr;
    for (MyMIP* m : chained_modules())
        if (m->m_selected) {
            selected = m;
            break;
        }
    if (selected && m_selected_target != -1) {
        const int target = m_selected_target;
        if (!m_plot_particles.write_data([&](std::FILE* f) { selected->write_particle_plot_data(f, target); })) return;
        const std::string data = m_plot_particles.get_script_data_path();
        if (data.empty()) return;
        std::string name;
        gnuplot_escape_single_quoted(selected->m_name, name);
        m_plot_particles.clear_commands();
        // Without a synthetic scene the number is 0, which matches none of the view settings
        // below. Those give gnuplot the rotation about x, the rotation about z and a scale.
        const int scene_number = m_syn_images ? m_syn_images->m_syn_images_sn : 0;
        if (scene_number == 31) m_plot_particles.add_command("set view 70,90,1.4");
        if (scene_number == 34) m_plot_particles.add_command("set view 70,3,1.4");
        if (scene_number == 39) m_plot_particles.add_command("set view 75,99,1.4");
        char buf[256];
        std::snprintf(buf, sizeof buf, "set title 'Particle Set of %s ( Frame=%d, ID=%d )'", name.c_str(),
                      m_frame_index, m_selected_target);
        m_plot_particles.add_command(buf);
        const int flag = m_show_plot_flag;
        // The column numbers must agree with what write_particle_plot_data writes for the module.
        if (flag == plot_particle_columns) {
            m_plot_particles.add_command("splot '" + data + "' using 1:2:4 title '" + name +
                                         "-L', '' using 1:2:5 title '" + name + "-R', '' using 1:2:6 title '" + name +
                                         "-S'");
        } else if (flag == plot_particle_points) {
            m_plot_particles.add_command("splot '" + data + "' using 1:2:3 title '" + name + "'");
        } else {
            m_plot_particles.add_command("splot '" + data +
                                         "' using 1:2:4 with line lw 2 title 'inertial motion', '' using 1:2:5 with "
                                         "line lw 2 title 'repulsive motion'");
        }
        m_plot_particles.generate();
        if (cv::Mat* picture = m_plot_particles.get_image()) copy_from_image(m_plot2_cell, picture);
        return;
    }
    // The request is generated once; later calls only copy the picture again, which spares a
    // gnuplot run on every frame.
    if (!m_please_click_made) {
        m_plot_particles.clear_commands();
        m_plot_particles.add_command("set title 'Please click one target in image'");
        // A title alone draws nothing; gnuplot needs a plot command to produce a picture.
        m_plot_particles.add_command("plot 0");
        m_plot_particles.generate();
        m_please_click_made = 1;
    }
    if (cv::Mat* picture = m_plot_particles.get_image()) copy_from_image(m_plot2_cell, picture);
}

// Tiles one particle picture per gallery id into m_stat_image, using the first selected tracker.
// Returns 1 when the image is ready to be copied into its cell, 0 when there is nothing to show.
int MyEIP::draw_target_gallery() {
    if (m_stat_cell == -1) return 0;
    // Either condition would make columns 0, and the row count below divides by it.
    if (m_gallery_ids.empty() || m_max_row_cells == 0) return 0;
    const int n = static_cast<int>(m_gallery_ids.size());
    const int columns = std::min(n, m_max_row_cells);
    // Rounds up: 7 ids at 3 per row need 3 rows. With tiles of 100 and spacing 10 each side is 3 *
    // 110 - 10 = 320, as no gap follows the last tile.
    const int rows = (n + columns - 1) / columns;
    const int tile_w = m_roi.width, tile_h = m_roi.height;
    m_stat_image.resize(rows * (tile_h + m_spacing) - m_spacing, columns * (tile_w + m_spacing) - m_spacing);
    MyMIP* selected = nullptr;
    for (MyMIP* m : chained_modules())
        if (m->m_selected) {
            selected = m;
            break;
        }
    if (selected == nullptr) return 0;
    // White remains visible in the gaps and in the unused places of the last row.
    m_stat_image.mat().setTo(cv::Scalar::all(255));
    for (int k = 0; k < n; ++k) {
        const int r = k / columns, c = k % columns;
        const cv::Rect tile(c * (tile_w + m_spacing), r * (tile_h + m_spacing), tile_w, tile_h);
        if ((tile & cv::Rect(0, 0, m_stat_image.cols, m_stat_image.rows)) != tile) continue;
        selected->draw_target_particles(&m_work, m_gallery_ids[k]);
        cv::Mat dst = m_stat_image.mat()(tile);
        // On a different size or type copyTo would allocate new pixels for dst and leave the
        // gallery untouched, so such a tile stays white under its labels.
        if (m_work_view.size() == dst.size() && m_work_view.type() == dst.type()) m_work_view.copyTo(dst);
        print_text(dst, 0, 0, "ID=%d", m_gallery_ids[k]);
        print_text(dst, -static_cast<int>(selected->m_name.size()), 0, "%s", selected->m_name.c_str());
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Window hooks

int MyEIP::on_mip_event(CvModule_of_Image_Processing* module, int event) {
    // Only event 1 is handled. It returns 1 even when no inset is drawn, as for a module that is
    // no tracker or has no image yet.
    if (module == nullptr || event != 1) return 0;
    auto* mm = dynamic_cast<MyMIP*>(module);
    if (mm == nullptr || !mm->m_is_tracker) return 1;
    if (mm->m_dst_view.empty()) return 1;
    // The inset is painted into the module's own output, the same image that draw_results labels
    // and copies into the grid.
    draw_peep(m_peep, mm->m_dst_view);
    return 1;
}

// Turns a window position into image coordinates in two steps: minus the corner of the hit cell,
// plus the corner of the region of interest. A click at (350,120) in a cell at (310,10) with the
// region at (20,30) becomes (60,140). The module shown in that cell then looks for a target there.
int MyEIP::on_mouse(int event, int x, int y, int flags) {
    if (event != 1) return 0;
    int hit_id = 0;
    int px = 0, py = 0;
    auto holds = [&](const CvIoI_Cell* c) {
        return x >= c->x && y >= c->y && x < c->x + c->width && y < c->y + c->height;
    };
    if (!m_cells.empty()) {
        CvIoI_Cell* cell = nullptr;
        // The cell of the last hit is tried first; only when the click lies outside it are all
        // cells searched.
        if (m_hit_cell && holds(m_hit_cell)) {
            cell = m_hit_cell;
        } else {
            m_hit_cell = nullptr;
            for (CvIoI_Cell& c : m_cells) {
                // Ids start at 1 because a hit_id of 0 means that no cell was hit.
                if (c.id >= 1 && !c.image.empty() && holds(&c)) {
                    cell = &c;
                    m_hit_cell = cell;
                    break;
                }
            }
        }
        if (cell) {
            hit_id = cell->id;
            px = x - cell->x;
            py = y - cell->y;
        }
    }
    const int mx = px + m_roi.x;
    const int my = py + m_roi.y;
    for (MyMIP* m : chained_modules()) {
        if (hit_id != 0 && m->m_show_mode != show_no_image && m->m_cell_id == hit_id) {
            m->m_selected = 1;
            const int r = m->on_mouse(event, mx, my, flags);
            // A negative result means no target was found: the module stays selected and
            // m_selected_target keeps its former value.
            if (r >= 0) {
                // Equal size and type let copyTo write into the existing pixels of m_src instead
                // of allocating new ones, which would leave views of the old pixels behind.
                if (m_gallery_ids.empty() && m->m_dst && !m_src.empty() && m->m_dst->size() == m_src.size() &&
                    m->m_dst->type() == m_src.type()) {
                    m->m_dst->copyTo(m_src);
                    print_text(m_src_view, 0, 0, "ID=%d", r);
                    print_text(m_src_view, -static_cast<int>(m->m_name.size()), 0, "%s", m->m_name.c_str());
                    CvIoI_Cell* frame_cell = nullptr;
                    for (CvIoI_Cell& c : m_cells)
                        if (c.id == m_frame_cell) {
                            frame_cell = &c;
                            break;
                        }
                    // The cell is patched straight into the composite, so the pick shows without
                    // waiting for the next frame. The pixels are copied unscaled, hence the demand
                    // that image and cell have the same size.
                    if (m_frame_cell != -1 && frame_cell && !m_composite.empty() &&
                        frame_cell->image.cols == frame_cell->width && frame_cell->image.rows == frame_cell->height) {
                        const cv::Rect at(frame_cell->x, frame_cell->y, frame_cell->width, frame_cell->height);
                        if ((at & cv::Rect(0, 0, m_composite.cols, m_composite.rows)) == at) {
                            frame_cell->image.copyTo(m_composite.mat()(at));
                            // The kept copy receives the same patch so that it does not fall
                            // behind the shown composite.
                            if (m_keep_copy && !m_composite_copy.empty() &&
                                (at & cv::Rect(0, 0, m_composite_copy.cols, m_composite_copy.rows)) == at)
                                frame_cell->image.copyTo(m_composite_copy.mat()(at));
                            show_image(m_composite);
                        }
                    }
                }
                m_selected_target = r;
            }
        } else {
            // A click outside every cell also ends here for each module, so it clears the
            // selection, while m_selected_target is left alone.
            m->m_selected = 0;
        }
    }
    return 0;
}
