#include "tools/hog_detections.h"

#include <cmath>
#include <memory>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace media {

PeopleDetector hog_people_detector() {
    auto hog = std::make_shared<cv::HOGDescriptor>();
    hog->setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    // Three scales (1, 1.2, 1.44) cover the walkers of the clip, 70 to 140
    // pixels tall.
    hog->nlevels = 3;
    return [hog](const cv::Mat& frame) {
        constexpr double kEnlarge = 1.3;
        cv::Mat big;
        cv::resize(frame, big, cv::Size(), kEnlarge, kEnlarge, cv::INTER_LINEAR);
        std::vector<cv::Rect> found;
        std::vector<double> weights;
        // Group threshold 0: every raw hit, grouped later by group_hits.
        hog->detectMultiScale(big, found, weights, 0.0, cv::Size(8, 8), cv::Size(), 1.2, 0.0);
        std::vector<PersonHit> hits;
        hits.reserve(found.size());
        auto back = [](int v) { return static_cast<int>(std::lrint(v / kEnlarge)); };
        for (size_t i = 0; i < found.size(); ++i) {
            const cv::Rect& r = found[i];
            hits.push_back({cv::Rect(back(r.x), back(r.y), back(r.width), back(r.height)),
                            i < weights.size() ? weights[i] : 0.0});
        }
        return hits;
    };
}

}  // namespace media
