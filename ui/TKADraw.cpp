/*
 * Finds eigenvalues of small symmetric matrices, draws covariance ellipses from them, and draws
 * crosses and enlarged images with a grid. An ellipse goes from jacobi_eigen through
 * covariance_ellipse_points, which maps a cached unit circle, to draw_polygon. The crosses and the
 * member ellipse draw into the image bound by set_image and do nothing while it is empty.
 * drawMagnifyImage writes to its own dst instead and stores cell_pitch, which scale_point uses to
 * turn view coordinates back into source cells.
 */
#include "ui/TKADraw.h"

#include <cfloat>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

constexpr double kPi = 3.1415926535;

// Rotates the pair (u, w) by the angle with cosine c and sine s.
inline void rotate_pair(float& u, float& w, double c, double s) {
    double a = u, b = w;
    u = static_cast<float>(a * c - b * s);
    w = static_cast<float>(a * s + b * c);
}

// Unit-circle table of the ellipse, cached per scale.
struct CircleTable {
    float cs[64][2];
    int count = 0;
    float scale = 0.0f;

    void build(float new_scale) {
        count = 0;
        float t = 0.0f;
        // Entry 62 has t near 6.2 and the next step, 6.3, ends the loop, so 63 of the 64 slots are
        // filled; the count test keeps a finer step inside the array.
        while (t < 6.2831852f && count < 64) {
            cs[count][0] = static_cast<float>(std::cos(static_cast<double>(t)) * new_scale);
            cs[count][1] = static_cast<float>(std::sin(static_cast<double>(t)) * new_scale);
            ++count;
            t = static_cast<float>(static_cast<double>(t) + 0.1);
        }
        scale = new_scale;
    }
};

// The next call on the same thread with another scale overwrites the table behind the returned
// reference.
CircleTable& circle_table(float scale) {
    thread_local CircleTable table;
    if (table.count == 0 || table.scale != scale) table.build(scale);
    return table;
}

void draw_polygon(cv::Mat& image, const std::vector<cv::Point>& points, const cv::Scalar& color, int thickness) {
    if (points.empty()) return;
    for (size_t k = 1; k < points.size(); ++k) cv::line(image, points[k], points[k - 1], color, thickness, 8, 0);
    cv::line(image, points.back(), points.front(), color, thickness, 8, 0);
}

}  // namespace

int jacobi_eigen(float* A, float* V, float* E, int n, float eps) {
    if (!A || !V || !E || n < 1) return 0;
    if (eps < FLT_EPSILON) eps = FLT_EPSILON;

    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) V[i * n + j] = (i == j) ? 1.0f : 0.0f;

    // The norm of the off-diagonal elements comes from the lower triangle, while the sweeps read
    // the upper one, so A must be symmetric. A diagonal matrix gives 0 and skips the loop: its
    // diagonal is the result and V stays the identity.
    double anorm = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) anorm += static_cast<double>(A[i * n + j]) * A[i * n + j];
    anorm = std::sqrt(2.0 * anorm);
    double goal = anorm * eps / n;
    double amax = anorm;

    // Each pass sweeps until no off-diagonal element reaches amax / n, then divides amax by n
    // squared. With n = 2 and the smallest eps that takes 12 passes.
    for (int pass = 0; goal < amax && pass < 100; ++pass) {
        double threshold = amax / n;
        bool rotated = true;
        while (rotated) {
            rotated = false;
            for (int p = 0; p < n; ++p) {
                for (int q = p + 1; q < n; ++q) {
                    double apq = A[p * n + q];
                    if (std::fabs(apq) < threshold) continue;
                    rotated = true;
                    double app = A[p * n + p];
                    double aqq = A[q * n + q];
                    // x is the sine of twice the rotation angle and s the sine of the angle
                    // itself, which stays within 45 degrees. For A = (2, 1, 1, 2): y = 0, x = -1,
                    // s = -0.707, c = 0.707 and a = -1, so the diagonal becomes 3 and 1.
                    double y = (app - aqq) * 0.5;
                    double x = -apq / std::sqrt(apq * apq + y * y);
                    if (y < 0.0) x = -x;
                    double s = x / std::sqrt(2.0 * (1.0 + std::sqrt(1.0 - x * x)));
                    double s2 = s * s;
                    double c = std::sqrt(1.0 - s2);
                    double c2 = c * c;
                    double a = 2.0 * apq * c * s;

                    // Only the upper triangle is kept up to date, so the walk is split at p and q
                    // to stay on or above the diagonal. The loops also pass over the pivot and its
                    // two diagonal elements; the assignments after them, computed from the saved
                    // app, aqq and apq, replace those values and must come last.
                    for (int i = 0; i < p; ++i) rotate_pair(A[i * n + p], A[i * n + q], c, s);
                    for (int i = p; i < q; ++i) rotate_pair(A[p * n + i], A[i * n + q], c, s);
                    for (int i = q; i < n; ++i) rotate_pair(A[p * n + i], A[q * n + i], c, s);
                    for (int i = 0; i < n; ++i) rotate_pair(V[p * n + i], V[q * n + i], c, s);

                    A[p * n + p] = static_cast<float>(app * c2 + aqq * s2 - a);
                    A[q * n + q] = static_cast<float>(app * s2 + aqq * c2 + a);
                    A[p * n + q] = A[q * n + p] = 0.0f;
                }
            }
        }
        amax = amax / n / n;
    }

    for (int i = 0; i < n; ++i) E[i] = A[i * n + i];
    return 1;
}

