// Fuzz target of the ground-truth reader ("id frame x y object" per line) as
// the demo driver uses it: load, sort by frame, then walk the records of
// every frame that has some.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/console.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    CvGroundTrueDataSet set;
    set.m_file_name = fuzz::write_input("clip03.dat", data, size);
    const int result = set.load();
    FUZZ_CHECK(result == 0 || result == 1);
    int largest = 0;
    for (const GroundTruePoint& p : set.m_points) {
        FUZZ_CHECK(p.id >= 0 && p.frame_index >= 0);
        if (p.id > largest) largest = p.id;
    }
    // The next number handed out is above every id read.
    FUZZ_CHECK(set.m_points.empty() || largest == 0 || set.m_next_id > largest);
    set.sort_by_frame();
    std::set<int> frames;
    for (const GroundTruePoint& p : set.m_points) frames.insert(p.frame_index);
    std::size_t walked = 0;
    for (int frame : frames) {
        set.begin_subset(frame);
        while (GroundTruePoint* p = set.get_next()) {
            FUZZ_CHECK(p->frame_index == frame);
            ++walked;
        }
    }
    // After sorting, the frame walks together visit every record once.
    FUZZ_CHECK(walked == set.m_points.size());
    set.begin();
    std::size_t whole = 0;
    while (set.get_next()) ++whole;
    FUZZ_CHECK(whole == set.m_points.size());
    return 0;
}
