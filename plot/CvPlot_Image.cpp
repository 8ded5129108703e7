/*
 * Turns a list of gnuplot commands into a JPEG picture and presents it in a window or the
 * desktop's viewer. Callers may first put numbers into a data file, in one go or row by row, and
 * add commands that read it. show() then calls generate(), which writes the script, runs gnuplot
 * and loads the result. Script, data and picture share one folder and one numbering, so changing
 * the file index moves all three names together. Files are built under temporary names and renamed
 * into place, so a failed run leaves the earlier picture as it was.
 */
#include "plot/CvPlot_Image.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "plot/plot_files.h"

namespace {

const char* const kWindowName = "Scientific Visualization Image";

// For example, prefix "plot_", instance 2, index 0 and suffix ".dat" give "plot_2_0.dat".
std::string format_name(const char* prefix, int instance, int index, const char* suffix) {
    return prefix + std::to_string(instance) + "_" + std::to_string(index) + suffix;
}

}  // namespace

// Doubles each single quote, so it's becomes it''s. On refusal out is left empty, which
// get_script_data_path relies on. text must not view out, because out is cleared before text is
// read.
bool gnuplot_escape_single_quoted(std::string_view text, std::string& out) {
    out.clear();
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        // A line end inside a quoted string would start a new gnuplot command.
        if (c == '\n' || c == '\r' || c == '\0') return false;
        escaped += c;
        if (c == '\'') escaped += '\'';
    }
    out = std::move(escaped);
    return true;
}

// Starts at 1 because set_file_names ignores instance numbers below 1.
int CvPlot_Image::next_instance = 1;

CvPlot_Image::CvPlot_Image() {
    set_file_names(next_instance, 0);
    ++next_instance;
    find_gnuplot();
}

CvPlot_Image::~CvPlot_Image() { end_data(); }

void CvPlot_Image::find_gnuplot() {
    std::string dir = platform::resolve_path("c:\\plot\\").string();
    // The path getters simply append a file name to folder, so it has to end with a slash.
    if (dir.empty() || dir.back() != '/') dir += '/';
    folder = dir;
    // A link is left alone; it is refused when something is to be plotted.
    if (!platform::is_symlink_folder(folder)) platform::ensure_directory(folder);
    program_path = platform::find_program(program).string();
}

// The refusal check runs first; folder_made is not called for a folder that was refused.
bool CvPlot_Image::folder_usable() const {
    return !plot_files::folder_refused(folder) && plot_files::folder_made(folder);
}

// An instance below 1 keeps the current one. An append in progress is not closed here: append_data
// notices the new data path at its next row.
void CvPlot_Image::set_file_names(int new_instance, int index) {
    if (new_instance >= 1) instance = new_instance;
    script_name = format_name("plot_", instance, index, ".plt");
    data_name = format_name("plot_", instance, index, ".dat");
    picture_name = format_name("plot_", instance, index, ".jpg");
}

void CvPlot_Image::set_file_index(int index) { set_file_names(instance, index); }

void CvPlot_Image::add_command(std::string command) { commands.push_back(std::move(command)); }

void CvPlot_Image::clear_commands() { commands.clear(); }

std::string CvPlot_Image::get_data_path() const { return folder + data_name; }

// Meant for use between single quotes in a command. Returns an empty string when the path cannot
// be quoted.
std::string CvPlot_Image::get_script_data_path() const {
    std::string escaped;
    gnuplot_escape_single_quoted(get_data_path(), escaped);
    return escaped;
}

std::string CvPlot_Image::get_script_path() const { return folder + script_name; }

std::string CvPlot_Image::get_picture_path() const { return folder + picture_name; }

bool CvPlot_Image::build_script(std::string& script) const {
    script.clear();
    std::string output;
    if (!gnuplot_escape_single_quoted(get_picture_path(), output)) return false;
    script = script_with_output(output);
    return true;
}

// The script with `output` (quoted already) as the picture's name.
std::string CvPlot_Image::script_with_output(const std::string& output) const {
    std::string text;
    if (width == -1 || height == -1)
        text += "set term jpeg size\n";
    else
        text += "set term jpeg size " + std::to_string(width) + "," + std::to_string(height) + "\n";
    text += "set output '" + output + "' \n";
    for (const std::string& command : commands) {
        text += command;
        // Each command must end its own line, or the next one would be joined to it; an empty
        // command becomes a blank line.
        if (command.empty() || command.back() != '\n') text += '\n';
    }
    text += "set terminal pop\n";
    // Without a name this closes the picture file, so gnuplot finishes writing it.
    text += "set output\n";
    return text;
}

