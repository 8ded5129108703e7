#pragma once
// Stand-in media for the synthetic scenes, drawn by the project's own code and
// fully deterministic: the same files byte for byte on every run.
//
// Every file the maker can write is one MediaItem; the video clips with their
// detection and ground-truth files are the items of tools/clip_maker.h.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace media {

// Exit codes of the make_media program; make_media returns the first two.
enum exit_code {
    exit_ok = 0,
    exit_not_written = 1,  // a file or the folder could not be written
    exit_usage = 2,        // bad arguments or an unknown media name
};

// Pure blue marks the transparent pixels of a sprite.
const cv::Vec3b kTransparent(255, 0, 0);

cv::Mat make_sprite_s1();   // 15 x 15
cv::Mat make_sprite_s2();   // 15 x 15
cv::Mat make_sprite_b1();   // 20 x 20
cv::Mat make_sprite_s3();   // 24 x 24
cv::Mat make_background();  // 640 x 480, textured

struct MediaItem {
    std::string file_name;
    // Writes the item as dir / file_name; false on failure.
    std::function<bool(const std::filesystem::path& file)> write;
};

// The scene pictures, in the order they are written. (The video clips are
// clip_media_items() and pedestrian_media_items() of tools/clip_maker.h; the
// make_media program writes them all.)
std::vector<MediaItem> media_items();

// Writes the scene pictures into dir (created when missing). Every file is
// written as a new file renamed over its name (a planted link is replaced,
// never followed). A failed write is reported with the reason as it happens,
// and a closing line names each item that could not be written. Returns
// exit_ok on success, else exit_not_written.
int make_media(const std::filesystem::path& dir);
// The same for the given items; independent items are written side by side,
// the closing lines come in item order.
int make_media(const std::filesystem::path& dir, const std::vector<MediaItem>& items);

}  // namespace media
