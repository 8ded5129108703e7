// Fuzz target of the marking tool's label file of a clip (clip03.dat: the
// ground-truth format, read and written by the marking tool with 'l' and
// 's'): every record read survives a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool same(const GroundTruePoint& a, const GroundTruePoint& b) {
    return a.id == b.id && a.frame_index == b.frame_index && a.x == b.x && a.y == b.y && a.object_id == b.object_id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    CvGroundTrueDataSet marks;
    marks.m_file_name = fuzz::write_input("clip03.dat", data, size);
    marks.load();
    if (marks.m_points.empty()) return 0;
    FUZZ_CHECK(marks.save() == 1);
    CvGroundTrueDataSet again;
    again.m_file_name = marks.m_file_name;
    FUZZ_CHECK(again.load() == 1);
    FUZZ_CHECK(again.m_points.size() == marks.m_points.size());
    for (std::size_t i = 0; i < marks.m_points.size(); ++i) FUZZ_CHECK(same(again.m_points[i], marks.m_points[i]));
    FUZZ_CHECK(again.m_next_id == marks.m_next_id);
    return 0;
}
