/*
 * Collects commands, plots and their objects in memory, turns them into gnuplot scripts, runs
 * gnuplot and moves the finished pictures into place. After init, new_plot drops what was built
 * before and starts a figure; begin_plot opens a record, begin_obj, add_data and end_obj fill it,
 * end_plot closes it, and plot writes and runs the scripts. One data file is open at a time:
 * m_data_file owns it and m_data_fp is its borrowed stream. Most failures go through fail, which
 * returns 0 and leaves the reason in m_last_error.
 */
#include "plot/CvPlotCore.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <opencv2/imgcodecs.hpp>

#include "platform/c_numeric.h"
#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "plot/CvPlot_Image.h"
#include "plot/plot_files.h"
#include "ui/CVWinEx.h"

namespace {

const char* const kWindowTitle = "绘图结果";

// Widths and precisions in name formats are kept small: a name is a name.
const int kMaxFieldWidth = 64;

// A folder as given to init: resolved against the working folder ("c:\plot"
// is ./plot/), ending with '/'.
std::string folder_of(const std::string& given) {
    std::string dir = platform::resolve_path(given).string();
    // The closing '/' lets file names be appended directly. It also gives folders one form, which
    // output_command needs when it compares two of them as strings.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// The length 3 is needed to make the NUL part of the set. A line end in a name would begin a new
// command in the script, and a NUL would cut the name short in C calls.
bool has_line_end(const std::string& text) { return text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos; }

// Also true for a PLOT_TYPE_DATA object that refers to the caller's own file; such an object has
// an empty data_path, by which open_data_file tells it apart.
bool is_object_with_file(int type) {
    return type == PLOT_TYPE_DATA || type == PLOT_TYPE_BINARY_MATRIX || type == PLOT_TYPE_BINARY;
}

bool mode_writes_picture(int mode) {
    return mode == PLOT_MODE_FILE || mode == PLOT_MODE_WINDOW || mode == PLOT_MODE_VIEWER;
}

// Reads whole-number digits for a width or precision; false when too large.
bool read_field(const std::string& fmt, size_t& i, int& value) {
    value = 0;
    while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) {
        value = value * 10 + (fmt[i] - '0');
        // No digits at all is fine and gives 0. The limit is tested at each digit, so a long run
        // of digits stops early and cannot overflow.
        if (value > kMaxFieldWidth) return false;
        ++i;
    }
    return true;
}

}  // namespace

// Formats n with exactly one %d or %i; "%%" stands for a percent sign. "plot%03d.txt" with 7 gives
// "plot007.txt", while "plot.txt", "%s" and "%d%d" are refused. `out` is left empty on failure,
// which the name methods pass on as an empty name. It is cleared first, so it must not be the same
// string as `fmt`.
bool plot_format_number(const std::string& fmt, int n, std::string& out) {
    out.clear();
    // Turning away NUL matters below as well: strchr would find it as the end of the flag list and
    // take it for a flag.
    if (has_line_end(fmt)) return false;
    std::string text;
    int conversions = 0;
    for (size_t i = 0; i < fmt.size();) {
        if (fmt[i] != '%') {
            text += fmt[i++];
            continue;
        }
        const size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            text += '%';
            ++i;
            continue;
        }
        while (i < fmt.size() && std::strchr("-+ #0", fmt[i]) != nullptr) ++i;
        int value = 0;
        if (!read_field(fmt, i, value)) return false;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            if (!read_field(fmt, i, value)) return false;
        }
        // Length modifiers such as in "%ld" are refused here, because the argument passed is a
        // plain int.
        if (i >= fmt.size() || (fmt[i] != 'd' && fmt[i] != 'i')) return false;
        ++i;
        if (++conversions > 1) return false;
        // The conversion alone, checked above, formats the one int.
        const std::string conversion = fmt.substr(start, i - start);
        // Width and precision are at most 64 each, so one formatted int fits; the check after
        // snprintf still covers an error or a long run of flags.
        char buf[2 * kMaxFieldWidth + 32];
        const int len = std::snprintf(buf, sizeof buf, conversion.c_str(), n);
        if (len < 0 || static_cast<size_t>(len) >= sizeof buf) return false;
        text.append(buf, static_cast<size_t>(len));
    }
    // Without a conversion, all numbers would give the same file name.
    if (conversions != 1) return false;
    out = std::move(text);
    return true;
}

CvPlotCore::CvPlotCore() = default;

