// make_media DIR [--video FILE] [NAME...]: writes the stand-in media into DIR:
// the scene pictures, the synthetic video clips with their ground-truth and
// detection files, and the real pedestrian clip (a copy of FILE, by default
// the sample video of the opencv-doc package) with the detections of
// OpenCV's HOG people detector. With names, only those files are written.
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tools/clip_maker.h"
#include "tools/hog_detections.h"
#include "tools/media_maker.h"

int main(int argc, char** argv) {
    std::string dir;
    std::string video = media::kPedestrianVideo;
    std::set<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--video" && i + 1 < argc) {
            video = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            dir.clear();
            break;
        } else if (dir.empty()) {
            dir = arg;
        } else {
            names.insert(arg);
        }
    }
    if (dir.empty()) {
        platform::console_write("usage: make_media DIR [--video FILE] [NAME...]\n");
        return media::exit_usage;
    }
    std::vector<media::MediaItem> all = media::media_items();
    for (media::MediaItem& item : media::clip_media_items()) all.push_back(std::move(item));
    for (media::MediaItem& item : media::pedestrian_media_items(video, media::hog_people_detector()))
        all.push_back(std::move(item));
    std::vector<media::MediaItem> chosen;
    std::set<std::string> unknown = names;
    for (media::MediaItem& item : all) {
        if (names.empty() || names.count(item.file_name)) {
            unknown.erase(item.file_name);
            chosen.push_back(std::move(item));
        }
    }
    if (!unknown.empty()) {
        for (const std::string& n : unknown)
            platform::console_printf("make_media: no media named \"%s\".\n", n.c_str());
        return media::exit_usage;
    }
    return media::make_media(dir, chosen);
}
