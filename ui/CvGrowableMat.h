#pragma once
// A matrix whose visible size can change from call to call without a new
// allocation at every change.
//
// The object IS a cv::Mat header (it derives from cv::Mat), so it can be
// passed to any OpenCV call that takes an array: drawing, filling, showing.
// That header views the top-left rows x cols of a larger owned backing matrix;
// the backing is reallocated only when a wanted size does not fit, and then
// grows by `growth_factor` in each dimension that is too small.
//
// Usual pattern:
//     CvGrowableMat img;
//     img.create(1, 1, CV_8UC3, 300, 200);   // 300 x 200 backing, 1 x 1 view
//     img.resize(rows, cols);                // before every redraw
//     cv::putText(img, ...); cv::imshow(name, img);
//
// The view always points into the current backing: every call that replaces
// the backing (create, reserve, resize) re-points the view at once, so it
// never refers to released memory. After release() or clear() the view is
// empty.
//
// The create/resize/release names hide cv::Mat's own members of those names;
// call them through a cv::Mat& only if a plain header is what you want.
#include <opencv2/core.hpp>

#include <cstddef>

class CvGrowableMat : public cv::Mat {
public:
    // Empty: no backing, empty view, factor 1.6, both flags set.
    CvGrowableMat();
    // With data: a backing of exactly rows x cols filled with a copy of the
    // caller's data (read with the given step; 0 means rows are packed),
    // viewed whole. Without data: as create(rows, cols, type, 0, 0).
    CvGrowableMat(int rows, int cols, int type, const void* data = nullptr, size_t step = 0);
    ~CvGrowableMat();

    CvGrowableMat(const CvGrowableMat&) = delete;
    CvGrowableMat& operator=(const CvGrowableMat&) = delete;
    CvGrowableMat(CvGrowableMat&&) = default;
    CvGrowableMat& operator=(CvGrowableMat&&) = default;

    // Back to the constructed state (factor and flags too). The backing is
    // dropped by its owner handle here, so nothing leaks.
    void init();

    // rows x cols of `type` (0 means CV_64FC1, so one-channel 8-bit cannot be
    // asked for) with room for reserve_rows x reserve_cols. A reserve of 0
    // allocates exactly rows x cols. With a backing of the same type this is
    // resize(rows, cols) and the reserves are not used; with another type the
    // backing is replaced. Returns 1, or 0 when refused (a size not positive,
    // a reserve negative or smaller than its size) or out of memory; a refusal
    // by the checks changes nothing.
    int create(int rows, int cols, int type, int reserve_rows = 0, int reserve_cols = 0);

    // The view becomes rows x cols. A dimension that does not fit grows the
    // backing to the wanted size times growth_factor (truncated); a dimension
    // that fits keeps the backing's size. Shrinking never reallocates and a
    // later grow inside the backing shows whatever it held there. Returns 1,
    // or 0 (view unchanged) when there is no backing, a size is negative or
    // the larger backing cannot be allocated.
    int resize(int rows, int cols);

    // Makes the backing at least rows x cols (never smaller). A new backing is
    // zeroed when zero_new is set and receives the visible content when
    // keep_content is set; the view keeps its size and points into the new
    // backing. Returns 1 when the backing is large enough afterwards, 0 when
    // there is no backing, a size is negative or the allocation fails (then
    // the old backing stays).
    int reserve(int rows, int cols);

    // Frees the backing; the view becomes empty. Used by the destructor.
    void release();
    // Frees the backing and empties the view.
    void clear();

    bool has_backing() const { return !backing_.empty(); }
    const cv::Mat& backing() const { return backing_; }
    // The view as a plain header.
    cv::Mat& mat() { return *this; }
    const cv::Mat& mat() const { return *this; }

    double growth_factor = 1.6;
    int keep_content = 1;  // a reallocation copies the visible content
    int zero_new = 1;      // every new backing is cleared to zero

private:
    void set_view(int rows, int cols);
    cv::Mat backing_;
};
