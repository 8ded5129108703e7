/*
 * Prepares and checks the files around one gnuplot run. The folder is tested for being a symbolic
 * link and, separately, for existing or being creatable. Script text runs from a throwaway copy,
 * and a finished picture is judged by its last bytes. The functions share no state, so the caller
 * sets the order.
 */
#include "plot/plot_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/output_file.h"

namespace plot_files {

namespace {

// "plot/" names the folder "plot".
std::filesystem::path folder_name(const std::string& folder) {
    std::filesystem::path name(folder);
    // With a trailing slash the system looks through a link, so read_symlink needs the bare name.
    if (!name.has_filename()) name = name.parent_path();
    return name;
}

}  // namespace

bool folder_refused(const std::string& folder) {
    if (!platform::is_symlink_folder(folder)) return false;
    const std::filesystem::path name = folder_name(folder);
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(name, ec);
    platform::report_write_failure(name, "the plot folder is a symbolic link" +
                                             (ec ? std::string() : " to " + target.string()) +
                                             "; nothing is plotted into it");
    return true;
}

bool folder_made(const std::string& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    std::filesystem::create_directories(folder, ec);
    // A failed create_directories skips the second test, which keeps its reason in ec for the
    // report. is_directory follows links, so a link to a folder passes here; only folder_refused
    // catches it.
    if (!ec && std::filesystem::is_directory(folder, ec)) return true;
    platform::report_write_failure(folder_name(folder), ec ? ec.message() : "it is not a folder");
    return false;
}

bool picture_is_complete(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0) return false;
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".jpg" || extension == ".jpeg") {
        if (size < 4) return false;
        char end[2];
        in.seekg(size - 2);
        return static_cast<bool>(in.read(end, 2)) && end[0] == '\xFF' && end[1] == '\xD9';
    }
    if (extension == ".gif") {
        char end = 0;
        in.seekg(size - 1);
        return static_cast<bool>(in.read(&end, 1)) && end == ';';
    }
    // Other extensions only have to be non-empty.
    return true;
}

bool run_script_text(const std::string& program, const std::filesystem::path& script, std::string_view text,
                     const std::filesystem::path& work_dir, platform::ProcessResult& run) {
    run = platform::ProcessResult();
    platform::output_file copy(script);
    if (!copy.open()) {
        run.error = "the script " + script.string() + " cannot be written";
        return false;
    }
    // Cleared so that a stale errno is not reported; EIO stands in when the failing call sets
    // none.
    errno = 0;
    // The flush must precede the run: the program is another process and cannot see text still in
    // this stream's buffer.
    if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), copy.stream()) != text.size()) ||
        std::fflush(copy.stream()) != 0) {
        const int error = errno != 0 ? errno : EIO;
        copy.abandon();
        platform::report_write_failure(script, std::strerror(error));
        run.error = "the script " + script.string() + " cannot be written";
        return false;
    }
    platform::ProcessOptions options;
    options.working_dir = work_dir;
    run = platform::run_process({program, copy.temp_path().string()}, options);
    copy.abandon();  // the copy was for this run only
    // True says only that the script was written; how the program ended is in run.
    return true;
}

}  // namespace plot_files