CvPlotCore::~CvPlotCore() {
    // clear does nothing before init, so the data file is closed separately. A file still open at
    // this point is committed, not dropped.
    clear();
    close_data_file();
}

int CvPlotCore::close_data_file() {
    // The stream belongs to m_data_file, so the borrowed pointer goes before its owner does.
    m_data_fp = nullptr;
    // No open file counts as success, so callers may call this at any time.
    if (!m_data_file) return 1;
    const bool written = m_data_file->commit();
    m_data_file.reset();
    return written ? 1 : 0;
}

// Returns 0 so that callers can write "return fail(...)" in one step.
int CvPlotCore::fail(std::string reason) {
    m_last_error = std::move(reason);
    return 0;
}

// ---------------------------------------------------------------- set-up

int CvPlotCore::init(std::string program_folder, std::string work_folder, std::string output_folder, int mode,
                     int flags, int width, int height) {
    // A second call is refused once the first has succeeded; clear does not reset init_flag.
    if (init_flag) return fail("CvPlotCore::init: the builder is initialised already");
    m_program_folder = folder_of(program_folder);
    m_work_folder = folder_of(work_folder);
    m_output_folder = folder_of(output_folder);

    // Data and picture paths are written into scripts under this folder.
    std::string quoted;
    // Only the answer matters here, `quoted` is not used further. Checking the folder now spares a
    // failure at each later file.
    if (!gnuplot_escape_single_quoted(m_output_folder, quoted))
        return fail("CvPlotCore::init: the output folder cannot be written into a gnuplot script: " + m_output_folder);
    // Scripts, data and pictures would land in the folder a link leads to.
    for (const std::string* folder : {&m_work_folder, &m_output_folder})
        if (plot_files::folder_refused(*folder))
            return fail("CvPlotCore::init: the folder " + *folder + " is a symbolic link");

    // The return value is 1 here, yet init_flag stays 0: the methods that build figures still
    // refuse to work, m_last_error holds the reason, and init may be called again.
    if (locate_program().empty()) {
        m_last_error = "CvPlotCore::init: the plotting program " + m_program + " was found neither in " +
                       m_program_folder + " nor on PATH";
        return 1;
    }

    // This flag overrides the mode passed in and replaces all other flags.
    if (flags & PLOT_TERM_WINDOW_JPEG) {
        mode = PLOT_MODE_WINDOW;
        flags = PLOT_TERM_WINDOW_JPEG | PLOT_TERM_JPEG;
    }
    if (mode == PLOT_MODE_SCREEN) {
        // gnuplot-nox draws on no screen of its own; a pause there would wait
        // on our standard input. The pictures go to files instead.
        mode = PLOT_MODE_FILE;
        // Without a JPEG or GIF flag, new_plot would write no "set term" line, so JPEG is chosen
        // by default.
        if (!(flags & (PLOT_TERM_JPEG | PLOT_TERM_GIF))) flags |= PLOT_TERM_JPEG;
        platform::console_printf(
            "CvPlotCore::init: gnuplot has no screen of its own here; the pictures go to files in %s\n",
            m_output_folder.c_str());
    }
    m_mode = mode;
    m_term_flags = flags;
    m_height = height;
    m_width = width;
    platform::ensure_directory(m_work_folder);
    platform::ensure_directory(m_output_folder);
    // Set last, so a refused init leaves the builder unusable instead of half set up.
    init_flag = 1;
    m_last_error.clear();
    return 1;
}

int CvPlotCore::set_names(std::string program, std::string script_fmt, std::string picture_fmt, std::string data_fmt) {
    std::string probe;
    // All three formats are tried before any is stored, so a refused call keeps the old names
    // together.
    for (const std::string* fmt : {&script_fmt, &picture_fmt, &data_fmt})
        if (!plot_format_number(*fmt, 1, probe))
            return fail("CvPlotCore::set_names: \"" + *fmt + "\" is not a file-name format with one %d");
    m_program = std::move(program);
    m_script_fmt = std::move(script_fmt);
    m_picture_fmt = std::move(picture_fmt);
    m_data_fmt = std::move(data_fmt);
    return 1;
}