bool covariance_ellipse_points(const float covariance[4], float scale, int cx, int cy, std::vector<cv::Point>& points) {
    points.clear();
    if (!covariance) return false;
    // A NaN or infinite c10 would make the solver skip its loop, and the plain diagonal would pass
    // for the eigenvalues.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(covariance[i])) return false;
    const CircleTable& table = circle_table(scale);

    // The solver overwrites its matrix, so it gets a copy.
    float a[4] = {covariance[0], covariance[1], covariance[2], covariance[3]};
    float v[4], e[2];
    jacobi_eigen(a, v, e, 2, 0.0f);
    // No real ellipse for a negative eigenvalue: that axis collapses.
    float d0 = e[0] > 0.0f ? std::sqrt(e[0]) : 0.0f;
    float d1 = e[1] > 0.0f ? std::sqrt(e[1]) : 0.0f;
    // M = V x diag(d0, d1), with V's rows the eigenvectors.
    float m00 = v[0] * d0, m01 = v[1] * d1;
    float m10 = v[2] * d0, m11 = v[3] * d1;

    const float limit = 1.0e9f;
    points.reserve(table.count);
    for (int k = 0; k < table.count; ++k) {
        // Covariance (4, 0, 0, 1) with scale 1 has d0 = 2 and d1 = 1, so table entry (1, 0) lands
        // at (cx + 20, cy).
        float x = (m00 * table.cs[k][0] + m01 * table.cs[k][1]) * 10.0f + static_cast<float>(cx);
        float y = (m10 * table.cs[k][0] + m11 * table.cs[k][1]) * 10.0f + static_cast<float>(cy);
        // The negated comparisons also catch NaN. The limit lies below 2^31, which keeps the casts
        // to int in range; one bad point discards the whole ellipse.
        if (!(std::fabs(x) < limit) || !(std::fabs(y) < limit)) {
            points.clear();
            return false;
        }
        points.emplace_back(static_cast<int>(x), static_cast<int>(y));
    }
    return true;
}

void draw_covariance_ellipse(cv::Mat& image, const float covariance[4], float scale, int cx, int cy,
                             const cv::Scalar& color, int thickness) {
    if (image.empty()) return;
    std::vector<cv::Point> points;
    if (!covariance_ellipse_points(covariance, scale, cx, cy, points)) return;
    draw_polygon(image, points, color, thickness);
}

// An empty image leaves the earlier binding in place.
int TKADraw::set_image(const cv::Mat& new_image) {
    if (new_image.empty()) return 0;
    image = new_image;
    return 1;
}

void TKADraw::draw_cross(int x, int y, const cv::Scalar& color, int thickness) {
    if (image.empty()) return;
    int h = static_cast<int>(marker_size);
    cv::line(image, cv::Point(x - h, y), cv::Point(x + h, y), color, thickness, 8, 0);
    cv::line(image, cv::Point(x, y - h), cv::Point(x, y + h), color, thickness, 8, 0);
}

void TKADraw::draw_rotated_cross(int x, int y, const cv::Scalar& color, int thickness, float angle) {
    if (image.empty()) return;
    float ds = marker_size * std::sin(angle);
    float dc = marker_size * std::cos(angle);
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    auto pt = [](float px, float py) { return cv::Point(static_cast<int>(px), static_cast<int>(py)); };
    cv::line(image, pt(fx - dc, fy - ds), pt(fx + dc, fy + ds), color, thickness, 8, 0);
    // (ds, -dc) is at right angles to (dc, ds). As y grows downwards, a positive angle turns the
    // cross clockwise on screen.
    cv::line(image, pt(fx - ds, fy + dc), pt(fx + ds, fy - dc), color, thickness, 8, 0);
}

