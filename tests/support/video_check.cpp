/*
 * Decodes a whole video while descriptor 2 points at a temporary file, then returns what was
 * counted together with the captured text. Redirecting the descriptor rather than a C++ stream
 * also catches what C libraries print, from any thread of the process.
 */
#include "tests/support/video_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <opencv2/videoio.hpp>

#include "tests/support/test_support.h"

namespace testing_support {
namespace {

// Sends file descriptor 2 into a temporary file for the object's lifetime.
class StderrToFile {
public:
    StderrToFile() {
        char name[] = "/tmp/vexo-stderr-XXXXXX";
        fd_ = mkstemp(name);
        if (fd_ < 0) return;
        path_ = name;
        // Text buffered before the switch is flushed first, so that it does not land in the file.
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fd_, 2);
    }
    ~StderrToFile() {
        restore();
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) std::remove(path_.c_str());
    }
    std::string finish() {
        restore();
        return path_.empty() ? std::string("(stderr could not be caught)") : read_file(path_);
    }

private:
    void restore() {
        // saved_ also marks an active redirection: finish() sets it to -1, so the destructor's
        // second call does nothing.
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    int fd_ = -1;
    int saved_ = -1;
    std::string path_;
};

}  // namespace

DecodedVideo decode_video(const std::filesystem::path& file) {
    DecodedVideo v;
    StderrToFile caught;
    {
        // The inner scope destroys the capture before finish() runs, so messages printed while
        // closing are caught too.
        cv::VideoCapture capture(file.string(), cv::CAP_FFMPEG);
        v.opened = capture.isOpened();
        if (v.opened) {
            v.declared_frames = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_COUNT));
            v.fourcc = static_cast<int>(capture.get(cv::CAP_PROP_FOURCC));
            cv::Mat frame;
            while (capture.read(frame) && !frame.empty()) {
                if (v.frames == 0) v.size = frame.size();
                if (frame.size() != v.size) v.same_size = false;
                ++v.frames;
            }
        }
    }
    v.decoder_text = caught.finish();
    return v;
}

}  // namespace testing_support
