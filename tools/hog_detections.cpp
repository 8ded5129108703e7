#include "tools/hog_detections.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace media {

namespace {

constexpr double kEnlarge = 1.3;
constexpr double kScaleStep = 1.2;

// The raw hits of one pyramid level, in the enlarged frame's coordinates.
struct LevelHits {
    std::vector<cv::Rect> boxes;
    std::vector<double> scores;
};

}  // namespace

// The scan is the one of cv::HOGDescriptor::detectMultiScale with group
// threshold 0 (same levels, resizing, window boxes and clipping), with one
// difference: each level keeps its own list and the lists are joined in
// level order. detectMultiScale (OpenCV 4.6) runs the levels on several
// threads and appends each level's boxes and its scores to the shared lists
// under two separate locks, so under load another level's boxes can land in
// between and scores end up beside the wrong boxes; the detection file then
// changed from run to run. Here the result is the same whatever the thread
// count and timing.
PeopleDetector hog_people_detector() {
    auto hog = std::make_shared<cv::HOGDescriptor>();
    hog->setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    // Three scales (1, 1.2, 1.44) cover the walkers of the clip, 70 to 140
    // pixels tall.
    hog->nlevels = 3;
    return [hog](const cv::Mat& frame) {
        cv::Mat big;
        cv::resize(frame, big, cv::Size(), kEnlarge, kEnlarge, cv::INTER_LINEAR);

        // Level scales 1, 1.2, 1.44, ... while the window still fits.
        std::vector<double> scales;
        double scale = 1.0;
        int levels = 0;
        for (; levels < hog->nlevels; ++levels) {
            scales.push_back(scale);
            if (cvRound(big.cols / scale) < hog->winSize.width || cvRound(big.rows / scale) < hog->winSize.height)
                break;
            scale *= kScaleStep;
        }
        scales.resize(static_cast<size_t>(std::max(levels, 1)));

        std::vector<LevelHits> per_level(scales.size());
        cv::parallel_for_(cv::Range(0, static_cast<int>(scales.size())), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) {
                const double s = scales[static_cast<size_t>(i)];
                const cv::Size size(cvRound(big.cols / s), cvRound(big.rows / s));
                cv::Mat level = big;
                if (size != big.size()) cv::resize(big, level, size, 0, 0, cv::INTER_LINEAR_EXACT);
                std::vector<cv::Point> at;
                std::vector<double> scores;
                hog->detect(level, at, scores, 0.0, cv::Size(8, 8), cv::Size());
                const cv::Size window(cvRound(hog->winSize.width * s), cvRound(hog->winSize.height * s));
                LevelHits& out = per_level[static_cast<size_t>(i)];
                for (size_t j = 0; j < at.size(); ++j) {
                    out.boxes.emplace_back(cvRound(at[j].x * s), cvRound(at[j].y * s), window.width, window.height);
                    out.scores.push_back(j < scores.size() ? scores[j] : 0.0);
                }
            }
        });

        // Boxes clipped to the frame; boxes wholly outside are dropped.
        const cv::Rect inside(0, 0, big.cols, big.rows);
        auto back = [](int v) { return static_cast<int>(std::lrint(v / kEnlarge)); };
        std::vector<PersonHit> hits;
        for (const LevelHits& level : per_level) {
            for (size_t j = 0; j < level.boxes.size(); ++j) {
                const cv::Rect r = level.boxes[j] & inside;
                if (r.area() <= 0) continue;
                hits.push_back({cv::Rect(back(r.x), back(r.y), back(r.width), back(r.height)), level.scores[j]});
            }
        }
        return hits;
    };
}

}  // namespace media