std::string CvPlotCore::locate_program() const {
    if (m_program.empty()) return {};
    // A name with a slash is a path already and is not looked for in the program folder.
    if (m_program.find('/') != std::string::npos) return platform::find_program(m_program).string();
    // The program folder first (the working folder before init), then PATH.
    const std::string folder = m_program_folder.empty() ? folder_of("") : m_program_folder;
    std::filesystem::path here = platform::find_program(folder + m_program);
    if (!here.empty()) return here.string();
    return platform::find_program(m_program).string();
}

// "Exists" means that the file opens for reading; one without read permission counts as missing.
int CvPlotCore::file_exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

// ---------------------------------------------------------------- names

std::string CvPlotCore::script_name(int n) const {
    std::string name;
    plot_format_number(m_script_fmt, n, name);
    return name;
}

std::string CvPlotCore::script_path(int n) const {
    std::string name = script_name(n);
    // An empty name stays empty instead of becoming the bare folder, so plot can see that no name
    // could be made. Scripts go to the work folder, pictures and data files to the output folder.
    return name.empty() ? name : m_work_folder + name;
}

std::string CvPlotCore::picture_name(int n) const {
    std::string name;
    plot_format_number(m_picture_fmt, n, name);
    return name;
}

std::string CvPlotCore::picture_path(int n) const {
    std::string name = picture_name(n);
    return name.empty() ? name : m_output_folder + name;
}

std::string CvPlotCore::data_name(int n) const {
    std::string name;
    plot_format_number(m_data_fmt, n, name);
    return name;
}

std::string CvPlotCore::data_path(int n) const {
    std::string name = data_name(n);
    return name.empty() ? name : m_output_folder + name;
}

// ---------------------------------------------------------------- figures

void CvPlotCore::clear() {
    if (!init_flag) return;
    for (plot_record& record : m_plots) record.objects.clear();
    m_plots.clear();
    m_pre_commands.clear();
    m_post_commands.clear();
    m_plot_index = 0;
    m_plot_count = 0;
    // An open data file is committed under its name here, even though the object that refers to it
    // is gone.
    close_data_file();
    m_in_plot = 0;
    // Data numbers start again at 1, so with an unchanged format the next figure's data files take
    // the names of the last one's.
    m_data_count = 0;
}

int CvPlotCore::new_plot() {
    if (!init_flag) return fail("CvPlotCore::new_plot: the builder is not initialised");
    clear();
    // clear has just set the count to 0, so the new figure gets number 1.
    const int n = ++m_plot_count;
    if (!mode_writes_picture(m_mode)) return n;

    std::string terminal;
    const std::string size = std::to_string(m_width) + "," + std::to_string(m_height);
    if (m_term_flags & PLOT_TERM_JPEG) {
        terminal = "set term jpeg size " + size + "\n";
        // Replaces a picture format given to set_names, so that the file extension fits the
        // terminal.
        m_picture_fmt = "plot%d.jpg";
    } else if (m_term_flags & PLOT_TERM_GIF) {
        terminal = "set term gif size " + size + "\n";
        m_picture_fmt = "plot%d.gif";
    }
    const std::string output = output_command(n);
    if (output.empty()) {
        // Takes the count back to 0, so plot finds no half-made figure.
        clear();
        return fail("CvPlotCore::new_plot: the picture name cannot be written into a gnuplot script");
    }
    // The terminal must be set before the output is named; the stable sort in sort_by_plot keeps
    // this order.
    if (!terminal.empty()) m_pre_commands.push_back({terminal, n});
    m_pre_commands.push_back({output, n});
    m_post_commands.push_back({"set terminal pop\n", n});
    // "set output" without a name makes gnuplot close the picture file, so it comes after all
    // drawing.
    m_post_commands.push_back({"set output\n", n});
    return n;
}

int CvPlotCore::begin_plot(int type) {
    if (!init_flag || m_in_plot) return 0;
    plot_record record;
    if (type == PLOT_TYPE_PLOT)
        record.head = "plot ";
    else if (type == PLOT_TYPE_SPLOT)
        record.head = "splot ";
    else
        return fail("CvPlotCore::begin_plot 无法识别的绘图类型" + std::to_string(type));
    // Ties the record to the figure new_plot made last; several records may share one figure. plot
    // counts from 1, so a record begun before new_plot (number 0) is not drawn.
    record.plot_no = m_plot_count;
    m_plots.push_back(std::move(record));
    m_in_plot = 1;
    return 1;
}

int CvPlotCore::end_plot() {
    if (!init_flag || !m_in_plot) return 0;
    m_in_plot = 0;
    return 1;
}

