/*
 * Keeps a list of ground-truth marks, reads and writes it as text with five integers per mark, and
 * walks it by frame. m_frame_index is the chosen frame, with -1 for none: add stamps it on new
 * marks and the subset walk selects by it. A walk is an index into m_points plus two flags, one
 * for running and one for covering the whole list. Subset walks expect the marks of a frame to lie
 * together, which sort_by_frame provides.
 */
#include "scenes/CvGroundTrueDataSet.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "scenes/text_records.h"

int CvGroundTrueDataSet::load() {
    if (m_file_name.empty()) return 0;
    // Messages name the file by the path it was read from.
    const std::string shown = platform::resolve_path(m_file_name).string();
    std::string text;
    if (!text_records::read_text(shown, text)) {
        platform::console_printf("cannot open ground-truth file %s\n", shown.c_str());
        return 0;
    }
    using text_records::field_kind;
    static const std::vector<field_kind> kFields(5, field_kind::integer);
    // Collected apart from m_points, so a file that yields no record leaves the current list as it
    // is.
    std::vector<GroundTruePoint> read;
    int largest = 0;
    const bool all_good =
        text_records::read_records(text_records::split_values(text), kFields, "id frame x y object", shown,
                                   [&](const text_records::field_value* v, std::size_t) -> const char* {
                                       GroundTruePoint p;
                                       p.id = v[0].i;
                                       p.frame_index = v[1].i;
                                       p.x = v[2].i;
                                       p.y = v[3].i;
                                       p.object_id = v[4].i;
                                       // Negative frames are refused; -1 in particular would read
                                       // as no frame chosen.
                                       if (p.frame_index < 0) return "negative frame index";
                                       if (p.id < 0 || p.id == INT_MAX) return "id out of range";
                                       largest = std::max(largest, p.id);
                                       read.push_back(p);
                                       return nullptr;
                                   });
    const bool replaced = !read.empty();
    // One accepted record is enough to replace the list, even when a fault makes the result 0.
    // Pointers from get_next are invalid afterwards.
    if (replaced) {
        m_points = std::move(read);
        // Ids 3, 7 and 5 make the next id 8. The sum cannot overflow, as INT_MAX was refused
        // above.
        if (largest != 0) m_next_id = largest + 1;
        // The old records are gone: no walk may go on over them.
        m_subset_active = 0;
        m_subset_cursor = 0;
    }
    // After a faulty read the list may differ from the file, so it is not marked as saved.
    if (all_good && replaced) m_saved = 1;
    return all_good ? 1 : 0;
}

int CvGroundTrueDataSet::save() {
    if (m_file_name.empty()) return 0;
    // A new file beside the old one, renamed over it when complete: a failed
    // write is named on the console and leaves the old file whole.
    platform::output_file out(platform::resolve_path(m_file_name));
    if (!out.open()) return 0;
    // The field order must match the one load reads.
    for (const GroundTruePoint& p : m_points)
        if (std::fprintf(out.stream(), "%d %d %d %d %d\n", p.id, p.frame_index, p.x, p.y, p.object_id) < 0) break;
    if (!out.commit()) return 0;
    m_saved = 1;
    return 1;
}

int CvGroundTrueDataSet::add(GroundTruePoint point) {
    if (m_frame_index == -1) return 0;
    // Ids run up to INT_MAX - 1: the reader refuses INT_MAX, since nothing
    // can be counted on from it, and counting past it would wrap.
    if (m_next_id < 0 || m_next_id >= INT_MAX) {
        platform::console_printf(
            "ground truth %s: no id is left for a new mark (the next would be %d); "
            "mark not added\n",
            m_file_name.c_str(), m_next_id);
        return 0;
    }
    // The caller's id and frame are overwritten. The push_back below may move the list, so
    // pointers from get_next do not outlive an add.
    point.id = m_next_id++;
    point.frame_index = m_frame_index;
    m_points.push_back(point);
    m_saved = 0;
    return point.id;
}

int CvGroundTrueDataSet::update_by_id(int id, const GroundTruePoint& point) {
    for (GroundTruePoint& p : m_points) {
        if (p.id != id) continue;
        // Only the first mark with this id changes. Its id and frame stay, so the order by frame
        // holds.
        p.spare = point.spare;
        p.x = point.x;
        p.y = point.y;
        p.object_id = point.object_id;
        return 1;
    }
    return 0;
}

void CvGroundTrueDataSet::sort_by_frame() {
    // Stable, so marks of one frame keep their order. The walk's index is not adjusted; sort
    // before starting a walk.
    std::stable_sort(m_points.begin(), m_points.end(),
                     [](const GroundTruePoint& a, const GroundTruePoint& b) { return a.frame_index < b.frame_index; });
}

void CvGroundTrueDataSet::begin() {
    m_subset_list = &m_points;
    m_subset_cursor = 0;
    m_subset_active = 1;
    m_walk_whole = 1;
}

void CvGroundTrueDataSet::position_subset() {
    m_subset_list = &m_points;
    m_walk_whole = 0;
    m_subset_cursor = 0;
    // Stops at the first mark of the frame; with none, the walk is left inactive.
    while (m_subset_cursor < m_points.size() && m_points[m_subset_cursor].frame_index != m_frame_index)
        ++m_subset_cursor;
    m_subset_active = (m_subset_cursor < m_points.size()) ? 1 : 0;
}

void CvGroundTrueDataSet::begin_subset(int frame_index) {
    if (frame_index == -1) return;
    m_frame_index = frame_index;
    position_subset();
}

GroundTruePoint* CvGroundTrueDataSet::begin_subset() {
    // Without a chosen frame nothing is repositioned, and the call returns the next mark of
    // whatever walk is running.
    if (m_frame_index != -1) {
        position_subset();
        if (!m_subset_active) return nullptr;
    }
    return get_next();
}

GroundTruePoint* CvGroundTrueDataSet::get_next() {
    if (!m_subset_active || m_subset_list == nullptr) return nullptr;
    if (m_subset_cursor >= m_subset_list->size()) {
        m_subset_active = 0;
        return nullptr;
    }
    GroundTruePoint& p = (*m_subset_list)[m_subset_cursor];
    // The first mark of another frame ends the subset, and the cursor stays on it, so further
    // calls return null too. For frame 2 in a list with frames 1, 2, 2, 3 the walk gives two
    // marks; in 2, 1, 2 it gives only the first.
    if (!m_walk_whole && p.frame_index != m_frame_index) return nullptr;
    ++m_subset_cursor;
    return &p;
}
