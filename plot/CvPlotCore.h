#pragma once
// A general gnuplot script builder.
//
// A figure is made of pre-commands (written ahead of the plot lines), plot
// lines ("plot " or "splot " followed by plot objects) and post-commands
// (written after them). A plot object is an expression, a file reference the
// caller gives, or a data file the builder names, opens and fills: text rows,
// gnuplot's non-uniform binary matrix, or raw binary rows.
//
// plot() writes one script per plot number into the work folder, runs gnuplot
// on it (found in the program folder or on PATH, started with an argument
// vector and the work folder as its current directory) and, by the show mode,
// leaves the picture in the output folder, shows it in the window "绘图结果"
// or opens it with the desktop's viewer.
//
// Usual order of one figure:
//     CvPlotCore core;
//     core.init("c:\\plot", "c:\\plot", "c:\\plot", PLOT_MODE_FILE, PLOT_TERM_JPEG, 640, 480);
//     int n = core.new_plot();
//     core.m_pre_commands.push_back({"set key off\n", n});
//     core.begin_plot(PLOT_TYPE_PLOT);
//     core.begin_obj(PLOT_TYPE_DATA, nullptr, nullptr, "with lines", DATA_FORMAT_POINT, 0);
//     core.add_data(&value, &x, &y, nullptr);   // or plot_data_printf(core.m_data_fp, ...)
//     core.end_obj();
//     core.end_plot();
//     core.next_plot();
//     core.plot(0);
//
// Folders given to init() go through platform::resolve_path ("c:\plot" is
// ./plot/ under the working folder) and are stored ending with '/'; a folder
// that is a symbolic link is refused. File names reach the scripts between
// single quotes, escaped; a name that cannot be quoted (a line end in it) is
// refused. Text data files use decimal points whatever the process locale is.
//
// Scripts, data files and pictures are written under a new name of their own
// beside their name and renamed over it when complete (plot/plot_files.h): a
// symbolic link planted at a name is replaced, never followed, and a failed
// write leaves the file at the name as it was and is named on the console.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace platform {
class output_file;
}

// Plot-line types (begin_plot) and object types (begin_obj): one numbering.
enum {
    PLOT_TYPE_PLOT = 1,           // "plot "
    PLOT_TYPE_SPLOT = 2,          // "splot "
    PLOT_TYPE_FUNCTION = 3,       // an expression gnuplot evaluates
    PLOT_TYPE_DATA = 4,           // a text data file (automatic, or the caller's reference)
    PLOT_TYPE_BINARY_MATRIX = 5,  // gnuplot's non-uniform binary matrix, float32
    PLOT_TYPE_BINARY = 6          // raw binary rows
};

// Data formats of add_data.
enum {
    DATA_FORMAT_ARRAY = 1,  // rows of floats
    DATA_FORMAT_POINT = 2,  // one float at two integer coordinates
    DATA_FORMAT_MATRIX = 3  // a cv::Mat
};

// Show modes (init).
enum {
    PLOT_MODE_FILE = 0,    // the picture stays in its file
    PLOT_MODE_WINDOW = 1,  // the picture is shown in the window "绘图结果"
    PLOT_MODE_SCREEN = 2,  // gnuplot's own screen; gnuplot-nox has none, so init makes it PLOT_MODE_FILE
    PLOT_MODE_VIEWER = 3   // the picture is opened with the desktop's viewer
};

// Terminal flags (init).
enum {
    PLOT_TERM_JPEG = 1,
    PLOT_TERM_GIF = 2,
    PLOT_TERM_WINDOW_JPEG = 0x800  // window mode with JPEG pictures, whatever the mode says
};

// A command written verbatim (it brings its own line end) into the script of
// plot number plot_no.
struct plot_command {
    std::string text;
    int plot_no = 0;
};

struct plot_object {
    std::string prefix;     // text ahead of the source
    std::string source;     // expression, caller's reference, or 'automatic data path'
    std::string options;    // gnuplot options after the source
    int type = 0;           // PLOT_TYPE_FUNCTION .. PLOT_TYPE_BINARY
    int format = 0;         // DATA_FORMAT_* given to begin_obj
    int extra = 0;          // caller's value, restored by reopen_obj
    std::string data_path;  // the automatic data file of this object; empty when it has none
};

struct plot_record {
    std::string head;  // "plot " or "splot "
    std::vector<plot_object> objects;
    int plot_no = 0;
};

class CvPlotCore {
public:
    CvPlotCore();
    virtual ~CvPlotCore();
    CvPlotCore(const CvPlotCore&) = delete;
    CvPlotCore& operator=(const CvPlotCore&) = delete;