int CvPlotCore::next_plot() {
    if (!init_flag) return 0;
    const int n = m_plot_index + 1;
    // Past the last figure the index stays put but the number is still returned: with one figure
    // the first call gives 1 and the next ones 2, which callers compare with the count.
    if (n <= m_plot_count) m_plot_index = n;
    return n;
}

// The sorts must be stable: commands of one figure depend on the order in which they were added.
void CvPlotCore::sort_by_plot() {
    auto by_no = [](const auto& a, const auto& b) { return a.plot_no < b.plot_no; };
    std::stable_sort(m_pre_commands.begin(), m_pre_commands.end(), by_no);
    std::stable_sort(m_post_commands.begin(), m_post_commands.end(), by_no);
    std::stable_sort(m_plots.begin(), m_plots.end(), by_no);
}

std::string CvPlotCore::output_command(int n) const {
    // gnuplot runs in the work folder: the picture's name alone puts it in the
    // output folder when the two are one, its full path otherwise.
    const std::string name = picture_name(n);
    const std::string target = m_output_folder == m_work_folder ? name : m_output_folder + name;
    std::string quoted;
    // The empty text stands for failure; new_plot gives up the figure on it.
    if (name.empty() || !gnuplot_escape_single_quoted(target, quoted)) return "";
    return "set output '" + quoted + "' \n";
}

std::string CvPlotCore::script_text(int n) const { return script_text(n, ""); }

std::string CvPlotCore::script_text(int n, const std::string& picture) const {
    // With `picture`, its name takes the place of the picture's own.
    std::string own_output, output;
    // When the name cannot be quoted, own_output stays empty and the script keeps the picture's
    // own name.
    if (!picture.empty() && gnuplot_escape_single_quoted(picture, output)) {
        // The exact command new_plot stored is built again and compared as a whole, so other
        // commands of the figure pass through unchanged.
        own_output = output_command(n);
        output = "set output '" + output + "' \n";
    }
    std::string text;
    for (const plot_command& c : m_pre_commands)
        if (c.plot_no == n) text += !own_output.empty() && c.text == own_output ? output : c.text;
    for (const plot_record& record : m_plots) {
        if (record.plot_no != n) continue;
        text += record.head;
        for (size_t k = 0; k < record.objects.size(); ++k) {
            const plot_object& obj = record.objects[k];
            // All objects of a record belong to one gnuplot command, separated by commas, as in
            // "plot sin(x) with lines, cos(x) with dots" apart from extra blanks.
            if (k > 0) text += ", ";
            text += obj.prefix + " " + obj.source + " " + obj.options + " ";
        }
        text += "\n";
    }
    for (const plot_command& c : m_post_commands)
        if (c.plot_no == n) text += c.text;
    return text;
}

// ---------------------------------------------------------------- running