int TKADraw::drawMagnifyImage(const cv::Mat& src, cv::Mat& dst, int cell, int line, const cv::Scalar& grid_color,
                              int method, const MagnifyOptions* options) {
    if (cell < 3 || cell % 2 == 0) return 0;
    if (method != 1 && method != 2) return 0;
    if (src.empty()) return 0;
    int type = src.type();
    if (method == 1) {
        if (src.depth() != CV_8U && src.depth() != CV_32F) return 0;
    } else {
        if (type != CV_8UC2 && type != CV_16SC2 && type != CV_32FC2) return 0;
        if (!options) return 0;
    }
    const int W = src.cols, H = src.rows;
    const int t = cell + 2 * line;
    if (t <= 0) return 0;
    // Stored after the checks, so a refused call keeps the previous pitch for scale_point.
    cell_pitch = t;

    cv::Size size(W * t, H * t);
    int dst_type = method == 1 ? CV_MAKETYPE(CV_8U, src.channels()) : CV_8UC3;
    if (dst.size() != size || dst.type() != dst_type) dst.create(size, dst_type);

    if (method == 1) {
        dst.setTo(cv::Scalar::all(0));
        if (src.depth() == CV_8U) {
            cv::resize(src, dst, size, 0, 0, cv::INTER_NEAREST);
        } else {
            double max_value = 0.0;
            // minMaxLoc wants one channel, so reshape(1) makes it search all channels together. A
            // maximum of 5 gives scale 51 and turns 2 into 102; negative values saturate to 0, and
            // a maximum of 0 or less gives a black image.
            cv::minMaxLoc(src.reshape(1), nullptr, &max_value);
            double scale = max_value > 0.0 ? 255.0 / max_value : 0.0;
            cv::Mat eight;
            src.convertTo(eight, CV_8U, scale);
            cv::resize(eight, dst, size, 0, 0, cv::INTER_NEAREST);
        }
    } else if (options->use_fill_color || options->background.empty() || options->background.type() != CV_8UC1) {
        dst.setTo(options->use_fill_color ? options->fill_color : cv::Scalar::all(0));
    } else {
        cv::Mat big;
        cv::resize(options->background, big, size, 0, 0, cv::INTER_NEAREST);
        cv::cvtColor(big, dst, cv::COLOR_GRAY2BGR);
    }

    if (line > 0) {
        for (int i = 0; i < W; ++i) cv::line(dst, cv::Point(i * t, 0), cv::Point(i * t, H * t), grid_color, line, 8, 0);
        for (int j = 0; j < H; ++j) cv::line(dst, cv::Point(0, j * t), cv::Point(W * t, j * t), grid_color, line, 8, 0);
    }

    if (method == 2 && options->segment_thickness > 0) {
        const int half = cell / 2 + 1;
        for (int j = 0; j < H; ++j) {
            for (int i = 0; i < W; ++i) {
                cv::Point centre(i * t + half, j * t + half);
                float dx = 0.0f, dy = 0.0f;
                if (type == CV_32FC2) {
                    cv::Vec2f v = src.at<cv::Vec2f>(j, i);
                    float m = v[0];
                    if (!(std::fabs(m) > 10.0f * FLT_EPSILON)) continue;
                    float a = v[1] - static_cast<float>(kPi);
                    float k = static_cast<float>(m * half / std::sqrt(2097152.0));
                    dx = k * std::cos(a);
                    dy = k * std::sin(a);
                } else {
                    int d, m;
                    if (type == CV_8UC2) {
                        cv::Vec2b v = src.at<cv::Vec2b>(j, i);
                        // Read as signed so that byte 255 becomes -1, the index that marks an
                        // element without a segment.
                        d = static_cast<signed char>(v[0]);
                        m = v[1];
                    } else {
                        cv::Vec2s v = src.at<cv::Vec2s>(j, i);
                        d = v[0];
                        m = v[1];
                    }
                    if (d == -1) continue;
                    // Index 45 with angle_unit 2 is 90 degrees, and less 180 it is -90; with
                    // magnitude 255 and half = 3 the segment ends 3 pixels above the centre.
                    float a = static_cast<float>(d * options->angle_unit / 180.0 * kPi - kPi);
                    dx = static_cast<float>(std::cos(a) * m * half / 255.0);
                    dy = static_cast<float>(std::sin(a) * m * half / 255.0);
                }
                if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
                cv::Point end = centre + cv::Point(cvRound(dx), cvRound(dy));
                cv::line(dst, centre, end, options->segment_color, options->segment_thickness, 8, 0);
            }
        }
    }
    return 1;
}

// Integer division drops the remainder: with pitch 7, (20, 6) falls in cell (2, 0).
cv::Point TKADraw::scale_point(int x, int y) const {
    if (cell_pitch == 0) return cv::Point(x, y);
    return cv::Point(x / cell_pitch, y / cell_pitch);
}

void TKADraw::draw_covariance_ellipse(const float covariance[4], float scale, int cx, int cy, const cv::Scalar& color,
                                      int thickness) {
    if (image.empty()) return;
    ::draw_covariance_ellipse(image, covariance, scale, cx, cy, color, thickness);
}
