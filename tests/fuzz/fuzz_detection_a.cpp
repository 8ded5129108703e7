// Fuzz target of the detection reader of format A (one line of "x y scale"
// triples per frame), with the default divisors and those of the hockey clip.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scenes/CvDetection.h"
#include "tests/fuzz/fuzz_detections.h"

namespace {

void check_records(CvDetection& list, int records) {
    FUZZ_CHECK(records >= 0);
    FUZZ_CHECK(static_cast<std::size_t>(records) == list.m_features.size());
    for (const DetectionPoint& d : list.m_features) FUZZ_CHECK(d.frame_index >= 1);
    // Walk a few frames as the detection module does.
    fuzz::check_detection_list(list, {0, 1, 2, 3, static_cast<int>(list.m_features.size())});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::load_detections_twice<CvDetection>(
        "hocky.det", data, size,
        [](CvDetection& list, const std::string& file) { check_records(list, list.load_qelvo(file)); },
        [](CvDetection& list) { list.m_base_width = 1.0f; });
}
