/*
 * Keeps a cv::Mat view on the top-left corner of a larger backing matrix, so that a size change
 * inside the backing costs only a new header. create and resize check the sizes, reserve swaps in
 * another backing and carries the visible part over, and set_view re-points the base header
 * afterwards. View and backing share reference-counted pixels, so release has to let go of both.
 */
#include "ui/CvGrowableMat.h"

#include <climits>
#include <new>

namespace {

// size * factor truncated, or -1 when that does not fit an int.
int grown(int size, double factor) {
    const double v = static_cast<double>(size) * factor;
    // The negated comparison also catches a NaN factor; converting a double outside the int range
    // would be undefined.
    if (!(v >= 0.0) || v > static_cast<double>(INT_MAX)) return -1;
    return static_cast<int>(v);
}

// Allocates rows x cols of type; false when the allocation fails.
bool allocate(cv::Mat& m, int rows, int cols, int type) {
    try {
        m.create(rows, cols, type);
        return true;
    } catch (const cv::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    // Both handlers fall through to here, so a failed allocation leaves an empty matrix, which the
    // other methods treat as having no backing.
    m = cv::Mat();
    return false;
}

}  // namespace

CvGrowableMat::CvGrowableMat() = default;

CvGrowableMat::CvGrowableMat(int rows, int cols, int type, const void* data, size_t step) {
    if (!data) {
        create(rows, cols, type, 0, 0);
        return;
    }
    if (type == 0) type = CV_64FC1;
    if (rows <= 0 || cols <= 0) return;
    // This header only borrows the caller's memory and is only read; copyTo fills the backing's
    // own pixels, so the caller may free the data after construction.
    const cv::Mat source(rows, cols, type, const_cast<void*>(data),
                         step == 0 ? static_cast<size_t>(cv::Mat::AUTO_STEP) : step);
    if (!allocate(backing_, rows, cols, type)) return;
    source.copyTo(backing_);
    set_view(rows, cols);
}

CvGrowableMat::~CvGrowableMat() { release(); }

void CvGrowableMat::init() {
    release();
    growth_factor = 1.6;
    keep_content = 1;
    zero_new = 1;
}

// The base operator is named because this class deletes its own copy assignment; it shares the
// pixels instead of copying them. The rectangle must lie inside the backing, otherwise OpenCV
// throws.
void CvGrowableMat::set_view(int rows, int cols) { cv::Mat::operator=(backing_(cv::Rect(0, 0, cols, rows))); }

int CvGrowableMat::create(int rows, int cols, int type, int reserve_rows, int reserve_cols) {
    // Noted before the zeros are replaced. One zero makes both dimensions exact: create(10, 10,
    // type, 0, 50) allocates 10 x 10, and the grown value 16 serves only the checks below.
    const bool exact = reserve_rows == 0 || reserve_cols == 0;
    if (reserve_rows == 0) reserve_rows = grown(rows, growth_factor);
    if (reserve_cols == 0) reserve_cols = grown(cols, growth_factor);
    if (type == 0) type = CV_64FC1;

    if (rows <= 0 || cols <= 0) return 0;
    if (reserve_rows < 0 || reserve_cols < 0) return 0;
    if (reserve_rows < rows || reserve_cols < cols) return 0;

    if (!backing_.empty()) {
        if (backing_.type() == CV_MAT_TYPE(type)) return resize(rows, cols);
        release();
    }

    const int alloc_rows = exact ? rows : reserve_rows;
    const int alloc_cols = exact ? cols : reserve_cols;
    if (!allocate(backing_, alloc_rows, alloc_cols, type)) return 0;
    if (zero_new) backing_.setTo(cv::Scalar::all(0));
    set_view(rows, cols);
    return 1;
}

int CvGrowableMat::resize(int rows, int cols) {
    if (backing_.empty() || rows < 0 || cols < 0) return 0;
    if (rows > backing_.rows || cols > backing_.cols) {
        // With a 300 x 200 backing and factor 1.6, resize(350, 150) reserves 560 x 200 and then
        // shows 350 x 150.
        const int new_rows = rows > backing_.rows ? grown(rows, growth_factor) : backing_.rows;
        const int new_cols = cols > backing_.cols ? grown(cols, growth_factor) : backing_.cols;
        // A factor below 1 would leave the backing too small for the view.
        if (new_rows < rows || new_cols < cols) return 0;
        if (!reserve(new_rows, new_cols)) return 0;
    }
    set_view(rows, cols);
    return 1;
}

int CvGrowableMat::reserve(int rows, int cols) {
    if (backing_.empty() || rows < 0 || cols < 0) return 0;
    if (backing_.rows >= rows && backing_.cols >= cols) return 1;

    cv::Mat fresh;
    if (!allocate(fresh, rows, cols, backing_.type())) return 0;
    if (zero_new) fresh.setTo(cv::Scalar::all(0));
    // The parameters hide the inherited rows and cols, so this-> is needed to read the size of the
    // view.
    const int view_rows = this->rows;
    const int view_cols = this->cols;
    // The target region already has the view's size and type, so copyTo writes into fresh instead
    // of allocating a new destination. Pixels outside the view are not carried over.
    if (keep_content && !cv::Mat::empty()) cv::Mat::copyTo(fresh(cv::Rect(0, 0, view_cols, view_rows)));

    backing_ = fresh;
    // The view must follow the new backing at once; the old memory goes away
    // with the last header that refers to it.
    set_view(view_rows, view_cols);
    return 1;
}

void CvGrowableMat::release() {
    cv::Mat::release();
    backing_.release();
    backing_ = cv::Mat();
}

void CvGrowableMat::clear() { release(); }
