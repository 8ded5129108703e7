// Fuzz target of the detection reader of format A (one line of "x y scale"
// triples per frame), with the default divisors and those of the hockey clip.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "scenes/CvDetection.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_records(CvDetection& list, int records) {
    FUZZ_CHECK(records >= 0);
    FUZZ_CHECK(static_cast<std::size_t>(records) == list.m_features.size());
    for (const DetectionPoint& d : list.m_features) {
        FUZZ_CHECK(d.frame_index >= 1);
        FUZZ_CHECK(d.valid == 1);
        // The box stays addressable: its far corner fits an int.
        FUZZ_CHECK(static_cast<long long>(d.x) + d.width - 1 <= INT_MAX);
        FUZZ_CHECK(static_cast<long long>(d.y) + d.height - 1 <= INT_MAX);
    }
    // Walk a few frames as the detection module does.
    for (int frame : {0, 1, 2, 3, static_cast<int>(list.m_features.size())}) {
        list.m_frame_index = frame;
        if (std::vector<DetectionPoint>* now = list.get_frame_features())
            for (const DetectionPoint& d : *now) FUZZ_CHECK(d.frame_index == frame && d.id >= 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = fuzz::write_input("hocky.det", data, size);
    platform::ConsoleCapture quiet;
    {
        CvDetection list;
        check_records(list, list.load_qelvo(file));
    }
    {
        CvDetection list;
        list.m_fx = 3.0f;
        list.m_fy = 6.0f;
        list.m_base_width = 1.0f;
        check_records(list, list.load_qelvo(file));
    }
    return 0;
}
