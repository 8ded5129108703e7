// Fuzz target of the detection reader of format B (one record per line:
// "frame x y width height score count"), with the default divisors and those
// of clips 05 and 06.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "scenes/my_detection.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_records(my_detection& list, int result) {
    FUZZ_CHECK(result == 0 || result == 1);
    for (const DetectionPoint& d : list.m_features) {
        FUZZ_CHECK(d.valid == 1);
        FUZZ_CHECK(static_cast<long long>(d.x) + d.width - 1 <= INT_MAX);
        FUZZ_CHECK(static_cast<long long>(d.y) + d.height - 1 <= INT_MAX);
    }
    for (int frame : {0, 1, 2, -1}) {
        list.m_frame_index = frame;
        if (std::vector<DetectionPoint>* now = list.get_frame_features())
            for (const DetectionPoint& d : *now) FUZZ_CHECK(d.frame_index == frame && d.id >= 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = fuzz::write_input("clip05.det", data, size);
    platform::ConsoleCapture quiet;
    {
        my_detection list;
        check_records(list, list.load_detection_text(file));
    }
    {
        my_detection list;
        list.m_fx = 3.0f;
        list.m_fy = 6.0f;
        check_records(list, list.load_detection_text(file));
    }
    return 0;
}
