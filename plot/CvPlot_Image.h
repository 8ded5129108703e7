#pragma once
// A picture made by gnuplot from command lines.
//
// The object writes a command script into its folder (./plot/ under the working
// folder), runs gnuplot on it, waits for it and loads the JPEG picture that the
// script told gnuplot to write. Callers fill the data file through write_data
// or begin_data and append_data, and name it in their commands between single
// quotes, escaped with get_script_data_path().
//
// Files of an object: plot_<instance>_<index>.plt (script), .dat (data),
// .jpg (picture), all in `folder`. Each is written under a new name of its own
// and renamed over its name when complete (plot/plot_files.h): a symbolic link
// planted at a name is replaced, never followed, and a failed write leaves the
// file as it was, named on the console. A folder that is a symbolic link is
// refused: nothing is written into it.
#include <opencv2/core.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Presentation modes of CvPlot_Image::show.
enum {
    PLOT_IMAGE_FILE = 0,         // only make the picture
    PLOT_IMAGE_WINDOW = 1,       // make it and show it in "Scientific Visualization Image"
    PLOT_IMAGE_INTERACTIVE = 2,  // gnuplot's own screen; without one, the picture file
    PLOT_IMAGE_VIEWER = 3        // make it and open it with the desktop's viewer
};

// Puts `text` into a gnuplot single-quoted string: every ' is doubled. Returns
// false (and leaves `out` empty) when the text holds a character that would end
// the script line (newline, carriage return, NUL) and so cannot be quoted.
bool gnuplot_escape_single_quoted(std::string_view text, std::string& out);

class CvPlot_Image {
public:
    CvPlot_Image();
    ~CvPlot_Image();
    CvPlot_Image(const CvPlot_Image&) = delete;
    CvPlot_Image& operator=(const CvPlot_Image&) = delete;

    // Chooses `folder` (./plot/ under the working folder, created when
    // missing unless it is a symbolic link) and looks gnuplot up on PATH.
    void find_gnuplot();
    // Makes the folder when it is missing. False when it is a symbolic link
    // or cannot be made: it is then named on the console (once) with the
    // reason and counted as lost output, and nothing is written.
    bool folder_usable() const;
    // An instance below 1 keeps the stored one; names the three files.
    void set_file_names(int instance, int index);
    void set_file_index(int index);

    void add_command(std::string command);
    void clear_commands();

    // Folder followed by the data file's name.
    std::string get_data_path() const;
    // The data path escaped for use between single quotes in a command; empty
    // when the path cannot be written into a script.
    std::string get_script_data_path() const;

    std::string get_script_path() const;
    std::string get_picture_path() const;

    // The data file at get_data_path(). Each returns false when the file
    // could not be written (named on the console with the reason; the file
    // at that name stays as it was) or the folder is refused.
    // The whole file: `text`, or what `fill` writes into the stream.
    bool write_data(std::string_view text);
    bool write_data(const std::function<void(std::FILE*)>& fill);
    // A file that grows by rows while gnuplot reads it between them:
    // begin_data starts a new file beside the name and keeps it open;
    // append_data adds `text` and hands it to the system at once, and the
    // first row puts the file under the data name (until then the file at
    // that name stays as it was). The open file stays this object's own: a
    // name planted later is not followed. A row that cannot be written whole
    // is taken back, and no later row goes into that file (a gap would pass
    // for data). append_data begins the file itself when the data name
    // changed since.
    bool begin_data();
    bool append_data(std::string_view text);

    // The command script that generate() writes. Returns false when the
    // picture's path cannot be written into a script.
    bool build_script(std::string& script) const;

    // Writes the script, runs gnuplot, loads the new picture. gnuplot runs on
    // a copy of the script that names a temporary picture, renamed over the
    // picture's name once gnuplot succeeded and the picture is whole; until
    // then the file at that name stays as it was, and it is never loaded in
    // place of a new one. Returns 1 when a new picture was loaded; 0
    // otherwise, with the reason in last_error and both pictures as they were.
    int generate();
    // Stores the mode unless it is negative, then presents the picture in the
    // stored mode. Returns generate()'s result.
    int show(int mode);

    // A header over the current picture (3 channels, 8 bits), or null before
    // the first picture. It stays valid through one further successful load.
    cv::Mat* get_image();

    // Fields, public as the callers set width and height directly.
    int window_created = 0;
    int mode = PLOT_IMAGE_FILE;
    std::string folder;               // ends with '/'
    std::string program = "gnuplot";  // looked up on PATH
    std::string program_path;         // what PATH gave, empty when not found
    std::string script_name;
    std::string data_name;
    std::string picture_name;
    int instance = -1;
    std::vector<std::string> commands;
    int width = -1;  // -1 leaves the size to gnuplot
    int height = -1;
    cv::Mat picture;                // the picture loaded last
    cv::Mat previous_picture;       // the one before it
    cv::Mat picture_header;         // what get_image hands out
    std::string last_error;         // why the last generate() made no picture
    int missing_program_noted = 0;  // the console note on a missing gnuplot is given once

    // Process-wide instance counter: the first object is instance 1.
    static int next_instance;

private:
    int fail(std::string reason);
    void note_missing_program(const std::string& detail);
    void end_data();
    void fail_data(std::string reason);
    std::string script_with_output(const std::string& output) const;

    int m_append_fd = -1;          // the file begin_data opened, or -1
    std::string m_append_path;     // its name
    std::string m_append_temp;     // its new name until the first row
    long long m_append_size = 0;   // bytes of whole rows in it
    bool m_append_failed = false;  // a row could not be written: no more rows
};
