/*
 * Draws one particle onto an 8-bit BGR image as a box outline, filled box, dot, circle, cross,
 * ellipse or single recoloured pixel, chosen by style. The box corners and the truncated centre
 * are computed once from position, base size and scale, then the switch uses whichever it needs.
 * Styles 0 and 8 write pixels by hand and so do their own bounds checks, while the others go
 * through OpenCV, which clips shapes to the image. A style outside 0 to 8 draws nothing.
 */
#include "pf_core/particle_drawing.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {
inline int round_pixel(double v) { return int(std::lrint(v)); }
}  // namespace

void draw_one_marked_particle(cv::Mat& image, float x, float y, float vx, float vy, float sx, float sy,
                              float base_width, float base_height, int style) {
    // The hand-written styles step three bytes per pixel, so another image type would make them
    // address the wrong memory.
    if (image.empty() || image.type() != CV_8UC3) return;
    const cv::Scalar colour(1, 1, 255);
    const uchar bgr[3] = {1, 1, 255};
    const float W = base_width, H = base_height;
    const int x0 = round_pixel(x - W * 0.5f * sx);
    const int y0 = round_pixel(y - H * 0.5f * sy);
    const int w = round_pixel(W * sx);
    const int h = round_pixel(H * sy);
    // The corners are inclusive, hence the -1: x = 50 with a scaled width of 20 gives x0 = 40, w =
    // 20 and x1 = 59, which spans 20 columns.
    const int x1 = x0 - 1 + w;
    const int y1 = y0 - 1 + h;
    // L is the longer side. Styles 4 and 5 halve it and truncate, so L = 25 gives radius 12.
    const float L = w < h ? H * sy : W * sx;
    const cv::Point centre{int(x), int(y)};  // truncated
    switch (style) {
        case 0: {
            auto inside = [&](int px, int py) { return px >= 0 && py >= 0 && px < image.cols && py < image.rows; };
            // Two opposite corners are enough, since every outline pixel lies between them.
            if (!inside(x0, y0) || !inside(x1, y1)) return;
            auto put = [&](int px, int py) {
                uchar* pixel = image.ptr<uchar>(py) + 3 * px;
                for (int c = 0; c < 3; ++c)
                    if (bgr[c]) pixel[c] = bgr[c];
            };
            for (int px = x0; px <= x1; ++px) {
                put(px, y0);
                put(px, y1);
            }
            // Starts below y0 and stops before y1 because the horizontal loop has already drawn
            // those rows.
            for (int py = y0 + 1; py < y1; ++py) {
                put(x0, py);
                put(x1, py);
            }
            break;
        }
        case 1: cv::rectangle(image, cv::Point(x0, y0), cv::Point(x1, y1), colour, 1, cv::LINE_8, 0); break;
        case 2: cv::circle(image, centre, 0, colour, 1, cv::LINE_8, 0); break;
        case 3: cv::rectangle(image, cv::Point(x0, y0), cv::Point(x1, y1), colour, cv::FILLED, cv::LINE_8, 0); break;
        case 4: cv::circle(image, centre, int(round_pixel(L) * 0.5), colour, 1, cv::LINE_8, 0); break;
        case 5: cv::circle(image, centre, int(round_pixel(L) * 0.5), colour, cv::FILLED, cv::LINE_8, 0); break;
        case 6:
            cv::line(image, cv::Point(int(x - 1), int(y)), cv::Point(int(x + 1), int(y)), colour, 1, cv::LINE_8, 0);
            cv::line(image, cv::Point(int(x), int(y - 1)), cv::Point(int(x), int(y + 1)), colour, 1, cv::LINE_8, 0);
            break;
        case 7: {
            const double angle = std::atan2(double(vy), double(vx)) * 180.0 / CV_PI;
            // The first semi-axis is half the height and is turned to the direction of motion:
            // velocity (0, 1) gives 90 degrees, so the height runs vertically. Zero velocity gives
            // angle 0.
            const cv::Size axes(round_pixel(H * sy * 0.5), round_pixel(W * sx * 0.5));
            // cv::ellipse raises an error on negative axes, which a negative scale would produce.
            if (axes.width < 0 || axes.height < 0) return;
            cv::ellipse(image, cv::Point(round_pixel(x), round_pixel(y)), axes, angle, 0, 360, colour, cv::FILLED,
                        cv::LINE_8, 0);
            break;
        }
        // The test is written as a negated conjunction so that NaN coordinates also return before
        // the integer conversion. Values between -1 and 0 truncate to 0 and mark the first row or
        // column.
        case 8: {
            // Only centres that fall on a pixel of the image are marked.
            if (!(x > -1.f && y > -1.f && x < float(image.cols) && y < float(image.rows))) return;
            const int px = int(x), py = int(y);
            if (px < 0 || py < 0 || px >= image.cols || py >= image.rows) return;
            uchar* pixel = image.ptr<uchar>(py) + 3 * px;
            // Must be read before the channels are overwritten. A pure red pixel (0, 0, 200)
            // becomes (0, 1, 1); other pixels become (1, 1, 1).
            const bool keep_first = pixel[0] == 0 && pixel[1] == 0 && pixel[2] != 0;
            pixel[2] = 1;
            pixel[1] = bgr[1] ? 1 : 0;
            if (!keep_first) pixel[0] = bgr[0] ? 1 : 0;
            break;
        }
        default: break;
    }
}
