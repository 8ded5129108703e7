/*
 * Composes images attached to grid cells into one BGR picture for a caller or a display window.
 * The grid is allocated once, cells are claimed for ids, images are attached by id, and then flush
 * or show runs compose over whatever is attached at that moment. Composition measures the grid
 * first and places the images second; both passes walk the cells in the same order and must keep
 * the same arithmetic, or images would miss the room measured for them. Cells hold headers onto
 * the callers' pixels, so those pixels must stay valid until the composition is done.
 */
#include "engine/CvIoI.h"

#include <algorithm>
#include <limits>
#include <new>

#include <opencv2/imgproc.hpp>

#include "ui/display.h"

namespace {
const char* const kWindowName = "Integration Image";

// Copies an image into a region of the 8-bit three-channel composite. Grey
// and four-channel images are converted to BGR, other depths scaled to 8 bits
// first; images with two or more than four channels leave the background.
void paste(const cv::Mat& image, cv::Mat roi) {
    cv::Mat src = image;
    if (src.depth() != CV_8U) {
        cv::Mat converted;
        src.convertTo(converted, CV_MAKETYPE(CV_8U, src.channels()));
        src = converted;
    }
    // roi already has the image's size and type CV_8UC3, so OpenCV writes into its existing
    // pixels, which belong to the composite, instead of allocating a new buffer.
    switch (src.channels()) {
        case 3: src.copyTo(roi); break;
        case 1: cv::cvtColor(src, roi, cv::COLOR_GRAY2BGR); break;
        case 4: cv::cvtColor(src, roi, cv::COLOR_BGRA2BGR); break;
        default: break;
    }
}
}  // namespace

CvIoI_Server::CvIoI_Server() = default;
CvIoI_Server::~CvIoI_Server() = default;

int CvIoI_Server::init(int rows, int cols, int keep_copy) {
    if (!m_cells.empty() || rows <= 0 || cols <= 0) return 0;
    // Dividing the limit by cols tests for overflow without computing the product that might
    // overflow.
    if (static_cast<size_t>(rows) > std::numeric_limits<size_t>::max() / static_cast<size_t>(cols)) return 0;
    try {
        m_cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), CvIoI_Cell{});
    } catch (const std::bad_alloc&) {
        m_cells.clear();
        return 0;
    }
    // The sizes are stored only after the allocation succeeded, so a failed init leaves an empty
    // grid and may be tried again.
    m_rows = rows;
    m_cols = cols;
    m_keep_copy = keep_copy;
    return 1;
}

CvIoI_Cell* CvIoI_Server::cell(int row, int col) {
    if (m_cells.empty() || row < 0 || col < 0 || row >= m_rows || col >= m_cols) return nullptr;
    // Row-major: with 3 columns, cell (1, 2) is element 1 * 3 + 2 = 5.
    return &m_cells[static_cast<size_t>(row) * m_cols + col];
}

int CvIoI_Server::register_image(int row, int col) {
    CvIoI_Cell* c = cell(row, col);
    if (c == nullptr || c->id >= 1) return 0;
    // The counter advances only for an accepted claim, so refused claims use up no id.
    c->id = m_next_id++;
    return c->id;
}

int CvIoI_Server::copy_from_image(int id, const cv::Mat* image) {
    if (m_cells.empty() || image == nullptr) return 0;
    for (CvIoI_Cell& c : m_cells) {
        if (c.id != id) continue;
        // Only the header is assigned: pixels the caller later changes in place show up in the
        // next composition without attaching again.
        c.image = *image;
        c.width = image->cols;
        c.height = image->rows;
        return 1;
    }
    return 0;
}