// ---------------------------------------------------------------- data file

bool CvPlot_Image::write_data(std::string_view text) {
    if (!folder_usable()) return false;
    return platform::write_whole_file(get_data_path(), text);
}

// fill has no way to report an error, so the result rests on commit() alone.
bool CvPlot_Image::write_data(const std::function<void(std::FILE*)>& fill) {
    if (!folder_usable()) return false;
    platform::output_file out(get_data_path());
    if (!out.open()) return false;
    fill(out.stream());
    return out.commit();
}

// Can be called at any time, also twice: the reset values make a second call do nothing. It also
// clears the failed state, so appending can start again.
void CvPlot_Image::end_data() {
    if (m_append_fd >= 0) ::close(m_append_fd);
    if (!m_append_temp.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_append_temp, ec);  // no row came: the file at the name stays
    }
    m_append_fd = -1;
    m_append_path.clear();
    m_append_temp.clear();
    m_append_size = 0;
    m_append_failed = false;
}

bool CvPlot_Image::begin_data() {
    end_data();
    // Set before anything can fail, so that after a failure append_data sees the same path with
    // the failed flag and does not retry at every row.
    m_append_path = get_data_path();
    if (!folder_usable()) {
        m_append_failed = true;
        return false;
    }
    std::filesystem::path temp;
    const int fd = platform::create_exclusive_beside(m_append_path, temp);
    if (fd < 0) {
        m_append_failed = true;
        platform::report_write_failure(m_append_path, std::strerror(errno));
        return false;
    }
    m_append_fd = fd;
    m_append_temp = temp.string();
    return true;
}

// Gives up the file after a failed row; only whole rows stay in it.
void CvPlot_Image::fail_data(std::string reason) {
    // Once the temporary name is gone the file is already in place and is cut back to its whole
    // rows: with 20 bytes complete and 4 bytes of a failed row, it returns to 20. Before that,
    // end_data deletes it.
    if (m_append_temp.empty() && ::ftruncate(m_append_fd, static_cast<off_t>(m_append_size)) != 0)
        reason += " (its last row is cut)";
    const std::string path = m_append_path;
    end_data();
    // end_data has just cleared these two; restoring them makes later rows for this path fail
    // quietly instead of starting a new file.
    m_append_path = path;
    m_append_failed = true;
    platform::report_write_failure(path, reason);
}

