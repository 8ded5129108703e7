#pragma once
// Reads a video back through FFmpeg, frame by frame, with everything the
// decoder prints to stderr caught: a recording is good when every frame
// reads and the decoder had nothing to say.
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

namespace testing_support {

struct DecodedVideo {
    bool opened = false;
    int frames = 0;           // frames read
    int declared_frames = 0;  // the container's frame count
    int fourcc = 0;
    cv::Size size;             // of the first frame
    bool same_size = true;     // every frame had the first frame's size
    std::string decoder_text;  // what went to stderr while decoding
};

DecodedVideo decode_video(const std::filesystem::path& file);

}  // namespace testing_support