int CvPlotCore::plot(int wait, cv::Mat* picture) {
    m_last_error.clear();
    const std::string program = locate_program();
    if (program.empty()) return fail("exe文件" + m_program_folder + m_program + "不存在 (nor on PATH)");
    sort_by_plot();

    // Trouble with the files of one figure sets this to 0 and goes on to the next figure, so
    // m_last_error ends up with the last such reason. A gnuplot that fails ends the whole call.
    int result = 1;
    for (int i = 1; i <= m_plot_count; ++i) {
        const std::string script = script_path(i);
        if (script.empty()) {
            result = fail("no script name can be made from \"" + m_script_fmt + "\"");
            continue;
        }
        const std::string text = script_text(i);
        // The script saved here names the picture by its final name, while run_text below names
        // the temporary file.
        if (!platform::write_whole_file(script, text)) {
            result = fail("输入文件" + script + "不存在 (it cannot be written)");
            continue;
        }

        // gnuplot writes the picture under a new name of its own, renamed
        // over the picture's name when it is whole: the file at that name is
        // neither followed nor taken for the new picture.
        const bool wants_picture = mode_writes_picture(m_mode);
        const std::string picture_file = picture_path(i);
        // Lives for one round of the loop. Each `continue` before commit leaves it uncommitted, so
        // the final name never receives an unfinished picture.
        std::unique_ptr<platform::output_file> new_picture;
        std::string run_text = text;
        if (wants_picture) {
            if (picture_file.empty()) {
                result = fail("no picture name can be made from \"" + m_picture_fmt + "\"");
                continue;
            }
            new_picture = std::make_unique<platform::output_file>(picture_file);
            if (!new_picture->open()) {
                result = fail("the new picture " + picture_file + " cannot be created");
                continue;
            }
            run_text = script_text(i, new_picture->temp_path().string());
        }

        platform::ProcessResult run;
        if (!plot_files::run_script_text(program, script, run_text, std::filesystem::path(m_work_folder), run)) {
            result = fail("输入文件" + script + "不存在 (it cannot be written)");
            continue;
        }
        if (!run.ok()) {
            if (run.status == platform::ProcessResult::Status::Exited)
                return fail("CvPlotCore::plot 调用绘图引擎出错，GNUPLOT结束代码=" + std::to_string(run.exit_code));
            return fail("CvPlotCore::plot: gnuplot " + program + " did not run to its end: " + run.error);
        }
        if (!wants_picture) continue;

        // gnuplot ends with exit code 0 even when the disk filled up under
        // its picture.
        if (!plot_files::picture_is_complete(new_picture->temp_path())) {
            platform::report_write_failure(picture_file, "gnuplot ended without writing the whole picture");
            result = fail("输出文件" + picture_file + "不存在");
            continue;
        }
        cv::Mat image;
        if (m_mode == PLOT_MODE_WINDOW) {
            // Loaded from the temporary file before the commit, so a picture that does not decode
            // never takes the final name.
            image = cv::imread(new_picture->temp_path().string(), cv::IMREAD_COLOR);
            if (image.empty()) {
                result = fail("the picture " + picture_file + " does not load");
                continue;
            }
        }
        if (!new_picture->commit()) {
            result = fail("输出文件" + picture_file + "不存在 (it cannot be written)");
            continue;
        }
        if (m_mode == PLOT_MODE_WINDOW) {
            CVWinEx window;
            window.create(kWindowTitle, 0, 0);
            window.show_image(image);
            // A wait of 0 shows no lasting window: the first figure's image goes to the caller, if
            // asked for, and the figures after it are not run. `picture` is filled in this case
            // only.
            if (wait == 0) {
                if (picture) *picture = image;
                return result;  // the window closes with its object
            }
            window.wait_key(wait);
        } else if (m_mode == PLOT_MODE_VIEWER) {
            const std::filesystem::path viewer = platform::find_program("xdg-open");
            if (viewer.empty()) {
                platform::console_printf("CvPlotCore::plot: no picture viewer (xdg-open); the picture is %s\n",
                                         picture_file.c_str());
                continue;
            }
            platform::ProcessOptions options;
            options.working_dir = std::filesystem::path(m_work_folder);
            // Waits until xdg-open ends, with no time limit. The path is an argument of its own,
            // so blanks in it need no quoting.
            platform::run_process({viewer.string(), picture_file}, options);  // its result does not matter
        }
    }
    return result;
}

// ---------------------------------------------------------------- objects

int CvPlotCore::open_data_file(plot_object& obj) {
    // Function objects need no file, which counts as success.
    if (!is_object_with_file(obj.type)) return 1;
    if (obj.data_path.empty()) return fail("the object has no data file of its own");
    std::string quoted;
    if (!gnuplot_escape_single_quoted(obj.data_path, quoted))
        return fail("the data path cannot be written into a gnuplot script: " + obj.data_path);
    // There is room for one open file, so an earlier one is committed before it is replaced.
    close_data_file();
    const bool text = obj.type == PLOT_TYPE_DATA;
    // The file reaches its name when the object ends (end_obj), whole.
    auto file = std::make_unique<platform::output_file>(obj.data_path);
    if (!file->open())
        return fail(
            std::string(text ? "CvPlotCore::begin_obj 打开数据文件" : "CvPlotCore::begin_obj 打开二进制数据文件") +
            obj.data_path + " 出错");
    m_data_file = std::move(file);
    m_data_fp = m_data_file->stream();
    // Set only once the file is open, so a failed open leaves the old source in place.
    obj.source = "'" + quoted + "'";
    return 1;
}

