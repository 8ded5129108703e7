#pragma once
// Shared by the script-builder tests: a fresh working folder with a stand-in
// plotting program in ./bin/, and a process runner that records its calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "plot/CvPlotCore.h"
#include "plot/CvPlot_Image.h"
#include "tests/support/test_support.h"

// The picture that the script at `script` tells gnuplot to write: the name in
// its "set output '...'" line, quotes undone, taken from `work_dir` when it is
// relative; empty when the script names none. Stand-ins for gnuplot write
// their picture there, as gnuplot would.
inline std::string picture_named_by(const std::string& script, const std::filesystem::path& work_dir = {}) {
    const std::string text = testing_support::read_file(script);
    const std::string head = "set output '";
    const size_t at = text.find(head);
    if (at == std::string::npos) return "";
    std::string name;
    for (size_t i = at + head.size(); i < text.size(); ++i) {
        if (text[i] != '\'') {
            name += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\'') {
            name += '\'';
            ++i;
        } else {
            break;
        }
    }
    const std::filesystem::path p(name);
    return p.is_absolute() || work_dir.empty() ? name : (work_dir / p).string();
}

class PlotCoreFixture : public ::testing::Test {
protected:
    static constexpr const char* kFakeProgram = "fakeplot";

    PlotCoreFixture() : dir_("plotcore") {
        namespace fs = std::filesystem;
        fs::create_directories("bin");
        testing_support::write_file("bin/fakeplot", "#!/bin/sh\nexit 0\n");
        fs::permissions("bin/fakeplot", fs::perms::owner_all);
    }

    static std::string cwd() { return std::filesystem::current_path().string() + "/"; }
    static std::string plot_folder() { return cwd() + "plot/"; }
    static std::string program_folder() { return "bin"; }
    static std::string fake_program_path() { return cwd() + "bin/fakeplot"; }
    static std::string escaped(const std::string& text) {
        std::string out;
        gnuplot_escape_single_quoted(text, out);
        return out;
    }

    // All three folders c:\plot (./plot/), the stand-in program from ./bin/.
    static void init_core(CvPlotCore& core, int mode, int flags, int width = 320, int height = 240) {
        ASSERT_EQ(core.set_names(kFakeProgram, "plot%d.plt", "plot%d.jpg", "data%d.dat"), 1);
        ASSERT_EQ(core.init(program_folder(), "c:\\plot", "c:\\plot", mode, flags, width, height), 1);
        ASSERT_EQ(core.init_flag, 1) << core.m_last_error;
    }

    const std::filesystem::path& work_dir() const { return dir_.path(); }

private:
    testing_support::TempWorkDir dir_;
};

// Replaces the process runner while it lives and records every call.
class RecordingRunner {
public:
    struct Call {
        std::vector<std::string> argv;
        std::optional<std::filesystem::path> working_dir;
    };
    using Behaviour = std::function<platform::ProcessResult(const std::vector<std::string>&)>;

    explicit RecordingRunner(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
        platform::install_process_runner(
            [this](const std::vector<std::string>& argv, const platform::ProcessOptions& options) {
                calls.push_back({argv, options.working_dir});
                return behaviour_(argv);
            });
    }
    ~RecordingRunner() { platform::reset_process_runner(); }
    RecordingRunner(const RecordingRunner&) = delete;
    RecordingRunner& operator=(const RecordingRunner&) = delete;

    static platform::ProcessResult exited(int code) {
        platform::ProcessResult r;
        r.status = platform::ProcessResult::Status::Exited;
        r.exit_code = code;
        return r;
    }
    static platform::ProcessResult with_status(platform::ProcessResult::Status status) {
        platform::ProcessResult r;
        r.status = status;
        r.error = "stand-in failure";
        return r;
    }

    std::vector<Call> calls;

private:
    Behaviour behaviour_;
};
