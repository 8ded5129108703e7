#pragma once
// Integration image: a grid of cells, each showing one image, composed row by
// row into one picture on a white background.
//
// Clients claim a cell (row, col) once and receive an id from 1 (ids are
// never reused); images are attached to cells by id; flush() packs each row's
// images from the left, independently of the other rows, with a margin and a
// gap of m_spacing pixels, and records every image's corner for hit tests.
// Rows without images take no room.
#include <vector>

#include <opencv2/core.hpp>

#include "ui/CvGrowableMat.h"

struct CvIoI_Cell {
    int width = 0;   // attached image's columns, refreshed at every composition
    int height = 0;  // attached image's rows, likewise
    int id = -1;     // -1: free cell; else the id given when it was claimed
    cv::Mat image;   // attached image (a header sharing the caller's pixels); empty until attached
    int x = 0;       // corner of the image in the composite, set by the last composition
    int y = 0;
    int count = 0;  // first cell of a row: images placed in that row by the last composition
};

class CvIoI_Server {
public:
    CvIoI_Server();
    virtual ~CvIoI_Server();
    CvIoI_Server(const CvIoI_Server&) = delete;
    CvIoI_Server& operator=(const CvIoI_Server&) = delete;

    // Allocates the rows x cols grid once; 0 when it already exists or a size
    // is not positive, else 1.
    int init(int rows, int cols, int keep_copy);
    // Claims cell (row, col): its new id, or 0 when out of range, not
    // initialised or already claimed.
    int register_image(int row, int col);
    // Attaches the image to the first cell (rows first) whose id equals id.
    // 1 done; 0 when there is no grid, no image or no cell with that id.
    int copy_from_image(int id, const cv::Mat* image);
    // Lays out and composes all attached images; the composite, or null when
    // no claimed cell holds a non-empty image.
    cv::Mat* flush();
    // Like flush, then shows the composite in the window "Integration Image".
    void show();

    // Cell at (row, col), or null outside the grid.
    CvIoI_Cell* cell(int row, int col);

    int m_filled_rows = 0;
    int m_max_row_cells = 0;
    int m_next_id = 1;
    int m_rows = 0;
    int m_cols = 0;
    std::vector<CvIoI_Cell> m_cells;  // row-major; allocated once by init, never resized
    int m_window_created = 0;
    int m_keep_copy = 0;
    CvIoI_Cell* m_hit_cell = nullptr;
    int m_spacing = 0;
    CvGrowableMat m_composite;
    CvGrowableMat m_composite_copy;
    cv::Scalar m_background{255, 255, 255, 0};

private:
    bool compose();
};

// The module side: claims one cell of the server m_ioi.
class CvIoI_Client {
public:
    // Claims (row, col) through m_ioi; only one attempt is made (m_cell_id
    // becomes the id, or 0 when refused), and none without a server.
    void register_image(int row, int col);

    int m_cell_id = -1;
    CvIoI_Server* m_ioi = nullptr;
};
