#pragma once
// Drawing utilities on top of OpenCV's line drawing: the covariance ellipse
// (with its small symmetric eigen-solver), cross markers and a magnified view
// of a small image.
#include <vector>

#include <opencv2/core.hpp>

#include "ui/object_palette.h"

// Cyclic Jacobi method with a falling threshold for a symmetric n x n matrix
// A (row-major floats, overwritten). V receives the unit eigenvectors as rows,
// E the eigenvalues (not sorted). eps below 2^-23 is raised to it.
// 1 done; 0 when a buffer is null or n < 1.
int jacobi_eigen(float* A, float* V, float* E, int n, float eps);

// The points of the ellipse of a 2 x 2 covariance (c00, c01, c10, c11): 63
// points of the unit circle (t = 0, 0.1, ... 6.2) scaled by scale, mapped by
// V x diag(sqrt E) and by 10, around (cx, cy), truncated to integers. The
// half-axes are 10 x scale x sqrt(eigenvalue). A negative eigenvalue (a
// covariance that is not positive semi-definite) is taken as 0, so the
// ellipse flattens to a line. Returns false (no points) when the covariance
// is not finite.
bool covariance_ellipse_points(const float covariance[4], float scale, int cx, int cy, std::vector<cv::Point>& points);

// Draws the ellipse as a closed polygon of 63 lines. Nothing for an empty
// image or a covariance that is not finite. The unit-circle table is cached
// per thread and rebuilt when the scale changes.
void draw_covariance_ellipse(cv::Mat& image, const float covariance[4], float scale, int cx, int cy,
                             const cv::Scalar& color, int thickness);

// Options of the magnified view's method 2 (a field of direction segments).
struct MagnifyOptions {
    int use_fill_color = 0;     // non-zero: background filled with fill_color
    cv::Scalar fill_color;      //
    cv::Mat background;         // else: this one-channel 8-bit image enlarged
    int angle_unit = 1;         // degrees of one direction index step
    cv::Scalar segment_color;   //
    int segment_thickness = 1;  // 0 or less: no segments
};

class TKADraw {
public:
    TKADraw() = default;
    virtual ~TKADraw() = default;

    // Binds the drawing to the image (pixels shared, not owned); 0 for an
    // empty image.
    int set_image(const cv::Mat& image);
    // A cross of half-length marker_size.
    void draw_cross(int x, int y, const cv::Scalar& color, int thickness);
    // The same cross rotated by angle radians.
    void draw_rotated_cross(int x, int y, const cv::Scalar& color, int thickness, float angle);
    // Enlarges the source into dst, one cell of cell pixels plus a grid line
    // of line pixels per element (pitch cell + 2 line). Method 1: an 8U or
    // 32F image of any channel count (32F scaled by 255 / maximum). Method 2:
    // a 2-channel field (8UC2 or 16SC2: direction index and magnitude; 32FC2:
    // magnitude and direction in radians) drawn as segments over a background
    // (options required). dst is reused when it has the right size, else
    // replaced. 1 drawn; 0 for cell < 3, an even cell, another method or an
    // unsupported source (dst untouched).
    int drawMagnifyImage(const cv::Mat& source, cv::Mat& dst, int cell, int line, const cv::Scalar& grid_color,
                         int method, const MagnifyOptions* options);
    // A point of the magnified view in source cells. Before any magnified
    // view the point comes back unchanged.
    cv::Point scale_point(int x, int y) const;
    // The covariance ellipse drawn into the bound image.
    void draw_covariance_ellipse(const float covariance[4], float scale, int cx, int cy, const cv::Scalar& color,
                                 int thickness);

    cv::Mat image;
    float marker_size = 5.0f;
    int cell_pitch = 0;
};
