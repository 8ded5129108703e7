/*
 * Turns detector windows into smaller object boxes and fills the detection list from a text file
 * of triples. The loader splits each line into tokens, parses three at a time and passes the
 * scaled window to shrink_window, which checks ranges and fills the record. adjust_feature does
 * the same shrink in place for a box with integer sizes, and shrink_fits tells beforehand whether
 * that result fits. All three use the divisors m_fx and m_fy, so a change to the rounding has to
 * be made in each.
 */
#include "scenes/CvDetection.h"

#include <climits>
#include <cmath>
#include <vector>

#include "platform/console.h"
#include "platform/paths.h"
#include "scenes/text_records.h"

namespace {

// Nearest integer, halves to even; false when not finite or far beyond int.
bool round_checked(float v, long long& out) {
    // The limit stays below the largest long long (about 9.2e18), so llrint has a defined result.
    // A zero divisor gives infinity or NaN and is refused here too.
    if (!std::isfinite(v) || std::fabs(v) > 4.0e18f) return false;
    out = std::llrint(v);
    return true;
}

bool fits_int(long long v) { return v >= INT_MIN && v <= INT_MAX; }

bool trunc_checked(float v, long long& out) {
    // Tested before the cast, because converting a float outside the target's range is undefined.
    if (!std::isfinite(v) || std::fabs(v) >= 2147483648.0f) return false;
    out = static_cast<long long>(v);
    return true;
}

// The box of a detector window (x, y, W, H) shrunk by the divisors; the
// window's size is real (W = base * scale) and is shrunk unrounded.
bool shrink_window(float W, float H, long long x, long long y, float fx, float fy, DetectionPoint& d) {
    // With divisors 4 and 10, a 30 x 30 window at (100, 50) moves in by round(7.5) = 8 and 3,
    // loses 15 and 6, and becomes (108, 53) with size 15 x 24.
    long long dx, dy, rw, rh, w0, h0, ww, hh;
    if (!round_checked(W / fx, dx) || !round_checked(H / fy, dy)) return false;
    // The doubled size is rounded by itself, not taken as twice the inset: a height of 24 over 10
    // gives an inset of 2 but a loss of round(4.8) = 5.
    if (!round_checked(2.0f * W / fx, rw) || !round_checked(2.0f * H / fy, rh)) return false;
    if (!trunc_checked(W, w0) || !trunc_checked(H, h0)) return false;
    if (!trunc_checked(W - static_cast<float>(rw), ww) || !trunc_checked(H - static_cast<float>(rh), hh)) return false;
    long long nx = x + dx, ny = y + dy;
    if (!fits_int(x) || !fits_int(y) || !fits_int(nx) || !fits_int(ny)) return false;
    // right = x + width - 1 and the area must fit as well.
    if (!fits_int(nx + ww - 1) || !fits_int(ny + hh - 1) || !fits_int(ww * hh)) return false;
    // Written only after every check, so a refused window leaves d untouched.
    d.box_before_shrink =
        cv::Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w0), static_cast<int>(h0));
    d.x = static_cast<int>(nx);
    d.y = static_cast<int>(ny);
    d.width = static_cast<int>(ww);
    d.height = static_cast<int>(hh);
    d.rect.set(d.x, d.y, d.width, d.height);
    return true;
}

}  // namespace

// Works in place, so a second call shrinks the box again and overwrites box_before_shrink. There
// is no range check here; shrink_fits answers that question before the call.
void CvDetection::adjust_feature(DetectionPoint& d) {
    const int x = d.x, y = d.y, w = d.width, h = d.height;
    d.box_before_shrink = cv::Rect(x, y, w, h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    d.x = x + static_cast<int>(std::lrint(fw / m_fx));
    d.y = y + static_cast<int>(std::lrint(fh / m_fy));
    d.width = w - static_cast<int>(std::lrint(2.0f * fw / m_fx));
    d.height = h - static_cast<int>(std::lrint(2.0f * fh / m_fy));
    d.rect.set(d.x, d.y, d.width, d.height);
}

bool CvDetection::shrink_fits(int x, int y, int w, int h) const {
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    long long dx, dy, rw, rh;
    if (!round_checked(fw / m_fx, dx) || !round_checked(fh / m_fy, dy)) return false;
    if (!round_checked(2.0f * fw / m_fx, rw) || !round_checked(2.0f * fh / m_fy, rh)) return false;
    // Summed as long long, so an overflow of int shows up as a value that fits_int refuses.
    const long long nx = x + dx, ny = y + dy, nw = w - rw, nh = h - rh;
    return fits_int(nx) && fits_int(ny) && fits_int(nw) && fits_int(nh) && fits_int(nx + nw - 1) &&
           fits_int(ny + nh - 1) && fits_int(nw * nh);
}

int CvDetection::load_qelvo(const std::string& file_name) {
    // Messages name the file by the path it was read from.
    const std::string shown = platform::resolve_path(file_name).string();
    std::vector<std::string> lines;
    if (!text_records::read_lines(shown, lines)) {
        platform::console_printf("cannot open detection file %s\n", shown.c_str());
        return 0;
    }
    int records = 0;
    std::size_t widest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int line_no = static_cast<int>(i + 1);
        const std::vector<std::string_view> tokens = text_records::split_tokens(lines[i]);
        std::size_t on_line = 0;
        for (std::size_t t = 0; t < tokens.size(); t += 3) {
            const char* fault = nullptr;
            int x = 0, y = 0;
            float scale = 0.f;
            DetectionPoint d;
            // The length test comes first because the parse calls below read tokens[t + 1] and
            // tokens[t + 2]. Four values on a line give one record and then a fault at value 4.
            if (t + 3 > tokens.size())
                fault = "incomplete triple";
            else if (!text_records::parse_int(tokens[t], x) || !text_records::parse_int(tokens[t + 1], y) ||
                     !text_records::parse_float(tokens[t + 2], scale))
                fault = "not a triple of numbers (x y scale)";
            else if (!shrink_window(m_base_width * scale, m_base_height * scale, x, y, m_fx, m_fy, d))
                fault = "box out of range";
            if (fault) {
                platform::console_printf("%s:%d: %s at value %zu; the rest of the line is ignored\n", shown.c_str(),
                                         line_no, fault, t + 1);
                // Leaves this line only; the next one is still read and keeps its own frame
                // number.
                break;
            }
            // The scale from the file is already worked into the box size, so the record itself
            // carries 1.
            d.scale = 1.0f;
            d.count = 100;
            d.score = 1.0f;
            d.valid = 1;
            d.frame_index = line_no;
            m_features.push_back(d);
            ++records;
            ++on_line;
        }
        if (on_line > widest) widest = on_line;
    }
    if (records >= 1) {
        m_frame_features.clear();
        // Room for the fullest line of this file.
        m_frame_features.reserve(widest);
        // The per-frame copies are gone: the next request selects afresh.
        m_selected_frame = -1;
    }
    return records;
}
