#include "scenes/CvGroundTrueDataSet.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/console.h"
#include "platform/paths.h"
#include "scenes/text_records.h"

int CvGroundTrueDataSet::load() {
    if (m_file_name.empty()) return 0;
    std::vector<std::string> lines;
    if (!text_records::read_lines(platform::resolve_path(m_file_name), lines)) {
        platform::console_printf("cannot open ground-truth file %s\n", m_file_name.c_str());
        return 0;
    }
    std::vector<GroundTruePoint> read;
    int largest = 0;
    int result = 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string_view> tokens = text_records::split_tokens(lines[i]);
        if (tokens.empty()) continue;
        GroundTruePoint p;
        const char* fault = nullptr;
        if (tokens.size() != 5)
            fault = "expected 5 integers (id frame x y object)";
        else if (!text_records::parse_int(tokens[0], p.id) || !text_records::parse_int(tokens[1], p.frame_index) ||
                 !text_records::parse_int(tokens[2], p.x) || !text_records::parse_int(tokens[3], p.y) ||
                 !text_records::parse_int(tokens[4], p.object_id))
            fault = "not an integer where one is expected";
        else if (p.frame_index < 0)
            fault = "negative frame index";
        else if (p.id < 0 || p.id == INT_MAX)
            fault = "id out of range";
        if (fault) {
            platform::console_printf("%s:%zu: %s; line ignored\n", m_file_name.c_str(), i + 1, fault);
            result = 0;
            continue;
        }
        largest = std::max(largest, p.id);
        read.push_back(p);
    }
    const bool replaced = !read.empty();
    if (replaced) {
        m_points = std::move(read);
        if (largest != 0) m_next_id = largest + 1;
        // The old records are gone: no walk may go on over them.
        m_subset_active = 0;
        m_subset_cursor = 0;
    }
    if (result && replaced) m_saved = 1;
    return result;
}

int CvGroundTrueDataSet::save() {
    if (m_file_name.empty()) return 0;
    const std::filesystem::path target = platform::resolve_path(m_file_name);
    std::filesystem::path temp = target;
    temp += ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f) {
        platform::console_printf("cannot write ground-truth file %s: %s\n", m_file_name.c_str(),
                                 std::strerror(errno));
        return 0;
    }
    bool ok = true;
    for (const GroundTruePoint& p : m_points) {
        if (std::fprintf(f, "%d %d %d %d %d\n", p.id, p.frame_index, p.x, p.y, p.object_id) < 0) {
            ok = false;
            break;
        }
    }
    if (std::fflush(f) != 0 || std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temp, target, ec);
        if (ec) ok = false;
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        platform::console_printf("cannot write ground-truth file %s\n", m_file_name.c_str());
        return 0;
    }
    m_saved = 1;
    return 1;
}

int CvGroundTrueDataSet::add(GroundTruePoint point) {
    if (m_frame_index == -1) return 0;
    point.id = m_next_id++;
    point.frame_index = m_frame_index;
    m_points.push_back(point);
    m_saved = 0;
    return point.id;
}

int CvGroundTrueDataSet::update_by_id(int id, const GroundTruePoint& point) {
    for (GroundTruePoint& p : m_points) {
        if (p.id != id) continue;
        p.spare = point.spare;
        p.x = point.x;
        p.y = point.y;
        p.object_id = point.object_id;
        return 1;
    }
    return 0;
}

void CvGroundTrueDataSet::sort_by_frame() {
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
    if (!m_walk_whole && p.frame_index != m_frame_index) return nullptr;
    ++m_subset_cursor;
    return &p;
}