// Opens the file itself when the data path differs from the one in use, so begin_data is needed
// only to start the same file afresh. Going back to an earlier name also starts that file anew.
bool CvPlot_Image::append_data(std::string_view text) {
    if (m_append_path != get_data_path() && !begin_data()) return false;
    if (m_append_failed || m_append_fd < 0) return false;
    const char* at = text.data();
    std::size_t left = text.size();
    // write() may take only part of the row, so the loop goes on from where it stopped. A return
    // of 0 counts as an I/O error, which keeps the loop from spinning. Empty text skips the loop
    // but still puts the file in place.
    while (left > 0) {
        const ssize_t n = ::write(m_append_fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail_data(std::strerror(n < 0 ? errno : EIO));
            return false;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    m_append_size += static_cast<long long>(text.size());
    if (!m_append_temp.empty()) {
        // The first row: the new file takes the name.
        std::error_code ec;
        // The descriptor stays tied to the file, not its name, so later rows continue in the
        // renamed file.
        std::filesystem::rename(m_append_temp, m_append_path, ec);
        if (ec) {
            fail_data(ec.message());
            return false;
        }
        m_append_temp.clear();
    }
    return true;
}

int CvPlot_Image::fail(std::string reason) {
    last_error = std::move(reason);
    return 0;
}

void CvPlot_Image::note_missing_program(const std::string& detail) {
    if (missing_program_noted) return;
    missing_program_noted = 1;
    platform::console_printf("CvPlot_Image: 绘图可执行文件“%s”不存在\n", detail.c_str());
}

// Returns 1 only when a new picture was made, loaded and put under its name. On 0, last_error
// holds the reason and picture and previous_picture are unchanged.
int CvPlot_Image::generate() {
    last_error.clear();
    const std::string script_path = get_script_path();
    const std::string picture_path = get_picture_path();

    // 1. The script. When it cannot be written completely, nothing runs: an
    //    older script at that path belongs to another plot.
    std::string script;
    if (!build_script(script)) return fail("the picture path cannot be written into a gnuplot script: " + picture_path);
    if (!folder_usable()) return fail("nothing can be written into the plot folder " + folder);
    if (!platform::write_whole_file(script_path, script)) return fail("cannot write the script: " + script_path);

    // 2. gnuplot itself.
    if (program_path.empty()) {
        note_missing_program(program);
        return fail("gnuplot was not found on PATH");
    }

    // 3. gnuplot writes under a new name of the picture's own; the file at
    //    the picture's name is neither followed nor taken for the new one.
    platform::output_file new_picture(picture_path);
    if (!new_picture.open()) return fail("cannot create a new picture beside " + picture_path);
    std::string output;
    gnuplot_escape_single_quoted(new_picture.temp_path().string(), output);
    platform::ProcessResult result;
    // The script saved in step 1 names the final picture; this text differs from it only in the
    // output line.
    if (!plot_files::run_script_text(program_path, script_path, script_with_output(output),
                                     std::filesystem::path(folder), result))
        return fail("cannot write the script: " + script_path);
    switch (result.status) {
        case platform::ProcessResult::Status::NotStarted:
            note_missing_program(program_path + (result.error.empty() ? "" : " (" + result.error + ")"));
            return fail("gnuplot could not be started: " + result.error);
        case platform::ProcessResult::Status::Exited:
            if (result.exit_code != 0) return fail("gnuplot ended with exit code " + std::to_string(result.exit_code));
            break;
        case platform::ProcessResult::Status::Signalled:
        case platform::ProcessResult::Status::TimedOut: return fail("gnuplot did not end normally: " + result.error);
    }

    // 4. The new picture: whole (gnuplot succeeds even when the disk filled
    //    up under it), loadable, then under its name.
    if (!plot_files::picture_is_complete(new_picture.temp_path())) {
        platform::report_write_failure(picture_path, "gnuplot ended without writing the whole picture");
        return fail("gnuplot wrote no loadable picture at " + picture_path);
    }
    // Decoded before commit(), so a file OpenCV cannot read does not replace the earlier picture.
    cv::Mat loaded = cv::imread(new_picture.temp_path().string(), cv::IMREAD_COLOR);
    if (loaded.empty()) return fail("gnuplot wrote no loadable picture at " + picture_path);
    if (!new_picture.commit()) return fail("cannot write the picture " + picture_path);
    // Assigning a cv::Mat shares the pixels, so nothing is copied here.
    previous_picture = picture;
    picture = loaded;
    return 1;
}

// A mode of 0 or more is kept for later calls; a negative one reuses the stored mode. The result
// tells whether a picture was made, not whether a viewer opened.
int CvPlot_Image::show(int new_mode) {
    if (new_mode >= 0) mode = new_mode;
    int made = 0;
    switch (mode) {
        case PLOT_IMAGE_WINDOW:
            if (!window_created) {
                cv::namedWindow(kWindowName, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
                // The toolkit may have set the locale from the environment.
                std::setlocale(LC_NUMERIC, "C");
                window_created = 1;
            }
            made = generate();
            // After a failed run this shows the last good picture again, while the result is still
            // 0. The window is drawn once the caller runs highgui's events, for instance with
            // cv::waitKey.
            if (!picture.empty()) cv::imshow(kWindowName, picture);
            break;
        case PLOT_IMAGE_VIEWER: {
            made = generate();
            // Only a picture made now is opened, never a stale one.
            if (made) {
                std::filesystem::path viewer = platform::find_program("xdg-open");
                if (!viewer.empty()) {
                    platform::ProcessOptions options;
                    options.working_dir = std::filesystem::path(folder);
                    platform::run_process({viewer.string(), get_picture_path()}, options);
                }
            }
            break;
        }
        case PLOT_IMAGE_INTERACTIVE:  // gnuplot-nox has no screen of its own: the picture file
        default: made = generate(); break;
    }
    return made;
}

// Null until a first picture was made. The returned pointer belongs to this object and shares its
// pixels with picture; the next call points the same header at the then current picture.
cv::Mat* CvPlot_Image::get_image() {
    if (picture.empty()) return nullptr;
    picture_header = picture;
    return &picture_header;
}
