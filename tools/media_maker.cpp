#include "tools/media_maker.h"

#include <cmath>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/paths.h"

namespace media {
namespace {

// Colours as (blue, green, red). None of them is pure blue.
const cv::Scalar kBlue(255, 0, 0);

cv::Mat blank_sprite(int size) { return cv::Mat(size, size, CV_8UC3, kBlue); }

// Small fixed pseudo-random sequence for the background texture.
struct TextureNoise {
    uint32_t s = 0x2545F491u;
    int next(int range) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<int>(s % static_cast<uint32_t>(range));
    }
};

// Encoded in memory (the bytes the image writer would put in the file, in the
// format of the file's extension) and written as a new file renamed over the
// name, so that a planted link is not followed and every failed write is
// seen and reported.
bool write_image(const std::filesystem::path& file, const cv::Mat& image, const std::vector<int>& params = {}) {
    std::vector<uchar> bytes;
    std::string reason = "the picture writer refused it";
    try {
        if (!cv::imencode(file.extension().string(), image, bytes, params)) bytes.clear();
    } catch (const cv::Exception& e) {
        bytes.clear();
        reason = e.what();
    }
    if (bytes.empty()) {
        platform::report_write_failure(file, reason);
        return false;
    }
    return platform::write_whole_file(file,
                                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

cv::Mat make_sprite_s1() {
    // A walker in red and yellow: head, body, legs.
    cv::Mat m = blank_sprite(15);
    cv::circle(m, cv::Point(7, 3), 3, cv::Scalar(40, 40, 220), cv::FILLED, cv::LINE_8);
    cv::rectangle(m, cv::Point(3, 6), cv::Point(11, 10), cv::Scalar(20, 200, 230), cv::FILLED, cv::LINE_8);
    cv::rectangle(m, cv::Point(3, 11), cv::Point(5, 14), cv::Scalar(30, 30, 120), cv::FILLED, cv::LINE_8);
    cv::rectangle(m, cv::Point(9, 11), cv::Point(11, 14), cv::Scalar(30, 30, 120), cv::FILLED, cv::LINE_8);
    return m;
}

cv::Mat make_sprite_s2() {
    // A diamond in magenta with a white core.
    cv::Mat m = blank_sprite(15);
    const cv::Point diamond[] = {{7, 0}, {14, 7}, {7, 14}, {0, 7}};
    cv::fillConvexPoly(m, diamond, 4, cv::Scalar(200, 40, 210), cv::LINE_8);
    cv::rectangle(m, cv::Point(5, 5), cv::Point(9, 9), cv::Scalar(235, 235, 235), cv::FILLED, cv::LINE_8);
    cv::rectangle(m, cv::Point(7, 6), cv::Point(7, 8), cv::Scalar(20, 20, 20), cv::FILLED, cv::LINE_8);
    return m;
}

cv::Mat make_sprite_b1() {
    // A green crate with a dark frame and a cross brace.
    cv::Mat m = blank_sprite(20);
    cv::rectangle(m, cv::Point(1, 1), cv::Point(18, 18), cv::Scalar(40, 170, 60), cv::FILLED, cv::LINE_8);
    cv::rectangle(m, cv::Point(1, 1), cv::Point(18, 18), cv::Scalar(20, 70, 30), 2, cv::LINE_8);
    cv::line(m, cv::Point(3, 3), cv::Point(16, 16), cv::Scalar(90, 220, 120), 1, cv::LINE_8);
    cv::line(m, cv::Point(16, 3), cv::Point(3, 16), cv::Scalar(90, 220, 120), 1, cv::LINE_8);
    return m;
}

cv::Mat make_sprite_s3() {
    // A round orange ball with a dark band, larger than the walkers.
    cv::Mat m = blank_sprite(24);
    cv::circle(m, cv::Point(11, 11), 10, cv::Scalar(30, 140, 250), cv::FILLED, cv::LINE_8);
    cv::rectangle(m, cv::Point(2, 10), cv::Point(20, 12), cv::Scalar(50, 50, 90), cv::FILLED, cv::LINE_8);
    cv::circle(m, cv::Point(7, 6), 2, cv::Scalar(200, 230, 250), cv::FILLED, cv::LINE_8);
    return m;
}

cv::Mat make_background() {
    // Grey-brown floor tiles with soft shading and a little grain.
    cv::Mat m(480, 640, CV_8UC3);
    TextureNoise noise;
    for (int y = 0; y < m.rows; ++y) {
        cv::Vec3b* row = m.ptr<cv::Vec3b>(y);
        for (int x = 0; x < m.cols; ++x) {
            const bool tile = ((x / 40) + (y / 40)) % 2 == 0;
            const double shade = 12.0 * std::sin(x * 0.021) + 10.0 * std::cos(y * 0.017);
            const int grain = noise.next(13) - 6;
            const int base = (tile ? 118 : 96) + static_cast<int>(shade) + grain;
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(base - 12), cv::saturate_cast<uchar>(base),
                               cv::saturate_cast<uchar>(base + 10));
        }
    }
    // Grout lines between the tiles.
    for (int x = 0; x < m.cols; x += 40) cv::line(m, {x, 0}, {x, m.rows - 1}, cv::Scalar(70, 80, 85), 1, cv::LINE_8);
    for (int y = 0; y < m.rows; y += 40) cv::line(m, {0, y}, {m.cols - 1, y}, cv::Scalar(70, 80, 85), 1, cv::LINE_8);
    return m;
}

std::vector<MediaItem> media_items() {
    auto bmp = [](cv::Mat (*make)()) {
        return [make](const std::filesystem::path& file) { return write_image(file, make()); };
    };
    return {
        {"S1.bmp", bmp(make_sprite_s1)},
        {"S2.bmp", bmp(make_sprite_s2)},
        {"S3.bmp", bmp(make_sprite_s3)},
        {"B1.bmp", bmp(make_sprite_b1)},
        {"MOT_BACK.JPG",
         [](const std::filesystem::path& file) {
             return write_image(file, make_background(), {cv::IMWRITE_JPEG_QUALITY, 92});
         }},
    };
}

int make_media(const std::filesystem::path& dir) { return make_media(dir, media_items()); }

int make_media(const std::filesystem::path& dir, const std::vector<MediaItem>& items) {
    if (!platform::ensure_directory(dir)) {
        platform::console_printf("make_media: could not create the folder \"%s\".\n", dir.string().c_str());
        return exit_not_written;
    }
    std::vector<std::future<bool>> written;
    for (const MediaItem& item : items)
        written.push_back(std::async(std::launch::async, item.write, dir / item.file_name));
    int failures = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!written[i].get()) {
            const std::filesystem::path file = dir / items[i].file_name;
            platform::console_printf("make_media: could not write \"%s\".\n", file.string().c_str());
            ++failures;
        }
    }
    return failures ? exit_not_written : exit_ok;
}

}  // namespace media