int CvPlotCore::begin_obj(int type, const char* prefix, const char* func_or_data, const char* options, int format,
                          int extra) {
    // An open data file blocks the call, so end_obj has to come between two objects with data.
    if (!init_flag || m_data_fp || !m_in_plot || type == 0 || m_plots.empty())
        return fail("CvPlotCore::begin_obj init_flag=" + std::to_string(init_flag) +
                    ", m_data_fp=" + (m_data_fp ? "open" : "null") + ", m_in_plot=" + std::to_string(m_in_plot) +
                    ", type=" + std::to_string(type));
    plot_object obj;
    obj.type = type;
    obj.prefix = prefix ? prefix : "";
    switch (type) {
        case PLOT_TYPE_FUNCTION:
            if (!func_or_data) return fail("CvPlotCore::begin_obj 请传递函数字符串 func_or_data");
            obj.source = func_or_data;
            break;
        case PLOT_TYPE_DATA:
            // The caller's reference goes into the script as it stands, so it must bring its own
            // quotes. No file is opened, and add_data has nothing to write to.
            if (func_or_data) {
                obj.source = func_or_data;  // the caller's own file reference
                break;
            }
            [[fallthrough]];
        case PLOT_TYPE_BINARY_MATRIX:
        case PLOT_TYPE_BINARY:
            // The number stays taken when the file cannot be made.
            ++m_data_count;
            // Kept in the member as well, for the messages of add_data and end_obj.
            m_data_path = data_path(m_data_count);
            obj.data_path = m_data_path;
            if (m_data_path.empty()) return fail("no data-file name can be made from \"" + m_data_fmt + "\"");
            if (!open_data_file(obj)) return 0;
            break;
        default: return fail("CvPlotCore::begin_obj 无法识别的对象类型" + std::to_string(type));
    }
    obj.options = options ? options : "";
    obj.format = format;
    obj.extra = extra;
    // add_data goes by these copies and not by the object, so they are set for each object begun
    // or reopened.
    m_obj_format = format;
    m_obj_extra = extra;
    // Added only after everything succeeded, so a failed call leaves no partial object in the
    // plot.
    m_plots.back().objects.push_back(std::move(obj));
    return 1;
}

int CvPlotCore::reopen_obj() {
    if (!init_flag || !m_in_plot || m_plots.empty() || m_plots.back().objects.empty()) return 0;
    plot_object& obj = m_plots.back().objects.back();
    // A new file is begun under the object's old path and takes its place when the object ends, so
    // all values have to be added again.
    if (is_object_with_file(obj.type) && !open_data_file(obj)) return 0;
    m_obj_format = obj.format;
    m_obj_extra = obj.extra;
    return 1;
}

void CvPlotCore::end_obj() {
    if (!init_flag || !m_in_plot) return;
    // Errors that show only when the file is finished appear here. As nothing is returned, a
    // caller learns of them from m_last_error alone.
    if (m_data_file && !close_data_file())
        m_last_error = "CvPlotCore::end_obj: the data file " + m_data_path + " was not written completely";
    // Cleared so that later values are not handled by the format of the object that has ended.
    m_obj_format = 0;
    m_obj_extra = 0;
}

// The arguments change meaning with the format. For an array, `first` is the values per row,
// `second` the rows (null: one row, written without a row number) and `third` the bytes from row
// to row. For a point, they are its two coordinates and a flag for a blank line after it. For a
// matrix, only `data` is used.
int CvPlotCore::add_data(const void* data, const int* first, const int* second, const int* third) {
    if (!init_flag || !m_in_plot) return 0;
    switch (m_obj_format) {
        case DATA_FORMAT_ARRAY: {
            if (!m_data_fp || !first) return fail("CvPlotCore::add_data: no data file or no value count");
            const int n = *first;
            const int rows = second ? *second : 1;
            if (rows > 0 && n > 0 && !data) return fail("CvPlotCore::add_data: no data");
            const auto* base = static_cast<const unsigned char*>(data);
            // Counted in bytes, by default rows of floats without gaps. With a step of 16, value 1
            // of row 2 lies at byte 2*16 + 4*1 = 36.
            const std::ptrdiff_t step = third ? *third : static_cast<std::ptrdiff_t>(n) * 4;
            for (int i = 0; i < rows; ++i) {
                for (int j = 0; j < n; ++j) {
                    float value;
                    // Copied byte by byte, since neither the data nor the step has to be aligned
                    // for float.
                    std::memcpy(&value, base + i * step + 4 * static_cast<std::ptrdiff_t>(j), sizeof value);
                    const int written = second ? plot_data_printf(m_data_fp, "%d %d %f\n", j, i, value)
                                               : plot_data_printf(m_data_fp, "%d %f\n", j, value);
                    if (written < 0) return fail("CvPlotCore::add_data: writing " + m_data_path + " failed");
                }
                // gnuplot takes a blank line as the end of a row of points, which a surface plot
                // needs in order to join rows.
                if (plot_data_printf(m_data_fp, "\n") < 0)
                    return fail("CvPlotCore::add_data: writing " + m_data_path + " failed");
            }
            return 1;
        }
        case DATA_FORMAT_POINT: {
            if (!m_data_fp || !first || !second || !data)
                return fail("CvPlotCore::add_data: no data file, coordinate or value");
            float value;
            std::memcpy(&value, data, sizeof value);
            // The column coordinate comes first, as in the array format. A caller sets `third` to
            // non-zero on the last point of a row.
            if (plot_data_printf(m_data_fp, "%d %d %f\n", *first, *second, value) < 0 ||
                (third && *third != 0 && plot_data_printf(m_data_fp, "\n") < 0))
                return fail("CvPlotCore::add_data: writing " + m_data_path + " failed");
            return 1;
        }
        case DATA_FORMAT_MATRIX:
            if (!m_data_fp || !data) return fail("CvPlotCore::add_data: no data file or no matrix");
            // Nothing checks the pointer's type: `data` must point to a cv::Mat in this format.
            return write_matrix(*static_cast<const cv::Mat*>(data));
        default: return fail("CvPlotCore::add_data: the current object has no data format");
    }
}

