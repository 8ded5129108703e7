// Self-tests of the detection loader and the ground-truth list.
#include <cstdio>

#include "scenes/CvDetection.h"
#include "scenes/CvGroundTrueDataSet.h"
#include "selftest/selftest.h"
#include "selftest/selftest_out.h"

// Exercises the detection loader and the ground-truth list from the console, leaving the judgement
// to whoever reads the printout. The loader routine picks frame 1 and prints its points. The list
// routine takes one set through adding, updating, saving, reloading and sorting, then walks it
// whole and frame by frame. Every walk has to be started with begin or begin_subset and then runs
// until get_next returns null.
void test_detection_loader() {
    selftest_out out;
    CvDetection detections;
    // The reader names the file when it cannot be opened or read.
    detections.load_qelvo(".\\detections.txt");
    detections.m_frame_index = 1;
    // With both lists empty there is nothing to select or print.
    if (detections.m_features.empty() && detections.m_frame_features.empty()) return;
    // m_selected_frame tells which frame the selection was made for, so the selection is redone
    // only when the wanted frame differs.
    if (detections.m_selected_frame != detections.m_frame_index) {
        detections.m_selected_frame = detections.m_frame_index;
        detections.select_frame_features();
    }
    for (const DetectionPoint& d : detections.m_frame_features) out << "(" << d.x << "," << d.y << ") ";
    platform::console_flush();
}

namespace {

void print_record(selftest_out& out, const GroundTruePoint& p) {
    // Four integers of at most 11 characters plus the labels need under 70 characters, so the line
    // is not cut.
    char line[128];
    std::snprintf(line, sizeof line, "id=%d frame_index=%d x=%d y=%d\n", p.id, p.frame_index, p.x, p.y);
    out << line;
}

void walk_whole(selftest_out& out, CvGroundTrueDataSet& set) {
    set.begin();
    while (GroundTruePoint* p = set.get_next()) print_record(out, *p);
}

}  // namespace

void test_ground_truth_set() {
    selftest_out out;
    CvGroundTrueDataSet set;
    GroundTruePoint held;

    set.begin();
    if (!set.get_next()) out << "Ok! empty dataset.\n";

    // The same record is reused for every add, and fields not assigned again carry over: the
    // second add has x=12 and y=11.
    held.x = 11;
    held.y = 11;
    held.object_id = 1;
    // The frame is given through the set, not through held.frame_index, so it has to be assigned
    // before the add.
    set.m_frame_index = 3;
    set.add(held);
    held.x = 12;
    set.add(held);
    held.y = 12;
    set.update_by_id(2, held);
    // Frame 2 is added after two records of frame 3, which gives sort_by_frame something to
    // reorder.
    set.m_frame_index = 2;
    held.x = 13;
    held.y = 13;
    set.add(held);

    set.save();  // a failure is reported by the set, naming the file
    walk_whole(out, set);
    out << "\n";

    set.clear();
    set.load();
    // This get_next comes straight after load, without begin, and the message expects it to return
    // null.
    if (!set.get_next()) out << "Ok! not begin.\n";

    set.sort_by_frame();
    walk_whole(out, set);
    // The records added below come after this save, and no later save here writes them to the
    // file.
    set.save();

    set.m_frame_index = 3;
    held.x = held.y = 14;
    set.add(held);
    set.m_frame_index = 4;
    held.x = held.y = 15;
    set.add(held);

    out << "\n遍历前的数据列表：\n";
    walk_whole(out, set);

    // Records were added for frames 2, 3 and 4 only, so frames 0, 1, 5 and 6 try the walk of a
    // subset without records.
    for (int frame_index = 0; frame_index <= 6; ++frame_index) {
        out << "\n ----------------------------------------- \n";
        char title[64];
        std::snprintf(title, sizeof title, "子集遍历 frame_index=%d\n", frame_index);
        out << title;
        set.begin_subset(frame_index);
        while (GroundTruePoint* p = set.get_next()) print_record(out, *p);
    }
    platform::console_flush();
}
