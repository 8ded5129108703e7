#pragma once
// Hand-marked ground truth of a video: per frame one point per visible object,
// written to a text file with one record per line, "id frame_index x y
// object_id", and read back as a stream of values (line ends are white space
// like any other).
#include <string>
#include <vector>

struct GroundTruePoint {
    int id = 0;           // serial number of the mark
    int frame_index = 0;  // the frame the mark belongs to
    int spare = 0;        // free for the user (scoring stores the matched target); not in the file
    int x = 0, y = 0;     // marked position in pixels
    int object_id = 0;    // the object the mark belongs to
};

class CvGroundTrueDataSet {
public:
    int m_next_id = 1;       // number for the next add
    int m_frame_index = -1;  // the current frame; -1 = not begun
    std::vector<GroundTruePoint> m_points;
    int m_saved = 0;  // 1 while the records match the file (after a good save or load); cleared by add
    std::string m_file_name = ".\\ground_true.dat";  // empty = no file
    int m_tolerance = 15;                            // distance charged for a record nobody tracks

    // Walk state: the list walked, the next position, whether a walk is on,
    // and whether it covers the whole list (begin) or one frame.
    std::vector<GroundTruePoint>* m_subset_list = nullptr;
    std::size_t m_subset_cursor = 0;
    int m_subset_active = 0;
    int m_walk_whole = 0;

    CvGroundTrueDataSet() = default;

    // Replaces the records by those of m_file_name: five integers per record,
    // read as a stream of values, so a record may run over lines and a line
    // may hold several (LF, CRLF or a lone CR end a line). A value that is not
    // an integer gets a message naming the file and line, and reading goes on
    // at the next line; a record with a negative frame or id, or an id too
    // large to count on from, gets a message and is skipped; a record cut
    // short by the end of the file gets a message. Every good record is kept.
    // When the file holds no good record the set is unchanged. m_next_id
    // becomes the largest id read plus one when that is not 0. Returns 1 when
    // the file was read and every value was part of a good record, else 0.
    int load();

    // Writes every record to m_file_name through a new temporary file beside
    // it (a unique name, created exclusively, never opened through an
    // existing name or symbolic link) that then replaces it, so a failed save
    // never leaves a truncated file. Returns 1 on success, 0 (with a message)
    // on failure.
    int save();

    // Appends a copy numbered m_next_id and tagged with the current frame;
    // returns the id, or 0 (nothing added) before the first frame, and 0 with
    // a message when m_next_id is no id the file could hold (negative, or
    // INT_MAX, from which no further id could be counted).
    int add(GroundTruePoint point);

    // Copies spare, x, y and object_id into the first record with that id;
    // 1, or 0 when there is none.
    int update_by_id(int id, const GroundTruePoint& point);

    void clear() { m_points.clear(); }  // m_next_id and the walk state stay
    void sort_by_frame();               // ascending frame, stable within a frame
    int count() const { return static_cast<int>(m_points.size()); }

    // Walks. begin() positions a walk of the whole list; begin_subset(frame)
    // makes frame the current frame (-1 leaves everything as it is) and
    // positions a walk of its records; get_next() then gives one record per
    // call and null at the end. begin_subset() with no argument starts a walk
    // of the current frame and returns its first record at once;
    // next_in_subset() is get_next(). A frame walk gives the run of
    // consecutive records that starts at the frame's first record (all of
    // them after sort_by_frame).
    void begin();
    void begin_subset(int frame_index);
    GroundTruePoint* begin_subset();
    GroundTruePoint* get_next();
    GroundTruePoint* next_in_subset() { return get_next(); }

private:
    void position_subset();
};