    // Writes and runs the scripts of plots 1..m_plot_count and presents the
    // pictures by the show mode. wait: in window mode, the key wait in ms
    // after each picture; 0 shows the first picture, closes the window and
    // hands the picture to *picture (when given) without showing later plots.
    // Returns 1 when every script was written, every gnuplot run ended with
    // exit code 0 and every picture the mode asks for was made (and shown);
    // 0 otherwise, with the reason in m_last_error. A gnuplot that fails or
    // cannot be started ends the run at once. gnuplot runs on a copy of the
    // script that names a temporary picture, renamed over the picture's name
    // once gnuplot succeeded and the picture is whole: until then the file
    // at that name stays as it was, and it never passes for a new picture.
    virtual int plot(int wait, cv::Mat* picture = nullptr);
    // Starts a new figure: clears everything, then adds the terminal and
    // output lines and the trailer. The new plot number (1); 0 when the
    // builder is not initialised or the picture name cannot be written.
    virtual int new_plot();
    // Opens a plot line of PLOT_TYPE_PLOT or PLOT_TYPE_SPLOT: 1, else 0.
    virtual int begin_plot(int type);
    // Adds an object to the open plot line; for a data-file object the file is
    // created and stays open (m_data_fp) until end_obj, which puts it under
    // its name. 1 added, 0 refused.
    virtual int begin_obj(int type, const char* prefix, const char* func_or_data, const char* options, int format,
                          int extra);
    // Makes the last object of the last plot line current again; its automatic
    // data file is reopened empty. An object without one of its own (a type 4
    // object with the caller's reference) is refused. 1 or 0.
    virtual int reopen_obj();
    // Writes data into the open data file by the current object's format:
    //   DATA_FORMAT_ARRAY: data = floats, first = values per row, second = rows
    //     (null: one row, "col value" lines), third = row step in bytes (null:
    //     packed);
    //   DATA_FORMAT_POINT: data = one float, first = x, second = y, third
    //     non-zero: an empty line after the point;
    //   DATA_FORMAT_MATRIX: data = a cv::Mat; text objects and binary matrix
    //     objects take CV_32FC1 only, raw binary objects any element type.
    // 1 written; 0 refused (nothing written) or a write failed.
    virtual int add_data(const void* data, const int* first, const int* second, const int* third);
    // Closes the open data file and puts it under its name (a failure is
    // named on the console, the file at that name stays as it was, and
    // m_last_error says so).
    virtual void end_obj();
    // Closes the plot line: 1, or 0 when none is open.
    virtual int end_plot();
    // m_plot_index + 1 (moved only up to m_plot_count); 0 when not initialised.
    virtual int next_plot();

    // Stores the folders (resolved, ending with '/'; work and output folders
    // are created when missing) and, when the plotting program is found,
    // mode, flags and size, and marks the builder initialised. 1; 0 when it
    // was initialised already, a folder cannot be written into a script, or
    // the work or output folder is a symbolic link (named on the console).
    // Mode PLOT_MODE_SCREEN becomes PLOT_MODE_FILE with JPEG pictures (a
    // console note says so): gnuplot-nox has no screen of its own.
    int init(std::string program_folder, std::string work_folder, std::string output_folder, int mode, int flags,
             int width, int height);
    // Program name and the three name formats (each holding one %d and
    // otherwise only %% conversions). 1 stored; 0 when a format is not of that
    // kind or would put a line end into a name (nothing stored).
    int set_names(std::string program, std::string script_fmt, std::string picture_fmt, std::string data_fmt);
    // Empties the figure and closes the data file (initialised builders only).
    void clear();

    // Names and paths of plot n and data file n; empty when the format is
    // not a single-integer format.
    std::string script_name(int n) const;
    std::string script_path(int n) const;
    std::string picture_name(int n) const;
    std::string picture_path(int n) const;
    std::string data_name(int n) const;
    std::string data_path(int n) const;
    // The script text that plot() writes for plot n.
    std::string script_text(int n) const;
    // The same with `picture` in place of the picture's own name: the copy
    // that gnuplot runs on.
    std::string script_text(int n, const std::string& picture) const;
    // Full path of the plotting program (program folder, then PATH), or empty.
    std::string locate_program() const;
    static int file_exists(const std::string& path);
    // Stable sort of the three lists by plot number.
    void sort_by_plot();
    // Opens the object's automatic data file (under a temporary name until
    // end_obj) into m_data_fp and points its source at it. 1, or 0 with
    // m_data_fp null.
    int open_data_file(plot_object& obj);

    int init_flag = 0;
    int m_height = 600;
    int m_width = 210;
    int m_mode = PLOT_MODE_FILE;
    int m_term_flags = 0;
    int m_obj_format = 0;
    int m_obj_extra = 0;
    std::string m_program_folder;
    std::string m_program = "gnuplot";
    std::string m_work_folder;
    std::string m_script_fmt = "plot%d.plt";
    std::string m_output_folder;
    std::string m_picture_fmt = "plot%d.jpg";
    std::string m_data_fmt = "data%d.dat";
    std::FILE* m_data_fp = nullptr;
    std::string m_data_path;
    std::vector<plot_command> m_pre_commands;
    std::vector<plot_record> m_plots;
    std::vector<plot_command> m_post_commands;
    int m_plot_count = 0;
    int m_plot_index = 0;
    int m_in_plot = 0;
    int m_data_count = 0;
    std::string m_last_error;  // why the last plot() or refusal failed

private:
    int fail(std::string reason);
    int write_matrix(const cv::Mat& m);
    // "set output '<picture>' \n" for plot n, empty when the name cannot be
    // quoted.
    std::string output_command(int n) const;
    // Puts the open data file under its name: 1, or 0 when it could not be
    // written (reported).
    int close_data_file();

    std::unique_ptr<platform::output_file> m_data_file;  // behind m_data_fp
};

// Formats a file-name format holding one integer conversion (%d or %i with
// optional flags, width and precision) and otherwise only "%%". False (and
// `out` empty) for any other format or a result holding a line end.
bool plot_format_number(const std::string& fmt, int n, std::string& out);