// Example with a spacing of 10 and one row holding images of 100 x 50 and 60 x 80 (width x
// height): measuring gives x = 110, then 180, and y = 90, so the composite is 190 x 100; placing
// puts the corners at (10, 10) and (120, 10).
bool CvIoI_Server::compose() {
    m_filled_rows = 0;
    m_max_row_cells = 0;

    // Width and height are refreshed from the attached image; a cell takes
    // part when it was claimed and its image is not empty.
    auto takes_part = [](CvIoI_Cell& c) {
        if (c.id < 1) return false;
        c.width = c.image.cols;
        c.height = c.image.rows;
        return c.width > 0 && c.height > 0;
    };

    // Measuring pass.
    bool any = false;
    int y = 0;
    int widest = 0;
    for (int r = 0; r < m_rows; ++r) {
        int x = 0;
        int row_height = 0;
        for (int col = 0; col < m_cols; ++col) {
            CvIoI_Cell& c = *cell(r, col);
            // Cleared here because the placing pass only increments the count.
            c.count = 0;
            if (!takes_part(c)) continue;
            any = true;
            x += m_spacing + c.width;
            row_height = std::max(row_height, c.height);
        }
        widest = std::max(widest, x);
        if (row_height > 0) y += m_spacing + row_height;
    }
    // Each image brought the gap to its left, and each filled row the gap above it; this adds the
    // closing margin.
    const int width = widest + m_spacing;
    const int height = y + m_spacing;

    if (any) {
        auto size_to = [&](CvGrowableMat& m) {
            if (!m.has_backing()) return m.create(height, width, CV_8UC3, 0, 0);
            if (m.type() != CV_8UC3) return m.create(height, width, CV_8UC3, 0, 0);
            return m.resize(height, width);
        };
        size_to(m_composite);
        if (m_keep_copy) size_to(m_composite_copy);
    }
    // Repainted even when no cell takes part, so pictures of an earlier composition do not linger.
    if (m_composite.has_backing()) m_composite.setTo(m_background);

    // Placing pass, with the same bookkeeping.
    y = 0;
    for (int r = 0; r < m_rows; ++r) {
        int x = 0;
        int row_height = 0;
        // The row's count is kept in its first cell even when that cell itself shows nothing.
        CvIoI_Cell& first = *cell(r, 0);
        for (int col = 0; col < m_cols; ++col) {
            CvIoI_Cell& c = *cell(r, col);
            if (!takes_part(c)) continue;
            x += m_spacing;
            c.x = x;
            c.y = y + m_spacing;
            const cv::Rect where(c.x, c.y, c.width, c.height);
            // An image that would reach beyond the composite is not pasted, yet its corner and
            // count are still recorded.
            if (any && m_composite.rows >= where.br().y && m_composite.cols >= where.br().x) {
                paste(c.image, m_composite(where));
            }
            ++first.count;
            x += c.width;
            row_height = std::max(row_height, c.height);
        }
        m_max_row_cells = std::max(m_max_row_cells, first.count);
        if (first.count > 0) ++m_filled_rows;
        if (row_height > 0) y += m_spacing + row_height;
    }

    if (!any) return false;
    if (m_keep_copy && m_composite_copy.has_backing() && m_composite_copy.size() == m_composite.size()) {
        m_composite.copyTo(m_composite_copy.mat());
    }
    return true;
}

cv::Mat* CvIoI_Server::flush() {
    if (m_cells.empty()) return nullptr;
    return compose() ? &m_composite : nullptr;
}

void CvIoI_Server::show() {
    if (m_cells.empty()) return;
    std::shared_ptr<ui::Display> display = ui::current_display();
    if (!m_window_created) {
        display->create_window(kWindowName);
        m_window_created = 1;
    }
    // The result is not needed: when nothing takes part, an already existing composite is shown as
    // plain background.
    compose();
    if (m_composite.has_backing() && !m_composite.empty()) display->show(kWindowName, m_composite);
}

void CvIoI_Client::register_image(int row, int col) {
    // A refused claim stores 0, which also passes this test, so it is not repeated.
    if (m_cell_id >= 0 || m_ioi == nullptr) return;
    m_cell_id = m_ioi->register_image(row, col);
}
