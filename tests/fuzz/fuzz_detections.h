#pragma once
// Shared by the fuzz targets of the two detection readers: the invariants of
// every loaded list, and each input loaded twice, with the default divisors
// and with those of the clips.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/console.h"
#include "scenes/DetectionPoint.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

// Every record is valid and its box stays addressable (its far corner fits
// an int); the walk of the detection module over `frames` finds only records
// of the frame it asks for, each with an id.
template <class List>
void check_detection_list(List& list, std::initializer_list<int> frames) {
    for (const DetectionPoint& d : list.m_features) {
        FUZZ_CHECK(d.valid == 1);
        FUZZ_CHECK(static_cast<long long>(d.x) + d.width - 1 <= INT_MAX);
        FUZZ_CHECK(static_cast<long long>(d.y) + d.height - 1 <= INT_MAX);
    }
    for (int frame : frames) {
        list.m_frame_index = frame;
        if (std::vector<DetectionPoint>* now = list.get_frame_features())
            for (const DetectionPoint& d : *now) FUZZ_CHECK(d.frame_index == frame && d.id >= 1);
    }
}

// Writes the input to `file_name` and, with the console quiet, calls
// load_and_check(list, path) on a fresh list with the default divisors, then
// on one with the divisors of the clips (3 and 6, then clip_settings(list)).
template <class List, class LoadAndCheck, class ClipSettings>
int load_detections_twice(const char* file_name, const std::uint8_t* data, std::size_t size,
                          LoadAndCheck load_and_check, ClipSettings clip_settings) {
    const std::string file = write_input(file_name, data, size);
    platform::ConsoleCapture quiet;
    {
        List list;
        load_and_check(list, file);
    }
    {
        List list;
        list.m_fx = 3.0f;
        list.m_fy = 6.0f;
        clip_settings(list);
        load_and_check(list, file);
    }
    return 0;
}

}  // namespace fuzz
