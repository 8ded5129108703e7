// Fuzz target of the detection reader of format B (one record per line:
// "frame x y width height score count"), with the default divisors and those
// of clips 05 and 06.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scenes/my_detection.h"
#include "tests/fuzz/fuzz_detections.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::load_detections_twice<my_detection>(
        "clip05.det", data, size,
        [](my_detection& list, const std::string& file) {
            const int result = list.load_detection_text(file);
            FUZZ_CHECK(result == 0 || result == 1);
            fuzz::check_detection_list(list, {0, 1, 2, -1});
        },
        [](my_detection&) {});
}