// The layout follows the type of the object begun last, and the element type must suit it.
int CvPlotCore::write_matrix(const cv::Mat& m) {
    if (m.dims > 2) return fail("CvPlotCore::add_data: only two-dimensional matrices are written");
    if (m_plots.empty() || m_plots.back().objects.empty())
        return fail("CvPlotCore::add_data: there is no current object");
    const int type = m_plots.back().objects.back().type;
    const int rows = m.rows;
    const int cols = m.cols;
    const auto write_failed = [this]() { return fail("CvPlotCore::add_data fwrite() Error! (" + m_data_path + ")"); };

    switch (type) {
        case PLOT_TYPE_DATA:
            // Text rows take float elements only; anything else would leave a
            // file of empty lines behind a success.
            if (m.type() != CV_32FC1) return fail("CvPlotCore::add_data: text objects take CV_32FC1 matrices only");
            for (int i = 0; i < rows; ++i) {
                const float* row = m.ptr<float>(i);
                for (int j = 0; j < cols; ++j)
                    if (plot_data_printf(m_data_fp, "%d %d %f\n", j, i, row[j]) < 0) return write_failed();
                if (plot_data_printf(m_data_fp, "\n") < 0) return write_failed();
            }
            return 1;
        case PLOT_TYPE_BINARY_MATRIX: {
            if (m.type() != CV_32FC1) return fail("CvPlotCore::add_data PLOT_TYPE_BINARY_MATRIX must use CV_32FC1");
            // gnuplot's binary matrix is all floats: the column count, the x values, then each row
            // led by its y. A 2 x 3 matrix gives 3 0 1 2, then 0 and three values, then 1 and
            // three values: 12 floats, 48 bytes.
            const float count = static_cast<float>(cols);
            if (std::fwrite(&count, sizeof count, 1, m_data_fp) != 1) return write_failed();
            for (int j = 0; j < cols; ++j) {
                const float x = static_cast<float>(j);
                if (std::fwrite(&x, sizeof x, 1, m_data_fp) != 1) return write_failed();
            }
            for (int i = 0; i < rows; ++i) {
                const float y = static_cast<float>(i);
                if (std::fwrite(&y, sizeof y, 1, m_data_fp) != 1) return write_failed();
                // Written row by row because the rows of a cv::Mat need not follow each other
                // directly in memory.
                if (cols > 0 && std::fwrite(m.ptr(i), sizeof(float), static_cast<size_t>(cols), m_data_fp) !=
                                    static_cast<size_t>(cols))
                    return write_failed();
            }
            return 1;
        }
        case PLOT_TYPE_BINARY: {
            // Raw elements of whatever type, without size or type in the file, so the object's
            // options have to tell gnuplot the layout.
            const size_t row_bytes = static_cast<size_t>(cols) * m.elemSize();
            for (int i = 0; i < rows; ++i)
                if (row_bytes > 0 && std::fwrite(m.ptr(i), 1, row_bytes, m_data_fp) != row_bytes) return write_failed();
            return 1;
        }
        default: return fail("CvPlotCore::add_data: the current object takes no matrix");
    }
}
